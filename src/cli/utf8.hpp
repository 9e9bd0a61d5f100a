// UTF-8 as the command line needs it: strict validation, and decoding where every ill-formed
// piece stands for one replacement character U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel::cli::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t code_point = kReplacement;
  std::size_t length = 0;  // bytes consumed: the character, or the maximal ill-formed piece
  bool valid = false;
};

// Decodes the character at the front of s (which must not be empty). An ill-formed sequence
// consumes its longest prefix that could still have begun a well-formed character (at least one
// byte) and yields U+FFFD.
[[nodiscard]] Decoded decode(std::string_view s);

[[nodiscard]] bool is_valid(std::string_view s);

// The characters of s, ill-formed pieces as U+FFFD.
[[nodiscard]] std::u32string characters(std::string_view s);

// s with every ill-formed piece replaced by the UTF-8 bytes of U+FFFD.
[[nodiscard]] std::string lossy(std::string_view s);

void append(std::string& out, char32_t code_point);

// The number of characters in s, ill-formed pieces counting one each.
[[nodiscard]] std::size_t width(std::string_view s);

}  // namespace ostrel::cli::utf8
