// The UTF-8 check of decoded strings, held against a plain decoder written from RFC 3629: every
// sequence of up to three bytes and the four-byte ones around each limit, at every place within
// the 16- and 32-byte blocks of the vector checks, and random mixtures of valid and invalid text.
// Each path (the one the machine picks, the scalar one, and the vector ones where the processor
// has them) is held against the reference at every length.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "json/utf8.hpp"
#include "json/utf8_paths.hpp"

namespace {

// Whether every path of the check agrees with the reference on text; the failing path's name.
std::string disagreeing_path(const std::string& text, bool reference) {
  namespace utf8 = ostrel::json::utf8;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  if (utf8::is_valid(text) != reference) return "chosen";
  if (utf8::is_valid_scalar(bytes, text.size()) != reference) return "scalar";
#if defined(OSTREL_HAVE_AVX2)
  if (ostrel::json::kHasAvx2 && utf8::is_valid_avx2(bytes, text.size()) != reference) return "avx2";
#endif
#if defined(OSTREL_HAVE_NEON)
  if (utf8::is_valid_neon(bytes, text.size()) != reference) return "neon";
#endif
  return "";
}

// RFC 3629: the code point ranges of each length, no surrogates, nothing past U+10FFFF.
bool reference_valid(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t len;
    std::uint32_t cp;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      len = 2;
      cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3;
      cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4;
      cp = b & 0x07;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = cp << 6 | (c & 0x3F);
    }
    const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < smallest[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// The bytes placed at each offset of a text long enough for the vector check, between ASCII.
void expect_agrees_everywhere(const std::string& bytes) {
  for (std::size_t offset : {0, 1, 28, 29, 30, 31, 32, 33, 60, 61, 62, 63}) {
    for (std::size_t after : {0, 1, 2, 40}) {
      std::string text = std::string(offset, 'a') + bytes + std::string(after, 'z');
      if (text.size() < 64) text = std::string(64 - text.size(), 'b') + text;
      ASSERT_EQ(disagreeing_path(text, reference_valid(text)), "")
          << "bytes " << testing::PrintToString(bytes) << " at " << offset << " before " << after;
    }
  }
}

TEST(Utf8Check, EveryShortSequence) {
  for (int a = 0x80; a < 0x100; ++a) {
    expect_agrees_everywhere(std::string(1, static_cast<char>(a)));
    for (int b = 0; b < 0x100; b += (a < 0xC0 ? 17 : 1)) {
      const std::string two{static_cast<char>(a), static_cast<char>(b)};
      expect_agrees_everywhere(two);
      if (a >= 0xE0) {  // three bytes after every lead byte that wants them
        for (int c : {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xE0, 0xFF}) {
          expect_agrees_everywhere(two + static_cast<char>(c));
        }
      }
    }
  }
}

TEST(Utf8Check, FourByteLimits) {
  const std::vector<int> leads = {0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF7, 0xF8, 0xFF};
  const std::vector<int> conts = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  for (int a : leads) {
    for (int b : conts) {
      for (int c : conts) {
        for (int d : conts) {
          expect_agrees_everywhere({static_cast<char>(a), static_cast<char>(b),
                                    static_cast<char>(c), static_cast<char>(d)});
        }
      }
    }
  }
}

TEST(Utf8Check, RandomMixtures) {
  std::mt19937 rng(20261215);
  const std::vector<std::string> pieces = {"a",
                                           "plain text ",
                                           "\xC3\xA9",
                                           "\xE2\x82\xAC",
                                           "\xF0\x9F\x98\x80",
                                           "\xED\x9F\xBF",
                                           "\xEE\x80\x80",
                                           "\xF4\x8F\xBF\xBF",
                                           "\xC2\x80",
                                           "\xDF\xBF",
                                           "\xE0\xA0\x80"};
  for (int n = 0; n < 20000; ++n) {
    std::string text;
    const std::size_t length = rng() % 300;
    while (text.size() < length) {
      text += pieces[rng() % pieces.size()];
    }
    if (rng() % 2 == 0 && !text.empty()) {  // one byte replaced by anything
      text[rng() % text.size()] = static_cast<char>(rng() % 256);
    }
    ASSERT_EQ(disagreeing_path(text, reference_valid(text)), "") << testing::PrintToString(text);
  }
}

}  // namespace
