#include "sys/child_process.hpp"
#include "sys/platform.hpp"

#if defined(OSTREL_SYS_POSIX)

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>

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

}  // namespace

std::expected<ProcessResult, int> run_process(const std::vector<std::string>& argv, bool quiet) {
  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return std::unexpected(errno);
  ::fcntl(pipe_fds[0], F_SETFD, FD_CLOEXEC);  // the child keeps only its copy as descriptor 1
  ::fcntl(pipe_fds[1], F_SETFD, FD_CLOEXEC);
  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), pipe_fds[1], 1);
  if (quiet) posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), environ);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    return std::unexpected(spawned);
  }
  ProcessResult result;
  const int read_error = read_to_end(pipe_fds[0], result.out);
  ::close(pipe_fds[0]);
  auto status = wait_for(pid);
  if (!status) return std::unexpected(status.error());
  if (read_error != 0) return std::unexpected(read_error);
  result.status = *status;
  return result;
}

}  // namespace ostrel::sys

#endif  // OSTREL_SYS_POSIX
