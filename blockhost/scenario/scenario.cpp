#include "scenario.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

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

Step parse_step(int line, const std::string& text) {
  const std::vector<std::string> words = split_words(line, text);
  Step step;
  step.line = line;
  step.cycles = positive_integer(line, "a step", words.at(0));
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (words[i][0] == '@') {
      if (step.timed) throw ScenarioError(line, "a step has one time, not two");
      if (!parse_civil_time(words[i].substr(1), &step.time)) {
        throw ScenarioError(line, "bad time " + quoted(words[i]) +
                                      " (expected @YYYY-MM-DDTHH:MM:SS, with .mmm if needed)");
      }
      step.timed = true;
      continue;
    }
    const auto equals = words[i].find('=');
    if (equals == std::string::npos || equals == 0) {
      throw ScenarioError(line, "expected PIN=VALUE, not " + quoted(words[i]));
    }
    const std::string pin = words[i].substr(0, equals), value = words[i].substr(equals + 1);
    if (pin[0] == '$') {
      step.texts.emplace_back(pin, value);
    } else {
      ValueBytes number;
      if (!parse_number(value, &number)) {
        throw ScenarioError(line, "bad number " + quoted(value) + " for pin " + quoted(pin));
      }
      step.numbers.emplace_back(pin, number);
    }
  }
  return step;
}

}  // namespace

Scenario parse_scenario(const std::string& text) {
  Scenario scenario;
  enum class Section { kNone, kSetup, kSteps } section = Section::kNone;
  bool seen_setup = false, seen_steps = false;
  const bool bom = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
  std::istringstream lines(bom ? text.substr(3) : text);
  std::string raw;
  int line = 0;
  // The step list being filled: the scenario's, or that of each open "repeat" group.
  std::vector<std::vector<Step>*> open_groups = {&scenario.steps};
  while (std::getline(lines, raw)) {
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
          Step group;
          group.line = line;
          group.repeat = positive_integer(line, "repeat", trim(content.substr(6)));
          // Repeats are played by recursion: their nesting must stay far from the stack's end.
          if (open_groups.size() > kMaxRepeatNesting) {
            throw ScenarioError(
                line, "repeats nest at most " + std::to_string(kMaxRepeatNesting) + " deep");
          }
          open_groups.back()->push_back(group);
          open_groups.push_back(&open_groups.back()->back().group);
        } else if (content == "end") {
          if (open_groups.size() == 1) throw ScenarioError(line, "\"end\" without a \"repeat\"");
          if (open_groups.back()->empty()) throw ScenarioError(line, "a repeat with no steps");
          open_groups.pop_back();
        } else {
          open_groups.back()->push_back(parse_step(line, content));
        }
        break;
    }
  }
  if (open_groups.size() > 1) {
    // The innermost open group is the last step of the one around it.
    throw ScenarioError((*open_groups[open_groups.size() - 2]).back().line,
                        "this repeat has no \"end\"");
  }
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

long long cycles_of(const std::vector<Step>& steps) {
  long long total = 0;
  for (const Step& step : steps) {
    const long long one = step.repeat ? cycles_of(step.group) : step.cycles;
    const long long times = step.repeat ? step.repeat : 1;
    if (one > (kManyCycles - total) / times) return kManyCycles;
    total += one * times;
  }
  return total;
}

void check_pins(const Scenario& scenario, const std::vector<std::string>& input_names) {
  auto check = [&](int line, const std::string& pin) {
    std::string names;
    for (const std::string& name : input_names) {
      if (name == pin) return;
      names += (names.empty() ? "" : ", ") + name;
    }
    throw ScenarioError(line, "unknown input pin " + quoted(pin) + " (the block has " +
                                  (names.empty() ? "none" : names) + ")");
  };
  auto check_steps = [&](const std::vector<Step>& steps, auto& self) -> void {
    for (const Step& step : steps) {
      for (const auto& number : step.numbers) check(step.line, number.first);
      for (const auto& text : step.texts) check(step.line, text.first);
      self(step.group, self);
    }
  };
  check_steps(scenario.steps, check_steps);
}

int first_timed_step(const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    if (step.timed) return step.line;
    const int inner = first_timed_step(step.group);
    if (inner) return inner;
  }
  return 0;
}

}  // namespace blockhost
