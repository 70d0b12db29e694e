#include "scenario.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "markup.h"
#include "number_format.h"
#include "whole_number.h"

namespace blockhost {
namespace {

// A text of the scenario as an error message shows it, in quotes (markup.h).
std::string quoted(const std::string& text) {
  std::string cut;
  const std::string shown = escaped_text(text, &cut);
  return "\"" + shown + "\"" + cut;
}

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The line up to a comment: a "#" at its start or after a blank, outside double quotes (a
// value never holds a blank outside quotes, so no value loses a "#" of its own).
std::string without_comment(const std::string& line) {
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == '#' && !quoted && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
      return line.substr(0, i);
    }
  }
  return line;
}

// A value as a decimal number, or as the 20 hex digits of its 10 bytes in memory order (the
// exact form `run --exact` and `fuzz --reproduce` print), which gives any bytes at all:
// signalling NaNs, unnormals and the other encodings no decimal reads as.
bool parse_number(const std::string& text, ValueBytes* value) {
  if (parse_exact_text(text, value)) return true;
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long double parsed = std::strtold(text.c_str(), &end);
  if (end != text.c_str() + text.size() || errno == ERANGE) return false;
  *value = bytes_of(parsed);
  return true;
}

long long positive_integer(int line, const std::string& key, const std::string& text) {
  long long value = 0;
  if (!parse_whole_number(text, &value) || value < 1) {
    throw ScenarioError(line, key + " needs a whole number of 1 or more, not " + quoted(text));
  }
  return value;
}

bool yes_no(int line, const std::string& key, const std::string& text) {
  if (text == "yes") return true;
  if (text == "no") return false;
  throw ScenarioError(line, key + " is yes or no, not " + quoted(text));
}

// The longest period a scenario may give: ten years, so that cycles times period stays far
// from overflowing.
constexpr long long kMaxPeriodMs = 10LL * 366 * 86400 * 1000;

long long parse_period(int line, const std::string& text) {
  struct Unit {
    const char* suffix;
    long long ms;
  };
  // "ms" before "s", "min" before "h" and "s" would not matter, but the longest first.
  static const Unit kUnits[] = {{"min", 60000}, {"ms", 1}, {"s", 1000}, {"h", 3600000}};
  for (const Unit& unit : kUnits) {
    const std::size_t length = std::char_traits<char>::length(unit.suffix);
    if (text.size() <= length || text.compare(text.size() - length, length, unit.suffix) != 0)
      continue;
    long long value = 0;
    if (parse_whole_number(trim(text.substr(0, text.size() - length)), &value) && value >= 1 &&
        value <= kMaxPeriodMs / unit.ms) {
      return value * unit.ms;
    }
    break;
  }
  throw ScenarioError(line,
                      "period needs a duration such as 250ms, 2s, 5min or 1h, not " + quoted(text));
}

uint16_t parse_control_word(int line, const std::string& text) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
                   text.size() <= 6 &&
                   text.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos;
  if (!hex) {
    throw ScenarioError(line,
                        "control-word needs a 16-bit hex word such as 0x027F, not " + quoted(text));
  }
  return static_cast<uint16_t>(std::stoul(text.substr(2), nullptr, 16));
}

