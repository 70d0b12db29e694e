// The verdict on one export call, the one judgement run, fuzz and check share: a table of
// call results, each breaking one part of the contract (and one breaking nothing), and the
// breaks it gives, with their kinds and texts.
#include "call_verdict.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using blockhost::BreakKind;
using blockhost::CallBreak;
using blockhost::GuardDamage;

// A call that returned and kept the contract under 0x037F, removing `bytes` stack bytes.
importer::CallResult kept(uint32_t bytes = 0) {
  // The raised flag keeps its default here, and the table relies on that being false: the last
  // check in the loop expects a quick pass for these results.
  importer::CallResult result;
  result.bytes_removed = bytes;
  result.callee_saved_preserved = true;
  // Element 0 is EBX: the EBX case overwrites it and expects the text to give the sentinel
  // 0x8BADF00D as the old value.
  for (int i = 0; i < 4; ++i) result.callee_saved_after[i] = importer::kCalleeSavedSentinels[i];
  result.direction_flag_clear = true;
  result.fpu_stack_empty = true;
  // Equals the word the loop passes to call_breaks, so a kept() result gives no control word break
  // until a case changes it.
  result.control_word_after = 0x037F;
  return result;
}

// Each row goes through call_breaks and its breaks are compared field by field and in order, so a
// reworded text or a reordered check in the verdict has to be matched here.
TEST(CallVerdict, EachBreakOfTheContractHasItsKindAndTexts) {
  struct Case {
    const char* name;
    importer::CallResult result;
    // The bytes the callee has to remove: 4 where a fourth argument lies on the stack, else 0.
    uint32_t stack_bytes;
    // Each entry names a buffer and a place. The verdict joins them as "wrote <place> of <buffer>"
    // and repeats the buffer in the break's last field.
    std::vector<GuardDamage> damage;
    std::vector<CallBreak> breaks;
  };
  // 12 bytes are three 4-byte arguments, what a callee pops if it takes from the stack the three
  // that the contract passes in registers. Hence the hint in the expected text.
  importer::CallResult stdcall = kept(12);
  // The same result as the "kept" row. It breaks the contract because its row asks for 4 bytes
  // removed, not 0.
  importer::CallResult cdecl_call = kept(0);
  importer::CallResult ebx = kept();
  // The flag and the register value change together: the flag says that something was lost, the
  // value supplies the "to 0x00000000" of the text.
  ebx.callee_saved_preserved = false;
  ebx.callee_saved_after[0] = 0;
  importer::CallResult direction = kept();
  direction.direction_flag_clear = false;
  importer::CallResult pending = kept();
  pending.status_word_after = 0x0084;  // zero divide flagged, summary set
  // 0x1332 | 0x40 is 0x1372, the word in the expected text. Its mask bit for zero divide (0x04) is
  // clear, so the flagged exception is pending. The word also differs from 0x037F, so this row
  // expects two breaks, the pending one first.
  pending.control_word_after = 0x1332 | 0x40;
  importer::CallResult stack = kept();
  stack.fpu_stack_empty = false;
  importer::CallResult word = kept();
  // All exceptions stay masked as in 0x037F. Only precision (single) and rounding (toward zero)
  // differ, so a control word break is expected without a pending one.
  word.control_word_after = 0x0C7F;
  // Built from a default result, not from kept(): registers, flags and control word are left
  // unset, and still the row expects the buffer break alone.
  importer::CallResult raised;
  raised.raised = true;
  raised.raised_code = 0xC0000005;
  raised.bytes_removed = 99;  // a call that raised is judged by its writes alone
  const Case cases[] = {
      {"kept", kept(), 0, {}, {}},
      {"stdcall",
       stdcall,
       0,
       {},
       {{BreakKind::kStack,
         "removed 12 bytes from the stack, not 0 (declared stdcall without regparm(3) in C, or "
         "stdcall instead of register in Pascal? the "
         "contract passes the first three arguments in EAX, EDX and ECX)",
         "12 bytes removed (declared stdcall without regparm(3) in C, or stdcall instead of "
         "register in Pascal? the contract passes the first "
         "three arguments in EAX, EDX and ECX)",
         "0",
         {}}}},
      {"cdecl",
       cdecl_call,
       4,
       {},
       {{BreakKind::kStack,
         "removed 0 bytes from the stack, not 4 (declared cdecl? the callee removes the "
         "fourth argument from the stack)",
         "0 bytes removed (declared cdecl? the callee removes the fourth argument from the "
         "stack)",
         "4",
         {}}}},
      {"EBX",
       ebx,
       0,
       {},
       {{BreakKind::kRegisters,
         "changed EBX from 0x8BADF00D to 0x00000000",
         "changed EBX from 0x8BADF00D to 0x00000000",
         "preserved",
         {}}}},
      {"direction flag",
       direction,
       0,
       {},
       {{BreakKind::kDirection,
         "returned with the direction flag set",
         "set on return",
         "clear",
         {}}}},
      {"pending",
       pending,
       0,
       {},
       {{BreakKind::kPending,
         "left an x87 exception pending (zero divide)",
         "an x87 exception pending (zero divide)",
         "none",
         {}},
        {BreakKind::kControlWord,
         "left the x87 control word at 0x1372, not 0x037F",
         "0x1372 after the call",
         "0x037F",
         {}}}},
      {"x87 stack",
       stack,
       0,
       {},
       {{BreakKind::kX87Stack,
         "left values on the x87 register stack",
         "registers left in use",
         "empty",
         {}}}},
      {"control word",
       word,
       0,
       {},
       {{BreakKind::kControlWord,
         "left the x87 control word at 0x0C7F, not 0x037F",
         "0x0C7F after the call",
         "0x037F",
         {}}}},
      {"a write past the outputs",
       kept(),
       0,
       {{"the outputs (slot 3)", "byte 0 after the end"}},
       {{BreakKind::kBuffers, "wrote byte 0 after the end of the outputs (slot 3)",
         "wrote byte 0 after the end of the outputs (slot 3)", "nothing outside",
         "the outputs (slot 3)"}}},
      {"raised, and wrote before the state",
       raised,
       0,
       {{"the state array", "2 bytes before the start"}},
       {{BreakKind::kBuffers, "wrote 2 bytes before the start of the state array",
         "wrote 2 bytes before the start of the state array", "nothing outside",
         "the state array"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<CallBreak> breaks =
        blockhost::call_breaks(c.result, c.stack_bytes, 0x037F, c.damage);
    // ASSERT, not EXPECT: the loop below indexes both vectors by the same i, so unequal sizes must
    // end the test first.
    ASSERT_EQ(breaks.size(), c.breaks.size());
    for (std::size_t i = 0; i < breaks.size(); ++i) {
      EXPECT_EQ(breaks[i].kind, c.breaks[i].kind) << i;
      EXPECT_EQ(breaks[i].text, c.breaks[i].text) << i;
      EXPECT_EQ(breaks[i].observed, c.breaks[i].observed) << i;
      EXPECT_EQ(breaks[i].expected, c.breaks[i].expected) << i;
      EXPECT_EQ(breaks[i].buffer, c.breaks[i].buffer) << i;
    }
    // The quick test is not given the damage, so it should pass when every break found came from
    // damage. The write past the outputs has 1 break and 1 damage and passes; "pending" has 2 and
    // 0 and fails. A raise fails in any case. 0x037F already contains bit 0x40, so the word is the
    // same as above.
    EXPECT_EQ(blockhost::kept_contract(c.result, c.stack_bytes, 0x037F | 0x40),
              !c.result.raised && breaks.size() == c.damage.size())
        << "the quick test agrees";
  }
}

// What a call may raise: the block failure always, the x87 exceptions where the word
// unmasks them; each raise named.
TEST(CallVerdict, RaisesAllowedUnderTheWordAndNamed) {
  struct Case {
    uint32_t code;
    uint16_t word;
    bool allowed;
    const char* text;
  };
  // The low six bits of the word mask the x87 exceptions. 0x037F sets them all; 0x1332 leaves
  // 0x32, with invalid operation (0x01) and divide by zero (0x04) unmasked, so 0xC0000090 is
  // allowed under the second word only. The access violation is no x87 exception, so unmasking
  // does not help it. A code without a known name is shown as the bare number.
  const Case cases[] = {
      {0xE0424C4B, 0x037F, true, "raised the block failure (0xE0424C4B)"},
      {0xC0000090, 0x037F, false, "raised x87 invalid operation (0xC0000090)"},
      {0xC0000090, 0x1332, true, "raised x87 invalid operation (0xC0000090)"},
      {0xC000008E, 0x1332, true, "raised x87 divide by zero (0xC000008E)"},
      {0xC0000005, 0x1332, false, "raised access violation (0xC0000005)"},
      {0x12345678, 0x037F, false, "raised exception 0x12345678"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    importer::CallResult result;
    result.raised = true;
    result.raised_code = c.code;
    EXPECT_EQ(blockhost::raised_as_allowed(result, c.word), c.allowed);
    EXPECT_EQ(blockhost::raised_text(result), c.text);
  }
  // The std::string makes this a comparison of characters, not of pointers.
  for (const BreakKind kind : {BreakKind::kException, BreakKind::kPending, BreakKind::kX87Stack,
                               BreakKind::kControlWord, BreakKind::kBuffers})
    EXPECT_NE(std::string(blockhost::kind_name(kind)), "");
  // The key is the kind's name, a space and the buffer, so damage to two different slots gives two
  // keys.
  EXPECT_EQ(blockhost::break_key({BreakKind::kBuffers, "", "", "", "the outputs (slot 1)"}),
            "buffers the outputs (slot 1)");
}

}  // namespace
