// Numbers and strings as the reader hands them over: the three number kinds and their borders,
// the correctly rounded conversion to double, out of range and the long exponent, escapes,
// surrogates, raw control bytes and UTF-8 validation.
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "json/writer.hpp"
#include "support/reader_support.hpp"

namespace {

using namespace ostrel::notebook;
using namespace ostrel::json;
using namespace ostrel::sys;
using namespace ostrel::notebook::testing;

// Reads one number from text, which must start with a minus sign or a digit.
ReadResult<Number> read_number(std::string_view text) {
  // The source, the reader and the single call to number() stand alone here, so the results below
  // depend on no surrounding document.
  MemorySource source(text);
  Reader reader(source);
  // Looks at the first byte before number() runs, which continues from a byte already in the
  // look-ahead slot.
  reader.peek_significant();
  return reader.number();
}

// Turns a number into text that differs whenever the kind or the value differs. The kind comes
// first, so the integer 1 and the double 1.0 do not compare equal, nor do the unsigned and the
// signed zero.
std::string describe(const Number& n) {
  switch (n.kind) {
    case Number::Kind::unsigned_int:
      return "unsigned " + std::to_string(n.u);
    case Number::Kind::signed_int:
      return "signed " + std::to_string(n.i);
    case Number::Kind::floating: {
      char buf[64];
      // The %a form gives the double's exact value in hex, so neighbouring doubles stay distinct
      // and -0.0 differs from 0.0, which a comparison with == would miss. The longest finite value
      // takes 24 characters, well within the buffer.
      std::snprintf(buf, sizeof buf, "double %a", n.d);
      return buf;
    }
  }
  // Reached when the kind is none of the three above; the function has to return something there.
  return "?";
}

// An error becomes its message with the position, so a table can expect a number or an error as
// the same sort of string.
std::string describe(ReadResult<Number> n) {
  return n ? describe(*n) : n.error().shown();
}

// The fields that do not belong to the kind are set to zero. describe() reads the one field its
// kind names, so they have no effect on a comparison.
Number unsigned_number(std::uint64_t v) {
  return {Number::Kind::unsigned_int, v, 0, 0.0};
}
Number signed_number(std::int64_t v) {
  return {Number::Kind::signed_int, 0, v, 0.0};
}
Number double_number(double v) {
  return {Number::Kind::floating, 0, 0, v};
}

// The way a number is written picks its kind. Plain digits give an unsigned integer, a leading
// minus gives a signed one, even for -0, and a point or an exponent gives a double, even for a
// whole value such as 1e0. An integer too large for its 64-bit type becomes a double as well.
TEST(ReaderNumber, KindsAndBorders) {
  constexpr auto kU64Max = std::numeric_limits<std::uint64_t>::max();
  constexpr auto kI64Min = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::string_view text;
    Number expected;
  };
  // Too small is no error: 1e-400 gives zero and keeps the sign of the text. A zero stays zero
  // under any exponent, so 0e99999999999 is read although 1e99999999999 is out of range. Leading
  // zeros of an exponent do not count towards its size, which makes 1e0000000000000000000000002
  // equal to 100.
  const Case cases[] = {
      {"0", unsigned_number(0)},
      {"7", unsigned_number(7)},
      {"18446744073709551615", unsigned_number(kU64Max)},
      {"18446744073709551616", double_number(18446744073709551616.0)},
      {"99999999999999999999", double_number(1e20)},
      {"-0", signed_number(0)},
      {"-1", signed_number(-1)},
      {"-9223372036854775808", signed_number(kI64Min)},
      {"-9223372036854775809", double_number(-9223372036854775808.0)},
      {"-18446744073709551615", double_number(-18446744073709551615.0)},
      {"-18446744073709551616", double_number(-18446744073709551616.0)},
      {"1.0", double_number(1.0)},
      {"1e0", double_number(1.0)},
      {"1E2", double_number(100.0)},
      {"1e+2", double_number(100.0)},
      {"-0.0", double_number(-0.0)},
      {"-0e0", double_number(-0.0)},
      {"0.0", double_number(0.0)},
      {"1e-7", double_number(1e-7)},
      {"0.1", double_number(0.1)},
      {"-2.5", double_number(-2.5)},
      {"1e308", double_number(1e308)},
      {"1.7976931348623157e308", double_number(DBL_MAX)},
      // Just below the midpoint between the largest double and the next power: still finite.
      {"1.7976931348623158e308", double_number(DBL_MAX)},
      {"1e-400", double_number(0.0)},
      {"-1e-400", double_number(-0.0)},
      {"1e-320", double_number(1e-320)},
      {"2.2250738585072011e-308", double_number(2.2250738585072011e-308)},
      {"4.9406564584124654e-324", double_number(std::numeric_limits<double>::denorm_min())},
      // Half the smallest subnormal is 2.4703282292062327208...e-324.
      {"2.4703282292062327e-324", double_number(0.0)},
      {"2.4703282292062328e-324", double_number(std::numeric_limits<double>::denorm_min())},
      {"0e99999999999", double_number(0.0)},
      {"-0e99999999999", double_number(-0.0)},
      {"0.000e2147483648", double_number(0.0)},
      {"1e-99999999999", double_number(0.0)},
      {"-1e-99999999999", double_number(-0.0)},
      {"1e-2147483648", double_number(0.0)},
      {"1e0000000000000000000000002", double_number(100.0)},
      {"18446744073709551616.5", double_number(18446744073709551616.0)},
      {"123456789012345678901234567890", double_number(123456789012345678901234567890.0)},
      {"0.000000000000000000000000000000000000000000000000001", double_number(1e-51)},
      {"1e23", double_number(1e23)},
      {"8.98846567431158e307", double_number(8.98846567431158e307)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(read_number(c.text)), describe(c.expected)) << c.text;
  }
}

