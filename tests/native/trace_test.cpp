// The trace of blockhost run: numbers that read back, CSV that a CSV reader loads, tables
// that fit their values, comparisons against a reference, and collapsed failure streaks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "csv.h"
#include "failure_streak.h"
#include "fuzz_values.h"
#include "number_format.h"
#include "shortest_digits.h"
#include "trace_compare.h"
#include "trace_plot.h"
#include "trace_writer.h"

namespace {

using blockhost::bytes_of;
using blockhost::format_number;
using blockhost::TraceCell;
using blockhost::ValueBytes;

TEST(NumberFormat, ShortestTextThatReadsBackToTheSameValue) {
  struct Case {
    long double value;
    const char* text;
  };
  const Case cases[] = {
      {0.7L, "0.7"},
      {static_cast<long double>(0.7), "0.6999999999999999556"},  // the double nearest 0.7
      {30, "30"},
      {-30, "-30"},
      {1e20L, "100000000000000000000"},  // 21 digits
      {1e19L, "1e+19"},                  // not twenty plain digits: that is an exact form
      {12345678901234567890.0L, "1.234567890123456789e+19"},
      {9223372036854775808.0L, "9223372036854775808"},
      {1e21L, "1e+21"},
      {0.00001L, "0.00001"},
      {0.000001L, "1e-06"},
      {-0.0L, "-0"},
      {std::numeric_limits<long double>::max(), "1.189731495357231765e+4932"},
      {std::numeric_limits<long double>::denorm_min(), "4e-4951"},
      {std::numeric_limits<long double>::infinity(), "inf"},
      {-std::numeric_limits<long double>::infinity(), "-inf"},
      {std::numeric_limits<long double>::quiet_NaN(), "nan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = format_number(bytes_of(c.value));
    EXPECT_EQ(text, c.text);
    long double back = 0;
    ASSERT_TRUE(blockhost::parse_number_cell(text, &back));
    if (!std::isnan(c.value)) {
      EXPECT_EQ(bytes_of(back), bytes_of(c.value));
    }
  }
  // Neighbours one ulp apart print differently and each reads back to itself.
  long double value = 0.7L;
  for (int i = 0; i < 1000; ++i) {
    const long double next = std::nextafter(value, 1.0L);
    long double back = 0;
    ASSERT_TRUE(blockhost::parse_number_cell(format_number(bytes_of(next)), &back));
    ASSERT_EQ(back, next) << format_number(bytes_of(next));
    value = next;
  }
}

TEST(NumberFormat, ExactFormKeepsEveryByte) {
  EXPECT_EQ(blockhost::exact_text(bytes_of(1.0L)), "0000000000000080FF3F");
  // A signalling NaN with a payload, and an unnormal (integer bit clear): no decimal keeps
  // these, the exact form does.
  for (const ValueBytes& bytes : {blockhost::extended_bytes(0x7FFF, 0x8000000000000123),
                                  blockhost::extended_bytes(0x3FFF, 0x1234)}) {
    ValueBytes back{};
    ASSERT_TRUE(blockhost::parse_exact_text(blockhost::exact_text(bytes), &back));
    EXPECT_EQ(back, bytes);
  }
  ValueBytes ignored;
  for (const char* text : {"", "0000000000000080FF3", "0000000000000080FF3G", "1.5"})
    EXPECT_FALSE(blockhost::parse_exact_text(text, &ignored)) << text;
  EXPECT_TRUE(blockhost::parse_exact_text("0000000000000080ff3f", &ignored));
}

// The values the direct digits are held against the search through the C run time on: a
// million and more, from every part of the encoding.
std::vector<ValueBytes> number_text_values() {
  std::vector<ValueBytes> values;
  uint64_t state = 0x9E3779B97F4A7C15u;
  const auto next = [&state] {  // xorshift64*: the same values every run
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1Du;
  };
  const auto value = [](uint64_t mantissa, unsigned sign_exponent) {
    ValueBytes bytes;
    std::memcpy(bytes.data(), &mantissa, 8);
    bytes[8] = static_cast<uint8_t>(sign_exponent);
    bytes[9] = static_cast<uint8_t>(sign_exponent >> 8);
    return bytes;
  };
  constexpr uint64_t kTop = uint64_t{1} << 63;
  // Every binade: its power of two (whose lower neighbour is nearer) and its largest value,
  // of both signs.
  for (unsigned exponent = 1; exponent < 0x7FFF; ++exponent) {
    for (const uint64_t m : {kTop, ~uint64_t{0}})
      values.push_back(value(m, exponent | (exponent % 2 ? 0x8000u : 0)));
  }
  // Zeros, the smallest and largest denormals, and random ones.
  for (const uint64_t m : {uint64_t{0}, uint64_t{1}, uint64_t{2}, kTop - 1, kTop - 2})
    values.push_back(value(m, 0));
  values.push_back(value(0, 0x8000));
  for (int i = 0; i < 20000; ++i) values.push_back(value(next() >> (1 + next() % 63), 0));
  // Random normals over the whole range, and many more near 1, where traces live.
  for (int i = 0; i < 60000; ++i) values.push_back(value(next() | kTop, 1 + next() % 0x7FFE));
  for (int i = 0; i < 700000; ++i) {
    const unsigned exponent = 16383 - 80 + static_cast<unsigned>(next() % 160);
    values.push_back(value(next() | kTop, exponent | (next() % 2 ? 0x8000u : 0)));
  }
  // Short decimals and halfway cases: k / 10^j and (2k + 1) / 2^j, as the nearest values.
  for (int i = 0; i < 200000; ++i) {
    const long double k = static_cast<long double>(next() % 100000000);
    values.push_back(bytes_of(k / std::pow(10.0L, static_cast<long double>(next() % 25))));
  }
  for (int i = 0; i < 50000; ++i) {
    const long double k = static_cast<long double>(2 * (next() % 1000000) + 1);
    values.push_back(bytes_of(std::ldexp(k, -static_cast<int>(1 + next() % 70))));
  }
  // Whole numbers up to 2^64 and beyond, and the encodings that take the search's way.
  for (int i = 0; i < 30000; ++i) values.push_back(bytes_of(static_cast<long double>(next())));
  for (const uint64_t m : {uint64_t{0}, uint64_t{1}, kTop, kTop + 5})
    for (const unsigned exponent : {0u, 1u, 16383u, 0x7FFFu}) values.push_back(value(m, exponent));
  return values;
}

// The flags masked operations left (strtold sets them) would trap under a word that
// unmasks them: cleared first, as a host does.
void load_word(uint16_t word) { __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(word)); }

// The comparison runs in parts over consecutive ranges of the values, so that a test
// runner can run them side by side; together they compare every value.
constexpr int kDigitsParts = 32;

class DirectDigits : public ::testing::TestWithParam<int> {};

// The digits found directly give the same text as the search through printf and strtold,
// byte for byte, on every value; and the same under each control word a host runs with
// (they need no x87 arithmetic; the search, run under the default word, would trap under
// 0x1332 on the encodings it reads).
TEST_P(DirectDigits, GiveTheSearchsText) {
  const std::vector<ValueBytes> values = number_text_values();
  ASSERT_GT(values.size(), 1000000u);
  const std::size_t part = static_cast<std::size_t>(GetParam());
  const std::size_t begin = values.size() * part / kDigitsParts;
  const std::size_t end = values.size() * (part + 1) / kDigitsParts;
  int differing = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const std::string searched = blockhost::format_number_by_search(values[i]);
    // Most values under the default word; every 50th under the others as well, when its
    // digits are found directly (the other encodings take the search's way).
    blockhost::DecimalDigits digits;
    const bool all_words = i % 50 == 0 && blockhost::shortest_digits(values[i], &digits);
    for (const uint16_t word : {uint16_t{0x037F}, uint16_t{0x027F}, uint16_t{0x1332}}) {
      if (word != 0x037F && !all_words) continue;
      load_word(word);
      const std::string direct = format_number(values[i]);
      load_word(0x037F);
      if (direct != searched && ++differing <= 10) {
        ADD_FAILURE() << blockhost::exact_text(values[i]) << " under 0x" << std::hex << word << ": "
                      << direct << ", the search gives " << searched;
      }
    }
  }
  EXPECT_EQ(differing, 0);
}

