#include "cli/utf8.hpp"

#include <cstdint>

namespace ostrel::cli::utf8 {

namespace {

struct Lead {
  std::size_t length;       // total bytes of the character
  std::uint8_t second_min;  // allowed range of the second byte
  std::uint8_t second_max;
  char32_t bits;  // payload of the lead byte
};

// The shape announced by a lead byte; length 0 for a byte that cannot begin a character.
Lead lead_of(std::uint8_t b) {
  if (b < 0x80) return {1, 0, 0, b};
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF, static_cast<char32_t>(b & 0x1F)};
  if (b == 0xE0) return {3, 0xA0, 0xBF, 0};
  if (b == 0xED) return {3, 0x80, 0x9F, static_cast<char32_t>(b & 0x0F)};
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF, static_cast<char32_t>(b & 0x0F)};
  if (b == 0xF0) return {4, 0x90, 0xBF, 0};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF, static_cast<char32_t>(b & 0x07)};
  if (b == 0xF4) return {4, 0x80, 0x8F, 4};
  return {0, 0, 0, 0};
}

}  // namespace

Decoded decode(std::string_view s) {
  const auto first = static_cast<std::uint8_t>(s[0]);
  const Lead lead = lead_of(first);
  if (lead.length == 0) return {kReplacement, 1, false};
  char32_t cp = lead.bits;
  for (std::size_t k = 1; k < lead.length; ++k) {
    if (k >= s.size()) return {kReplacement, k, false};
    const auto b = static_cast<std::uint8_t>(s[k]);
    const std::uint8_t lo = k == 1 ? lead.second_min : 0x80;
    const std::uint8_t hi = k == 1 ? lead.second_max : 0xBF;
    if (b < lo || b > hi) return {kReplacement, k, false};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, lead.length, true};
}

bool is_valid(std::string_view s) {
  while (!s.empty()) {
    const Decoded d = decode(s);
    if (!d.valid) return false;
    s.remove_prefix(d.length);
  }
  return true;
}

std::u32string characters(std::string_view s) {
  std::u32string out;
  while (!s.empty()) {
    const Decoded d = decode(s);
    out.push_back(d.code_point);
    s.remove_prefix(d.length);
  }
  return out;
}

std::string lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const Decoded d = decode(s);
    if (d.valid) {
      out.append(s.substr(0, d.length));
    } else {
      append(out, kReplacement);
    }
    s.remove_prefix(d.length);
  }
  return out;
}

void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::size_t width(std::string_view s) {
  std::size_t n = 0;
  while (!s.empty()) {
    s.remove_prefix(decode(s).length);
    ++n;
  }
  return n;
}

}  // namespace ostrel::cli::utf8
