// UTF-8, once for the whole program: the encoder, the decoder (where every ill-formed piece
// stands for one replacement character), and the strict check of kept strings, keys and
// command-line texts. Knows nothing of JSON's other rules.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel::json::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// Writes the UTF-8 form of cp (one to four bytes) at dst; returns the end.
[[gnu::always_inline]] inline char* encode(char* dst, char32_t cp) {
  if (cp < 0x80) {
    *dst++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *dst++ = static_cast<char>(0xC0 | (cp >> 6));
    *dst++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *dst++ = static_cast<char>(0xE0 | (cp >> 12));
    *dst++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *dst++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *dst++ = static_cast<char>(0xF0 | (cp >> 18));
    *dst++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *dst++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *dst++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return dst;
}

inline void append(std::string& out, char32_t cp) {
  char bytes[4];
  out.append(bytes, encode(bytes, cp));
}

struct Decoded {
  char32_t code_point = kReplacement;
  std::size_t length = 0;  // bytes consumed: the character, or the maximal ill-formed piece
  bool valid = false;
};

// Decodes the character at the front of s (which must not be empty). An ill-formed sequence
// consumes its longest prefix that could still have begun a well-formed character (at least one
// byte) and yields U+FFFD.
[[nodiscard]] Decoded decode(std::string_view s);

// Whether bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
[[nodiscard]] bool is_valid(std::string_view bytes);

}  // namespace ostrel::json::utf8
