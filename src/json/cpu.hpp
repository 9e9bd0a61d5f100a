// What the processor offers beyond the build's baseline, asked once when the program starts.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
// The string scan and the UTF-8 check have 32-byte paths, chosen when the processor runs AVX2.
#define OSTREL_HAVE_AVX2 1
#endif

#if defined(__aarch64__) && defined(__ARM_NEON)
// NEON is part of every 64-bit ARM processor: its 16-byte paths need no question at start.
#define OSTREL_HAVE_NEON 1
#endif

namespace ostrel::json {

#if defined(OSTREL_HAVE_AVX2)
extern const bool kHasAvx2;
extern const bool kHasPopcnt;  // the one-instruction count of set bits
#endif

}  // namespace ostrel::json
