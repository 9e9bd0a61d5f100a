// The application's spelling of strings and numbers. The same spellings are held against the
// application's own writer, through whole notebooks, by tests/git/layout_vs_application_test.sh;
// this table also covers what the application cannot write.
#include "json/application_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel::json {
namespace {

struct Spelt {
  std::string input;
  std::string application;
};

TEST(ApplicationText, StringsInRawUtf8WithOnlyTheApplicationsEscapes) {
  const std::vector<Spelt> cases = {
      {R"("plain ☕ text")", R"("plain ☕ text")"},
      {R"("\u00e9\u00E9\/")", "\"\xC3\xA9\xC3\xA9/\""},
      {R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},
      {R"("\"\\\b\f\n\r\t")", R"("\"\\\b\f\n\r\t")"},
      {R"("\u0022\u005C\u005c\u0008\u000A")", R"("\"\\\\\b\n")"},
      {R"("\u0000\u001F\u001b\u007f")", "\"\\u0000\\u001f\\u001b\x7F\""},
      {R"("\u2028 \u0041")", "\"\xE2\x80\xA8 A\""},
      // A lone surrogate, which the application cannot write, stays as written.
      {R"("a\uD800b\udc00\ud800\ud83d\ude00")", "\"a\\uD800b\\udc00\\ud800\xF0\x9F\x98\x80\""},
      {R"("")", R"("")"},
  };
  for (const Spelt& c : cases) {
    std::string out = "<";
    append_application_string(out, c.input);
    EXPECT_EQ(out, "<" + c.application) << c.input;
  }
}

TEST(ApplicationText, IntegersDigitForDigitOtherNumbersShortest) {
  const std::vector<Spelt> cases = {
      {"0", "0"},
      {"-0", "0"},
      {"12345678901234567890123", "12345678901234567890123"},
      {"-42", "-42"},
      {"1E5", "100000.0"},
      {"1.50", "1.5"},
      {"1.50E5", "150000.0"},
      {"1e16", "1e+16"},
      {"1e15", "1000000000000000.0"},
      {"0.00001", "1e-05"},
      {"0.0001", "0.0001"},
      {"1.0", "1.0"},
      {"-0.0", "-0.0"},
      {"0.00", "0.0"},
      {"1e-400", "0.0"},
      {"5e-324", "5e-324"},
      {"1.5e300", "1.5e+300"},
      {"1.7976931348623157e308", "1.7976931348623157e+308"},
      {"0.30000000000000004", "0.30000000000000004"},
      {"0.1000000000000000055511151231257827", "0.1"},
      {"123456789012345678.0", "1.2345678901234568e+17"},
      {"1234567890123456.0", "1234567890123456.0"},
      {"9007199254740993.0", "9007199254740992.0"},
      {"100.10", "100.1"},
      // Beyond a double: the application would write Infinity, which is not JSON.
      {"1e400", "1e400"},
      {"-1.5E999", "-1.5E999"},
  };
  for (const Spelt& c : cases) {
    std::string out;
    append_application_number(out, c.input);
    EXPECT_EQ(out, c.application) << c.input;
    std::string again;
    append_application_number(again, out);
    EXPECT_EQ(again, out) << c.input;
  }
}

}  // namespace
}  // namespace ostrel::json
