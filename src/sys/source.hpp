// Where the reader's bytes come from: a file read through an 8 KiB buffer, or a block of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace ostrel::sys {

// Hands out the input one chunk at a time. An empty chunk means the end of the input; an error is
// the system's error number. The reader calls it once per refill, never per byte.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::expected<std::span<const unsigned char>, int> next_chunk() = 0;

  // The next bytes, straight into room (as many as fit): their count, 0 at the end of the input.
  // This one copies them from the chunks, keeping what does not fit for the next call; a source
  // that can read into any memory reads there instead.
  virtual std::expected<std::size_t, int> read_into(std::span<unsigned char> room);

 private:
  std::span<const unsigned char> pending_;  // what read_into has not handed out of a chunk yet
};

// A whole input already in memory, handed out as one chunk; then the end of the input, or, with
// an error given, a read failing with it.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const unsigned char> bytes, int error = 0)
      : bytes_(bytes), error_(error) {}
  explicit MemorySource(std::string_view bytes, int error = 0)
      : bytes_(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), error_(error) {}
  std::expected<std::span<const unsigned char>, int> next_chunk() override {
    if (bytes_.empty() && error_ != 0) return std::unexpected(error_);
    auto chunk = bytes_;
    bytes_ = {};
    return chunk;
  }

 private:
  std::span<const unsigned char> bytes_;
  int error_;
};

// Reads another source chunk by chunk and keeps every byte it hands out in one buffer, whose
// chunks it hands out in turn: a reader of this source reads the kept bytes themselves. Its owner
// may cut stretches it no longer needs out of the buffer (the bytes after them move down).
class RetainingSource final : public ByteSource {
 public:
  // reserve is a hint for the size of the input.
  RetainingSource(ByteSource& inner, std::size_t reserve) : inner_(inner) {
    kept_.reserve(reserve);
  }

  std::expected<std::span<const unsigned char>, int> next_chunk() override;

  // The bytes kept so far.
  [[nodiscard]] std::string_view kept() const { return kept_; }
  // Where the byte at offset at of the whole input is kept; at lies after every cut.
  [[nodiscard]] std::uint64_t kept_offset(std::uint64_t at) const { return at - cut_; }
  // Cuts the kept bytes from kept offset from up to the byte at offset to of the whole input (after
  // every earlier cut, not past the bytes handed out): the bytes after them move down by the count
  // returned.
  std::size_t cut(std::uint64_t from, std::uint64_t to);
  // The kept bytes, leaving none.
  std::string take() { return std::move(kept_); }

 private:
  ByteSource& inner_;
  std::string kept_;
  std::uint64_t cut_ = 0;  // the bytes cut out so far
};

// An open file read in binary mode with one read of at most kBufferSize bytes per refill; reads
// interrupted by a signal are repeated. Owns the descriptor and closes it.
class FileSource final : public ByteSource {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  // Opens path (UTF-8) read-only; the error is the system's error number. A directory fails with
  // EISDIR: on POSIX systems at the first read, on Windows (which refuses to open it) at the open.
  static std::expected<FileSource, int> open(const std::string& path);

  FileSource(FileSource&& other) noexcept;
  FileSource& operator=(FileSource&&) = delete;
  FileSource(const FileSource&) = delete;
  ~FileSource() override;

  std::expected<std::span<const unsigned char>, int> next_chunk() override {
    auto n = read_into(std::span(buffer_));
    if (!n) return std::unexpected(n.error());
    return std::span<const unsigned char>(buffer_, *n);
  }
  // One read of at most kBufferSize bytes, straight into room.
  std::expected<std::size_t, int> read_into(std::span<unsigned char> room) override;

  // Size of the file when it is a regular file, else 0; a hint for reserving memory.
  [[nodiscard]] std::size_t size_hint() const;

 private:
  explicit FileSource(int fd);
  int fd_ = -1;
  unsigned char buffer_[kBufferSize];
};

}  // namespace ostrel::sys
