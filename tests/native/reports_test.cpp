// What blockhost check and fuzz build their reports and inputs from: JSON and XML texts,
// and a seeded generator that gives the same inputs on every machine.
#include <gtest/gtest.h>

#include <set>

#include "fuzz_values.h"
#include "json_document.h"
#include "markup.h"

namespace {

TEST(Markup, EscapesWhatJsonAndXmlRequire) {
  EXPECT_EQ(blockhost::json_text(blockhost::Json("a\"b\\c\nd\x01")), "\"a\\\"b\\\\c\\nd\\u0001\"");
  EXPECT_EQ(blockhost::json_text(blockhost::Json("Bereichsprüfung")), "\"Bereichsprüfung\"");
  EXPECT_EQ(blockhost::xml_text("<a & 'b' \"c\">"), "&lt;a &amp; &apos;b&apos; &quot;c&quot;&gt;");
  EXPECT_EQ(blockhost::xml_text(std::string("x\x01y", 3)), "x\xEF\xBF\xBDy");
}

// splitmix64's published first outputs for seed 0: the sequence is fixed, so a seed means
// the same calls everywhere.
// A message shows a user's text as one readable line of valid UTF-8: control bytes and
// bytes that are no UTF-8 escaped, a character never cut in two.
TEST(Markup, EscapedTextIsReadableUtf8) {
  const struct {
    std::string text;
    std::size_t limit;
    const char* shown;
    const char* cut;
  } cases[] = {
      {"Prüfstand", 60, "Prüfstand", ""},
      {"a\tb\x7F", 60, "a\\x09b\\x7F", ""},
      {std::string("\0\xFF", 2), 60, "\\x00\\xFF", ""},
      {"\xC3", 60, "\\xC3", ""},                             // a cut sequence
      {"\xC0\xAF", 60, "\\xC0\\xAF", ""},                    // an overlong "/"
      {"\xED\xA0\x80", 60, "\\xED\\xA0\\x80", ""},           // a surrogate
      {"\xF4\x90\x80\x80", 60, "\\xF4\\x90\\x80\\x80", ""},  // beyond U+10FFFF
      {"\xF0\x9F\x98\x80", 60, "\xF0\x9F\x98\x80", ""},
      {"abü", 3, "ab", " (cut, 4 bytes in all)"},
      {std::string(100, 'x'), 60, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
       " (cut, 100 bytes in all)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string cut;
    EXPECT_EQ(blockhost::escaped_text(c.text, &cut, c.limit), c.shown);
    EXPECT_EQ(cut, c.cut);
  }
}

TEST(FuzzValues, TheSequenceIsFixedForASeed) {
  blockhost::FuzzRandom random(0);
  EXPECT_EQ(random.next(), 0xE220A8397B1DCDAFull);
  EXPECT_EQ(random.next(), 0x6E789E6AA1B965F4ull);
  blockhost::FuzzRandom a(42), b(42);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(blockhost::hostile_value(a), blockhost::hostile_value(b));
    ASSERT_EQ(blockhost::hostile_text(a), blockhost::hostile_text(b));
  }
}

// The hostile values cover the invalid encodings, and no text names another folder.
TEST(FuzzValues, HostileValuesCoverTheEncodingsAndTextsStayInTheirFolder) {
  blockhost::FuzzRandom random(7);
  std::set<std::string> kinds;
  std::size_t longest = 0;
  for (int i = 0; i < 5000; ++i) {
    const blockhost::ValueBytes v = blockhost::hostile_value(random);
    const unsigned exponent = (v[8] | v[9] << 8) & 0x7FFF;
    const bool integer_bit = v[7] & 0x80;
    if (exponent == 0x7FFF) kinds.insert(integer_bit ? "NaN or infinity" : "pseudo-NaN");
    if (exponent == 0) kinds.insert(integer_bit ? "pseudo-denormal" : "denormal or zero");
    if (exponent != 0 && exponent != 0x7FFF && !integer_bit) kinds.insert("unnormal");
    const std::string text = blockhost::hostile_text(random);
    EXPECT_EQ(text.find_first_of(std::string("\\/:\0", 4)), std::string::npos);
    longest = std::max(longest, text.size());
  }
  EXPECT_EQ(kinds.size(), 5u);
  EXPECT_EQ(longest, 5000u);
}

}  // namespace
