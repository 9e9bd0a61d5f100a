// The byte class of JSON string content and the scan for the end of a plain run, shared by the
// reader (which decodes strings) and the writer (which escapes them). A plain run ends at a
// quote, a backslash or a raw control byte. Besides the end of the run, each scan ors into high
// the top bits of the bytes it passed over: a run without one is ASCII.
//
// Four paths, each callable on its own so that the tests hold every one against the others on
// any machine: scalar (eight bytes at a time in a 64-bit word, then byte by byte), SSE2 (16),
// AVX2 (32) and, on 64-bit ARM, NEON (16). scan_plain picks the fastest this machine has.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "json/cpu.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(OSTREL_HAVE_NEON)
#include <arm_neon.h>
#endif

namespace ostrel::json::scan {

// For each byte: 0 when it is plain string content, otherwise the letter after the backslash of
// the writer's escape for it ('u' for the \u00xx form).
inline constexpr std::array<char, 256> kEscapeLetter = [] {
  std::array<char, 256> table{};
  for (int b = 0; b < 0x20; ++b)
    table[static_cast<std::size_t>(b)] = 'u';
  table['"'] = '"';
  table['\\'] = '\\';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  return table;
}();

[[gnu::always_inline]] inline bool is_plain(unsigned char c) {
  return kEscapeLetter[c] == 0;
}

// The scalar path. For each of the three tests (below 0x20, equal to '"', equal to '\\') the
// lowest flagged byte of a word is exact: a subtraction only borrows out of a byte that is
// itself flagged, so wrong flags can only appear above a right one, and the lowest flag of the
// union is the first byte that ends the run.
[[gnu::always_inline]] inline const unsigned char* scan_plain_scalar(const unsigned char* p,
                                                                     const unsigned char* end,
                                                                     unsigned& high) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      const std::uint64_t quote = w ^ (kOnes * '"');
      const std::uint64_t backslash = w ^ (kOnes * '\\');
      const std::uint64_t flags = (((w - kOnes * 0x20) & ~w) | ((quote - kOnes) & ~quote) |
                                   ((backslash - kOnes) & ~backslash)) &
                                  kHighs;
      if (flags != 0) {
        high |= (w & kHighs & ((flags & (0 - flags)) - 1)) != 0 ? 0x80U : 0U;  // bytes before
        return p + std::countr_zero(flags) / 8;
      }
      high |= (w & kHighs) != 0 ? 0x80U : 0U;
      p += 8;
    }
  }
  while (p < end && is_plain(*p)) {
    high |= *p & 0x80U;
    ++p;
  }
  return p;
}

#if defined(__SSE2__)
// One 16-byte block at p: true with the end of the run when it ends in the block.
[[gnu::always_inline]] inline bool scan_block_sse2(const unsigned char*& p, unsigned& high) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Unsigned "below 0x20" is min(x, 0x1f) == x.
  const __m128i hit = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
      _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v));
  const auto top = static_cast<unsigned>(_mm_movemask_epi8(v));
  if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit)); mask != 0) {
    high |= top & ((mask & (0U - mask)) - 1);  // the bytes before the first special one
    p += std::countr_zero(mask);
    return true;
  }
  high |= top;
  p += 16;
  return false;
}

// The SSE2 path: 16 bytes at a time, then the scalar path for the last few.
inline const unsigned char* scan_plain_sse2(const unsigned char* p, const unsigned char* end,
                                            unsigned& high) {
  while (end - p >= 16) {
    if (scan_block_sse2(p, high)) return p;
  }
  return scan_plain_scalar(p, end, high);
}
#endif

#if defined(OSTREL_HAVE_AVX2)
// 32-byte blocks while 32 bytes are left (the processor must run AVX2): the end of the run, or
// where fewer than 32 bytes are left.
const unsigned char* scan_blocks_avx2(const unsigned char* p, const unsigned char* end,
                                      unsigned& high);

// The AVX2 path: 32 bytes at a time, then the scalar path for the last few.
inline const unsigned char* scan_plain_avx2(const unsigned char* p, const unsigned char* end,
                                            unsigned& high) {
  // When the run ended in a block, the scalar path stops at once on its special byte.
  return scan_plain_scalar(scan_blocks_avx2(p, end, high), end, high);
}
#endif

#if defined(OSTREL_HAVE_NEON)
// NEON has no movemask: each byte of a 0/0xFF mask is narrowed to four bits of a 64-bit word,
// byte i to bits 4i..4i+3.
[[gnu::always_inline]] inline std::uint64_t nibble_mask(uint8x16_t m) {
  return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(m), 4)), 0);
}

// One 16-byte block at p: true with the end of the run when it ends in the block.
[[gnu::always_inline]] inline bool scan_block_neon(const unsigned char*& p, unsigned& high) {
  const uint8x16_t v = vld1q_u8(p);
  const uint8x16_t hit =
      vorrq_u8(vorrq_u8(vceqq_u8(v, vdupq_n_u8('"')), vceqq_u8(v, vdupq_n_u8('\\'))),
               vcltq_u8(v, vdupq_n_u8(0x20)));
  const std::uint64_t top = nibble_mask(vcltzq_s8(vreinterpretq_s8_u8(v)));
  if (const std::uint64_t mask = nibble_mask(hit); mask != 0) {
    high |= (top & ((mask & (0 - mask)) - 1)) != 0 ? 0x80U : 0U;  // bytes before
    p += std::countr_zero(mask) / 4;
    return true;
  }
  high |= top != 0 ? 0x80U : 0U;
  p += 16;
  return false;
}

// The NEON path: 16 bytes at a time, then the scalar path for the last few.
inline const unsigned char* scan_plain_neon(const unsigned char* p, const unsigned char* end,
                                            unsigned& high) {
  while (end - p >= 16) {
    if (scan_block_neon(p, high)) return p;
  }
  return scan_plain_scalar(p, end, high);
}
#endif

// The first byte in [p, end) that ends a plain run, or end. Most runs end in their first 16
// bytes, which are scanned without a call to the wider path.
[[gnu::always_inline]] inline const unsigned char* scan_plain(const unsigned char* p,
                                                              const unsigned char* end,
                                                              unsigned& high) {
#if defined(__SSE2__)
  if (end - p >= 16) {
    if (scan_block_sse2(p, high)) return p;
#if defined(OSTREL_HAVE_AVX2)
    if (kHasAvx2) p = scan_blocks_avx2(p, end, high);
#endif
    while (end - p >= 16) {
      if (scan_block_sse2(p, high)) return p;
    }
  }
#elif defined(OSTREL_HAVE_NEON)
  while (end - p >= 16) {
    if (scan_block_neon(p, high)) return p;
  }
#endif
  return scan_plain_scalar(p, end, high);
}

}  // namespace ostrel::json::scan
