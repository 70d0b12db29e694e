/*
 * Makes texts fit to stand in XML documents and in messages. xml_text works byte by byte and
 * passes bytes from 0x80 up unchanged, so it relies on its input being UTF-8. escaped_text assumes
 * nothing about its input and asks utf8_sequence_length at each position whether a whole character
 * starts there.
 */
#include "markup.h"

#include <cstdio>

namespace blockhost {

std::string xml_text(const std::string& text) {
  std::string result;
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '&':
        result += "&amp;";
        break;
      case '<':
        result += "&lt;";
        break;
      case '>':
        result += "&gt;";
        break;
      case '"':
        result += "&quot;";
        break;
      case '\'':
        result += "&apos;";
        break;
      default:
        if (u < 0x20 && c != '\n' && c != '\t' && c != '\r') {
          // These three bytes are U+FFFD in UTF-8.
          result += "\xEF\xBF\xBD";
        } else {
          result += c;
        }
    }
  }
  return result;
}

std::size_t utf8_sequence_length(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) {
    // A position past the end reads as 0, which no continuation byte can be, so a sequence cut off
    // by the end of the text fails the range checks below.
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
  };
  const unsigned lead = byte(at);
  if (lead < 0x80) return 1;
  // The lead byte gives the length and the range of the second byte (no overlong forms,
  // no surrogates, nothing beyond U+10FFFF).
  std::size_t length = 0;
  unsigned low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0 9F BF would spell U+07FF in three bytes where two are enough, so the second byte starts
    // at A0.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    // F4 90 80 80 would already be U+110000.
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

std::string escaped_text(const std::string& text, std::string* cut, std::size_t limit) {
  std::string shown;
  std::size_t i = 0;
  // The limit counts bytes of the source, not of the result: 60 control bytes are shown as 240
  // characters.
  while (i < text.size() && i < limit) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::size_t length = utf8_sequence_length(text, i);
    if (length == 0 || c < 0x20 || c == 0x7F) {
      const char* digits = "0123456789ABCDEF";
      shown += std::string("\\x") + digits[c >> 4] + digits[c & 0xF];
      // Moves on by a single byte, so a valid character right after a stray byte is still shown as
      // itself.
      ++i;
    } else {
      // A character is shown whole or not at all.
      if (i + length > limit) break;
      shown.append(text, i, length);
      i += length;
    }
  }
  *cut = i < text.size() ? " (cut, " + std::to_string(text.size()) + " bytes in all)" : "";
  return shown;
}

}  // namespace blockhost