void parse_setup(int line, const std::string& key, const std::string& value, Scenario* s) {
  if (key == "instance") {
    ValueBytes number;
    if (!parse_number(value, &number)) throw ScenarioError(line, "bad number " + quoted(value));
    s->presets.push_back({line, kInstanceSlot, number});
  } else if (key.compare(0, 6, "state.") == 0) {
    long long slot = 0;
    ValueBytes number;
    if (!parse_whole_number(key.substr(6), &slot) || slot >= kMaxStateSlots) {
      throw ScenarioError(line, "state slot " + quoted(key.substr(6)) + " is not a slot number");
    }
    if (!parse_number(value, &number)) throw ScenarioError(line, "bad number " + quoted(value));
    s->presets.push_back({line, static_cast<unsigned>(slot), number});
  } else if (key == "state-slots") {
    // Checked before it is narrowed: 4294967297 must not become 1.
    const long long slots = positive_integer(line, key, value);
    if (slots > kMaxStateSlots) {
      throw ScenarioError(line, "state-slots is at most " + std::to_string(kMaxStateSlots));
    }
    s->state_slots = static_cast<unsigned>(slots);
  } else if (key == "period") {
    s->period_ms = parse_period(line, value);
  } else if (key == "control-word") {
    s->control_word = parse_control_word(line, value);
  } else if (key == "runs") {
    const long long runs = positive_integer(line, key, value);
    if (runs > kMaxRuns) throw ScenarioError(line, "runs is at most " + std::to_string(kMaxRuns));
    s->runs = static_cast<int>(runs);
  } else if (key == "clock") {
    if (value == "simulated") {
      s->clock = ClockKind::kSimulated;
    } else if (value == "wall") {
      s->clock = ClockKind::kWall;
    } else {
      throw ScenarioError(line, "clock is simulated or wall, not " + quoted(value));
    }
  } else if (key == "start") {
    if (!parse_civil_time(value, &s->start)) {
      throw ScenarioError(
          line, "start needs a date and time as 2026-12-21 23:59:50 or 2026-12-21T23:59:50, not " +
                    quoted(value));
    }
  } else if (key == "print-every") {
    s->print_every = positive_integer(line, key, value);
  } else if (key == "on-failure") {
    if (value == "stop") {
      s->stop_on_failure = true;
    } else if (value == "continue") {
      s->stop_on_failure = false;
    } else {
      throw ScenarioError(line, "on-failure is stop or continue, not " + quoted(value));
    }
  } else if (key == "configure") {
    s->configure = yes_no(line, key, value);
  } else if (key == "restart") {
    s->restart = yes_no(line, key, value);
  } else {
    throw ScenarioError(line, "unknown setting " + quoted(key));
  }
}

// Splits a step line into words; a double-quoted part keeps its blanks ("" is empty text).
// Blanks around an unquoted "=" are dropped, so "PIN = VALUE" is one word as in [setup].
std::vector<std::string> split_words(int line, const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!quoted && c == '=') {
      in_word = true;
      word += c;
      while (i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\t')) ++i;
      continue;
    }
    if (!quoted && (c == ' ' || c == '\t')) {
      std::size_t next = i;
      while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) ++next;
      if (in_word && !words.empty() && next < text.size() && text[next] == '=') {
        i = next - 1;  // the blanks before "=" belong to no word
        continue;
      }
    }
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else {
        word += c;
      }
    } else if (c == '"') {
      quoted = in_word = true;
    } else if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (quoted) throw ScenarioError(line, "a quoted text has no closing quote");
  if (in_word) words.push_back(word);
  return words;
}

// One step line into the program; `convert` makes its texts what the block sees.
void parse_step(int line, const std::string& text, TextConversion convert,
                StepProgramWriter& steps) {
  const std::vector<std::string> words = split_words(line, text);
  const long long cycles = positive_integer(line, "a step", words.at(0));
  bool timed = false;
  CivilTime time;
  // The time first: it is part of the step's head.
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (words[i][0] != '@') continue;
    if (timed) throw ScenarioError(line, "a step has one time, not two");
    if (!parse_civil_time(words[i].substr(1), &time)) {
      throw ScenarioError(line, "bad time " + quoted(words[i]) +
                                    " (expected @YYYY-MM-DDTHH:MM:SS, with .mmm if needed)");
    }
    timed = true;
  }
  steps.begin_step(line, cycles, timed ? &time : nullptr);
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (words[i][0] == '@') continue;
    const auto equals = words[i].find('=');
    if (equals == std::string::npos || equals == 0) {
      throw ScenarioError(line, "expected PIN=VALUE, not " + quoted(words[i]));
    }
    const std::string pin = words[i].substr(0, equals), value = words[i].substr(equals + 1);
    if (pin[0] == '$') {
      std::string shown = value, why;
      if (convert && !convert(value, &shown, &why))
        throw ScenarioError(line, "the text for " + pin + " " + why);
      steps.text(pin, line, shown);
    } else {
      ValueBytes number;
      if (!parse_number(value, &number)) {
        throw ScenarioError(line, "bad number " + quoted(value) + " for pin " + quoted(pin));
      }
      steps.number(pin, line, number);
    }
  }
  steps.end_step();
}

