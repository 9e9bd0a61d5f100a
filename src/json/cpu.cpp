/*
 * Sets the processor flags during static initialization; initializers that run earlier read them
 * as false.
 */
#include "json/cpu.hpp"

namespace ostrel::json {

#if defined(OSTREL_HAVE_AVX2)
const bool kHasAvx2 = [] {
  // Must come first: it fills the data __builtin_cpu_supports reads.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();

const bool kHasPopcnt = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("popcnt") != 0;
}();
#endif

}  // namespace ostrel::json
