#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "notebook/messages.hpp"

namespace {

using ostrel::notebook::messages::write_quoted;

std::string quoted(std::string_view s) {
  std::string out = "string ";
  write_quoted(out, s);
  return out;
}

TEST(TextQuoted, ShortEscapesAndCodePointEscapes) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"", R"(string "")"},
      {"4", R"(string "4")"},
      {"a b/c", R"(string "a b/c")"},
      {"\t\r\n", R"(string "\t\r\n")"},
      {R"(\"')", R"(string "\\\"\'")"},
      // Other controls: C0, DEL, C1 (U+0085 is "next line").
      {std::string_view("\0", 1), R"(string "\u{0}")"},
      {"\x01\x08\x0b\x0c\x1b\x1f", R"(string "\u{1}\u{8}\u{b}\u{c}\u{1b}\u{1f}")"},
      {"x\x7fy", R"(string "x\u{7f}y")"},
      {"\xc2\x80\xc2\x85\xc2\x9f", R"(string "\u{80}\u{85}\u{9f}")"},
      // Spaces other than U+0020, format characters, line and paragraph separators.
      {"\xc2\xa0", R"(string "\u{a0}")"},  // U+00A0 no-break space (Zs)
      {"\xc2\xad", R"(string "\u{ad}")"},  // U+00AD soft hyphen (Cf)
      {"a\xe2\x80\x8b"
       "b",
       R"(string "a\u{200b}b")"},                                    // U+200B zero width space (Cf)
      {"\xe2\x80\xa8\xe2\x80\xa9", R"(string "\u{2028}\u{2029}")"},  // Zl, Zp
      {"\xef\xbb\xbf", R"(string "\u{feff}")"},                      // U+FEFF byte order mark (Cf)
      // Grapheme extenders: a combining acute accent, a variation selector.
      {"e\xcc\x81", R"(string "e\u{301}")"},
      {"\xe2\x9d\xa4\xef\xb8\x8f", "string \"\xe2\x9d\xa4\\u{fe0f}\""},
      // Private use, unassigned, a noncharacter.
      {"\xee\x80\x80", R"(string "\u{e000}")"},
      {"\xf4\x8f\xbf\xbf", R"(string "\u{10ffff}")"},
      // Either side of the unassigned U+0378..U+0379: two Greek letters, printable.
      {"\xcd\xb7\xcd\xb8\xcd\xb9\xcd\xba", "string \"\xcd\xb7\\u{378}\\u{379}\xcd\xba\""},
      {"\xef\xbf\xbe", R"(string "\u{fffe}")"},
      // Printable non-ASCII stays as it is: letters of other scripts, a CJK ideograph, emoji.
      {"caf\xc3\xa9 \xce\xbb \xe4\xb8\xad", "string \"caf\xc3\xa9 \xce\xbb \xe4\xb8\xad\""},
      {"\xf0\x9f\x98\x80!", "string \"\xf0\x9f\x98\x80!\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(quoted(c.in), c.out) << "input: " << c.in;
}

}  // namespace