// A number that becomes a double is the double nearest to its exact decimal value, ties to even.
TEST(ReaderNumber, DoublesAreCorrectlyRounded) {
  struct Case {
    std::string text;
    double expected;
  };
  // 2^53 + 1 lies halfway between two doubles: the even one wins.
  const std::string half_above_one = "1.00000000000000011102230246251565404236316680908203125";
  // 9007199254740995 is another tie, between ...994 and ...996, and goes up, so cutting digits off
  // would not pass. The long constant is 1 plus 2^-53, the midpoint between 1 and the next double.
  // The rows of plain integers carry .0 or an exponent, since without one they would be kept as
  // exact integers. In the row with 400 zeros, the digits and the exponent cancel out to 0.1, so
  // neither may be judged alone.
  const Case cases[] = {
      {"9007199254740993.0", 9007199254740992.0},
      {"9007199254740993e0", 9007199254740992.0},
      {"900719925474099.3e1", 9007199254740992.0},
      {"9007199254740995.0", 9007199254740996.0},
      {"9007199254740993.000000000000000000001", 9007199254740994.0},
      {half_above_one, 1.0},
      {half_above_one + std::string(1000, '0'), 1.0},
      // A non-zero digit far beyond every digit that can matter still breaks the tie.
      {half_above_one + std::string(1000, '0') + "1", 1.0000000000000002},
      {"1.00000000000000011102230246251565404236316680908203124" + std::string(1000, '9'), 1.0},
      {"0." + std::string(400, '0') + "1e400", 0.1},
      {"7.2057594037927933e16", 72057594037927936.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(read_number(c.text)), describe(double_number(c.expected))) << c.text;
  }
}

