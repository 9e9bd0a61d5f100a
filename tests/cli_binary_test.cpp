// The built binary: streams, statuses, invocation names, failed and skipped writes, and colour
// with standard error on a real pseudo-terminal.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/cli_texts.hpp"
#include "support/posix_tools.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

using ostrel::testing::Env;
using ostrel::testing::Redirect;
using ostrel::testing::RunOptions;

using ostrel::testing::kHelp;

// Builds the whole uncoloured text that the binary must print for a missing input. The name goes
// into the usage line unchanged, so a name with a blank such as "note tool" keeps it there.
std::string missing_input(std::string_view name) {
  return "error: The following required arguments were not provided:\n    <input>\n\nUSAGE:\n    " +
         std::string(name) + " [FLAGS] [OPTIONS] <input>\n\nFor more information try --help\n";
}

// Brackets keep empty and blank arguments visible in a failure message: "-c" followed by an empty
// argument shows as "ostrel [-c] []".
std::string show(const std::vector<std::string>& args) {
  std::string s = "ostrel";
  for (const std::string& a : args)
    s += " [" + a + "]";
  return s;
}

// In an Env entry, a value of {} stands for a variable that is not set, while "" is one that is
// set but empty. The colour test depends on that difference.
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

// Standard output and standard error handed over as the given descriptors (-1: closed).
RunOptions wired(int out, int err, Env env = {}) {
  RunOptions options = with_env(std::move(env));
  options.out = out < 0 ? Redirect::closed() : Redirect::descriptor(out);
  options.err = err < 0 ? Redirect::closed() : Redirect::descriptor(err);
  return options;
}

class CliBinary : public ostrel::testing::TempDir {
 protected:
  // The binary under another file name (with the binary's own extension, if any): a link, or a
  // copy where links cannot be made.
  std::string link(const std::string& name) const {
    const fs::path binary(ostrel::testing::kBinary);
    // The extension is added after the given name, so a binary that ends in ".exe" is linked as
    // "prog2.exe", and one without an extension as plain "prog2".
    const fs::path path = dir_ / (name + binary.extension().string());
    std::error_code error;
    // The overload with an error code does not throw, so a system that refuses symbolic links gets
    // to the copy below. The copy has no such argument and throws if it fails too, which fails the
    // test.
    fs::create_symlink(binary, path, error);
    if (error) fs::copy_file(binary, path);
    return path.string();
  }
};

class CliBinaryPosix : public CliBinary {
 protected:
  void SetUp() override {
    OSTREL_SKIP_WITHOUT_POSIX_TOOLS();
    // This override hides the inherited set-up, so it has to call it; link() and path() need the
    // directory.
    CliBinary::SetUp();
  }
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
    // These variables give coloured errors on a terminal, as the colour test below shows. The
    // plain texts expected here therefore also check that the environment alone does not turn
    // colour on.
    const auto r = ostrel::testing::run(c.args, with_env({{"TERM", "xterm"}, {"NO_COLOR", {}}}));
    EXPECT_EQ(r.out, c.out) << show(c.args);
    EXPECT_EQ(r.err, c.err) << show(c.args);
    EXPECT_EQ(r.status, c.status) << show(c.args);
  }
}

TEST_F(CliBinary, LongOptionNameThatIsNotUtf8) {
  // The input is present, so the failure cannot come from a missing argument. The checks below
  // tell it apart from a usage error, which has status 2 and a text with "error:".
  const auto r = ostrel::testing::run({"in.ipynb", "--" + ostrel::testing::not_utf8_argument()});
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err, "");
  EXPECT_EQ(r.err.find("error:"), std::string::npos) << r.err;
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.status, 2);
}

