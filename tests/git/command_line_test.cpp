/*
 * Feeds argument lists to parse_command_line and checks the Invocation it returns, or the exact
 * message when it refuses. The lists start at the command, without a program name. The first test
 * covers accepted forms and the second the refusals, which depend on the command as well as on the
 * option.
 */
#include "git/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel::git {
namespace {

// Taking a vector lets the cases be written as braced lists. It is gone on return, but the
// literals its views point at live on.
std::expected<Invocation, std::string> parse(std::vector<std::string_view> args) {
  return parse_command_line(args);
}

TEST(CommandLine, TakesEachCommandWithItsOptionsAndOperands) {
  // An argument with a space stays one file name; nothing is split again.
  auto install = parse({"install", "--global", "--attributes", "a b"});
  ASSERT_TRUE(install);
  EXPECT_EQ(install->command, Command::install);
  EXPECT_EQ(install->scope, Scope::global);
  EXPECT_EQ(install->attributes_file, "a b");
  EXPECT_FALSE(install->no_restore);
  EXPECT_TRUE(parse({"install", "--no-restore"})->no_restore);
  EXPECT_EQ(parse({"uninstall", "--attributes=.gitattributes"})->attributes_file, ".gitattributes");
  EXPECT_EQ(parse({"status", "--system"})->scope, Scope::system);
  // A lone "-" is an operand, not an option. After "--", which is itself dropped, even "--global"
  // is an operand.
  EXPECT_EQ(parse({"strip", "-", "--", "-x.ipynb", "--global"})->operands,
            (std::vector<std::string>{"-", "-x.ipynb", "--global"}));
  EXPECT_TRUE(parse({"clean"})->operands.empty());
  EXPECT_EQ(parse({"check", "a", "b"})->operands.size(), 2U);
  EXPECT_TRUE(parse({"check", "--cached", "dir"})->cached);
  EXPECT_EQ(parse({"check", "--rev", "origin/main", "a"})->rev, "origin/main");
  EXPECT_EQ(parse({"check", "--rev=HEAD"})->rev, "HEAD");
  EXPECT_TRUE(parse({"install", "--renormalize"})->renormalize);
  EXPECT_EQ(parse({"refresh", "a", "b"})->operands.size(), 2U);
  EXPECT_EQ(parse({"-V"})->command, Command::version);
  for (auto help : {"help", "-h", "--help"})
    EXPECT_EQ(parse({help})->command, Command::help);
  // Help wins over the command, and over its need for a file name: "strip" alone is an error
  // below.
  EXPECT_EQ(parse({"strip", "--help"})->command, Command::help);
}

TEST(CommandLine, SaysWhatIsWrongWithAMalformedOne) {
  // An option known to one command is unknown to another, as with --global for clean. An empty
  // value after "=" gets the same message as a missing one. For surplus operands the message names
  // the first one too many: clean takes one, so "b" is named and not "a".
  const std::vector<std::pair<std::vector<std::string_view>, std::string>> cases = {
      {{}, "missing command"},
      {{"frob"}, "unknown command `frob`"},
      {{"--frob"}, "unknown option `--frob`"},
      {{"clean", "--global"}, "unknown option `--global`"},
      {{"check", "--attributes", "x"}, "unknown option `--attributes`"},
      {{"uninstall", "--no-restore"}, "unknown option `--no-restore`"},
      {{"install", "--global", "--system"}, "--global and --system cannot be used together"},
      {{"install", "--attributes"}, "--attributes needs a file name"},
      {{"install", "--attributes="}, "--attributes needs a file name"},
      {{"install", "x"}, "unexpected argument `x`"},
      {{"clean", "a", "b"}, "unexpected argument `b`"},
      {{"textconv"}, "textconv needs a file name"},
      {{"strip"}, "strip needs at least one file name"},
      {{"filter-process", "x"}, "unexpected argument `x`"},
      {{"check", "--rev"}, "--rev needs a commit"},
      {{"check", "--rev="}, "--rev needs a commit"},
      {{"check", "--cached", "--rev", "HEAD"}, "--cached and --rev cannot be used together"},
      {{"strip", "--cached"}, "unknown option `--cached`"},
      {{"uninstall", "--renormalize"}, "unknown option `--renormalize`"},
  };
  for (const auto& [args, error] : cases) {
    auto got = parse(args);
    // Stops the test before error() is read from a success, and shows the message that was
    // expected.
    ASSERT_FALSE(got) << error;
    EXPECT_EQ(got.error(), error);
  }
}

}  // namespace
}  // namespace ostrel::git
