#include <cstddef>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "json/writer.hpp"

namespace {

using ostrel::json::write_string;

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

// The escape of one byte, spelled out independently of the writer's tables.
std::string escaped_byte(unsigned char b) {
  switch (b) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\b':
      return "\\b";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\f':
      return "\\f";
    case '\r':
      return "\\r";
    default:
      break;
  }
  if (b >= 0x20) return std::string(1, static_cast<char>(b));
  const char* hex = "0123456789abcdef";
  return std::string("\\u00") + hex[b >> 4] + hex[b & 0xf];
}

// Strings of every length up to past the writer's 4 KiB pieces, with no escape, one escape, or
// many, appended to texts whose capacity is exactly used, so that each write has to grow them.
TEST(TextString, AppendsWhereTheTextMustGrow) {
  std::mt19937 rng(7);
  for (std::size_t length : {0, 1, 13, 14, 15, 16, 31, 100, 4095, 4096, 4097, 9000}) {
    for (int escapes : {0, 1, 50}) {
      std::string in(length, 'q');
      for (int i = 0; i < escapes && length != 0; ++i)
        in[rng() % length] = "\"\\\n\x01\x1f"[rng() % 5];
      if (escapes == 1 && length > 4096) in[4095] = '\n';  // at the end of the first piece
      std::string expected = "prefix\"";
      for (char c : in)
        expected += escaped_byte(static_cast<unsigned char>(c));
      expected += '"';
      std::string out = "prefix";
      out.shrink_to_fit();
      write_string(out, in);
      ASSERT_EQ(out, expected) << "length " << length << ", " << escapes << " escapes";
    }
  }
}

}  // namespace