// Decimal texts of every length and exponent against the C library's conversion, and every double
// written by our own writer reads back to itself.
TEST(ReaderNumber, AgreesWithTheCLibraryAndReadsItsOwnOutputBack) {
  // The fixed seed makes each run test the same texts, so a failure can be repeated.
  std::mt19937_64 random(20240521);
  for (int i = 0; i < 100000; ++i) {
    std::string text;
    // One to 40 digits, from short numbers to ones with far more digits than a 64-bit integer
    // holds.
    int digits = 1 + static_cast<int>(random() % 40);
    for (int d = 0; d < digits; ++d)
      text += static_cast<char>('0' + random() % 10);
    // Strips leading zeros, which the reader refuses as an invalid number, but leaves at least one
    // digit. "0042" becomes "42"; for "000" the search finds nothing and the minimum keeps the
    // last zero.
    text.erase(0, std::min(text.find_first_not_of('0'), text.size() - 1));
    // The point goes in at position 1 or later, so a digit stands before it. It can also land
    // behind the last digit, a case the next step completes.
    if (random() % 2) text.insert(1 + random() % text.size(), 1, '.');
    // A point needs a digit after it, so "12." becomes "12.5".
    if (text.back() == '.') text += '5';
    // A text without a point gets an exponent in any case. Otherwise it could be read as an
    // integer, and the comparison with a double below would fail on the kind.
    if (text.find('.') == std::string::npos || random() % 2) {
      text += 'e';
      // Exponents run from -360 to 339, which together with up to 40 digits reaches past both ends
      // of the double range.
      text += std::to_string(static_cast<int>(random() % 700) - 360);
    }
    // The sign comes last, because the steps above count positions from the first digit.
    if (random() % 2) text.insert(0, "-");
    double expected = std::strtod(text.c_str(), nullptr);
    auto n = read_number(text);
    // strtod reports overflow as infinity, where the reader has to give an error. Nothing follows
    // the number here, so the position is the length of the text.
    if (std::isinf(expected)) {
      ASSERT_FALSE(n.has_value()) << text;
      EXPECT_EQ(n.error().shown(), "number out of range" + at(1, static_cast<int>(text.size())));
    } else {
      ASSERT_TRUE(n.has_value()) << text;
      // Compared through describe(), which also checks the sign of a zero after underflow.
      ASSERT_EQ(describe(*n), describe(double_number(expected))) << text;
    }
  }
  for (int i = 0; i < 100000; ++i) {
    // Random bits, not random values, so that tiny, huge and subnormal doubles all have a chance
    // to occur.
    double d = std::bit_cast<double>(random());
    // Infinities and NaN have no JSON number form and are skipped.
    if (!std::isfinite(d)) continue;
    std::string written;
    write_double(written, d);
    // The kind has to match too: a whole double must be written with a point or an exponent, or it
    // would be read back as an integer.
    ASSERT_EQ(describe(read_number(written)), describe(double_number(d))) << written;
  }
}

TEST(ReaderNumber, ErrorsAndTheirPositions) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // A misplaced byte is itself the position: in "01" the second digit, in "1.x" the x. If the text
  // ends too early, the last byte read is. An exponent of 2147483647 still fits, so 1e2147483647}
  // is read through to the brace at 13, whereas 2147483648 fails at its tenth digit, column 12. In
  // 0.5E+0021474836480 the two leading zeros are passed over and the 8 at column 17 is one too
  // many; the last 0 is not read.
  const Case cases[] = {
      {"01", "invalid number" + at(1, 2)},
      {"-01", "invalid number" + at(1, 3)},
      {"00", "invalid number" + at(1, 2)},
      {"1.x", "invalid number" + at(1, 3)},
      {"1.e5", "invalid number" + at(1, 3)},
      {"1.", "EOF while parsing a value" + at(1, 2)},
      {"-x", "invalid number" + at(1, 2)},
      {"- 1", "invalid number" + at(1, 2)},
      {"-Infinity", "invalid number" + at(1, 2)},
      {"-", "EOF while parsing a value" + at(1, 1)},
      {"1e", "EOF while parsing a value" + at(1, 2)},
      {"1e+", "EOF while parsing a value" + at(1, 3)},
      {"1ex", "invalid number" + at(1, 3)},
      {"1e+x", "invalid number" + at(1, 4)},
      {"1e-+1", "invalid number" + at(1, 4)},
      {"18446744073709551616.", "EOF while parsing a value" + at(1, 21)},
      {"18446744073709551616.]", "invalid number" + at(1, 22)},
      // Out of range after the number: the byte that ended it counts.
      {"1e309", "number out of range" + at(1, 5)},
      {"1e309]", "number out of range" + at(1, 6)},
      {"2e308 ", "number out of range" + at(1, 6)},
      {"-2e308,", "number out of range" + at(1, 7)},
      {"1.7976931348623159e308", "number out of range" + at(1, 22)},
      {"1" + std::string(309, '0') + ",", "number out of range" + at(1, 311)},
      {"1e2147483647}", "number out of range" + at(1, 13)},
      // The exponent that no longer fits 32 bits: at that digit, the rest unread.
      {"1e99999999999", "number out of range" + at(1, 12)},
      {"1e2147483648", "number out of range" + at(1, 12)},
      {"0.5E+0021474836480", "number out of range" + at(1, 17)},
      {"0.001e99999999999", "number out of range" + at(1, 16)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(read_number(c.text)), c.expected) << c.text;
    // Reading the same text as a generic value must fail in the same way and at the same place as
    // the direct call.
    EXPECT_EQ(value_outcome(c.text), c.expected) << c.text;
  }
  // The byte that ended a number stays in the look-ahead slot.
  MemorySource source("12,");
  Reader reader(source);
  reader.peek_significant();
  ASSERT_TRUE(reader.number().has_value());
  // The column already includes the comma, since the reader had to look at it to know that the
  // number was over.
  EXPECT_EQ(reader.column(), 3u);
  // The comma can still be looked at, so whoever reads the surrounding list can act on it.
  EXPECT_EQ(reader.peek(), ',');
}

