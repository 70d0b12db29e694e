// The register contract and the library lifecycle, for every export of every block DLL.
#include <gtest/gtest.h>

#include "dll_test_support.h"
#include "kelvaro_fixture.h"
#include "stand_ins.h"
#include "x87.h"

namespace {

using importer::BlockLibrary;
using importer::CallResult;
using test::BlockCalls;

// The expected face of one DLL and the parameter of each test below. A name's position in `inputs`
// or `outputs` is its pin index, and the vector's size is the expected pin count.
struct LibraryFace {
  const char* dll;
  std::vector<importer::ExportEntry> exports;  // name and ordinal, in ordinal order
  std::vector<std::string> inputs, outputs;
};

const LibraryFace kTemrix{"temrix.dll",
                          {{"OutputName", 1},
                           {"InputName", 2},
                           {"Calculate", 3},
                           {"NumOutputs", 4},
                           {"NumInputs", 5},
                           {"SimStop", 6},
                           {"SimStart", 7}},
                          {"hDez"},
                          {"h", "m", "s"}};

// Entries must stay in ascending ordinal order, since the export test sorts only the library's own
// list before comparing by position.
const LibraryFace kKelvaro{"kelvaro.dll",
                           {{"Configure", 1},
                            {"OutputName", 2},
                            {"InputName", 3},
                            {"CalculateEx", 4},
                            {"NumOutputs", 5},
                            {"NumInputs", 6},
                            {"SimStop", 7},
                            {"SimStart", 8}},
                           {"IN0", "$PfadDatei", "EN_Abschn", "/WR", "/0/1-RST"},
                           {"hGesamt", "hAbschn", "NC", "$hGesamt", "$hAbschn"}};

class Contract : public ::testing::TestWithParam<LibraryFace> {};

const uint16_t kWords[] = {importer::kDoubleMaskedWord, importer::kExtendedMaskedWord,
                           importer::kExtendedTrappingWord};

// The state a call must leave behind, whatever the export.
void expect_contract_kept(const CallResult& result, uint16_t word, uint32_t bytes_removed) {
  // A fatal failure returns only from this helper: the remaining fields are not judged for a call
  // that raised, while the caller goes on to its next export.
  ASSERT_FALSE(result.raised) << std::hex << result.raised_code;
  EXPECT_EQ(result.bytes_removed, bytes_removed);
  EXPECT_TRUE(result.callee_saved_preserved);
  EXPECT_TRUE(result.direction_flag_clear);
  EXPECT_TRUE(result.fpu_stack_empty);
  // The expected value goes through `read_back` because an x87 can store reserved bits of the
  // control word differently from how they were loaded.
  EXPECT_EQ(result.control_word_after, importer::read_back(word));
}

TEST_P(Contract, ExportTableHasExactlyTheNamesAndOrdinals) {
  BlockLibrary library(test::dll_path(GetParam().dll));
  std::vector<importer::ExportEntry> actual = library.exports();
  std::sort(actual.begin(), actual.end(),
            [](const auto& a, const auto& b) { return a.ordinal < b.ordinal; });
  // Fatal, so that the loop cannot index past the shorter list.
  ASSERT_EQ(actual.size(), GetParam().exports.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    EXPECT_EQ(actual[i].name, GetParam().exports[i].name);
    EXPECT_EQ(actual[i].ordinal, GetParam().exports[i].ordinal);
  }
}

// One loaded library and one set of arguments serve all the calls, which run in ordinal order:
// SimStop and SimStart come after the calculation, so the contract has to hold without a preceding
// start.
TEST_P(Contract, EveryExportKeepsTheContractUnderEveryWord) {
  BlockLibrary library(test::dll_path(GetParam().dll));
  // A block with a message window shows it without waiting for a user.
  importer::MessageBoxStandIn::install(library);
  BlockCalls calls{library};
  test::PlaceholderArguments arguments(8);
  for (const uint16_t word : kWords) {
    SCOPED_TRACE(::testing::Message() << "word 0x" << std::hex << word);
    for (const importer::ExportEntry& e : GetParam().exports) {
      SCOPED_TRACE(e.name);
      const std::optional<test::PlaceholderCall> call =
          test::call_with_placeholders(calls, e.name, arguments, word);
      ASSERT_TRUE(call) << "not an export of the interface";
      expect_contract_kept(call->result, word, call->stack_bytes);
    }
  }
}

TEST_P(Contract, PinCountsAndNamesAreByteExact) {
  BlockLibrary library(test::dll_path(GetParam().dll));
  BlockCalls calls{library};
  struct Side {
    const char* count_export;
    const char* name_export;
    const std::vector<std::string>& names;
  };
  for (const Side& side : {Side{"NumInputs", "InputName", GetParam().inputs},
                           Side{"NumOutputs", "OutputName", GetParam().outputs}}) {
    SCOPED_TRACE(side.name_export);
    // The count is a `uint8_t`, returned in AL; the upper bits of EAX carry no meaning and are
    // masked off.
    EXPECT_EQ(calls.pin_count(side.count_export, importer::kExtendedMaskedWord).eax & 0xFF,
              side.names.size());
    // The pin index is the low byte alone. Each pattern has that byte zero, so 0xDEADBE00 | 2 =
    // 0xDEADBE02 must still name pin 2.
    for (uint32_t garbage : {0u, 0xDEADBE00u, 0xFFFFFF00u}) {
      for (uint32_t index = 0; index < 256; ++index) {
        uint8_t buffer[256];
        std::memset(buffer, 0xCC, sizeof buffer);
        calls.pin_name(side.name_export, garbage | index, buffer, importer::kExtendedMaskedWord);
        // The whole buffer is compared, so a write beyond the name shows. "hDez" must give 04 68
        // 44 65 7A and then 0xCC up to the end; a terminating zero would fail. An index without a
        // pin must leave all 256 bytes at 0xCC.
        std::vector<uint8_t> expected(256, 0xCC);
        if (index < side.names.size()) {
          const std::string& pin = side.names[index];
          expected[0] = static_cast<uint8_t>(pin.size());
          std::copy(pin.begin(), pin.end(), expected.begin() + 1);
        }
        ASSERT_EQ(std::vector<uint8_t>(buffer, buffer + 256), expected)
            << "index " << index << " with upper bits 0x" << std::hex << garbage;
      }
    }
  }
}

// Loading the library (first load in the process) leaves the thread's control word as it was.
TEST_P(Contract, LoadingKeepsTheThreadsControlWord) {
  for (const uint16_t word : {importer::kDoubleMaskedWord, importer::kExtendedMaskedWord}) {
    SCOPED_TRACE(::testing::Message() << "word 0x" << std::hex << word);
    const uint16_t before = block::read_control_word();
    block::load_control_word(word);
    HMODULE module = LoadLibraryA(test::dll_path(GetParam().dll).c_str());
    const uint16_t after = block::read_control_word();
    // Restored before the first assertion, so that a failed load cannot leave the test's word on
    // the thread.
    block::load_control_word(before);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(after, importer::read_back(word));
    // Drops this pass's reference, so that the next word meets a real load again, provided nothing
    // else holds the module.
    FreeLibrary(module);
  }
}

INSTANTIATE_TEST_SUITE_P(Blocks, Contract, ::testing::Values(kTemrix, kKelvaro),
                         [](const auto& info) {
                           // GoogleTest does not allow a dot in a parameter name, so "temrix.dll"
                           // becomes "temrix".
                           std::string name = info.param.dll;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