// The text's lines one after the other, without their line ends.
class Lines {
 public:
  explicit Lines(const std::string& text) : text_(text) {}
  bool next(std::string* line) {
    if (at_ >= text_.size()) return false;
    const std::size_t end = text_.find('\n', at_);
    const std::size_t stop = end == std::string::npos ? text_.size() : end;
    line->assign(text_, at_, stop - at_);
    at_ = stop + 1;
    return true;
  }
  void skip(std::size_t bytes) { at_ += bytes; }

 private:
  const std::string& text_;
  std::size_t at_ = 0;
};

}  // namespace

Scenario parse_scenario(const std::string& text, TextConversion convert) {
  Scenario scenario;
  enum class Section { kNone, kSetup, kSteps } section = Section::kNone;
  bool seen_setup = false, seen_steps = false;
  Lines lines(text);
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) lines.skip(3);
  std::string raw;
  int line = 0;
  // A step's code takes a little less than its line.
  StepProgramWriter steps(&scenario.steps, text.size());
  // The line of each open "repeat" group, innermost last.
  std::vector<int> open_groups;
  while (lines.next(&raw)) {
    ++line;
    const std::string content = trim(without_comment(raw));
    if (content.empty()) continue;
    if (content[0] == '[') {
      if (content == "[setup]" && !seen_setup) {
        section = Section::kSetup;
        seen_setup = true;
      } else if (content == "[steps]" && !seen_steps) {
        section = Section::kSteps;
        seen_steps = true;
      } else if (content == "[setup]" || content == "[steps]") {
        throw ScenarioError(line, "section " + content + " appears twice");
      } else {
        throw ScenarioError(line, "unknown section " + content + " (expected [setup] or [steps])");
      }
      continue;
    }
    switch (section) {
      case Section::kNone:
        throw ScenarioError(line, "text before the first section: " + quoted(content));
      case Section::kSetup: {
        const auto equals = content.find('=');
        if (equals == std::string::npos) {
          throw ScenarioError(line, "expected SETTING = VALUE, not " + quoted(content));
        }
        parse_setup(line, trim(content.substr(0, equals)), trim(content.substr(equals + 1)),
                    &scenario);
        break;
      }
      case Section::kSteps:
        if (content.compare(0, 7, "repeat ") == 0 || content == "repeat") {
          const long long repeat = positive_integer(line, "repeat", trim(content.substr(6)));
          // Repeats are played by recursion: their nesting must stay far from the stack's end.
          if (open_groups.size() >= kMaxRepeatNesting) {
            throw ScenarioError(
                line, "repeats nest at most " + std::to_string(kMaxRepeatNesting) + " deep");
          }
          steps.begin_group(repeat, line);
          open_groups.push_back(line);
        } else if (content == "end") {
          if (open_groups.empty()) throw ScenarioError(line, "\"end\" without a \"repeat\"");
          if (!steps.end_group()) throw ScenarioError(line, "a repeat with no steps");
          open_groups.pop_back();
        } else {
          parse_step(line, content, convert, steps);
        }
        break;
    }
  }
  if (!open_groups.empty()) throw ScenarioError(open_groups.back(), "this repeat has no \"end\"");
  steps.finish();
  if (!seen_steps) throw ScenarioError(line + 1, "missing section [steps]");
  if (scenario.steps.empty()) throw ScenarioError(line + 1, "section [steps] has no steps");
  // Without an instance number slot 100 holds 1, as for `check`: a valid number for the
  // blocks that need one.
  bool instance_given = false;
  for (const Preset& preset : scenario.presets) instance_given |= preset.slot == kInstanceSlot;
  if (!instance_given && scenario.state_slots > kInstanceSlot) {
    scenario.presets.insert(scenario.presets.begin(), Preset{0, kInstanceSlot, bytes_of(1)});
  }
  for (const Preset& preset : scenario.presets) {
    if (preset.slot >= scenario.state_slots) {
      throw ScenarioError(preset.line,
                          "state slot " + std::to_string(preset.slot) +
                              " lies beyond state-slots = " + std::to_string(scenario.state_slots));
    }
  }
  return scenario;
}