TEST_F(CliBinary, InvocationNames) {
  const RunOptions prog2 = through(link("prog2"));
  std::string help(kHelp);
  // The search text is longer than the six characters replaced: "ostrel [FLAGS]" finds the usage
  // line rather than the title "ostrel 1.0", and only "ostrel" is exchanged.
  help.replace(help.find("ostrel [FLAGS]"), 6, "prog2");
  EXPECT_EQ(ostrel::testing::run({"--help"}, prog2).out, help);
  // A name without a blank changes the usage line only; the version line keeps "ostrel".
  EXPECT_EQ(ostrel::testing::run({"-V"}, prog2).out, "ostrel 1.0");
  EXPECT_EQ(ostrel::testing::run({}, prog2).err, missing_input("prog2"));

  // A name with a blank shows up in both places, but differently: the title and the version line
  // join it with a hyphen, while the usage line keeps the blank.
  const RunOptions blank = through(link("note tool"));
  // Starts again from the untouched text, because the first replacement above has already put
  // "prog2" into this string.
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
    closed.out = Redirect::closed();
    const auto r = ostrel::testing::run({flag}, closed);
    EXPECT_EQ(r.status, 0) << flag;
    EXPECT_EQ(r.err, "") << flag;
  }
  RunOptions neither;
  neither.out = Redirect::closed();
  neither.err = Redirect::closed();
  // With both streams closed no text can be compared, so the status alone has to tell a usage
  // error from a help request.
  EXPECT_EQ(ostrel::testing::run({"--bogus"}, neither).status, 2);
  EXPECT_EQ(ostrel::testing::run({"-h"}, neither).status, 0);
}

TEST_F(CliBinaryPosix, FailedWriteOfHelpOrVersionIsReported) {
  const std::pair<const char*, const char*> cases[] = {
      {"--help", "ostrel: cannot write the help screen: Broken pipe (os error 32)\n"},
      {"-V", "ostrel: cannot write the version line: Broken pipe (os error 32)\n"},
  };
  for (const auto& [flag, report] : cases) {
    ostrel::testing::Pipe out;
    ostrel::testing::Pipe err;
    out.close_read();  // the reader has gone before anything is written
    const auto r = ostrel::testing::run({flag}, wired(out.write_end(), err.write_end()));
    out.close_write();
    err.close_write();
    EXPECT_EQ(err.read_available(), report) << flag;
    EXPECT_NE(r.status, 0) << flag;
    // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process before
    // it can report anything. A signal of 0 shows that the write failed with an error instead and
    // the program ended by itself.
    EXPECT_EQ(r.signal, 0) << flag << ": ended by a signal";
  }
}

TEST_F(CliBinaryPosix, ColourOnlyOnATerminalWithTermAndWithoutNoColor) {
  const std::string coloured =
      "\x1b[0m\x1b[1m\x1b[31merror:\x1b[0m The following required arguments were not provided:\n"
      "    \x1b[0m\x1b[32m<input>\x1b[0m\n\nUSAGE:\n    ostrel [FLAGS] [OPTIONS] <input>\n\n"
      "For more information try \x1b[0m\x1b[32m--help\x1b[0m\n";
  const std::string plain = missing_input("ostrel");
  struct Case {
    Env env;
    // A reference, so each row points at one of the two strings above, which outlive the table.
    const std::string& expected;
  };
  // TERM must be set and not "dumb". NO_COLOR counts as soon as it is set, whatever its value: ""
  // and "0" turn colour off just as "1" does.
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
    // A new terminal for each row, so that what is read back comes from this run alone.
    const ostrel::testing::Terminal terminal;
    const int devnull = ostrel::testing::open_for_writing("/dev/null");
    EXPECT_EQ(ostrel::testing::run({}, wired(devnull, terminal.slave(), c.env)).status, 2);
    ostrel::testing::close_descriptor(devnull);
    // The label reads the entries by position, so each row must list TERM first and NO_COLOR
    // second.
    const std::string shown =
        c.env[0].second.value_or("(unset)") + " NO_COLOR=" + c.env[1].second.value_or("(unset)");
    EXPECT_EQ(terminal.written(), c.expected) << shown;
  }

  // Standard error into a file: no colour whatever the environment.
  RunOptions into_file = with_env({{"TERM", "xterm"}, {"NO_COLOR", {}}});
  into_file.out = Redirect::closed();
  into_file.err = Redirect::file(path("stderr"));
  EXPECT_EQ(ostrel::testing::run({}, into_file).status, 2);
  EXPECT_EQ(ostrel::testing::read_file(path("stderr")), plain);
}

TEST_F(CliBinaryPosix, HelpAndVersionAreNeverColoured) {
  for (const auto& [flag, text] :
       {std::pair{"--help", std::string(kHelp)}, std::pair{"-V", std::string("ostrel 1.0")}}) {
    const ostrel::testing::Terminal terminal;
    // Both streams go to the same terminal under variables that colour an error. The comparison
    // thus fails on an escape sequence and also on any stray text on standard error.
    const auto r = ostrel::testing::run(
        {flag},
        wired(terminal.slave(), terminal.slave(), {{"TERM", "xterm-256color"}, {"NO_COLOR", {}}}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(terminal.written(), text) << flag;
  }
}

}  // namespace
