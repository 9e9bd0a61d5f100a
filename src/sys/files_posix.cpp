/*
 * Reads, replaces and removes files through POSIX calls, handing errno values back as the errors.
 * A replacement first resolves links and settles the permission bits, then writes, flushes and
 * closes a temporary file before renaming it into place. A failed step skips the ones after it and
 * removes the temporary file.
 */
#include "sys/files.hpp"
#include "sys/platform.hpp"

#if defined(OSTREL_SYS_POSIX)

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <climits>
#include <cstdlib>

namespace ostrel::sys {

namespace {

// Owns a descriptor and closes it.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }
  // Closes now, reporting the error that close may return.
  int close() {
    const int result = ::close(fd_);
    // Clearing fd_ keeps the destructor from closing the same number again, which by then could
    // belong to another open file.
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // write may take fewer bytes than offered: with 10 offered and 4 taken, the loop goes on with
    // the remaining 6.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Holds back the signals that end a process by request, for the life of the object.
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t held;
    sigemptyset(&held);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
      sigaddset(&held, s);
    // A blocked signal stays pending, so one that arrives meanwhile takes effect when the
    // destructor restores the saved mask.
    sigprocmask(SIG_BLOCK, &held, &saved_);
  }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
  ~HeldSignals() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

// The file a path ends at after its symbolic links; the path itself when it does not exist.
std::string final_target(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
  return path;
}

mode_t default_mode() {
  // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives 0666 &
  // ~022 = 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Writes bytes to the open temporary file, gives it mode and makes it durable.
int fill_temporary(int fd, std::string_view bytes, mode_t mode) {
  if (int e = write_all(fd, bytes); e != 0) return e;
  // mkstemp creates the file for its owner alone, so the mode has to be set here. fchmod ignores
  // the umask, which is why default_mode applies it beforehand.
  if (::fchmod(fd, mode) != 0) return errno;
  if (::fsync(fd) != 0) return errno;
  return 0;
}

}  // namespace

std::expected<std::string, int> read_file(const std::string& path) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(errno);
  constexpr std::size_t kBlock = 65536;
  struct stat info {};
  std::string all;
  if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode)) {
    all.reserve(static_cast<std::size_t>(info.st_size) + kBlock);  // room for the last read
  }
  // Each read goes straight into the room after the bytes read so far.
  for (;;) {
    const std::size_t at = all.size();
    ssize_t n = 0;
    // The value returned becomes the string's new size, so bytes that were not read never count as
    // content. A 100-byte file grows to 100, and the next read, giving 0, ends the loop.
    all.resize_and_overwrite(at + kBlock, [&](char* bytes, std::size_t) noexcept {
      do {
        n = ::read(fd.get(), bytes + at, kBlock);
      } while (n < 0 && errno == EINTR);
      return at + (n > 0 ? static_cast<std::size_t>(n) : 0);
    });
    if (n < 0) return std::unexpected(errno);
    if (n == 0) break;
  }
  return all;
}

std::expected<void, int> replace_file(const std::string& path, std::string_view bytes) {
  const std::string target = final_target(path);
  struct stat info {};
  mode_t mode = 0;
  if (::stat(target.c_str(), &info) == 0) {
    mode = info.st_mode & 07777;
  } else if (errno == ENOENT) {
    mode = default_mode();
  } else {
    return std::unexpected(errno);
  }
  const std::size_t slash = target.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  // For "dir/a.txt" base is 4 and the template "dir/.a.txt.XXXXXX". Staying in the same folder
  // keeps the rename within one file system.
  std::string temporary = target.substr(0, base) + '.' + target.substr(base) + ".XXXXXX";

  // Constructed before fd and thus destroyed after it: the signals are let through only once the
  // rename or the unlink is done.
  HeldSignals held;
  Descriptor fd(::mkstemp(temporary.data()));
  if (fd.get() < 0) return std::unexpected(errno);
  int error = fill_temporary(fd.get(), bytes, mode);
  if (error == 0) error = fd.close();
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return std::unexpected(error);
  }
  return {};
}

std::expected<void, int> remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return std::unexpected(errno);
  return {};
}

std::expected<void, int> make_parent_folders(const std::string& path) {
  // Starting at 1 passes over a leading '/'. For "/a/b/c.txt" the folders made are "/a" and
  // "/a/b"; the part after the last '/' is never created.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(errno);
  }
  return {};
}

bool is_executable_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

}  // namespace ostrel::sys

#endif  // OSTREL_SYS_POSIX