// The kind alone, as the document reads it, or the error: the same as the whole number gives,
// read whole or byte by byte, with the byte after the number looked at alike.
std::string kind_or_error(std::string_view text, bool kind_only, std::size_t chunk) {
  // The chunk size sets how much of the text the source hands over at a time, so a number can be
  // cut at various places.
  ChunkedSource source(text, chunk);
  Reader reader(source);
  reader.peek_significant();
  std::string out;
  if (kind_only) {
    auto kind = reader.number_kind();
    if (!kind) return kind.error().shown();
    // The enum goes in as a plain number, which is enough to compare the two ways of reading with
    // each other.
    out = std::to_string(static_cast<int>(*kind));
  } else {
    auto n = reader.number();
    // An error returns at once; its message already holds the position, so the two ways are
    // compared on that as well.
    if (!n) return n.error().shown();
    out = std::to_string(static_cast<int>(n->kind));
  }
  // The next byte, by its numeric value, and the column show the state the reader is left in.
  // Without them, one way could stop a byte early and still agree on the kind.
  return out + " then " + std::to_string(reader.peek()) + " at " + std::to_string(reader.column());
}

TEST(ReaderNumber, KindAloneAgreesWithTheWholeNumber) {
  // Out of range cannot be told from the exponent alone, and several texts turn on that: 0.001e311
  // and 10e307 are both 1e308 and finite, and 400 zeros after the point bring 1e310 down to 1e-91.
  // On the other side, 309 nines overflow with no exponent at all. The integers stand on both
  // sides of the 64-bit borders, where the kind changes from integer to floating.
  std::vector<std::string> texts = {"0",
                                    "-0",
                                    "7",
                                    "-7",
                                    "01",
                                    "-",
                                    "-a",
                                    "1.",
                                    "1.x",
                                    "1e",
                                    "1e+",
                                    "1E-",
                                    "1.5",
                                    "-0.0",
                                    "1e5",
                                    "18446744073709551615",
                                    "18446744073709551616",
                                    "99999999999999999999",
                                    "100000000000000000000",
                                    "9223372036854775808",
                                    "-9223372036854775808",
                                    "-9223372036854775809",
                                    "-18446744073709551615",
                                    "1234567890123456789",
                                    "-1234567890123456789",
                                    "123456789012345678901234567890",
                                    "1e308",
                                    "9.9e307",
                                    "1e309",
                                    "1.7976931348623157e308",
                                    "1.7976931348623159e308",
                                    "0.001e311",
                                    "10e307",
                                    "1e-400",
                                    "0e99999",
                                    "1e99999",
                                    "0.0e123456",
                                    "1e-99999",
                                    "1e00000000001",
                                    "12345e304",
                                    "5e-324",
                                    std::string(309, '9'),
                                    "-" + std::string(400, '1'),
                                    "0." + std::string(400, '0') + "1e310"};
  for (std::string& text : texts) {
    // Each text is read once at the end of the input and once before each of three possible ending
    // bytes, because an out of range error counts such a byte in its position.
    for (const std::string& t : {text, text + ",", text + " ", text + "]"}) {
      // Single bytes cut at each place, three at a time cut in the middle of digit runs, and a
      // chunk longer than the text holds it whole.
      for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, t.size() + 1}) {
        EXPECT_EQ(kind_or_error(t, true, chunk), kind_or_error(t, false, chunk))
            << t << " in chunks of " << chunk;
      }
    }
  }
}

