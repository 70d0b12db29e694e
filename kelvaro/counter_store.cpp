#include "counter_store.h"

#include <string_view>

#include "counter_block.h"
#include "failure.h"
#include "number_text.h"
#include "platform.h"
#include "store_file.h"
#include "value_array.h"
#include "x87.h"

namespace kelvaro {
namespace {

constexpr std::string_view kDefaultStem = "Data\\BetriebsStd";
constexpr std::string_view kConfigureCaption = "(Anzeige nach 1.x Starten):  Pfad\\Dateiname=  ";

// The store path of each table index 1..50; empty until an instance with that index loads.
// Released when the library unloads.
block::Text instance_paths[kInstanceCount + 1];

// The host program's folder, ending with its last backslash or colon.
block::Text host_folder() {
  const block::Text program = platform::host_program_path();
  const std::string_view path = program.view();
  const std::size_t end = path.find_last_of("\\:");
  return block::Text(std::string_view(path.data(), end == std::string_view::npos ? 0 : end + 1));
}

block::Text resolve_store_path(std::string_view text, int64_t instance_number) {
  if (text.empty()) {
    // The default path is used as formed, also when the host folder has no drive letter.
    char digits[kNumberTextCapacity];
    const std::size_t length = integer_text(static_cast<long double>(instance_number), '.', digits);
    return std::move(
        host_folder().append(kDefaultStem).append(std::string_view(digits, length)).append(".ini"));
  }
  if (text.size() >= 3 && text[1] == ':' && text[2] == '\\') return block::Text(text);
  return std::move(host_folder().append(kDefaultStem).append(text).append(".ini"));
}

// The largest double plus half its last place: an extended value of smaller magnitude
// rounds to a finite double, one of this magnitude or more to an infinity.
constexpr long double kDoubleRoundingLimit = 0x1.fffffffffffff8p1023L;

// A stored count: the number of its text as a double, 0 when the text is not a number or
// its number does not round to a finite double.
long double read_count(std::string_view text, char separator) {
  const long double value = number_from_text(text, separator, 0);
  if (!__builtin_isless(__builtin_fabsl(value), kDoubleRoundingLimit)) return 0;
  return static_cast<double>(value);
}

// Whole hours plus a whole number of steps. A magnitude of 2^63 hours or more stays as
// read: its whole part does not fit the 64-bit integer.
long double normalise(long double value, char separator) {
  if (!__builtin_isless(__builtin_fabsl(value), 0x1p63L)) return value;
  const long double whole = static_cast<long double>(block::truncate_to_int64(value));
  long double steps = (value - whole) / kHourStep;
  // Rounded half away from zero by writing the integer text and reading it back.
  char text[kNumberTextCapacity];
  const std::size_t length = integer_text(steps, separator, text);
  steps = number_from_text(std::string_view(text, length), separator, 0);
  return steps * kHourStep + whole;
}

}  // namespace

unsigned instance_index(const uint8_t* state) {
  const int64_t number = block::round_to_int64(block::load_value(state, kInstanceNumber));
  if (number < 1 || number > static_cast<int64_t>(kInstanceCount)) {
    block::raise_failure(block::FailureKind::kRange, {block::kRangeFailureMessage});
  }
  return static_cast<unsigned>(number);
}

void load_counters(uint8_t* state, const char* path_text) {
  // Checked first: the range failure leaves before anything is recorded or read, and
  // before this call holds a temporary.
  const unsigned index = instance_index(state);
  block::Text& path = instance_paths[index];
  path = resolve_store_path(path_text ? path_text : "", index);

  // A path beyond the platform's limit or naming a device reads as a missing file; it stays
  // recorded for Configure and for the saves, which fail on it. The texts are read under
  // the store's lock and converted after it is released.
  StoreTexts texts;
  read_store_file(path.view(), &texts);
  const char separator = platform::decimal_separator();
  const long double total = read_count(texts[0], separator);
  const long double section = read_count(texts[1], separator);
  const long double section_enable = read_count(texts[2], separator);
  block::store_value(state, kTotalHours, normalise(total, separator));
  block::store_value(state, kSectionHours, normalise(section, separator));
  block::store_value(state, kPrevSectionEnable, section_enable);
}

namespace {

// The three slots as number texts of their values converted to double, and written.
bool write_store(std::string_view path, const uint8_t* state) {
  const char separator = platform::decimal_separator();
  char texts[kStoreKeyCount][kNumberTextCapacity + 1];
  const unsigned slots[kStoreKeyCount] = {kTotalHours, kSectionHours, kPrevSectionEnable};
  for (unsigned i = 0; i < kStoreKeyCount; ++i) {
    const double value = block::to_double(block::load_value(state, slots[i]));
    texts[i][general_text(value, separator, texts[i])] = '\0';
  }
  return write_store_file(path, {texts[0], texts[1], texts[2]});
}

}  // namespace

void save_counters(const uint8_t* state) {
  const unsigned index = instance_index(state);
  // Before this run's load the slots hold counts that were never loaded: writing them would
  // replace the stored hours.
  if (!(block::load_value(state, kStartupCount) == kStartupDone)) return;
  // No load of this index in this process (a host array that kept its start-up count from
  // elsewhere): there is no store path to write to.
  const block::Text& path = instance_paths[index];
  if (path.empty()) return;
  // Every file object of the save is released before the failure leaves.
  if (!write_store(path.view(), state)) {
    block::raise_failure(block::FailureKind::kWrite,
                         {"In ", path.view(), " kann nicht geschrieben werden"});
  }
}

block::Text configure_message(const uint8_t* state) {
  const unsigned index = instance_index(state);
  return std::move(block::Text(kConfigureCaption).append(instance_paths[index].view()));
}

void configure(const uint8_t* state) {
  const block::Text text = configure_message(state);
  const block::Text title = application_title(platform::host_program_path().view());
  platform::show_message(text.c_str(), title.c_str());
}

block::Text application_title(std::string_view program_path) {
  std::string_view name = program_path;
  const std::size_t folder_end = name.find_last_of("\\:/");
  if (folder_end != std::string_view::npos) name.remove_prefix(folder_end + 1);
  const std::size_t period = name.find('.');
  if (period != std::string_view::npos) name.remove_suffix(name.size() - period);
  block::Text title;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    // ASCII and the Latin-1 capitals of the ANSI code page; the first letter keeps its case.
    const bool capital = (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
    const char letter = static_cast<char>(i > 0 && capital ? c + 0x20 : c);
    title.append(std::string_view(&letter, 1));
  }
  return title;
}

}  // namespace kelvaro
