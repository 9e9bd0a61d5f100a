// The byte classes of the string writer and the scans that find the next byte needing an escape.
// Kept in a header so that the tests can hold the word-at-a-time scans against the plain one.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ostrel::json::text::detail {

// For each byte: 0 when it is written unchanged, otherwise the letter after the backslash of its
// escape ('u' for the \u00xx form).
inline constexpr std::array<char, 256> kStringEscape = [] {
  std::array<char, 256> table{};
  for (int b = 0; b < 0x20; ++b)
    table[b] = 'u';
  table['"'] = '"';
  table['\\'] = '\\';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  return table;
}();

inline bool needs_escape(char c) {
  return kStringEscape[static_cast<unsigned char>(c)] != 0;
}

// Index of the first byte of p[0..n) that needs an escape, or n. One byte at a time.
inline std::size_t find_escape_bytewise(const char* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n && !needs_escape(p[i]))
    ++i;
  return i;
}

// The same, eight bytes at a time in a 64-bit word (little-endian byte order). For each of the
// three tests (below 0x20, equal to '"', equal to '\\') the lowest flagged byte of a word is exact:
// a subtraction only borrows out of a byte that is itself flagged, so wrong flags can only appear
// above a right one, and the lowest flag of the union is the first byte needing an escape.
inline std::size_t find_escape_swar(const char* p, std::size_t n) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= n; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      const std::uint64_t quote = w ^ (kOnes * '"');
      const std::uint64_t backslash = w ^ (kOnes * '\\');
      const std::uint64_t hits = ((w - kOnes * 0x20) & ~w) | ((quote - kOnes) & ~quote) |
                                 ((backslash - kOnes) & ~backslash);
      const std::uint64_t flags = hits & kHighs;
      if (flags != 0) return i + static_cast<std::size_t>(std::countr_zero(flags) / 8);
    }
  }
  return i + find_escape_bytewise(p + i, n - i);
}

#if defined(__SSE2__)
// The same, sixteen bytes at a time. Unsigned "below 0x20" is min(x, 0x1f) == x.
inline std::size_t find_escape_sse2(const char* p, std::size_t n) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i below_space = _mm_set1_epi8(0x1f);
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                     _mm_cmpeq_epi8(_mm_min_epu8(x, below_space), x));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
  }
  return i + find_escape_swar(p + i, n - i);
}
#endif

// The fastest scan this machine has.
inline std::size_t find_escape(const char* p, std::size_t n) {
#if defined(__SSE2__)
  return find_escape_sse2(p, n);
#else
  return find_escape_swar(p, n);
#endif
}

}  // namespace ostrel::json::text::detail
