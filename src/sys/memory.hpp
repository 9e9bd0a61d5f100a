// The memory set-up for large inputs. Every call is a hint: where the system has nothing to tune,
// it does nothing.
#pragma once

#include <cstddef>

namespace ostrel::sys {

// From this input size on, a run prepares its heap (below).
inline constexpr std::size_t kLargeInput = std::size_t{8} << 20;

// A large notebook's model and output text are built in fresh memory, whose first touch costs
// several times more with small pages than with huge ones. For a large input the heap is grown
// once by an estimate of what the run needs and advised for huge pages, and every block, large
// ones included, is then taken from it (the address space costs nothing until it is touched).
void prepare_heap(std::size_t input_size);

// Hands the memory freed while a large input was read back to the system, before the output
// text takes its own.
void release_freed_memory(std::size_t input_size);

// Asks the system to back a large block with huge pages; smaller blocks are left alone.
void advise_huge_pages(void* data, std::size_t size);

}  // namespace ostrel::sys
