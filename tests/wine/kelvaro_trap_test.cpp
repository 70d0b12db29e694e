// kelvaro.dll under control words that trap, with values that are not numbers in its counts
// and inputs: whatever a cycle wrote before it trapped is whole, the rest untouched, and the
// host's word is as it was on entry. The reference for "whole" is the same cycle under the
// masked word, from the same arrays, clock and store. A state slot that the cycle writes
// more than once (the load, then counting, then a reset) may trap holding a value from
// along the way; those values are the slot's contents after masked runs of the same cycle
// with each combination of low and high inputs, which stop the later writes.
#include <limits>
#include <set>

#include "kelvaro_fixture.h"

namespace test {
namespace {

constexpr long double H = 5;

struct Place {
  const char* name;
  bool in_state;  // else an input
  unsigned slot;
};

struct Phase {
  const char* name;
  int cycles_before;  // cycles after SimStart before the one under test
};

std::vector<uint8_t> text_bytes(const char* buffer) {
  return std::vector<uint8_t>(buffer, buffer + 14);
}

class KelvaroTraps : public KelvaroDll {
 protected:
  struct Snapshot {
    std::vector<uint8_t> state, outputs, total_text, section_text;
  };
  Snapshot snapshot() const {
    return {state, outputs, text_bytes(total_text_buffer), text_bytes(section_text_buffer)};
  }
  void restore(const Snapshot& s) {
    state = s.state;
    outputs = s.outputs;
    std::memcpy(total_text_buffer, s.total_text.data(), 14);
    std::memcpy(section_text_buffer, s.section_text.data(), 14);
  }
};

TEST_F(KelvaroTraps, TrapsLeaveSlotsAndTextsWholeAndTheHostsWordKept) {
  const long double inf = std::numeric_limits<long double>::infinity();
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> hostile = {
      {"+inf", bits(inf)},
      {"-inf", bits(-inf)},
      {"quiet NaN", bits(std::numeric_limits<long double>::quiet_NaN())},
      {"signalling NaN", kSignallingNan},
  };
  const Place places[] = {{"TotalHours", true, kTotal},
                          {"SectionHours", true, kSection},
                          {"IN0", false, 0},
                          {"EN_Abschn", false, 2},
                          {"/WR", false, 3},
                          {"/0/1-RST", false, 4}};
  const Phase phases[] = {{"load cycle", 2}, {"plain cycle", 6}};
  const std::string store = temp("store.ini");
  const std::string stored = "[BetriebsStd]\r\nhGesamt=" + with_locale_separator("1234.5") +
                             "\r\nhAbschn=" + with_locale_separator("0.25") +
                             "\r\nENAbschn_old=0\r\n";
  set_path_text(store);

  for (const uint16_t trapping :
       {importer::kExtendedTrappingWord, importer::kExtendedUnmaskedWord}) {
    for (const Phase& phase : phases) {
      for (const Place& place : places) {
        for (const auto& [value_name, value] : hostile) {
          SCOPED_TRACE(::testing::Message() << value_name << " in " << place.name << ", "
                                            << phase.name << ", word 0x" << std::hex << trapping);
          write_file(store, stored);
          state = value_array(kStateSlots, 0);
          set_instance(7);
          set_inputs(H, H, H, H);
          FakeClock::set(1, 10, 0, 0);
          word = importer::kExtendedMaskedWord;
          EXPECT_RETURNED(start());
          for (int i = 0; i < phase.cycles_before; ++i) {
            FakeClock::advance_ms(1000);
            EXPECT_RETURNED(cycle());
          }
          std::vector<uint8_t>& array = place.in_state ? state : inputs;
          std::copy(value.begin(), value.end(), array.begin() + BLOCK_VALUE_SIZE * place.slot);
          FakeClock::advance_ms(1000);
          const SYSTEMTIME clock = FakeClock::now;
          const Snapshot before = snapshot();

          EXPECT_RETURNED(cycle());  // the reference, under the masked word
          const Snapshot reference = snapshot();

          std::vector<std::set<std::vector<uint8_t>>> whole_values(kStateSlots);
          for (unsigned slot = 0; slot < kStateSlots; ++slot) {
            whole_values[slot] = {slot_bits(before.state, slot), slot_bits(reference.state, slot)};
          }
          const std::vector<uint8_t> hostile_inputs = inputs;
          for (unsigned levels = 0; levels < 16; ++levels) {
            restore(before);
            write_file(store, stored);
            FakeClock::now = clock;
            set_inputs(levels & 1 ? H : 0, levels & 2 ? H : 0, levels & 4 ? H : 0,
                       levels & 8 ? H : 0);
            EXPECT_RETURNED(cycle());
            for (unsigned slot = 0; slot < kStateSlots; ++slot) {
              whole_values[slot].insert(slot_bits(state, slot));
            }
          }
          inputs = hostile_inputs;

          restore(before);
          write_file(store, stored);
          FakeClock::now = clock;
          word = trapping;
          const importer::CallResult result = cycle();
          const Snapshot got = snapshot();
          EXPECT_EQ(result.control_word_after, importer::read_back(trapping))
              << (result.raised ? "raised" : "returned");

          // The numeric outputs, then the two texts, in that order.
          expect_whole_and_in_order(
              {{"output 0", slot_bits(before.outputs, 0), slot_bits(reference.outputs, 0),
                slot_bits(got.outputs, 0)},
               {"output 1", slot_bits(before.outputs, 1), slot_bits(reference.outputs, 1),
                slot_bits(got.outputs, 1)},
               {"$hGesamt", before.total_text, reference.total_text, got.total_text},
               {"$hAbschn", before.section_text, reference.section_text, got.section_text}});
          for (unsigned slot = 0; slot < kStateSlots; ++slot) {
            EXPECT_EQ(whole_values[slot].count(slot_bits(got.state, slot)), 1u)
                << "state slot " << slot << " part-written";
          }
          inputs = value_array(5, 0);
        }
      }
    }
  }
}

}  // namespace
}  // namespace test
