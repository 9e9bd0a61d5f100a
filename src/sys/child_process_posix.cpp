#include "sys/child_process.hpp"
#include "sys/platform.hpp"

#if defined(OSTREL_SYS_POSIX)

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ostrel::sys {

namespace {

// The actions that set up the child's standard streams.
class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
};

std::expected<int, int> wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(errno);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Reads fd to its end into out.
int read_to_end(int fd, std::string& out) {
  char block[65536];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    out.append(block, static_cast<std::size_t>(n));
  }
}

// Writes input to to_child while reading from_child to its end into out; closes to_child when
// all is written (or the child stopped reading).
int exchange(int to_child, int from_child, std::string_view input, std::string& out) {
  char block[65536];
  bool reading = true;
  while (reading) {
    pollfd fds[2] = {{from_child, POLLIN, 0}, {to_child, POLLOUT, 0}};
    const nfds_t count = to_child >= 0 ? 2 : 1;
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (count == 2 && fds[1].revents != 0) {
      const ssize_t n = ::write(to_child, input.data(), std::min<std::size_t>(input.size(), 4096));
      if (n < 0 && errno != EINTR && errno != EAGAIN) input = {};  // the child closed its end
      if (n > 0) input.remove_prefix(static_cast<std::size_t>(n));
      if (input.empty()) {
        ::close(to_child);
        to_child = -1;
      }
    }
    if (fds[0].revents != 0) {
      const ssize_t n = ::read(from_child, block, sizeof block);
      if (n < 0 && errno != EINTR) return errno;
      if (n == 0) reading = false;
      if (n > 0) out.append(block, static_cast<std::size_t>(n));
    }
  }
  if (to_child >= 0) ::close(to_child);
  return 0;
}

std::expected<ProcessResult, int> run(const std::vector<std::string>& argv,
                                      const std::string_view* input, bool quiet) {
  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int out_fds[2];
  int in_fds[2] = {-1, -1};
  if (::pipe(out_fds) != 0) return std::unexpected(errno);
  if (input != nullptr && ::pipe(in_fds) != 0) {
    const int error = errno;
    ::close(out_fds[0]);
    ::close(out_fds[1]);
    return std::unexpected(error);
  }
  for (const int fd : {out_fds[0], out_fds[1], in_fds[0], in_fds[1]}) {
    if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);  // the child keeps only its dup2 copies
  }
  if (in_fds[1] >= 0) ::fcntl(in_fds[1], F_SETFL, O_NONBLOCK);
  SpawnActions actions;
  if (input != nullptr) {
    posix_spawn_file_actions_adddup2(actions.get(), in_fds[0], 0);
  } else {
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(actions.get(), out_fds[1], 1);
  if (quiet) posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), environ);
  ::close(out_fds[1]);
  if (in_fds[0] >= 0) ::close(in_fds[0]);
  if (spawned != 0) {
    ::close(out_fds[0]);
    if (in_fds[1] >= 0) ::close(in_fds[1]);
    return std::unexpected(spawned);
  }
  ProcessResult result;
  const int read_error = input != nullptr ? exchange(in_fds[1], out_fds[0], *input, result.out)
                                          : read_to_end(out_fds[0], result.out);
  ::close(out_fds[0]);
  auto status = wait_for(pid);
  if (!status) return std::unexpected(status.error());
  if (read_error != 0) return std::unexpected(read_error);
  result.status = *status;
  return result;
}

}  // namespace

std::expected<ProcessResult, int> run_process(const std::vector<std::string>& argv, bool quiet) {
  return run(argv, nullptr, quiet);
}

std::expected<ProcessResult, int> run_process_with_input(const std::vector<std::string>& argv,
                                                         std::string_view input, bool quiet) {
  return run(argv, &input, quiet);
}

}  // namespace ostrel::sys

#endif  // OSTREL_SYS_POSIX
