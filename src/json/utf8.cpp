#include "json/utf8.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#include "json/utf8_paths.hpp"

#if defined(OSTREL_HAVE_AVX2)
#include <immintrin.h>
#endif
#if defined(OSTREL_HAVE_NEON)
#include <arm_neon.h>
#endif

namespace ostrel::json::utf8 {

namespace {

struct Lead {
  std::size_t length;       // total bytes of the character
  std::uint8_t second_min;  // allowed range of the second byte
  std::uint8_t second_max;
  char32_t bits;  // payload of the lead byte
};

// The shape announced by a lead byte; length 0 for a byte that cannot begin a character.
Lead lead_of(std::uint8_t b) {
  if (b < 0x80) return {1, 0, 0, b};
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF, static_cast<char32_t>(b & 0x1F)};
  if (b == 0xE0) return {3, 0xA0, 0xBF, 0};
  if (b == 0xED) return {3, 0x80, 0x9F, static_cast<char32_t>(b & 0x0F)};
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF, static_cast<char32_t>(b & 0x0F)};
  if (b == 0xF0) return {4, 0x90, 0xBF, 0};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF, static_cast<char32_t>(b & 0x07)};
  if (b == 0xF4) return {4, 0x80, 0x8F, 4};
  return {0, 0, 0, 0};
}

#if defined(OSTREL_HAVE_AVX2) || defined(OSTREL_HAVE_NEON)
// UTF-8 checked 32 (AVX2) or 16 (NEON) bytes at a time by table lookups on the high and low
// nibbles of each byte and of the byte before it. Each error class has one bit; a pair of bytes
// is wrong when the three tables agree on a bit. Continuation bytes that a lead byte two or three
// places back demands are checked apart, and a block that ends inside a character carries that
// over to the next.
namespace simd {

constexpr std::uint8_t kTooShort = 1 << 0;   // a lead byte not followed by a continuation
constexpr std::uint8_t kTooLong = 1 << 1;    // ASCII followed by a continuation
constexpr std::uint8_t kOverlong3 = 1 << 2;  // E0 80..9F
constexpr std::uint8_t kTooLarge = 1 << 3;   // F4 90..BF, F5..FF
constexpr std::uint8_t kSurrogate = 1 << 4;  // ED A0..BF
constexpr std::uint8_t kOverlong2 = 1 << 5;  // C0, C1
constexpr std::uint8_t kTooLarge1000 = 1 << 6;
constexpr std::uint8_t kOverlong4 = 1 << 6;  // F0 80..8F
constexpr std::uint8_t kTwoConts = 1 << 7;   // two continuations in a row
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoConts;
constexpr std::uint8_t kLarge = kCarry | kTooLarge | kTooLarge1000;
constexpr std::uint8_t kCont = kTooLong | kOverlong2 | kTwoConts;

// The error bits for each value of a nibble, twice: AVX2 looks up in each 16-byte half apart.
struct alignas(32) Table : std::array<std::uint8_t, 32> {};
constexpr Table by_nibble(auto... bits) {
  static_assert(sizeof...(bits) == 16);
  return {static_cast<std::uint8_t>(bits)..., static_cast<std::uint8_t>(bits)...};
}

// By the high nibble of the byte before, its low nibble, and the high nibble of the byte.
constexpr Table kByte1High = by_nibble(
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTwoConts,
    kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort,
    kTooShort | kOverlong3 | kSurrogate, kTooShort | kTooLarge | kTooLarge1000 | kOverlong4);
constexpr Table kByte1Low =
    by_nibble(kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,
              kCarry | kTooLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge,
              kLarge | kSurrogate, kLarge, kLarge);
constexpr Table kByte2High =
    by_nibble(kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
              kTooShort, kCont | kOverlong3 | kTooLarge1000 | kOverlong4,
              kCont | kOverlong3 | kTooLarge, kCont | kSurrogate | kTooLarge,
              kCont | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort, kTooShort);

#if defined(OSTREL_HAVE_AVX2)
__attribute__((target("avx2"))) inline __m256i table(const Table& t) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(t.data()));
}

