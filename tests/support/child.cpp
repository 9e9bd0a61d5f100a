/*
 * Forks, wires the child's standard streams and limits, then execs the binary and gathers what it
 * printed and how it ended. Standard error goes through a pipe in every run, standard output only
 * when captured. The parent reads the pipes to their end before it waits, since a child blocked on
 * a full pipe would never exit.
 */
#include "support/child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace ostrel::testing {

namespace {

// Reads both pipes to their end, whichever has data first.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  // poll ignores a negative descriptor, so without capture only standard error counts: out_fd of
  // -1 gives 0 + 1 = 1.
  int open_count = (out_fd >= 0 ? 1 : 0) + 1;
  char buf[65536];
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? out : err).append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

}  // namespace

ChildResult run_child(const std::vector<std::string>& args, const ChildOptions& options) {
  using Stdout = ChildOptions::Stdout;
  const bool capture = options.stdout_kind == Stdout::capture;
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  if ((capture && pipe2(out_pipe, O_CLOEXEC) != 0) || pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // Built before the fork, because allocating in the child is not async-signal-safe; the pointers
  // borrow from args.
  std::vector<char*> argv{const_cast<char*>(OSTREL_BINARY)};
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Only async-signal-safe calls from here on: the parent may have other threads.
    switch (options.stdout_kind) {
      case Stdout::capture:
        // The duplicate does not inherit O_CLOEXEC, so it survives execv while the original pipe
        // ends close.
        dup2(out_pipe[1], STDOUT_FILENO);
        break;
      case Stdout::closed:
        close(STDOUT_FILENO);
        break;
      case Stdout::descriptor:
        dup2(options.stdout_fd, STDOUT_FILENO);
        break;
    }
    dup2(err_pipe[1], STDERR_FILENO);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
    if (options.address_space_limit) {
      const rlimit limit{*options.address_space_limit, *options.address_space_limit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    execv(OSTREL_BINARY, argv.data());
    _exit(127);
  }
  // The parent's copies of the write ends must go before drain, or its reads would never reach end
  // of file.
  if (capture) close(out_pipe[1]);
  close(err_pipe[1]);
  ChildResult result;
  drain(capture ? out_pipe[0] : -1, err_pipe[0], result.out, result.err);
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wstatus)) {
    result.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    result.signal = WTERMSIG(wstatus);
  }
  return result;
}

}  // namespace ostrel::testing
