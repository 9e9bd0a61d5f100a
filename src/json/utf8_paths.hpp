// The paths of the UTF-8 check, each callable on its own: utf8::is_valid picks the fastest this
// machine has for the length; the tests hold every path against the reference on any machine.
#pragma once

#include <cstddef>

#include "json/cpu.hpp"

namespace ostrel::json::utf8 {

// One character at a time, ASCII eight bytes at a time.
[[nodiscard]] bool is_valid_scalar(const unsigned char* p, std::size_t n);

#if defined(OSTREL_HAVE_AVX2)
// 32 bytes at a time (the processor must run AVX2).
[[nodiscard]] bool is_valid_avx2(const unsigned char* p, std::size_t n);
#endif

#if defined(OSTREL_HAVE_NEON)
// 16 bytes at a time.
[[nodiscard]] bool is_valid_neon(const unsigned char* p, std::size_t n);
#endif

}  // namespace ostrel::json::utf8
