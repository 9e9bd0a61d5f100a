// In-memory ends of the filter protocol: an input handed out a few bytes at a time, so that
// packets fall across reads, and an output that keeps what it is given.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "git/filter/filter_process.hpp"
#include "git/filter/pkt_line.hpp"

namespace ostrel::git::testing {

class MemoryInput final : public ByteInput {
 public:
  explicit MemoryInput(std::string bytes, std::size_t piece = 7)
      : bytes_(std::move(bytes)), piece_(piece) {}
  std::expected<std::size_t, int> read(std::span<char> into) override {
    const std::size_t n = std::min({piece_, into.size(), bytes_.size() - at_});
    std::memcpy(into.data(), bytes_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

class MemoryOutput final : public ByteOutput {
 public:
  std::expected<void, int> write(std::string_view bytes) override {
    written += bytes;
    return {};
  }
  std::string written;
};

// Packets spelled out: text lines (a line feed added), "0000" for a flush.
inline std::string packets(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (std::string_view line : lines) {
    if (line == "0000") {
      append_flush(out);
    } else {
      append_text_packet(out, line);
    }
  }
  return out;
}

}  // namespace ostrel::git::testing
