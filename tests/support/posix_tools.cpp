/*
 * Wraps pipes and a pseudo-terminal so that a test can hold one end while a child writes to the
 * other. One of two implementations is chosen at compile time: the POSIX one owns its descriptors
 * and closes them on destruction, while on Windows the constructors throw. Callers can ask
 * posix_tools() first. Both read_available and written take only what has already arrived, through
 * drain.
 */
#include "support/posix_tools.hpp"

#if !defined(_WIN32)

#include <fcntl.h>
#if defined(__APPLE__)
#include <util.h>
#else
#include <pty.h>
#endif
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace ostrel::testing {

bool cloexec_pipe(int fds[2]) {
  if (pipe(fds) != 0) return false;
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  return true;
}

namespace {

// Everything readable from fd right now (fd is made non-blocking).
std::string drain(int fd) {
  // The flag stays set afterwards, so a later read_some on an empty pipe returns 0 instead of
  // waiting.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // End of file, nothing left to read (EAGAIN) and other errors all end the loop with the text
      // so far.
      return text;
    }
  }
}

}  // namespace

bool posix_tools() {
  return true;
}

Pipe::Pipe() {
  int fds[2];
  if (!cloexec_pipe(fds)) throw std::runtime_error("pipe failed");
  read_ = fds[0];
  write_ = fds[1];
}

Pipe::~Pipe() {
  close_read();
  close_write();
}

void Pipe::close_read() {
  if (read_ >= 0) close(read_);
  // With -1 stored, closing again or destroying the Pipe cannot close a number since reused
  // elsewhere.
  read_ = -1;
}

void Pipe::close_write() {
  if (write_ >= 0) close(write_);
  write_ = -1;
}

std::size_t Pipe::read_some(char* data, std::size_t size) const {
  for (;;) {
    const ssize_t n = read(read_, data, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return 0;
  }
}

std::string Pipe::read_available() const {
  return drain(read_);
}

Terminal::Terminal() {
  if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
    throw std::runtime_error("openpty failed");
  }
  termios raw{};
  tcgetattr(slave_, &raw);
  // Raw mode turns off output processing, so a written newline reaches the master as is, not as CR
  // LF.
  cfmakeraw(&raw);
  tcsetattr(slave_, TCSANOW, &raw);
}

Terminal::~Terminal() {
  close(master_);
  close(slave_);
}

std::string Terminal::written() const {
  return drain(master_);
}

int open_for_writing(const std::string& path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

void close_descriptor(int fd) {
  if (fd >= 0) close(fd);
}

}  // namespace ostrel::testing

#else

#include <stdexcept>

namespace ostrel::testing {

namespace {
[[noreturn]] void unavailable() {
  throw std::logic_error("POSIX machinery used on a system without it");
}
}  // namespace

bool posix_tools() {
  return false;
}
Pipe::Pipe() {
  unavailable();
}
Pipe::~Pipe() = default;
void Pipe::close_read() {}
void Pipe::close_write() {}
std::size_t Pipe::read_some(char*, std::size_t) const {
  unavailable();
}
std::string Pipe::read_available() const {
  unavailable();
}
Terminal::Terminal() {
  unavailable();
}
Terminal::~Terminal() = default;
std::string Terminal::written() const {
  unavailable();
}
int open_for_writing(const std::string&) {
  unavailable();
}
void close_descriptor(int) {}

}  // namespace ostrel::testing

#endif