void check_pins(const Scenario& scenario, const std::vector<std::string>& input_names) {
  const std::vector<std::string>& pins = scenario.steps.pins();
  for (std::size_t i = 0; i < pins.size(); ++i) {
    std::string names;
    bool known = false;
    for (const std::string& name : input_names) {
      known |= name == pins[i];
      names += (names.empty() ? "" : ", ") + name;
    }
    if (known) continue;
    throw ScenarioError(scenario.steps.pin_lines()[i], "unknown input pin " + quoted(pins[i]) +
                                                           " (the block has " +
                                                           (names.empty() ? "none" : names) + ")");
  }
}

namespace {

void put_whole(long long value, std::string* into) {
  char raw[8];
  std::memcpy(raw, &value, sizeof raw);
  into->append(raw, sizeof raw);
}

long long take_whole(std::string_view bytes, std::size_t* at) {
  long long value = 0;
  if (bytes.size() - *at < sizeof value) throw std::runtime_error("a broken scenario");
  std::memcpy(&value, bytes.data() + *at, sizeof value);
  *at += sizeof value;
  return value;
}

void put_time(const CivilTime& time, std::string* into) {
  for (const int field :
       {time.year, time.month, time.day, time.hour, time.minute, time.second, time.millisecond})
    put_whole(field, into);
}

CivilTime take_time(std::string_view bytes, std::size_t* at) {
  CivilTime time;
  for (int* field : {&time.year, &time.month, &time.day, &time.hour, &time.minute, &time.second,
                     &time.millisecond})
    *field = static_cast<int>(take_whole(bytes, at));
  return time;
}

}  // namespace

void append_scenario_bytes(const Scenario& s, std::string* into) {
  std::string& out = *into;
  put_whole(static_cast<long long>(s.presets.size()), &out);
  for (const Preset& preset : s.presets) {
    put_whole(preset.line, &out);
    put_whole(preset.slot, &out);
    out.append(reinterpret_cast<const char*>(preset.value.data()), preset.value.size());
  }
  for (const long long field :
       {static_cast<long long>(s.state_slots), s.period_ms, static_cast<long long>(s.control_word),
        static_cast<long long>(s.runs), static_cast<long long>(s.clock), s.print_every,
        static_cast<long long>(s.stop_on_failure), static_cast<long long>(s.configure),
        static_cast<long long>(s.restart)})
    put_whole(field, &out);
  put_time(s.start, &out);
  s.steps.append_bytes(&out);
}

Scenario scenario_over(std::string_view bytes) {
  Scenario s;
  std::size_t at = 0;
  s.presets.resize(static_cast<std::size_t>(take_whole(bytes, &at)));
  for (Preset& preset : s.presets) {
    preset.line = static_cast<int>(take_whole(bytes, &at));
    preset.slot = static_cast<unsigned>(take_whole(bytes, &at));
    if (bytes.size() - at < preset.value.size()) throw std::runtime_error("a broken scenario");
    std::memcpy(preset.value.data(), bytes.data() + at, preset.value.size());
    at += preset.value.size();
  }
  s.state_slots = static_cast<unsigned>(take_whole(bytes, &at));
  s.period_ms = take_whole(bytes, &at);
  s.control_word = static_cast<uint16_t>(take_whole(bytes, &at));
  s.runs = static_cast<int>(take_whole(bytes, &at));
  s.clock = static_cast<ClockKind>(take_whole(bytes, &at));
  s.print_every = take_whole(bytes, &at);
  s.stop_on_failure = take_whole(bytes, &at) != 0;
  s.configure = take_whole(bytes, &at) != 0;
  s.restart = take_whole(bytes, &at) != 0;
  s.start = take_time(bytes, &at);
  s.steps = StepProgram::over(bytes.substr(at));
  return s;
}

}  // namespace blockhost