// The block shifted by n bytes, the last n bytes of prev shifted in.
template <int N>
__attribute__((target("avx2"))) inline __m256i prev(__m256i input, __m256i prev_input) {
  return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(prev_input, input, 0x21), 16 - N);
}

__attribute__((target("avx2"))) inline __m256i high_nibbles(__m256i v) {
  return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
}

// The error bits of one block, given the block before it.
__attribute__((target("avx2"))) inline __m256i block_errors(__m256i input, __m256i prev_input) {
  const __m256i prev1 = prev<1>(input, prev_input);
  const __m256i byte_1_high = _mm256_shuffle_epi8(table(kByte1High), high_nibbles(prev1));
  const __m256i byte_1_low =
      _mm256_shuffle_epi8(table(kByte1Low), _mm256_and_si256(prev1, _mm256_set1_epi8(0x0F)));
  const __m256i byte_2_high = _mm256_shuffle_epi8(table(kByte2High), high_nibbles(input));
  const __m256i special = _mm256_and_si256(_mm256_and_si256(byte_1_high, byte_1_low), byte_2_high);
  // A third or fourth byte of a character must be a continuation: the top bit of these.
  const __m256i third = _mm256_subs_epu8(prev<2>(input, prev_input), _mm256_set1_epi8(0xE0 - 0x80));
  const __m256i fourth =
      _mm256_subs_epu8(prev<3>(input, prev_input), _mm256_set1_epi8(0xF0 - 0x80));
  const __m256i must_continue =
      _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
  return _mm256_xor_si256(must_continue, special);
}

// Non-zero where the block ends inside a character: a lead byte among its last three bytes that
// needs more bytes than are left.
__attribute__((target("avx2"))) inline __m256i incomplete(__m256i input) {
  const __m256i max_value =
      _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1),
                       static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
  return _mm256_subs_epu8(input, max_value);
}

struct State {
  __m256i error;
  __m256i prev_input;
  __m256i prev_incomplete;
};

__attribute__((target("avx2"))) inline void check_block(State& s, __m256i input) {
  if (_mm256_movemask_epi8(input) == 0) {
    s.error = _mm256_or_si256(s.error, s.prev_incomplete);  // ASCII cannot finish a character
    s.prev_incomplete = _mm256_setzero_si256();
  } else {
    s.error = _mm256_or_si256(s.error, block_errors(input, s.prev_input));
    s.prev_incomplete = incomplete(input);
  }
  s.prev_input = input;
}

__attribute__((target("avx2"))) bool check(const unsigned char* p, std::size_t n) {
  State s{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32)
    check_block(s, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)));
  if (i < n) {
    alignas(32) unsigned char last[32] = {};  // padded with NUL, which is ASCII
    std::memcpy(last, p + i, n - i);
    check_block(s, _mm256_load_si256(reinterpret_cast<const __m256i*>(last)));
  }
  const __m256i error = _mm256_or_si256(s.error, s.prev_incomplete);
  return _mm256_testz_si256(error, error) != 0;
}
#else
// The same steps on 16-byte NEON blocks.
template <int N>
inline uint8x16_t prev(uint8x16_t input, uint8x16_t prev_input) {
  return vextq_u8(prev_input, input, 16 - N);
}

inline uint8x16_t lookup(const Table& t, uint8x16_t nibbles) {
  return vqtbl1q_u8(vld1q_u8(t.data()), nibbles);
}

inline uint8x16_t block_errors(uint8x16_t input, uint8x16_t prev_input) {
  const uint8x16_t prev1 = prev<1>(input, prev_input);
  const uint8x16_t special =
      vandq_u8(vandq_u8(lookup(kByte1High, vshrq_n_u8(prev1, 4)),
                        lookup(kByte1Low, vandq_u8(prev1, vdupq_n_u8(0x0F)))),
               lookup(kByte2High, vshrq_n_u8(input, 4)));
  const uint8x16_t third = vqsubq_u8(prev<2>(input, prev_input), vdupq_n_u8(0xE0 - 0x80));
  const uint8x16_t fourth = vqsubq_u8(prev<3>(input, prev_input), vdupq_n_u8(0xF0 - 0x80));
  return veorq_u8(vandq_u8(vorrq_u8(third, fourth), vdupq_n_u8(0x80)), special);
}

