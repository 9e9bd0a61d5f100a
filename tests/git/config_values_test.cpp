// The ostrel.* values of git config as git-ostrel reads them: git's spellings of booleans and
// sizes, a bad value named with its key and replaced by the default, and the shell words that
// install writes into git's commands.
#include "git/repo/config_values.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "git/commands/recorded_program.hpp"

namespace ostrel::git {
namespace {

using namespace std::string_literals;

TEST(ConfigValues, BooleansAsGitSpellsThem) {
  const std::optional<std::string> no_equals;
  EXPECT_EQ(parse_config_bool(no_equals), true);
  for (const char* yes : {"true", "YES", "On", "1", "-3"})
    EXPECT_EQ(parse_config_bool(yes), true) << yes;
  for (const char* no : {"", "false", "No", "OFF", "0"})
    EXPECT_EQ(parse_config_bool(no), false) << no;
  for (const char* bad : {"maybe", "truthy", "1x", " true"})
    EXPECT_EQ(parse_config_bool(bad), std::nullopt) << bad;
}

TEST(ConfigValues, SizesAsGitSpellsThem) {
  const struct {
    const char* text;
    std::optional<std::uint64_t> bytes;
  } cases[] = {
      {"0", 0},
      {"4096", 4096},
      {"3k", 3072},
      {"2M", 2u << 20},
      {"1g", 1u << 30},
      {"-1", 0},
      {"5x", {}},
      {"", {}},
      {"k", {}},
      {"1.5m", {}},
      {"12 k", {}},
      {"1kb", {}},
      {"99999999999999g", {}},
      {"18446744073709551616", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_config_size(c.text), c.bytes) << c.text;
}

TEST(ConfigValues, BadValueIsNamedAndTheDefaultUsed) {
  // As `git config -z --get-regexp` lists them: keys in lower case, a key without "=" alone.
  const auto config =
      OstrelConfig::from_listing("ostrel.storesize\n5x\0ostrel.restore\0ostrel.other\nmaybe\0"s);
  std::vector<std::string> warnings;
  EXPECT_EQ(config.size("ostrel.storeSize", 256u << 20, warnings), 256u << 20);
  EXPECT_TRUE(config.boolean("ostrel.restore", false, warnings));
  EXPECT_TRUE(config.boolean("ostrel.other", true, warnings));
  EXPECT_FALSE(config.boolean("ostrel.unset", false, warnings));
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0],
            "ostrel.storeSize: `5x` is not a size (a number of bytes, with k, m or g); "
            "the default, 256m, is used");
  EXPECT_EQ(warnings[1],
            "ostrel.other: `maybe` is not a boolean (true or false); the default, "
            "true, is used");
}

TEST(ConfigValues, TheLastOfRepeatedKeysCounts) {
  const auto config = OstrelConfig::from_listing("ostrel.storesize\n1k\0ostrel.storeSize\n2k\0"s);
  std::vector<std::string> warnings;
  EXPECT_EQ(config.size("ostrel.storeSize", 0, warnings), 2048u);
}

TEST(RecordedProgram, PathsComeBackFromTheirShellWords) {
  constexpr Setting filter{"filter.ostrel.process", "git-ostrel filter-process"};
  for (const std::string path :
       {"/usr/bin/git-ostrel", "/opt/my tools/git-ostrel", "/home/o'brien/bin/git-ostrel",
        "/x/$(rm -rf y)/`z`;\"q\"/git-ostrel", "C:/Program Files/ostrel/git-ostrel.exe"}) {
    const std::string value = setting_value(filter, path);
    EXPECT_TRUE(value.ends_with(" filter-process")) << value;
    EXPECT_EQ(recorded_program(filter, value), path) << value;
  }
  EXPECT_EQ(setting_value(filter, "/usr/bin/git-ostrel"), "/usr/bin/git-ostrel filter-process");
  EXPECT_EQ(shell_word("/a b/it's"), "'/a b/it'\\''s'");
  // The bare name of older installs is still one of ours; other commands are not.
  EXPECT_EQ(recorded_program(filter, "git-ostrel filter-process"), "git-ostrel");
  for (const char* other :
       {"git-ostrel filter-process --x", "\"/a b/git-ostrel\" filter-process",
        "'/a b/git-ostrel filter-process", "other filter-process", "/usr/bin/other filter-process"})
    EXPECT_EQ(recorded_program(filter, other), std::nullopt) << other;
}

}  // namespace
}  // namespace ostrel::git
