// What a fuzz target does when a property fails: say which, show the bytes involved, abort.
// Aborting is what both the fuzzing engine and the replay program treat as a finding.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace ostrel::fuzz {

[[noreturn]] inline void fail(std::string_view property, std::string_view detail = {}) {
  std::fprintf(stderr, "property failed: %.*s\n", static_cast<int>(property.size()),
               property.data());
  if (!detail.empty()) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(detail.size()), detail.data());
  }
  std::abort();
}

}  // namespace ostrel::fuzz

#define OSTREL_FUZZ_CHECK(condition, ...)                          \
  do {                                                             \
    if (!(condition)) [[unlikely]]                                 \
      ::ostrel::fuzz::fail(#condition __VA_OPT__(, ) __VA_ARGS__); \
  } while (false)
