// Where the reader's bytes come from: a file read through an 8 KiB buffer, or a block of memory.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>

namespace ostrel::sys {

// Hands out the input one chunk at a time. An empty chunk means the end of the input; an error is
// the system's error number. The reader calls it once per refill, never per byte.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::expected<std::span<const unsigned char>, int> next_chunk() = 0;
};

// A whole input already in memory, handed out as one chunk. Used by tests and fuzzers.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const unsigned char> bytes) : bytes_(bytes) {}
  explicit MemorySource(std::string_view bytes)
      : bytes_(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) {}
  std::expected<std::span<const unsigned char>, int> next_chunk() override {
    auto chunk = bytes_;
    bytes_ = {};
    return chunk;
  }

 private:
  std::span<const unsigned char> bytes_;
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

  std::expected<std::span<const unsigned char>, int> next_chunk() override;

  // Size of the file when it is a regular file, else 0; a hint for reserving memory.
  [[nodiscard]] std::size_t size_hint() const;

 private:
  explicit FileSource(int fd);
  int fd_ = -1;
  unsigned char buffer_[kBufferSize];
};

}  // namespace ostrel::sys
