// Texts inside JSON and XML documents, and texts of the user's files inside messages.
#pragma once

#include <cstddef>
#include <string>

namespace blockhost {

// `text` (UTF-8) for XML character data or an attribute value: & < > " ' escaped; control
// characters XML 1.0 cannot carry become U+FFFD.
std::string xml_text(const std::string& text);

// The bytes of the UTF-8 character at `at` in `text`; 0 when none starts there (a stray
// continuation byte, an overlong form, a surrogate, a cut sequence).
std::size_t utf8_sequence_length(const std::string& text, std::size_t at);

// A text from a scenario or a reference trace as a message shows it: control bytes and
// bytes that are no UTF-8 as \xHH, and at most `limit` bytes of it, so that a megabyte or
// binary junk stays one readable line. `*cut` gets " (cut, N bytes in all)" when it was
// cut, "" otherwise.
std::string escaped_text(const std::string& text, std::string* cut, std::size_t limit = 60);

}  // namespace blockhost