INSTANTIATE_TEST_SUITE_P(NumberFormat, DirectDigits, ::testing::Range(0, kDigitsParts));

TEST(Csv, QuotesWhatNeedsItAndReadsItBack) {
  EXPECT_EQ(blockhost::csv_field("0:02:12"), "0:02:12");
  EXPECT_EQ(blockhost::csv_field("      0:02:12"), "\"      0:02:12\"");
  EXPECT_EQ(blockhost::csv_field("a,b"), "\"a,b\"");
  EXPECT_EQ(blockhost::csv_field("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(blockhost::csv_field("x", true), "\"x\"");
  const auto records =
      blockhost::parse_csv("\"run\",\"a,b\"\r\n1,\"say \"\"hi\"\"\"\r\n2,\"two\nlines\"\n3,\n4,x");
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0], (std::vector<std::string>{"run", "a,b"}));
  EXPECT_EQ(records[1], (std::vector<std::string>{"1", "say \"hi\""}));
  EXPECT_EQ(records[2], (std::vector<std::string>{"2", "two\nlines"}));
  EXPECT_EQ(records[3], (std::vector<std::string>{"3", ""}));
  EXPECT_EQ(records[4], (std::vector<std::string>{"4", "x"}));
}

// Each error names its line, counted over LF, CRLF, a CR alone and line ends inside quotes;
// a record too long for a trace ends the reading instead of filling the memory.
TEST(Csv, ErrorsNameTheirLine) {
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"a\n\"open", "line 2: a quote is never closed"},
      {"a\r\nb\rc\n\"x\ny\"z", "line 5: text after a closing quote"},
      {"a\n" + std::string(blockhost::CsvReader::kMaxRecordBytes + 1, 'x'),
       "line 2: a record of more than 16 MiB"},
  };
  for (const auto& c : cases) {
    try {
      blockhost::parse_csv(c.text);
      ADD_FAILURE() << c.message;
    } catch (const blockhost::CsvError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// What a writer printed into a temporary file.
template <typename Write>
std::string written(Write write) {
  std::FILE* file = std::tmpfile();
  write(file);
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  std::fclose(file);
  return text;
}

const std::vector<blockhost::TraceColumn> kColumns = {{"run", blockhost::ColumnKind::kPlain},
                                                      {"cycle", blockhost::ColumnKind::kPlain},
                                                      {"h", blockhost::ColumnKind::kNumber},
                                                      {"$text", blockhost::ColumnKind::kText},
                                                      {"status", blockhost::ColumnKind::kStatus}};

TraceCell text_cell(const char* text) {
  TraceCell cell;
  cell.set_text(text, std::strlen(text));
  return cell;
}

TraceCell number_cell(long double value) {
  TraceCell cell;
  cell.number = true;
  cell.bytes = bytes_of(value);
  return cell;
}

std::vector<TraceCell> row(const char* cycle, long double h, const char* text,
                           const char* status = "ok") {
  return {text_cell("1"), text_cell(cycle), number_cell(h), text_cell(text), text_cell(status)};
}

TEST(TraceWriter, TableColumnsFitTheirWidestValue) {
  const std::string table = written([](std::FILE* file) {
    blockhost::TraceWriter writer(file, {}, kColumns);
    writer.row(row("1", 0.5L, " 0:30"));
    writer.row(row("10", 123456.25L, "über", "failed: Überlauf"));
  });
  EXPECT_EQ(table,
            "run  cycle          h    $text  status\n"
            "  1      1        0.5  \" 0:30\"  ok\n"
            "  1     10  123456.25   \"über\"  failed: Überlauf\n");
}

TEST(TraceWriter, CsvHasTheHeaderAndDataRowsOnly) {
  const std::string csv = written([](std::FILE* file) {
    blockhost::TraceWriter writer(file, {true, false}, kColumns);
    writer.row(row("1", 0.7L, "a, \"b\"", "failed: x, y"));
  });
  EXPECT_EQ(csv, "run,cycle,h,$text,status\n1,1,0.7,\"a, \"\"b\"\"\",\"failed: x, y\"\n");
  const std::string exact = written([](std::FILE* file) {
    blockhost::TraceWriter writer(file, {true, true}, kColumns);
    writer.row(row("1", 1.0L, ""));
  });
  EXPECT_EQ(exact, "run,cycle,h,$text,status\n1,1,0000000000000080FF3F,\"\",ok\n");
}

std::string csv_of(const std::vector<std::vector<TraceCell>>& rows, bool exact) {
  return written([&](std::FILE* file) {
    blockhost::TraceWriter writer(file, {true, exact}, kColumns);
    for (const auto& r : rows) writer.row(r);
  });
}

// All of `rows` (under the header kColumns) compared with the CSV text `reference`, as a
// run compares its rows one by one.
blockhost::TraceComparison compare_trace(const std::vector<blockhost::TraceColumn>& columns,
                                         const std::vector<std::vector<TraceCell>>& rows,
                                         const std::string& reference, long double tolerance) {
  std::istringstream in(reference);
  blockhost::TraceComparer comparer(in, tolerance);
  comparer.start(columns);
  for (const std::vector<TraceCell>& row : rows) comparer.add(row);
  comparer.finish();
  EXPECT_EQ(comparer.reference_error(), "");
  return comparer.result();
}

TEST(TraceCompare, ExactByDefaultWithinAToleranceOnRequest) {
  const std::vector<std::vector<TraceCell>> rows = {row("1", 0.7L, "a"), row("2", 1.5L, "b")};
  for (const bool exact : {false, true}) {
    SCOPED_TRACE(exact);
    EXPECT_TRUE(compare_trace(kColumns, rows, csv_of(rows, exact), 0).matches());
  }
  // The double nearest 0.7 differs from the extended value in the last bits.
  const std::vector<std::vector<TraceCell>> near = {row("1", static_cast<long double>(0.7), "a"),
                                                    row("2", 1.5L, "b")};
  for (const bool exact : {false, true}) {
    const auto result = compare_trace(kColumns, near, csv_of(rows, exact), 0);
    ASSERT_EQ(result.differences.size(), 1u);
    EXPECT_EQ(result.differences[0],
              exact ? "row 1 (run 1, cycle 1), column h: expected 33333333333333B3FE3F, got "
                      "00303333333333B3FE3F"
                    : "row 1 (run 1, cycle 1), column h: expected 0.7, got 0.6999999999999999556");
  }
  EXPECT_TRUE(compare_trace(kColumns, near, csv_of(rows, false), 1e-15L).matches());
  EXPECT_FALSE(compare_trace(kColumns, near, csv_of(rows, false), 1e-18L).matches());
}

TEST(TraceCompare, NamesChangedCellsMissingRowsAndOtherColumns) {
  const std::vector<std::vector<TraceCell>> rows = {row("1", 0.5L, "a"), row("2", 1.5L, "b")};
  const std::string reference = csv_of(rows, false);
  const std::string changed = "run,cycle,h,$text,status\n1,1,0.5,\"a\",ok\n1,2,1.5,\"c\",bad\n";
  const auto result = compare_trace(kColumns, rows, changed, 0);
  EXPECT_EQ(
      result.differences,
      (std::vector<std::string>{"row 2 (run 1, cycle 2), column $text: expected c, got b",
                                "row 2 (run 1, cycle 2), column status: expected bad, got ok"}));
  const auto shorter = compare_trace(kColumns, {rows[0]}, reference, 0);
  EXPECT_EQ(shorter.differences, (std::vector<std::string>{"the reference has 2 rows, the run 1"}));
  const auto columns = compare_trace(kColumns, rows, "run,cycle,m\n", 0);
  EXPECT_EQ(columns.differences,
            (std::vector<std::string>{"the columns differ: expected run,cycle,m, got "
                                      "run,cycle,h,$text,status"}));
  // NaN matches NaN and an infinity only itself, under a tolerance too.
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  const long double inf = std::numeric_limits<long double>::infinity();
  const std::vector<std::vector<TraceCell>> odd = {row("1", nan, "a"), row("2", inf, "b")};
  EXPECT_TRUE(compare_trace(kColumns, odd, csv_of(odd, false), 1e-9L).matches());
  EXPECT_FALSE(compare_trace(kColumns, odd, csv_of(rows, false), 1e-9L).matches());
}

// The plot's texts are the block's: a pin name with markup characters stays data, and a
// trace longer than the plot holds is drawn up to its limit with the title saying so.
TEST(TracePlot, EscapesNamesAndSaysWhatItLeftOut) {
  using blockhost::ColumnKind;
  using blockhost::PinRole;
  const std::vector<blockhost::TraceColumn> columns = {
      {"run", ColumnKind::kPlain},
      {"cycle", ColumnKind::kPlain},
      {"a<b & \"c\"", ColumnKind::kNumber, PinRole::kInput},
      {"$text", ColumnKind::kText, PinRole::kOutput},
      {"status", ColumnKind::kStatus}};
  blockhost::TracePlot plot("plot of <x>", columns);
  const std::size_t rows = blockhost::TracePlot::kMostRows + 5;
  for (std::size_t i = 0; i < rows; ++i)
    plot.add(1, static_cast<long long>(i) * 10, row("1", static_cast<long double>(i % 7), "t"));
  const std::string svg = plot.svg();
  EXPECT_NE(svg.find("data-column=\"a&lt;b &amp; &quot;c&quot;\""), std::string::npos);
  EXPECT_NE(svg.find(">a&lt;b &amp; &quot;c&quot;</text>"), std::string::npos);
  EXPECT_EQ(svg.find("<b &"), std::string::npos);
  EXPECT_NE(svg.find("data-rows=\"200000\""), std::string::npos);
  EXPECT_NE(svg.find(">plot of &lt;x&gt; (the first 200000 of 200005 printed rows)</text>"),
            std::string::npos);
}

// Marked headers: written with --mark-columns, and a reference matches with its names
// marked, plain or a mix; a mark of the wrong role is a difference named in marked form.
TEST(TraceCompare, ReferencesWithAndWithoutColumnMarksMatch) {
  using blockhost::ColumnKind;
  using blockhost::PinRole;
  const std::vector<blockhost::TraceColumn> columns = {
      {"run", ColumnKind::kPlain},
      {"cycle", ColumnKind::kPlain},
      {"h", ColumnKind::kNumber, PinRole::kInput},
      {"$text", ColumnKind::kText, PinRole::kOutput},
      {"status", ColumnKind::kStatus}};
  const std::vector<std::vector<TraceCell>> rows = {row("1", 0.5L, "a")};
  const std::string marked = written([&](std::FILE* file) {
    blockhost::TraceWriter writer(file, {true, false, true}, columns);
    for (const auto& r : rows) writer.row(r);
  });
  EXPECT_EQ(marked, "run,cycle,h [in],$text [out],status\n1,1,0.5,\"a\",ok\n");
  const std::string body = "1,1,0.5,\"a\",ok\n";
  struct Case {
    const char* header;
    const char* difference;  // "" when it matches
  };
  for (const Case& c : {
           Case{"run,cycle,h [in],$text [out],status", ""},
           Case{"run,cycle,h,$text,status", ""},
           Case{"run,cycle,h,$text [out],status", ""},
           Case{"run,cycle,h [out],$text [out],status",
                "the columns differ: expected run,cycle,h [out],$text [out],status, got "
                "run,cycle,h [in],$text [out],status"},
           Case{"run [in],cycle,h,$text,status",
                "the columns differ: expected run [in],cycle,h,$text,status, got "
                "run,cycle,h [in],$text [out],status"},
       }) {
    SCOPED_TRACE(c.header);
    const auto result = compare_trace(columns, rows, std::string(c.header) + "\n" + body, 0);
    if (*c.difference) {
      EXPECT_EQ(result.differences, std::vector<std::string>{c.difference});
    } else {
      EXPECT_TRUE(result.matches()) << ::testing::PrintToString(result.differences);
    }
  }
}

// A junk reference: a cell of a megabyte and one of control bytes and a NUL are shown cut
// and escaped in the differences, so each stays one readable line.
TEST(TraceCompare, JunkReferenceCellsAreShownCutAndEscaped) {
  const std::vector<std::vector<TraceCell>> rows = {row("1", 0.5L, "a"), row("2", 1.5L, "b")};
  const std::string junk = std::string("\x01\x7F") + '\0' + "z";
  const std::string reference = "run,cycle,h,$text,status\n1,1,0.5,\"" + std::string(1000000, 'x') +
                                "\",ok\n1,2,1.5,\"" + junk + "\",ok\n";
  const auto result = compare_trace(kColumns, rows, reference, 0);
  EXPECT_EQ(result.differences,
            (std::vector<std::string>{
                "row 1 (run 1, cycle 1), column $text: expected " + std::string(60, 'x') +
                    " (cut, 1000000 bytes in all), got a",
                "row 2 (run 1, cycle 2), column $text: expected \\x01\\x7F\\x00z, got b"}));
}

TEST(FailureStreak, ReportsTheFirstInFullAndTheRestOnce) {
  blockhost::FailureStreak streak;
  std::vector<std::string> lines;
  auto add = [&](const std::vector<std::string>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
  };
  for (long long cycle = 3; cycle <= 10000; ++cycle)
    add(streak.record("CalculateEx failed: x", 1, cycle));
  add(streak.record("SimStop failed: x", 1, 0));
  add(streak.record("", 2, 1));
  add(streak.record("CalculateEx failed: x", 2, 5));
  add(streak.record("CalculateEx failed: x", 2, 6));
  add(streak.finish());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "run 1, cycle 3: CalculateEx failed: x",
                       "the same failure 9997 more times, the last in run 1, cycle 10000",
                       "run 1: SimStop failed: x",
                       "run 2, cycle 5: CalculateEx failed: x",
                       "the same failure 1 more time, the last in run 2, cycle 6",
                   }));
}

}  // namespace
