// Child processes of the system layer: the Windows command line that carries the arguments, a
// child that prints what it got (on Windows, the arguments as the system split them), the program
// found along the PATH, and its exit status.
#include "sys/child_process.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "launcher.hpp"

namespace ostrel::sys {
namespace {

// Arguments that a careless quoting gets wrong: blanks, quotes, backslashes before a quote or at
// the end, empty ones, characters that shells or the Windows console treat specially, and text
// beyond ASCII.
const std::vector<std::string> kHardArguments = {
    "",
    " ",
    "\t",
    "a b",
    "a\tb",
    "\"",
    "\"\"",
    "\\",
    "\\\\",
    "a\\",
    "a\\\\",
    "a\\b",
    "\\\"",
    "a\\\"b",
    "a\\\\\"b",
    "trailing\\ ",
    "C:\\Program Files\\",
    "\\\\server\\share\\",
    "\"quoted\\\\\"",
    "line\nfeed",
    "vertical\vtab",
    "--option=a b",
    "%PATH% ^&|<>()! *? 'single'",
    "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac",
    "\xf0\x9f\x99\x82",
};

// The arguments after the program name, split as CommandLineToArgvW and the C runtime do.
std::vector<std::string> split_windows(std::string_view line) {
  std::size_t i = 0;
  if (!line.empty() && line[0] == '"') {
    i = line.find('"', 1) + 1;
  } else {
    i = line.find_first_of(" \t");
  }
  std::vector<std::string> args;
  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
      ++i;
    if (i >= line.size()) return args;
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      std::size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < line.size() && line[i] == '"') {
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg += '"';
        } else {
          quoted = !quoted;
        }
        ++i;
      } else if (backslashes > 0) {
        arg.append(backslashes, '\\');
      } else {
        arg += line[i++];
      }
    }
    args.push_back(arg);
  }
}

TEST(WindowsCommandLine, SplitsBackIntoTheSameArguments) {
  for (const std::string& program : {std::string("git"), std::string("C:\\Program Files\\git")}) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), kHardArguments.begin(), kHardArguments.end());
    const auto line = windows_command_line(argv);
    ASSERT_TRUE(line);
    EXPECT_EQ(split_windows(*line), kHardArguments) << *line;
    EXPECT_EQ(line->starts_with('"'), program.find(' ') != std::string::npos) << *line;
  }
  // Plain arguments go as they are.
  EXPECT_EQ(windows_command_line({"git", "ls-files", "-z", "--", "*.ipynb"}),
            "git ls-files -z -- *.ipynb");
}

TEST(WindowsCommandLine, RefusesWhatNoCommandLineCarries) {
  EXPECT_FALSE(windows_command_line({"git", std::string("a\0b", 3)}));
  EXPECT_FALSE(windows_command_line({"gi\"t", "a"}));
}

// The child that prints its arguments, run through the launcher where the build needs one.
std::vector<std::string> child_argv(const std::string& program) {
  std::vector<std::string> argv;
  for (const char* const* word = testing::kLauncher; *word != nullptr; ++word)
    argv.emplace_back(*word);
  argv.push_back(program);
  return argv;
}

std::string joined_with_nuls(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args)
    out += a + '\0';
  return out;
}

TEST(ChildProcess, ChildGetsEveryHardArgumentAndItsOutputAndStatusComeBack) {
  std::vector<std::string> argv = child_argv(OSTREL_PRINT_ARGUMENTS);
  argv.insert(argv.end(), kHardArguments.begin(), kHardArguments.end());
  const auto ran = run_process(argv, false);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(ran->out, joined_with_nuls(kHardArguments));
  EXPECT_EQ(ran->status, static_cast<int>(kHardArguments.size()));
}

TEST(ChildProcess, OutputLargerThanAPipeBufferComesBackWhole) {
  std::vector<std::string> args;
  for (int i = 0; i < 24; ++i)
    args.push_back(std::string(1000, static_cast<char>('a' + i)));
  std::vector<std::string> argv = child_argv(OSTREL_PRINT_ARGUMENTS);
  argv.insert(argv.end(), args.begin(), args.end());
  const auto ran = run_process(argv, true);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(ran->out, joined_with_nuls(args));
  EXPECT_EQ(ran->status, 24);
}

#if defined(_WIN32)
constexpr char kPathSeparator = ';';
#else
constexpr char kPathSeparator = ':';
#endif

// Sets the PATH for the life of the object.
class PathSetting {
 public:
  explicit PathSetting(const std::string& value) {
    const char* old = std::getenv("PATH");
    saved_ = old != nullptr ? old : "";
    set(value);
  }
  PathSetting(const PathSetting&) = delete;
  PathSetting& operator=(const PathSetting&) = delete;
  ~PathSetting() { set(saved_); }

 private:
  static void set(const std::string& value) {
#if defined(_WIN32)
    _putenv_s("PATH", value.c_str());
#else
    setenv("PATH", value.c_str(), 1);
#endif
  }
  std::string saved_;
};

TEST(ChildProcess, FindsAProgramByNameAlongThePath) {
  if (testing::kLauncher[0] != nullptr) GTEST_SKIP() << "the child runs under an emulator";
  const std::string program = OSTREL_PRINT_ARGUMENTS;
  const std::size_t slash = program.find_last_of("/\\");
  std::string name = program.substr(slash + 1);
  if (name.ends_with(".exe")) name.resize(name.size() - 4);  // found with ".exe" added
  {
    const PathSetting path(std::string("/nowhere") + kPathSeparator + program.substr(0, slash));
    const auto ran = run_process({name, "x y"}, false);
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(ran->out, std::string("x y\0", 4));
    EXPECT_EQ(ran->status, 1);
  }
  const PathSetting path("/nowhere");
  const auto missing = run_process({name}, false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), ENOENT);
}

TEST(ChildProcess, MissingProgramIsAnError) {
  // An emulator starts the child before it finds the program missing: the child ends with 127.
  if (testing::kLauncher[0] != nullptr) GTEST_SKIP() << "the test runs under an emulator";
  const auto ran = run_process({"/nowhere/no-such-program"}, false);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error(), ENOENT);
}

}  // namespace
}  // namespace ostrel::sys