// Read as generic values, numbers keep the reader's kind and their text; written back, -0 is the
// integer zero, integers keep their digits and the others take the double's shortest form.
TEST(ReaderNumber, GenericValuesKeepTheirKind) {
  using Kind = Number::Kind;
  struct Case {
    std::string_view text;
    Kind kind;
    std::string_view written;
  };
  // Whole doubles keep a point when written, so 1.0 stays apart from the integer 1. Large ones
  // take an exponent here, as in 1.8446744073709552e19, unlike the type error messages of the
  // notebook reader.
  const Case cases[] = {
      {"-0", Kind::signed_int, "0"},
      {"0", Kind::unsigned_int, "0"},
      {"-1", Kind::signed_int, "-1"},
      {"18446744073709551615", Kind::unsigned_int, "18446744073709551615"},
      {"-9223372036854775808", Kind::signed_int, "-9223372036854775808"},
      {"18446744073709551616", Kind::floating, "1.8446744073709552e19"},
      {"1.0", Kind::floating, "1.0"},
      {"1e2", Kind::floating, "100.0"},
  };
  for (const auto& c : cases) {
    auto doc = Document::read(c.text);
    ASSERT_TRUE(doc.has_value()) << c.text;
    ASSERT_TRUE(doc->root().is(Value::Kind::number)) << c.text;
    EXPECT_EQ(doc->root().number_kind(), c.kind) << c.text;
    // The document gives back the number as it was spelled: 1e2 stays 1e2 here and turns into
    // 100.0 when it is written.
    EXPECT_EQ(doc->text(doc->root()), c.text);
    EXPECT_EQ(value_outcome(c.text), c.written);
  }
  // The same rules hold inside a list. The integer -0 loses its sign, the double -0.0 keeps it,
  // and the two integers just past their 64-bit borders come out as doubles.
  EXPECT_EQ(value_outcome("[-0,-0.0,18446744073709551616,-9223372036854775809,1E2,1e-7]"),
            "[0,-0.0,1.8446744073709552e19,-9.223372036854776e18,100.0,1e-7]");
}

// Numbers written with at most 15 significant digits keep their digits; the others go through
// their double. Both give what the double's shortest form gives.
TEST(ReaderNumber, WrittenFormMatchesTheDouble) {
  // Fifteen significant digits survive the trip through a normal double, so for those the digits
  // as given, without needless zeros, are the shortest form. The list goes to both sides of that
  // limit: 123456789012345.0 can keep its digits, while 9007199254740993.0 has to come out as
  // ...992.0. Near zero the rule does not hold, so 1e-400 and -2.5e-330 must become zeros and
  // -1.5e-310 is a subnormal. Others differ in their trailing zeros or in the place of the point,
  // such as 150E-2 and 1.50.
  const std::string_view texts[] = {"0.1",
                                    "-0.0",
                                    "0e999",
                                    "-0.000e-5",
                                    "1.50",
                                    "150E-2",
                                    "0.000001",
                                    "0.0000100",
                                    "1e16",
                                    "1.0e15",
                                    "123456789012345.0",
                                    "1234567890123456.0",
                                    "9007199254740993.0",
                                    "0.30000000000000004",
                                    "2.2250738585072014e-308",
                                    "5e-324",
                                    "1.7976931348623157e308",
                                    "1e300",
                                    "1e-300",
                                    "100000000000000000000000000000000000000000e-40",
                                    "0.1e1",
                                    "7e22",
                                    "123.456e-7",
                                    "-42.0e+2",
                                    "1e-5",
                                    "1E-4",
                                    "99999999999999.9",
                                    "1e-400",
                                    "-2.5e-330",
                                    "-1.5e-310",
                                    "123456789012345678901234567890",
                                    "-98765432109876543210.5e-3"};
  for (const std::string_view text : texts) {
    std::string expected;
    // strtod needs a terminated string, which a view does not promise, hence the copy.
    write_double(expected, std::strtod(std::string(text).c_str(), nullptr));
    EXPECT_EQ(value_outcome(text), expected) << text;
  }
}

