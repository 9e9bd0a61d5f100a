// POSIX machinery some binary tests need: pipes and files held as descriptors, pseudo-terminals.
// Declared everywhere so that every test compiles; on Windows, posix_tools() is false and the
// tests that use them skip (their suites end in "Posix" and carry the ctest label posix).
#pragma once

#include <cstddef>
#include <string>

namespace ostrel::testing {

[[nodiscard]] bool posix_tools();

#define OSTREL_SKIP_WITHOUT_POSIX_TOOLS()                                                  \
  if (!::ostrel::testing::posix_tools())                                                   \
  GTEST_SKIP() << "needs POSIX descriptors, pipes or pseudo-terminals, which this system " \
                  "does not have"

// A pipe; each end closed by its owner at the latest.
class Pipe {
 public:
  Pipe();
  ~Pipe();
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int read_end() const { return read_; }
  int write_end() const { return write_; }
  void close_read();
  void close_write();
  // Reads up to size bytes (fewer at the end); 0 at the end of the data.
  std::size_t read_some(char* data, std::size_t size) const;
  // Everything readable right now, without waiting.
  std::string read_available() const;

 private:
  int read_ = -1;
  int write_ = -1;
};

// A pseudo-terminal whose slave passes bytes through unchanged (no "\r" added before "\n").
class Terminal {
 public:
  Terminal();
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  int slave() const { return slave_; }
  // What the child wrote; the slave stays open here, so the buffered bytes are all readable.
  std::string written() const;

 private:
  int master_ = -1;
  int slave_ = -1;
};

// A descriptor open for writing on path (created or truncated), and its closing.
[[nodiscard]] int open_for_writing(const std::string& path);
void close_descriptor(int fd);

#if !defined(_WIN32)
// A pipe whose ends close on exec (pipe2 is not on every POSIX system); false on failure.
bool cloexec_pipe(int fds[2]);
#endif

}  // namespace ostrel::testing
