#include "git/merge/cell_ids.hpp"

#include <algorithm>

namespace ostrel::git {

bool valid_cell_id(std::string_view id) {
  return !id.empty() && id.size() <= 64 && std::ranges::all_of(id, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

namespace {

// FNV-1a, 64 bits: the same id for the same content on every machine.
std::uint64_t content_hash(std::string_view content, std::uint64_t salt) {
  std::uint64_t h = 14695981039346656037ULL ^ salt;
  for (const char c : content) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  }
  return h;
}

}  // namespace

std::string CellIds::give(std::string_view id, std::string_view content) {
  if (valid_cell_id(id) && given_.insert(std::string(id)).second) return std::string(id);
  constexpr std::string_view kDigits = "0123456789abcdef";
  for (std::uint64_t salt = 0;; ++salt) {
    const std::uint64_t h = content_hash(content, salt);
    std::string made(8, '0');
    for (std::size_t i = 0; i < 8; ++i)
      made[i] = kDigits[(h >> (60 - 4 * i)) & 15U];
    if (!kept_.contains(made) && given_.insert(made).second) return made;
  }
}

}  // namespace ostrel::git