// The decoded bytes of a string read as a generic value.
std::string decoded(std::string_view text) {
  auto doc = Document::read(text);
  // A failure comes back as text with a prefix, so a test that expects decoded bytes fails with
  // the reader's own message.
  if (!doc) return "error: " + doc.error().shown();
  return doc->root().is(Value::Kind::string) ? doc->decoded(doc->root()) : "not a string";
}

TEST(ReaderString, EscapesAndRawBytes) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {R"("")", ""},
      {R"("plain text")", "plain text"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u00e9")", "\xc3\xa9"},
      {R"("\u0041\u00E9\u4e2D\uFFFF")", "A\xc3\xa9\xe4\xb8\xad\xef\xbf\xbf"},
      {R"("\u0000")", "\0"s},
      {R"("\u007f\u0080\u07ff\u0800")", "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("\uD83D\uDE00")", "\xf0\x9f\x98\x80"},
      {R"("\ud800\udc00")", "\xf0\x90\x80\x80"},
      {R"("\udbff\udfff")", "\xf4\x8f\xbf\xbf"},
      {R"("\ud7ff\ue000")", "\xed\x9f\xbf\xee\x80\x80"},
      // DEL and every byte from 0x80 up are taken as they are.
      {"\"\x7f \xc3\xa9\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf\"",
       "\x7f \xc3\xa9\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf"},
      {"\"\xc2\x80\xe0\xa0\x80\xed\x9f\xbf\xf0\x90\x80\x80\"",
       "\xc2\x80\xe0\xa0\x80\xed\x9f\xbf\xf0\x90\x80\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decoded(c.text), c.expected) << c.text;
  }
}

