// The scan for the end of a plain run of string content, shared by the reader and the writer:
// every path (scalar, SSE2, AVX2 where the processor has it, NEON on 64-bit ARM, and the one the
// machine picks) held against a byte-by-byte reference, for the end of the run and for whether
// the bytes before it hold a non-ASCII one, at lengths well past one vector block. Each input
// ends where its buffer ends, so that a path reading past the end is caught.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#if defined(__unix__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "json/string_scan.hpp"

namespace {

namespace scan = ostrel::json::scan;

struct Outcome {
  std::size_t end;
  bool non_ascii;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

Outcome reference(const std::string& s) {
  std::size_t i = 0;
  bool non_ascii = false;
  while (i < s.size() && s[i] != '"' && s[i] != '\\' && static_cast<unsigned char>(s[i]) >= 0x20) {
    non_ascii = non_ascii || static_cast<unsigned char>(s[i]) >= 0x80;
    ++i;
  }
  return {i, non_ascii};
}

// A copy of s that ends where its memory ends: on POSIX systems just before a page that may not
// be read, so that a read past the end faults; elsewhere in a buffer of its exact size, which a
// sanitizer build watches.
class AtEndOfMemory {
 public:
  explicit AtEndOfMemory(const std::string& s) {
#if defined(__unix__)
    static unsigned char* const fence = [] {
      const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
      void* m = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (m == MAP_FAILED) return static_cast<unsigned char*>(nullptr);
      auto* second = static_cast<unsigned char*>(m) + page;
      return mprotect(second, page, PROT_NONE) == 0 ? second : nullptr;
    }();
    if (fence != nullptr) {
      data_ = fence - s.size();
      std::memcpy(data_, s.data(), s.size());
      return;
    }
#endif
    copy_.assign(s.begin(), s.end());
    data_ = copy_.data();
  }
  const unsigned char* data() const {
    return data_;
  }

 private:
  std::vector<unsigned char> copy_;
  unsigned char* data_ = nullptr;
};

template <typename Path>
Outcome outcome(const std::string& s, Path path) {
  const AtEndOfMemory bytes(s);
  const unsigned char* p = bytes.data();
  unsigned high = 0;
  const unsigned char* end = path(p, p + s.size(), high);
  return {static_cast<std::size_t>(end - p), high != 0};
}

void expect_every_path_agrees(const std::string& s, int round) {
  const Outcome expected = reference(s);
  ASSERT_EQ(outcome(s, scan::scan_plain_scalar), expected) << "scalar, round " << round;
  ASSERT_EQ(outcome(s, scan::scan_plain), expected) << "chosen, round " << round;
#if defined(__SSE2__)
  ASSERT_EQ(outcome(s, scan::scan_plain_sse2), expected) << "sse2, round " << round;
#endif
#if defined(OSTREL_HAVE_AVX2)
  if (ostrel::json::kHasAvx2) {
    ASSERT_EQ(outcome(s, scan::scan_plain_avx2), expected) << "avx2, round " << round;
  }
#endif
#if defined(OSTREL_HAVE_NEON)
  ASSERT_EQ(outcome(s, scan::scan_plain_neon), expected) << "neon, round " << round;
#endif
}

TEST(StringScan, EveryPathAgreesWithTheByteWiseReference) {
  // Random strings biased towards the bytes next to the classes' borders, where a word-at-a-time
  // comparison or a borrow between bytes could go wrong; mostly plain runs, so that the special
  // byte falls anywhere in, or past, the first blocks.
  const unsigned char interesting[] = {0x00, 0x1f, 0x20, 0x21, 0x22, 0x23, 0x5b, 0x5c, 0x5d,
                                       0x7f, 0x80, 0x9f, 0xa0, 0xa2, 0xdc, 0xff, 'A',  'z'};
  std::mt19937_64 rng(12345);
  for (int round = 0; round < 200000; ++round) {
    std::string s(rng() % (round % 4 == 0 ? 200 : 40), 'x');
    const unsigned rarity = round % 2 == 0 ? 8 : 64;
    for (auto& c : s) {
      if (rng() % rarity == 0) {
        c = static_cast<char>(interesting[rng() % std::size(interesting)]);
      } else if (rng() % 256 == 0) {
        c = static_cast<char>(0x80 + rng() % 0x80);  // a lone non-ASCII byte
      } else {
        c = static_cast<char>(0x23 + rng() % 0x39);  // plain ASCII
      }
    }
    expect_every_path_agrees(s, round);
  }
}

TEST(StringScan, EachStopOrHighByteAtEachPlaceWithHighBytesAround) {
  // Lengths about the 8-, 16- and 32-byte steps, so that the stop falls in the first block, a
  // later one or the scalar tail, and runs that reach the end of the buffer.
  int round = 0;
  for (std::size_t length : {1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 96, 130}) {
    for (std::size_t at = 0; at < length; ++at) {
      for (char special : {'"', '\\', '\x00', '\x01', '\x1f', '\x80', '\xff'}) {
        std::string s(length, 'a');
        s[at] = special;
        expect_every_path_agrees(s, round++);
        std::string high_after = s;  // must not count when the run stops at `at`
        std::fill(high_after.begin() + static_cast<std::ptrdiff_t>(at) + 1, high_after.end(),
                  '\xe9');
        expect_every_path_agrees(high_after, round++);
        if (at > 0) {
          std::string high_before = s;
          high_before[at - 1] = '\xc3';
          expect_every_path_agrees(high_before, round++);
        }
        s[length - 1] = '"';  // a non-ASCII byte before the end of the run
        expect_every_path_agrees(s, round++);
      }
    }
  }
}

}  // namespace
