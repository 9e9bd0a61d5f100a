#include <cstddef>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "notebook/text.hpp"
#include "notebook/text_escape.hpp"

namespace {

using ostrel::notebook::text::write_string;
namespace detail = ostrel::notebook::text::detail;

std::string written(std::string_view s) {
  std::string out = "<";  // the writer appends and never touches what is already there
  write_string(out, s);
  return out;
}

TEST(TextString, EscapesEachByteAsTheTableSays) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"", R"(<"")"},
      {"plain text", R"(<"plain text")"},
      {"\"", R"(<"\"")"},
      {"\\", R"(<"\\")"},
      {"\b", R"(<"\b")"},
      {"\t", R"(<"\t")"},
      {"\n", R"(<"\n")"},
      {"\f", R"(<"\f")"},
      {"\r", R"(<"\r")"},
      {std::string_view("\0", 1), R"(<"\u0000")"},
      {"\x01", R"(<"\u0001")"},
      {"\x0b", R"(<"\u000b")"},
      {"\x1b", R"(<"\u001b")"},
      {"\x1f", R"(<"\u001f")"},
      // Unchanged: space, solidus, DEL, and the UTF-8 bytes of non-ASCII (U+00E9, U+2028, U+1F600).
      {" /\x7f", "<\" /\x7f\""},
      {"\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80", "<\"\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80\""},
      {"a\"b\\c\nd", R"(<"a\"b\\c\nd")"},
      {"\n\n", R"(<"\n\n")"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(written(c.in), c.out) << "input: " << c.in;
}

TEST(TextString, EscapeFoundAtEveryPositionOfALongRun) {
  // A special byte at each offset of a string longer than two scan blocks, so that it falls in the
  // wide loop, at its block edges and in the byte-wise tail.
  const std::string base(40, 'A');
  for (const char special : {'"', '\\', '\n', '\x1f', '\0'}) {
    for (std::size_t at = 0; at < base.size(); ++at) {
      std::string in = base;
      in[at] = special;
      const std::string out = written(in);
      std::string expected = "<\"" + base.substr(0, at);
      switch (special) {
        case '"':
          expected += "\\\"";
          break;
        case '\\':
          expected += "\\\\";
          break;
        case '\n':
          expected += "\\n";
          break;
        case '\x1f':
          expected += "\\u001f";
          break;
        default:
          expected += "\\u0000";
          break;
      }
      expected += base.substr(at + 1) + "\"";
      ASSERT_EQ(out, expected) << "byte " << int(special) << " at " << at;
    }
  }
}

TEST(TextString, WideScansAgreeWithTheByteWiseScan) {
  // Random strings biased towards the bytes next to the classes' borders, where a word-at-a-time
  // comparison or a borrow between bytes could go wrong.
  const unsigned char interesting[] = {0x00, 0x1f, 0x20, 0x21, 0x22, 0x23, 0x5b, 0x5c, 0x5d,
                                       0x7f, 0x80, 0x9f, 0xa0, 0xa2, 0xdc, 0xff, 'A',  'z'};
  std::mt19937_64 rng(12345);
  for (int round = 0; round < 200000; ++round) {
    std::string s(rng() % 40, 'x');
    for (auto& c : s) {
      if (rng() % 8 == 0) {
        c = static_cast<char>(interesting[rng() % std::size(interesting)]);
      } else {
        c = static_cast<char>(0x23 + rng() % 0x39 + (rng() % 2) * 0x60);  // no escapes, some high
      }
    }
    const std::size_t expected = detail::find_escape_bytewise(s.data(), s.size());
    ASSERT_EQ(detail::find_escape_swar(s.data(), s.size()), expected) << round;
#if defined(__SSE2__)
    ASSERT_EQ(detail::find_escape_sse2(s.data(), s.size()), expected) << round;
#endif
  }
}

}  // namespace
