// The built binary: streams, statuses, invocation names, failed and skipped writes, and colour
// with standard error on a real pseudo-terminal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/cli_texts.hpp"
#include "support/process.hpp"

namespace fs = std::filesystem;

namespace {

using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;
using ostrel::testing::RunOptions;

using ostrel::testing::kHelp;

std::string missing_input(std::string_view name) {
  return "error: The following required arguments were not provided:\n    <input>\n\nUSAGE:\n    " +
         std::string(name) + " [FLAGS] [OPTIONS] <input>\n\nFor more information try --help\n";
}

std::string show(const std::vector<std::string>& args) {
  std::string s = "ostrel";
  for (const std::string& a : args)
    s += " [" + a + "]";
  return s;
}

// Runs the binary with descriptors 1 and 2 set to out and err (-1: closed) and the environment
// changed by env; returns the exit status, or -1 when a signal ended it.
int spawn(const std::vector<std::string>& args, int out, int err, const Env& env = {}) {
  const pid_t pid = fork();
  if (pid < 0) return -2;
  if (pid == 0) {
    for (const auto& [target, fd] :
         {std::pair{STDOUT_FILENO, out}, std::pair{STDERR_FILENO, err}}) {
      if (fd < 0) {
        close(target);
      } else {
        dup2(fd, target);
      }
    }
    for (const auto& [name, value] : env) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    std::vector<char*> argv{const_cast<char*>(OSTREL_BINARY)};
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(OSTREL_BINARY, argv.data());
    _exit(127);
  }
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

// Everything readable from fd right now (fd is made non-blocking).
std::string drain(int fd) {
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
      return text;
    }
  }
}

// A pseudo-terminal whose slave passes bytes through unchanged (no "\r" added before "\n").
class Terminal {
 public:
  Terminal() {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "openpty failed";
      return;
    }
    termios raw{};
    tcgetattr(slave_, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
  }
  ~Terminal() {
    close(master_);
    close(slave_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  int slave() const { return slave_; }
  // What the child wrote; the slave stays open here, so the buffered bytes are all readable.
  std::string written() const { return drain(master_); }

 private:
  int master_ = -1;
  int slave_ = -1;
};

RunOptions with_env(Env env) {
  RunOptions options;
  options.env = std::move(env);
  return options;
}

RunOptions through(std::string program) {
  RunOptions options;
  options.program = std::move(program);
  return options;
}

class CliBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "ostrel-cli-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A link to the binary under the given file name.
  std::string link(const std::string& name) const {
    const fs::path path = dir_ / name;
    fs::create_symlink(OSTREL_BINARY, path);
    return path.string();
  }

  fs::path dir_;
};

TEST_F(CliBinary, StreamsAndStatuses) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
  };
  const Case cases[] = {
      {{"-h"}, std::string(kHelp), "", 0},
      {{"in.ipynb", "--help"}, std::string(kHelp), "", 0},
      {{"-V"}, "ostrel 1.0", "", 0},
      {{"--version", "-c", "-c"}, "ostrel 1.0", "", 0},
      {{}, "", missing_input("ostrel"), 2},
      {{"-x"},
       "",
       "error: Found argument '-x' which wasn't expected, or isn't valid in this context\n\nIf you "
       "tried to supply `-x` as a PATTERN use `-- -x`\n\nUSAGE:\n    ostrel [FLAGS] [OPTIONS] "
       "<input>\n\nFor more information try --help\n",
       2},
  };
  for (const Case& c : cases) {
    const auto r = ostrel::testing::run(c.args, with_env({{"TERM", "xterm"}, {"NO_COLOR", {}}}));
    EXPECT_EQ(r.out, c.out) << show(c.args);
    EXPECT_EQ(r.err, c.err) << show(c.args);
    EXPECT_EQ(r.status, c.status) << show(c.args);
  }
}

TEST_F(CliBinary, LongOptionNameThatIsNotUtf8) {
  const auto r = ostrel::testing::run({"in.ipynb", "--\xff\xfe"});
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err, "");
  EXPECT_EQ(r.err.find("error:"), std::string::npos) << r.err;
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.status, 2);
}

