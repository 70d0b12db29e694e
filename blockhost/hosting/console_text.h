// Texts between a block, which speaks the ANSI code page, and blockhost's console, files
// and reports, which speak UTF-8.
#pragma once

#include <string>

namespace blockhost {

// A block's 8-bit ANSI text (names, messages, paths) for a UTF-8 console.
std::string console_text(const std::string& ansi);

// A UTF-8 text in the ANSI code page, as a host passes texts to a block; false for text
// that is not UTF-8 or holds a character the code page has no byte for.
bool ansi_text(const std::string& utf8, std::string* ansi);

}  // namespace blockhost
