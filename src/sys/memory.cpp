#include "sys/memory.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "sys/platform.hpp"

#if defined(OSTREL_SYS_GLIBC_HEAP)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace ostrel::sys {

#if defined(OSTREL_SYS_GLIBC_HEAP)

namespace {

constexpr std::uintptr_t kPage = 4096;

}  // namespace

void prepare_heap(std::size_t input_size) {
  if (input_size < kLargeInput) return;
  const std::size_t estimate =
      std::min<std::size_t>(3 * input_size + (std::size_t{64} << 20), std::size_t{1} << 30);
  ::mallopt(M_MMAP_MAX, 0);              // no separate mappings: every block from the heap
  ::mallopt(M_TRIM_THRESHOLD, INT_MAX);  // and the heap is never handed back during the run
  ::mallopt(M_TOP_PAD, 64 << 20);        // it grows in large steps past the estimate
  const auto before = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  void* block = std::malloc(estimate);
  const auto after = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  std::free(block);
  const std::uintptr_t begin = (before + kPage - 1) & ~(kPage - 1);
  if (block != nullptr && after > begin) {
    (void)::madvise(reinterpret_cast<void*>(begin), after - begin, MADV_HUGEPAGE);  // a hint
  }
}

void release_freed_memory(std::size_t input_size) {
  // The copies left behind by lists that grew while the notebook was read.
  if (input_size >= kLargeInput) ::malloc_trim(0);
}

void advise_huge_pages(void* data, std::size_t size) {
  constexpr std::size_t kWorthIt = std::size_t{4} << 20;
  if (size < kWorthIt) return;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kPage - 1);
  (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // a hint only
}

#else

void prepare_heap(std::size_t) {}
void release_freed_memory(std::size_t) {}
void advise_huge_pages(void*, std::size_t) {}

#endif

}  // namespace ostrel::sys