// With lone surrogates let through (as git-ostrel reads notebooks), each lone one is a code unit
// of its own, a pair still one character, and what follows a lone one is read as it is; the
// compact writer keeps a lone one as the escape it was. By default they are refused (below).
TEST(ReaderString, LoneSurrogatesWhereLetThrough) {
  struct Case {
    std::string text;
    std::string decoded;
    std::string written;
  };
  const Case cases[] = {
      {R"("\ud800")", "\xed\xa0\x80", R"("\ud800")"},
      {R"("a\udc00b")",
       "a\xed\xb0\x80"
       "b",
       R"("a\udc00b")"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
      {R"("\ud800\u0041")",
       "\xed\xa0\x80"
       "A",
       R"("\ud800A")"},
      {R"("\ud800\ud800\udc00")", "\xed\xa0\x80\xf0\x90\x80\x80", "\"\\ud800\xf0\x90\x80\x80\""},
      {R"("\udc00\ud800")", "\xed\xb0\x80\xed\xa0\x80", R"("\udc00\ud800")"},
      {R"("\ud800\n")", "\xed\xa0\x80\n", R"("\ud800\n")"},
  };
  for (const auto& c : cases) {
    auto doc = Document::read(c.text, {.lone_surrogates = true});
    ASSERT_TRUE(doc.has_value()) << c.text;
    EXPECT_EQ(doc->decoded(doc->root()), c.decoded) << c.text;
    std::string written;
    // The writer gets the string as it stands in the document, quotes and escapes included, and
    // not the decoded bytes.
    write_string_text(written, c.text, true);
    EXPECT_EQ(written, c.written) << c.text;
    // A key is found by its decoded text.
    const std::string object = "{" + c.text + ": 1}";
    auto with_key = Document::read(object, {.lone_surrogates = true});
    ASSERT_TRUE(with_key.has_value()) << object;
    // The key is looked up by its decoded bytes, so lone surrogates have to decode alike in keys
    // and in values.
    EXPECT_NE(with_key->find(with_key->root(), c.decoded), nullptr) << object;
  }
  // The same text without the option must fail, which shows that the option is what lets it
  // through.
  EXPECT_FALSE(Document::read(R"("\ud800")").has_value());
}

TEST(ReaderString, ErrorsAndTheirPositions) {
  const std::string control = "control character (\\u0000-\\u001F) found while parsing a string";
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {R"("\a")", "invalid escape" + at(1, 3)},
      {R"("\U0041")", "invalid escape" + at(1, 3)},
      {R"("\x41")", "invalid escape" + at(1, 3)},
      {"\"\\\n\"", "invalid escape" + at(2, 0)},
      {R"("\u12g4")", "invalid escape" + at(1, 6)},
      {R"("\u 123")", "invalid escape" + at(1, 4)},
      {R"("\ud83d\uZ")", "invalid escape" + at(1, 10)},
      {R"("\ud83d")", "unexpected end of hex escape" + at(1, 8)},
      {R"("\ud83dx")", "unexpected end of hex escape" + at(1, 8)},
      {R"("\ud83d\n")", "unexpected end of hex escape" + at(1, 9)},
      {R"("\ud83d\ud83d")", "lone leading surrogate in hex escape" + at(1, 13)},
      {R"("\ud83d\u0041")", "lone leading surrogate in hex escape" + at(1, 13)},
      {R"("\ud83d\ue000")", "lone leading surrogate in hex escape" + at(1, 13)},
      {R"("\udc00")", "lone leading surrogate in hex escape" + at(1, 7)},
      {R"("\uDFFF\uD800")", "lone leading surrogate in hex escape" + at(1, 7)},
      {"\"a\tb\"", control + at(1, 3)},
      {"\"a\nb\"", control + at(2, 0)},
      {"\"\r\"", control + at(1, 2)},
      {std::string("\"\0\"", 3), control + at(1, 2)},
      {"\"\x1f\"", control + at(1, 2)},
      {"\"abc", "EOF while parsing a string" + at(1, 4)},
      {"\"", "EOF while parsing a string" + at(1, 1)},
      {"\"\\", "EOF while parsing a string" + at(1, 2)},
      {"\"\\u12", "EOF while parsing a string" + at(1, 5)},
      {"\"\\ud83d", "EOF while parsing a string" + at(1, 7)},
      {"\"\\ud83d\\", "EOF while parsing a string" + at(1, 8)},
      {"\"\\ud83d\\u", "EOF while parsing a string" + at(1, 9)},
      {"\"\\ud83d\\ude0", "EOF while parsing a string" + at(1, 12)},
      // Invalid UTF-8 is found at the closing quote.
      {"\"\xff\"", "invalid unicode code point" + at(1, 3)},
      {"\"\x80\"", "invalid unicode code point" + at(1, 3)},
      {"\"\xc0\x80\"", "invalid unicode code point" + at(1, 4)},
      {"\"\xc1\xbf\"", "invalid unicode code point" + at(1, 4)},
      {"\"\xe0\x9f\xbf\"", "invalid unicode code point" + at(1, 5)},
      {"\"\xed\xa0\x80\"", "invalid unicode code point" + at(1, 5)},
      {"\"\xf0\x8f\xbf\xbf\"", "invalid unicode code point" + at(1, 6)},
      {"\"\xf4\x90\x80\x80\"", "invalid unicode code point" + at(1, 6)},
      {"\"\xf5\x80\x80\x80\"", "invalid unicode code point" + at(1, 6)},
      {"\"\xe2\x82\"", "invalid unicode code point" + at(1, 4)},
      {"\"abc\xc3\"", "invalid unicode code point" + at(1, 6)},
      {"\"\xc3\xa9\xe2\x82x\xac\"", "invalid unicode code point" + at(1, 8)},
      // It is checked only there: an earlier fault inside the string is met first.
      {"\"\xff\t\"", control + at(1, 3)},
      {"\"\xff\\q\"", "invalid escape" + at(1, 4)},
      {"\"\xff", "EOF while parsing a string" + at(1, 2)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(value_outcome(c.text), c.expected) << c.text;
  }
}

// Runs of plain bytes are scanned in blocks: a special byte at any offset, in any chunking, is
// found at its own position and decoded the same.
TEST(ReaderString, SpecialBytesAtEveryOffset) {
  const std::string control = "control character (\\u0000-\\u001F) found while parsing a string";
  // Lengths from 0 to 69 put the special byte before, on and after the multiples of 8, 16, 32 and
  // 64.
  for (std::size_t n = 0; n < 70; ++n) {
    const std::string run(n, 'a');
    std::string mixed;
    // Fills the run with plain bytes at the edges of what is plain: 0x20 is the first above the
    // control characters, 0x7f the last of ASCII. A scan whose limits are off by one would stop at
    // them or let a control byte pass.
    for (std::size_t i = 0; i < n; ++i)
      mixed += static_cast<char>(i % 3 == 0 ? 0x7f : (i % 3 == 1 ? 0x20 : 0x7e));
    EXPECT_EQ(decoded("\"" + run + "\""), run);
    EXPECT_EQ(decoded("\"" + mixed + "\\n" + mixed + "\""), mixed + "\n" + mixed);
    EXPECT_EQ(decoded("\"" + run + "\xc3\xa9" + run + "\""), run + "\xc3\xa9" + run);
    // The opening quote is column 1 and the run ends at n + 1, so the tab is at n + 2.
    EXPECT_EQ(value_outcome("\"" + mixed + "\t" + run + "\""),
              control + at(1, static_cast<int>(n + 2)));
    // The lowest, the second and the highest control byte. Adding them as a char keeps the zero
    // byte in the text.
    for (char c : {'\0', '\x01', '\x1f'}) {
      EXPECT_EQ(value_outcome("\"" + run + c + "\""), control + at(1, static_cast<int>(n + 2)));
    }
    EXPECT_EQ(value_outcome("\"" + run),
              "EOF while parsing a string" + at(1, static_cast<int>(n + 1)));
    // Reported at the closing quote: two quotes, two runs and the bad byte make 2n + 3. With n = 3
    // that is 9, although the bad byte itself is at 5.
    EXPECT_EQ(value_outcome("\"" + run + "\xff" + run + "\""),
              "invalid unicode code point" + at(1, static_cast<int>(2 * n + 3)));
    // Non-ASCII bytes from escapes and raw bytes side by side are checked together.
    EXPECT_EQ(decoded("\"" + run + "\xc3\xa9" + mixed + "\\u00e9" + run + "\xc3\xa9\""),
              run + "\xc3\xa9" + mixed + "\xc3\xa9" + run + "\xc3\xa9");
    // The escape decodes to a complete c3 a9, so the raw a9 behind it is a stray continuation
    // byte. The closing quote is at 1 + n + 6 + 1 + 1 = n + 9.
    EXPECT_EQ(value_outcome("\"" + run + "\\u00e9\xa9\""),
              "invalid unicode code point" + at(1, static_cast<int>(n + 9)));
    // The escape decodes to c2 a9, not to a bare a9, so it cannot complete the raw c3 before it.
    EXPECT_EQ(value_outcome("\"" + run + "\xc3\\u00a9\""),
              "invalid unicode code point" + at(1, static_cast<int>(n + 9)));
    // A sequence cut off by an escape is invalid too: e2 82 wants a third byte and gets a newline.
    EXPECT_EQ(value_outcome("\"" + run + "\xe2\x82\\n\""),
              "invalid unicode code point" + at(1, static_cast<int>(n + 6)));
    // Sizes from single bytes to just over 16, so a chunk can end inside a run, an escape or
    // between the two strings.
    for (std::size_t chunk : {1u, 2u, 3u, 7u, 16u, 17u}) {
      std::string text = "[\"" + run + "\\u00e9\",\"" + mixed + "\\\"\"]";
      ChunkedSource source(text, chunk);
      // The text read in one go is the standard here; the chunked reading must give the same
      // output.
      EXPECT_EQ(value_outcome_from(source), value_outcome(text)) << n << " " << chunk;
    }
  }
}

// Keys are strings by the same rules: decoded, compared and validated; keys of skipped values
// are only decoded.
TEST(ReaderString, KeysOfKeptAndSkippedObjects) {
  EXPECT_EQ(value_outcome(R"({"\u0061":1,"a":2,"\u00e9":3,"\u0000":4})"),
            "{\"\\u0000\":4,\"a\":2,\"\xc3\xa9\":3}");
  EXPECT_EQ(value_outcome("{\"\xff\":1}"), "invalid unicode code point" + at(1, 4));
  // The notebook reader checks its own keys in the same way, also one that it does not know; the
  // closing quote is at column 4.
  EXPECT_EQ(outcome("{\"\xff\":1}"), "invalid unicode code point" + at(1, 4));
  // The value of an unknown key is passed over, and neither the key nor the string inside it is
  // checked for valid UTF-8. The read succeeds, and the unknown entry is gone from the output.
  EXPECT_EQ(outcome(with_unknown("{\"\xff\":\"\xfe\"}")),
            R"({"cells":[],"metadata":{},"nbformat":4,"nbformat_minor":5})");
}

}  // namespace
