/*
 * Steps over string content 32 bytes at a time until a block holds a quote, backslash or control
 * byte, and leaves a tail under 32 bytes to the caller.
 */
#include "json/string_scan.hpp"

#if defined(OSTREL_HAVE_AVX2)
#include <immintrin.h>
#endif

namespace ostrel::json::scan {

#if defined(OSTREL_HAVE_AVX2)
__attribute__((target("avx2"))) const unsigned char* scan_blocks_avx2(const unsigned char* p,
                                                                      const unsigned char* end,
                                                                      unsigned& high) {
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i backslash = _mm256_set1_epi8('\\');
  const __m256i control_max = _mm256_set1_epi8(0x1F);
  while (end - p >= 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    // AVX2 has no unsigned byte compare, and a signed one would count 0x80..0xFF as below 0x20,
    // hence the min test.
    const __m256i hit = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(v, quote), _mm256_cmpeq_epi8(v, backslash)),
        _mm256_cmpeq_epi8(_mm256_min_epu8(v, control_max), v));
    const auto top = static_cast<unsigned>(_mm256_movemask_epi8(v));
    if (const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(hit)); mask != 0) {
      // With mask 0b1000 the lowest set bit less one is 0b0111, keeping bytes 0 to 2.
      high |= top & ((mask & (0U - mask)) - 1);  // the bytes before the first special one
      return p + std::countr_zero(mask);
    }
    high |= top;
    p += 32;
  }
  return p;
}
#endif

}  // namespace ostrel::json::scan
