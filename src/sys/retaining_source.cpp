#include "sys/source.hpp"

namespace ostrel::sys {

std::expected<std::span<const unsigned char>, int> RetainingSource::next_chunk() {
  auto chunk = inner_.next_chunk();
  if (!chunk || chunk->empty()) return chunk;
  const std::size_t at = kept_.size();
  kept_.append(reinterpret_cast<const char*>(chunk->data()), chunk->size());
  return std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(kept_.data()) + at,
                                        chunk->size());
}

std::size_t RetainingSource::cut(std::uint64_t from, std::uint64_t to) {
  const auto count = static_cast<std::size_t>(kept_offset(to) - from);
  kept_.erase(static_cast<std::size_t>(from), count);
  cut_ += count;
  return count;
}

}  // namespace ostrel::sys
