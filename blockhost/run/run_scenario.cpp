#include "run_scenario.h"

#include <windows.h>

#include "console_text.h"

namespace blockhost {
namespace {

// "ü" reaches the block as the byte 0xFC. A character the code page cannot hold is an
// error of its line.
bool to_ansi(const std::string& text, std::string* ansi, std::string* why) {
  if (ansi_text(text, ansi)) return true;
  *why = "holds a character the ANSI code page (" + std::to_string(GetACP()) + ") has no byte for";
  return false;
}

}  // namespace

Scenario prepare_scenario(const std::string& text) { return parse_scenario(text, to_ansi); }

}  // namespace blockhost
