/*
 * Sorts the 64 bytes of a block into classes and returns one 64-bit mask per class, with bit i
 * standing for byte i. The table-driven loop and the SSE2, AVX2 and NEON routines are
 * interchangeable: they must give equal masks for equal bytes, or the result of a read would
 * depend on the processor. No state passes between calls, and a brace inside a string is still
 * marked structural; find_strings, which the block walker calls next with its carry, deals with
 * strings. A whole block is always read, so the walker pads a short tail with spaces first.
 */
#include "json/block_scan.hpp"

#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(OSTREL_HAVE_AVX2)
#include <immintrin.h>
#endif
#if defined(OSTREL_HAVE_NEON)
#include <arm_neon.h>
#endif

namespace ostrel::json::blocks {

namespace {

// Separate bits, because a byte can belong to several classes: a line feed is control, space and
// line feed at once, 32 + 4 + 8 = 44.
enum : std::uint8_t {
  kQuote = 1,
  kBackslash = 2,
  kSpace = 4,
  kLineFeed = 8,
  kStructural = 16,
  kControl = 32,
  kHigh = 64,
};

// Built at compile time. An entry of 0 means a byte in none of the classes, such as a letter or
// digit.
constexpr std::array<std::uint8_t, 256> kClass = [] {
  std::array<std::uint8_t, 256> t{};
  for (int b = 0; b < 0x20; ++b)
    t[static_cast<std::size_t>(b)] = kControl;
  for (int b = 0x80; b < 0x100; ++b)
    t[static_cast<std::size_t>(b)] = kHigh;
  t['"'] = kQuote;
  t['\\'] = kBackslash;
  t[' '] = kSpace;
  // Tab, carriage return and line feed are ORed in to keep the kControl set by the loop above;
  // plain assignment would let them pass unnoticed inside strings.
  t['\t'] |= kSpace;
  t['\r'] |= kSpace;
  t['\n'] |= kSpace | kLineFeed;
  for (char c : {'{', '}', '[', ']', ':', ','})
    t[static_cast<unsigned char>(c)] = kStructural;
  return t;
}();

}  // namespace

void classify_scalar(const unsigned char* block, ByteMasks& m) {
  m = ByteMasks{};
  for (unsigned i = 0; i < kBlock; ++i) {
    const std::uint8_t c = kClass[block[i]];
    if (c == 0) continue;
    // The one is 64 bits wide before the shift, since i goes up to 63.
    const std::uint64_t bit = std::uint64_t{1} << i;
    m.quote |= (c & kQuote) != 0 ? bit : 0;
    m.backslash |= (c & kBackslash) != 0 ? bit : 0;
    m.space |= (c & kSpace) != 0 ? bit : 0;
    m.line_feed |= (c & kLineFeed) != 0 ? bit : 0;
    m.structural |= (c & kStructural) != 0 ? bit : 0;
    m.control |= (c & kControl) != 0 ? bit : 0;
    m.high |= (c & kHigh) != 0 ? bit : 0;
  }
}

#if defined(__SSE2__)
namespace {

// The masks of 16 bytes, at bits shift to shift + 15.
inline void classify16_sse2(const unsigned char* p, unsigned shift, ByteMasks& m) {
  // An unaligned load, as a block may start at any address.
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const auto mask = [&](__m128i hit) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hit))) << shift;
  };
  const auto eq = [&v](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  const __m128i lf = eq('\n');
  const __m128i space = _mm_or_si128(_mm_or_si128(eq(' '), eq('\t')), _mm_or_si128(eq('\r'), lf));
  // The structural characters: ',', ':', and the brackets, matched with bit 0x20 set ('[' and
  // '{' differ only in that bit, as do ']' and '}').
  const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
  // Comma and colon are compared unfolded: with bit 0x20 set, the control bytes 0x0C and 0x1A
  // would turn into them.
  const __m128i structural = _mm_or_si128(_mm_or_si128(eq(','), eq(':')),
                                          _mm_or_si128(_mm_cmpeq_epi8(folded, _mm_set1_epi8('{')),
                                                       _mm_cmpeq_epi8(folded, _mm_set1_epi8('}'))));
  m.quote |= mask(eq('"'));
  m.backslash |= mask(eq('\\'));
  m.space |= mask(space);
  m.line_feed |= mask(lf);
  m.structural |= mask(structural);
  // The unsigned minimum with 0x1F leaves a byte unchanged only if it is at most 0x1F. SSE2
  // compares bytes for order as signed, which would count 0x80 and above as smaller.
  m.control |= mask(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v));
  // The mask takes the top bit of each byte, which is already the test for 0x80 and above.
  m.high |= mask(v);
}

}  // namespace

void classify_sse2(const unsigned char* block, ByteMasks& m) {
  m = ByteMasks{};
  for (unsigned i = 0; i < kBlock; i += 16)
    classify16_sse2(block + i, i, m);
}
#endif