TEST_F(CliBinary, InvocationNames) {
  const RunOptions prog2 = through(link("prog2"));
  std::string help(kHelp);
  help.replace(help.find("ostrel [FLAGS]"), 6, "prog2");
  EXPECT_EQ(ostrel::testing::run({"--help"}, prog2).out, help);
  EXPECT_EQ(ostrel::testing::run({"-V"}, prog2).out, "ostrel 1.0");
  EXPECT_EQ(ostrel::testing::run({}, prog2).err, missing_input("prog2"));

  const RunOptions blank = through(link("note tool"));
  help = kHelp;
  help.replace(help.find("ostrel 1.0"), 10, "note-tool 1.0");
  help.replace(help.find("ostrel [FLAGS]"), 6, "note tool");
  EXPECT_EQ(ostrel::testing::run({"-h"}, blank).out, help);
  EXPECT_EQ(ostrel::testing::run({"--version"}, blank).out, "note-tool 1.0");
  EXPECT_EQ(ostrel::testing::run({}, blank).err, missing_input("note tool"));
}

TEST_F(CliBinary, StreamsThatAreNotOpenCountAsWritten) {
  for (const char* flag : {"--help", "-V"}) {
    RunOptions closed;
    closed.close_stdout = true;
    const auto r = ostrel::testing::run({flag}, closed);
    EXPECT_EQ(r.status, 0) << flag;
    EXPECT_EQ(r.err, "") << flag;
  }
  EXPECT_EQ(spawn({"--bogus"}, -1, -1), 2);
  EXPECT_EQ(spawn({"-h"}, -1, -1), 0);
}

TEST_F(CliBinary, FailedWriteOfHelpOrVersionIsReported) {
  const std::pair<const char*, const char*> cases[] = {
      {"--help", "ostrel: cannot write the help screen: Broken pipe (os error 32)\n"},
      {"-V", "ostrel: cannot write the version line: Broken pipe (os error 32)\n"},
  };
  for (const auto& [flag, report] : cases) {
    int out[2];
    int err[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(err), 0);
    close(out[0]);  // the reader has gone before anything is written
    const int status = spawn({flag}, out[1], err[1]);
    close(out[1]);
    close(err[1]);
    EXPECT_EQ(drain(err[0]), report) << flag;
    close(err[0]);
    EXPECT_NE(status, 0) << flag;
    EXPECT_NE(status, -1) << flag << ": ended by a signal";
  }
}

TEST_F(CliBinary, ColourOnlyOnATerminalWithTermAndWithoutNoColor) {
  const std::string coloured =
      "\x1b[0m\x1b[1m\x1b[31merror:\x1b[0m The following required arguments were not provided:\n"
      "    \x1b[0m\x1b[32m<input>\x1b[0m\n\nUSAGE:\n    ostrel [FLAGS] [OPTIONS] <input>\n\n"
      "For more information try \x1b[0m\x1b[32m--help\x1b[0m\n";
  const std::string plain = missing_input("ostrel");
  struct Case {
    Env env;
    const std::string& expected;
  };
  const Case cases[] = {
      {{{"TERM", "xterm-256color"}, {"NO_COLOR", {}}}, coloured},
      {{{"TERM", "vt100"}, {"NO_COLOR", {}}}, coloured},
      {{{"TERM", {}}, {"NO_COLOR", {}}}, plain},
      {{{"TERM", "dumb"}, {"NO_COLOR", {}}}, plain},
      {{{"TERM", "xterm"}, {"NO_COLOR", ""}}, plain},
      {{{"TERM", "xterm"}, {"NO_COLOR", "1"}}, plain},
      {{{"TERM", "xterm"}, {"NO_COLOR", "0"}}, plain},
  };
  for (const Case& c : cases) {
    const Terminal terminal;
    const int devnull = open("/dev/null", O_WRONLY);
    EXPECT_EQ(spawn({}, devnull, terminal.slave(), c.env), 2);
    close(devnull);
    const std::string shown =
        c.env[0].second.value_or("(unset)") + " NO_COLOR=" + c.env[1].second.value_or("(unset)");
    EXPECT_EQ(terminal.written(), c.expected) << shown;
  }

  // Standard error into a file: no colour whatever the environment.
  const fs::path file = dir_ / "stderr";
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_EQ(spawn({}, -1, fd, {{"TERM", "xterm"}, {"NO_COLOR", {}}}), 2);
  close(fd);
  EXPECT_EQ(ostrel::testing::read_file(file.string()), plain);
}

TEST_F(CliBinary, HelpAndVersionAreNeverColoured) {
  for (const auto& [flag, text] :
       {std::pair{"--help", std::string(kHelp)}, std::pair{"-V", std::string("ostrel 1.0")}}) {
    const Terminal terminal;
    EXPECT_EQ(spawn({flag}, terminal.slave(), terminal.slave(),
                    {{"TERM", "xterm-256color"}, {"NO_COLOR", {}}}),
              0);
    EXPECT_EQ(terminal.written(), text) << flag;
  }
}

}  // namespace
