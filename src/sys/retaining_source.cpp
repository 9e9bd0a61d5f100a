#include "sys/source.hpp"

#include <algorithm>
#include <cstring>

namespace ostrel::sys {

std::expected<std::size_t, int> ByteSource::read_into(std::span<unsigned char> room) {
  if (pending_.empty()) {
    auto chunk = next_chunk();
    if (!chunk) return std::unexpected(chunk.error());
    pending_ = *chunk;
  }
  const std::size_t n = std::min(room.size(), pending_.size());
  if (n == 0) return 0;  // the end of the input (an empty chunk may have no memory at all)
  std::memcpy(room.data(), pending_.data(), n);
  pending_ = pending_.subspan(n);
  return n;
}

std::expected<std::span<const unsigned char>, int> RetainingSource::next_chunk() {
  // The inner source reads straight into the room after the kept bytes.
  constexpr std::size_t kRoom = FileSource::kBufferSize;
  const std::size_t at = kept_.size();
  std::expected<std::size_t, int> read = 0;
  kept_.resize_and_overwrite(at + kRoom, [&](char* buf, std::size_t) noexcept {
    read = inner_.read_into(std::span(reinterpret_cast<unsigned char*>(buf) + at, kRoom));
    return at + (read ? *read : 0);
  });
  if (!read) return std::unexpected(read.error());
  return std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(kept_.data()) + at,
                                        *read);
}

std::size_t RetainingSource::cut(std::uint64_t from, std::uint64_t to) {
  const auto count = static_cast<std::size_t>(kept_offset(to) - from);
  kept_.erase(static_cast<std::size_t>(from), count);
  cut_ += count;
  return count;
}

}  // namespace ostrel::sys
