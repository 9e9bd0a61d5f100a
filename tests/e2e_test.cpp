// End-to-end cases as data: each folder under tests/e2e/ holds `args` (one argument per line),
// the input files it names, and the expected `stdout`, `stderr` (missing: empty) and `status`.
// The binary runs with the case folder as its working directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace fs = std::filesystem;
using ostrel::testing::read_file;

namespace {

std::string optional_file(const fs::path& path) {
  return fs::exists(path) ? read_file(path.string()) : std::string();
}

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(fs::path(OSTREL_SOURCE_DIR) / "tests/e2e")) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class EndToEnd : public ::testing::TestWithParam<std::string> {};

TEST_P(EndToEnd, MatchesExpectedOutputsAndStatus) {
  const fs::path dir = fs::path(OSTREL_SOURCE_DIR) / "tests/e2e" / GetParam();
  std::vector<std::string> args;
  std::ifstream in(dir / "args");
  for (std::string line; std::getline(in, line);)
    args.push_back(line);

  // The run must leave every input file exactly as it was.
  std::vector<std::pair<fs::path, std::string>> before;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file())
      before.emplace_back(entry.path(), read_file(entry.path().string()));
  }

  ostrel::testing::RunOptions options;
  options.cwd = dir.string();
  auto result = ostrel::testing::run(args, options);

  EXPECT_EQ(result.out, optional_file(dir / "stdout"));
  EXPECT_EQ(result.err, optional_file(dir / "stderr"));
  EXPECT_EQ(result.status, std::stoi(read_file((dir / "status").string())));
  for (const auto& [path, bytes] : before)
    EXPECT_EQ(read_file(path.string()), bytes) << path;
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd, ::testing::ValuesIn(case_names()),
                         [](const auto& param_info) { return param_info.param; });

}  // namespace
