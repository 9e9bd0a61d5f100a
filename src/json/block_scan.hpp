// The first step of the block reader: 64 bytes at a time, the bit masks of the bytes that matter
// to JSON (bit i for byte i of the block), then the quotes that are not escaped, the bytes inside
// strings, and the positions the second step walks (structural characters, quotes and the first
// byte of each number or literal).
//
// Four paths classify a block, each callable on its own so that the tests hold every one against
// the others on any machine: scalar (a table, byte by byte), SSE2 (16 bytes a step), AVX2 (32)
// and, on 64-bit ARM, NEON (16). classify() picks the fastest this machine has.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "json/cpu.hpp"

namespace ostrel::json::blocks {

inline constexpr std::size_t kBlock = 64;

// The classes of each byte of a block.
struct ByteMasks {
  std::uint64_t quote = 0;       // '"'
  std::uint64_t backslash = 0;   // '\\'
  std::uint64_t space = 0;       // space, tab, line feed, carriage return
  std::uint64_t line_feed = 0;   // '\n'
  std::uint64_t structural = 0;  // { } [ ] : ,
  std::uint64_t control = 0;     // below 0x20
  std::uint64_t high = 0;        // 0x80 and above
};

void classify_scalar(const unsigned char* block, ByteMasks& m);
#if defined(__SSE2__)
void classify_sse2(const unsigned char* block, ByteMasks& m);
#endif
#if defined(OSTREL_HAVE_AVX2)
void classify_avx2(const unsigned char* block, ByteMasks& m);  // the processor must run AVX2
#endif
#if defined(OSTREL_HAVE_NEON)
void classify_neon(const unsigned char* block, ByteMasks& m);
#endif

// The 64 bytes at block, by the fastest path of this machine.
inline void classify(const unsigned char* block, ByteMasks& m) {
#if defined(OSTREL_HAVE_AVX2)
  if (kHasAvx2) return classify_avx2(block, m);
#endif
#if defined(__SSE2__)
  classify_sse2(block, m);
#elif defined(OSTREL_HAVE_NEON)
  classify_neon(block, m);
#else
  classify_scalar(block, m);
#endif
}

// Each bit the xor of itself and every bit below it: 1 from an opening quote up to (not
// including) the closing one.
constexpr std::uint64_t prefix_xor(std::uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

// The bytes escaped by a backslash: the byte after each run of an odd count of backslashes.
// carry is 1 when the previous block ended in such a run (its first byte is escaped), and is set
// for the next block.
constexpr std::uint64_t escaped_bytes(std::uint64_t backslash, std::uint64_t& carry) {
  constexpr std::uint64_t kEven = 0x5555555555555555;
  backslash &= ~carry;  // an escaped backslash escapes nothing
  const std::uint64_t follows = backslash << 1 | carry;
  // Runs that start on an odd bit: adding their first bit carries past their end.
  const std::uint64_t odd_starts = backslash & ~kEven & ~follows;
  std::uint64_t sum = 0;
  carry = __builtin_add_overflow(odd_starts, backslash, &sum) ? 1 : 0;
  // After the addition, a run starting on an odd bit has left only the bit past its end; one
  // starting on an even bit is unchanged. Which bits after a run are escaped follows from the
  // parity of the run's start.
  return ((kEven ^ (sum << 1)) & follows);
}

// What one block holds once strings are known.
struct Block {
  std::uint64_t walk = 0;       // structural characters, quotes, first bytes of scalars
  std::uint64_t quote = 0;      // quotes that are not escaped
  std::uint64_t backslash = 0;  // backslashes inside strings
  std::uint64_t high = 0;       // bytes beyond ASCII inside strings
  std::uint64_t control = 0;    // control bytes inside strings
  std::uint64_t line_feed = 0;  // line feeds outside strings
};

// The state carried from one block to the next.
struct Carry {
  std::uint64_t escaped = 0;    // 1 when the first byte of the next block is escaped
  std::uint64_t in_string = 0;  // all ones when the next block begins inside a string
  std::uint64_t scalar = 0;     // 1 when the last byte was part of a number or literal
};

inline void find_strings(const ByteMasks& m, Carry& carry, Block& out) {
  const std::uint64_t escaped = escaped_bytes(m.backslash, carry.escaped);
  const std::uint64_t quote = m.quote & ~escaped;
  const std::uint64_t in_string = prefix_xor(quote) ^ carry.in_string;
  carry.in_string = static_cast<std::uint64_t>(static_cast<std::int64_t>(in_string) >> 63);
  const std::uint64_t outside = ~in_string;
  const std::uint64_t structural = m.structural & outside;
  // Bytes of numbers and literals (and of anything else the second step refuses).
  const std::uint64_t scalar = outside & ~(structural | (m.space & outside) | quote);
  const std::uint64_t scalar_starts = scalar & ~(scalar << 1 | carry.scalar);
  carry.scalar = scalar >> 63;
  out.walk = structural | quote | scalar_starts;
  out.quote = quote;
  out.backslash = m.backslash & in_string;
  out.high = m.high & in_string;
  out.control = m.control & in_string;
  out.line_feed = m.line_feed & outside;
}

}  // namespace ostrel::json::blocks
