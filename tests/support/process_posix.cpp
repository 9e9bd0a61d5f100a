#if !defined(_WIN32)

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "support/posix_tools.hpp"
#include "support/process.hpp"

extern char** environ;

namespace ostrel::testing {

namespace {

// Reads both pipes (-1: none) to their end, whichever has data first.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  int open_count = (out_fd >= 0 ? 1 : 0) + (err_fd >= 0 ? 1 : 0);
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

// The environment of the child, "NAME=value" each, built before the fork: after it, in a process
// that may have other threads, only async-signal-safe calls are allowed.
std::vector<std::string> child_environment(const Env& changes) {
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    bool changed = false;
    for (const auto& change : changes)
      changed = changed || change.first == name;
    if (!changed) entries.push_back(entry);
  }
  for (const auto& [name, value] : changes) {
    if (value) entries.push_back(name + "=" + *value);
  }
  return entries;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& s : strings)
    result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

// The descriptor a stream gets in the child: a pipe's write end, an opened file, the test's own
// descriptor, or -1 (closed). capture_fd receives the pipe's read end.
int prepare(const Redirect& redirect, int& capture_fd) {
  switch (redirect.kind) {
    case Redirect::Kind::capture: {
      int fds[2];
      if (!cloexec_pipe(fds)) throw std::runtime_error("pipe failed");
      capture_fd = fds[0];
      return fds[1];
    }
    case Redirect::Kind::file: {
      const int fd = open(redirect.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) throw std::runtime_error("cannot open " + redirect.path);
      return fd;
    }
    case Redirect::Kind::descriptor:
      return redirect.fd;
    case Redirect::Kind::closed:
      break;
  }
  return -1;
}

// In the child: makes target refer to fd, or closes it.
void wire(int fd, int target) {
  if (fd < 0) {
    close(target);
  } else if (fd == target) {
    fcntl(fd, F_SETFD, 0);  // keep it across exec
  } else {
    dup2(fd, target);
  }
}

}  // namespace

RunResult run(const std::vector<std::string>& args, const RunOptions& options) {
  std::vector<std::string> argv_strings;
  for (const char* const* word = kLauncher; *word != nullptr; ++word)
    argv_strings.emplace_back(*word);
  argv_strings.push_back(options.program);
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv = pointers(argv_strings);
  std::vector<std::string> env_strings = child_environment(options.env);
  std::vector<char*> envp = pointers(env_strings);

  int out_read = -1;
  int err_read = -1;
  const int out_fd = prepare(options.out, out_read);
  const int err_fd = prepare(options.err, err_read);
  int in_fds[2] = {-1, -1};
  if (options.in) {
    if (!cloexec_pipe(in_fds)) throw std::runtime_error("pipe failed");
    signal(SIGPIPE, SIG_IGN);  // a child that stops reading early is no failure of the test
  }
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (in_fds[0] >= 0) dup2(in_fds[0], STDIN_FILENO);
    wire(out_fd, STDOUT_FILENO);
    wire(err_fd, STDERR_FILENO);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
    if (options.address_space_limit) {
      const rlimit limit{*options.address_space_limit, *options.address_space_limit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // The parent keeps only the read ends of its pipes; the test's own descriptors stay the test's.
  if (options.out.kind != Redirect::Kind::descriptor && out_fd >= 0) close(out_fd);
  if (options.err.kind != Redirect::Kind::descriptor && err_fd >= 0) close(err_fd);
  std::thread feeder;
  if (options.in) {
    close(in_fds[0]);
    feeder = std::thread([fd = in_fds[1], &bytes = *options.in] {
      for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      close(fd);
    });
  }
  RunResult result;
  drain(out_read, err_read, result.out, result.err);
  if (feeder.joinable()) feeder.join();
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

std::string not_utf8_argument() {
  return "\xff\xfe";
}

}  // namespace ostrel::testing

#endif