#if defined(OSTREL_HAVE_AVX2)
namespace {

// The helpers carry the same target as classify_avx2, so they can be inlined into it while the
// rest is built without AVX2.
#define OSTREL_AVX2 __attribute__((target("avx2"), always_inline)) inline

// The cast through unsigned matters: a hit on byte 31 makes the int negative, and widening it
// directly would set bits 32 to 63 too.
OSTREL_AVX2 std::uint64_t bits32(__m256i hit, unsigned shift) {
  return static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(hit))) << shift;
}

OSTREL_AVX2 __m256i eq32(__m256i v, char c) {
  return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(c));
}

#undef OSTREL_AVX2

}  // namespace

// May only be called on a processor that has AVX2.
__attribute__((target("avx2"))) void classify_avx2(const unsigned char* block, ByteMasks& m) {
  m = ByteMasks{};
  for (unsigned shift = 0; shift < kBlock; shift += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + shift));
    const __m256i lf = eq32(v, '\n');
    const __m256i space = _mm256_or_si256(_mm256_or_si256(eq32(v, ' '), eq32(v, '\t')),
                                          _mm256_or_si256(eq32(v, '\r'), lf));
    const __m256i folded = _mm256_or_si256(v, _mm256_set1_epi8(0x20));
    const __m256i structural =
        _mm256_or_si256(_mm256_or_si256(eq32(v, ','), eq32(v, ':')),
                        _mm256_or_si256(eq32(folded, '{'), eq32(folded, '}')));
    m.quote |= bits32(eq32(v, '"'), shift);
    m.backslash |= bits32(eq32(v, '\\'), shift);
    m.space |= bits32(space, shift);
    m.line_feed |= bits32(lf, shift);
    m.structural |= bits32(structural, shift);
    m.control |= bits32(_mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(0x1F)), v), shift);
    m.high |= bits32(v, shift);
  }
}
#endif

#if defined(OSTREL_HAVE_NEON)
namespace {

// One bit per byte of four 0/0xFF masks of 16 bytes: bit i of the result for byte i of the 64.
inline std::uint64_t bits(uint8x16_t a, uint8x16_t b, uint8x16_t c, uint8x16_t d) {
  // Each hit keeps one bit of its own within a group of eight, so the pairwise additions merge
  // bits without a carry. Three rounds reduce 64 bytes to 8: a hit on byte 17 is b[1], weight 2,
  // and ends as bit 1 of result byte 2, which is bit 17.
  const uint8x16_t weight = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  uint8x16_t s0 = vpaddq_u8(vandq_u8(a, weight), vandq_u8(b, weight));
  uint8x16_t s1 = vpaddq_u8(vandq_u8(c, weight), vandq_u8(d, weight));
  s0 = vpaddq_u8(s0, s1);
  // Both halves now hold the same eight bytes, so lane 0 is the whole answer.
  s0 = vpaddq_u8(s0, s0);
  return vgetq_lane_u64(vreinterpretq_u64_u8(s0), 0);
}

}  // namespace

void classify_neon(const unsigned char* block, ByteMasks& m) {
  uint8x16_t v[4];
  for (int i = 0; i < 4; ++i)
    v[i] = vld1q_u8(block + 16 * i);
  // Applies a test to the four vectors in block order, which fixes the bit numbering.
  const auto all = [&v](auto test) { return bits(test(v[0]), test(v[1]), test(v[2]), test(v[3])); };
  const auto eq = [](unsigned char c) {
    return [c](uint8x16_t x) { return vceqq_u8(x, vdupq_n_u8(c)); };
  };
  m.quote = all(eq('"'));
  m.backslash = all(eq('\\'));
  m.line_feed = all(eq('\n'));
  m.space = all([](uint8x16_t x) {
    return vorrq_u8(vorrq_u8(vceqq_u8(x, vdupq_n_u8(' ')), vceqq_u8(x, vdupq_n_u8('\t'))),
                    vorrq_u8(vceqq_u8(x, vdupq_n_u8('\r')), vceqq_u8(x, vdupq_n_u8('\n'))));
  });
  m.structural = all([](uint8x16_t x) {
    const uint8x16_t folded = vorrq_u8(x, vdupq_n_u8(0x20));
    return vorrq_u8(vorrq_u8(vceqq_u8(x, vdupq_n_u8(',')), vceqq_u8(x, vdupq_n_u8(':'))),
                    vorrq_u8(vceqq_u8(folded, vdupq_n_u8('{')), vceqq_u8(folded, vdupq_n_u8('}'))));
  });
  // This comparison is unsigned, so bytes from 0x80 up are not taken for control bytes.
  m.control = all([](uint8x16_t x) { return vcltq_u8(x, vdupq_n_u8(0x20)); });
  m.high = all([](uint8x16_t x) { return vcgeq_u8(x, vdupq_n_u8(0x80)); });
}
#endif

}  // namespace ostrel::json::blocks
