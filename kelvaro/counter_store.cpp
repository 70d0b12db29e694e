#include "counter_store.h"

#include <string_view>

#include "counter_block.h"
#include "failure.h"
#include "number_text.h"
#include "platform.h"
#include "value_array.h"
#include "x87.h"

namespace kelvaro {
namespace {

constexpr const char* kSection = "BetriebsStd";
constexpr const char* kTotalKey = "hGesamt";
constexpr const char* kSectionKey = "hAbschn";
constexpr const char* kSectionEnableKey = "ENAbschn_old";
constexpr std::string_view kDefaultStem = "Data\\BetriebsStd";
constexpr std::string_view kConfigureCaption = "(Anzeige nach 1.x Starten):  Pfad\\Dateiname=  ";

// The store path of each table index 1..50; empty until an instance with that index loads.
// Released when the library unloads.
std::string instance_paths[kInstanceCount + 1];

// The host program's folder, ending with its last backslash or colon.
std::string host_folder() {
  const std::string program = platform::host_program_path();
  return program.substr(0, program.find_last_of("\\:") + 1);
}

std::string resolve_store_path(std::string_view text, int64_t instance_number) {
  if (text.empty()) {
    // The default path is used as formed, also when the host folder has no drive letter.
    char digits[kNumberTextCapacity];
    const std::size_t length = integer_text(static_cast<long double>(instance_number), '.', digits);
    return host_folder().append(kDefaultStem).append(digits, length).append(".ini");
  }
  if (text.size() >= 3 && text[1] == ':' && text[2] == '\\') return std::string(text);
  return host_folder().append(kDefaultStem).append(text).append(".ini");
}

// The largest double plus half its last place: an extended value of smaller magnitude
// rounds to a finite double, one of this magnitude or more to an infinity.
constexpr long double kDoubleRoundingLimit = 0x1.fffffffffffff8p1023L;

// A stored count: the number of its text as a double, 0 when the text is not a number or
// its number does not round to a finite double.
long double read_count(const platform::IniFile& ini, const char* key, char separator) {
  const long double value = number_from_text(ini.read(kSection, key), separator, 0);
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
  std::string& path = instance_paths[index];
  path = resolve_store_path(path_text ? path_text : "", index);

  const char separator = platform::decimal_separator();
  const platform::IniFile ini(path);
  block::store_value(state, kTotalHours,
                     normalise(read_count(ini, kTotalKey, separator), separator));
  block::store_value(state, kSectionHours,
                     normalise(read_count(ini, kSectionKey, separator), separator));
  block::store_value(state, kPrevSectionEnable, read_count(ini, kSectionEnableKey, separator));
}

void save_counters(const uint8_t* state) {
  const unsigned index = instance_index(state);
  // Before this run's load the slots hold counts that were never loaded: writing them would
  // replace the stored hours.
  if (!(block::load_value(state, kStartupCount) == kStartupDone)) return;
  // No load of this index in this process (a host array that kept its start-up count from
  // elsewhere): there is no store path to write to.
  const std::string& path = instance_paths[index];
  if (path.empty()) return;

  const char separator = platform::decimal_separator();
  bool failed = false;
  {
    const platform::IniFile ini(path);
    for (const auto& [slot, key] :
         {std::pair{kTotalHours, kTotalKey}, std::pair{kSectionHours, kSectionKey},
          std::pair{kPrevSectionEnable, kSectionEnableKey}}) {
      char text[kNumberTextCapacity + 1];
      const double value = static_cast<double>(block::load_value(state, slot));
      text[general_text(value, separator, text)] = '\0';
      if (!ini.write(kSection, key, text)) {
        failed = true;
        break;
      }
    }
  }  // released (and flushed) before the failure leaves
  if (failed) {
    block::raise_failure(block::FailureKind::kWrite,
                         {"In ", path, " kann nicht geschrieben werden"});
  }
}

std::string configure_message(const uint8_t* state) {
  const unsigned index = instance_index(state);
  return std::string(kConfigureCaption).append(instance_paths[index]);
}

std::string application_title(const std::string& program_path) {
  std::string title = program_path.substr(program_path.find_last_of("\\:/") + 1);
  title = title.substr(0, title.find('.'));
  for (std::size_t i = 1; i < title.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(title[i]);
    // ASCII and the Latin-1 capitals of the ANSI code page.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) title[i] = c + 0x20;
  }
  return title;
}

const std::string& recorded_path(unsigned index) { return instance_paths[index]; }

void clear_recorded_paths() {
  for (std::string& path : instance_paths) path.clear();
}

}  // namespace kelvaro