inline uint8x16_t incomplete(uint8x16_t input) {
  constexpr std::array<std::uint8_t, 16> kMaxValue = {0xFF, 0xFF,     0xFF,     0xFF,    0xFF, 0xFF,
                                                      0xFF, 0xFF,     0xFF,     0xFF,    0xFF, 0xFF,
                                                      0xFF, 0xF0 - 1, 0xE0 - 1, 0xC0 - 1};
  return vqsubq_u8(input, vld1q_u8(kMaxValue.data()));
}

struct State {
  uint8x16_t error;
  uint8x16_t prev_input;
  uint8x16_t prev_incomplete;
};

inline void check_block(State& s, uint8x16_t input) {
  if (vmaxvq_u8(input) < 0x80) {
    s.error = vorrq_u8(s.error, s.prev_incomplete);  // ASCII cannot finish a character
    s.prev_incomplete = vdupq_n_u8(0);
  } else {
    s.error = vorrq_u8(s.error, block_errors(input, s.prev_input));
    s.prev_incomplete = incomplete(input);
  }
  s.prev_input = input;
}

bool check(const unsigned char* p, std::size_t n) {
  State s{vdupq_n_u8(0), vdupq_n_u8(0), vdupq_n_u8(0)};
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16)
    check_block(s, vld1q_u8(p + i));
  if (i < n) {
    unsigned char last[16] = {};  // padded with NUL, which is ASCII
    std::memcpy(last, p + i, n - i);
    check_block(s, vld1q_u8(last));
  }
  return vmaxvq_u8(vorrq_u8(s.error, s.prev_incomplete)) == 0;
}
#endif

}  // namespace simd
#endif

}  // namespace

Decoded decode(std::string_view s) {
  const auto first = static_cast<std::uint8_t>(s[0]);
  const Lead lead = lead_of(first);
  if (lead.length == 0) return {kReplacement, 1, false};
  char32_t cp = lead.bits;
  for (std::size_t k = 1; k < lead.length; ++k) {
    if (k >= s.size()) return {kReplacement, k, false};
    const auto b = static_cast<std::uint8_t>(s[k]);
    const std::uint8_t lo = k == 1 ? lead.second_min : 0x80;
    const std::uint8_t hi = k == 1 ? lead.second_max : 0xBF;
    if (b < lo || b > hi) return {kReplacement, k, false};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, lead.length, true};
}

bool is_valid_scalar(const unsigned char* p, std::size_t n) {
  const unsigned char* const end = p + n;
  while (p < end) {
    // ASCII runs eight bytes at a time.
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if ((word & 0x8080808080808080ULL) != 0) break;
      p += 8;
    }
    if (p == end) break;
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const Lead lead = lead_of(*p);
    if (lead.length == 0 || static_cast<std::size_t>(end - p) < lead.length) return false;
    if (p[1] < lead.second_min || p[1] > lead.second_max) return false;
    for (std::size_t i = 2; i < lead.length; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
    }
    p += lead.length;
  }
  return true;
}

#if defined(OSTREL_HAVE_AVX2)
bool is_valid_avx2(const unsigned char* p, std::size_t n) {
  return simd::check(p, n);
}
#endif

#if defined(OSTREL_HAVE_NEON)
bool is_valid_neon(const unsigned char* p, std::size_t n) {
  return simd::check(p, n);
}
#endif

bool is_valid(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
#if defined(OSTREL_HAVE_AVX2)
  if (kHasAvx2 && bytes.size() >= 64) return simd::check(p, bytes.size());
#elif defined(OSTREL_HAVE_NEON)
  if (bytes.size() >= 64) return simd::check(p, bytes.size());
#endif
  return is_valid_scalar(p, bytes.size());
}

}  // namespace ostrel::json::utf8
