// git-ostrel started as a program, with what needs no git: its standard streams carry notebooks
// and packets byte for byte (no CR added or taken out, no end at a Ctrl+Z), its arguments carry
// names beyond ASCII to the files they name, and strip replaces a file in place. On Windows these
// run under wine, where the rest of the program's system layer is otherwise untested.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "git/clean/clean.hpp"
#include "memory_streams.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace ostrel::git {
namespace {

using ostrel::testing::RunOptions;
using ostrel::testing::RunResult;
using testing::packets;

RunResult run_program(const std::vector<std::string>& args, std::optional<std::string> in = {}) {
  RunOptions options;
  options.program = OSTREL_GIT_OSTREL;
  options.in = std::move(in);
  return ostrel::testing::run(args, options);
}

std::string clean_form(std::string_view notebook) {
  std::string out;
  EXPECT_TRUE(clean_notebook(notebook, &out));
  return out;
}

// A notebook laid out with CR LF, and with a source long enough to take several packets.
std::string notebook(std::string_view source) {
  return std::string("{\r\n \"cells\": [{\"cell_type\": \"code\", \"execution_count\": 4,\r\n") +
         "  \"metadata\": {}, \"outputs\": [{\"output_type\": \"stream\", \"name\": \"stdout\"," +
         " \"text\": [\"4\\r\\n\"]}],\r\n  \"source\": [\"" + std::string(source) +
         "\"]}],\r\n \"metadata\": {}, \"nbformat\": 4, \"nbformat_minor\": 5\r\n}\r\n";
}

const std::string kNotebook = notebook("print(2 + 2)  # caf\xc3\xa9");
const std::string kLargeNotebook = notebook(std::string(150000, 'x'));

TEST(Program, CleanPassesStandardInputAndOutputAsBytes) {
  const RunResult cleaned = run_program({"clean"}, kNotebook);
  EXPECT_EQ(cleaned.status, 0) << cleaned.err;
  EXPECT_EQ(cleaned.out, clean_form(kNotebook));
  EXPECT_EQ(cleaned.out.find('\r'), std::string::npos);
  // Read as text, input would end at the Ctrl+Z and the trailing text would go unseen.
  const RunResult trailing = run_program({"clean"}, kNotebook + "\x1a trailing");
  EXPECT_EQ(trailing.status, 1);
  EXPECT_EQ(trailing.out, "");
  EXPECT_NE(trailing.err, "");
}

TEST(Program, FilterProcessSpeaksThePacketProtocolOverPipes) {
  std::string in = packets(
      {"git-filter-client", "version=2", "0000", "capability=clean", "capability=smudge", "0000"});
  const auto request = [&in](std::string_view path, std::string_view content) {
    in += packets({"command=clean", path, "0000"});
    append_content(in, content);
    append_flush(in);
  };
  request("pathname=a.ipynb", kNotebook);
  request("pathname=bad.ipynb", "{\x1a\r\n");  // a text-mode read would stop at the Ctrl+Z
  request("pathname=caf\xc3\xa9/large.ipynb", kLargeNotebook);
  const RunResult got = run_program({"filter-process"}, in);
  EXPECT_EQ(got.status, 0) << got.err;
  ASSERT_TRUE(got.out.starts_with(packets({"git-filter-server", "version=2", "0000"})));
  std::string answers = packets({"status=success", "0000"});
  append_content(answers, clean_form(kNotebook));
  answers += packets({"0000", "0000", "status=error", "0000", "status=success", "0000"});
  append_content(answers, clean_form(kLargeNotebook));
  answers += packets({"0000", "0000"});
  EXPECT_TRUE(got.out.ends_with(answers))
      << "the answers differ; sizes " << got.out.size() << " and at least " << answers.size();
  EXPECT_NE(got.err.find("bad.ipynb: "), std::string::npos) << got.err;
}

using ProgramFiles = ostrel::testing::TempDir;

// The file at a UTF-8 path, opened by the C++ library on its own (on Windows through UTF-16).
std::filesystem::path native(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(native(path), std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out) << path;
}

std::string read_file(const std::string& path) {
  std::ifstream in(native(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(ProgramFiles, CheckAndStripReachFilesNamedBeyondAscii) {
  const std::string dirty = path("caf\xc3\xa9 \xe6\x97\xa5.ipynb");
  const std::string clean = path("clean.ipynb");
  write_file(dirty, kNotebook);
  write_file(clean, clean_form(kNotebook));

  const RunResult checked = run_program({"check", clean, dirty});
  EXPECT_EQ(checked.status, 1) << checked.err;
  EXPECT_EQ(checked.out.find("clean.ipynb"), std::string::npos) << checked.out;
  EXPECT_NE(checked.out.find("caf\xc3\xa9 \xe6\x97\xa5.ipynb: 1 code cell with outputs"),
            std::string::npos)
      << checked.out;
  EXPECT_EQ(checked.err, "");

  const RunResult stripped = run_program({"strip", dirty, clean});
  EXPECT_EQ(stripped.status, 1) << stripped.err;
  EXPECT_TRUE(stripped.out.ends_with("caf\xc3\xa9 \xe6\x97\xa5.ipynb: stripped\n")) << stripped.out;
  EXPECT_EQ(read_file(dirty), clean_form(kNotebook));
  const RunResult again = run_program({"strip", dirty, clean});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(run_program({"check", clean, dirty}).status, 0);

  const RunResult missing = run_program({"check", path("missing.ipynb")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;
}

TEST_F(ProgramFiles, TextconvReadsAFileNamedBeyondAsciiAndWritesLineFeeds) {
  const std::string file = path("\xc3\xa9t\xc3\xa9.ipynb");
  write_file(file, kNotebook);
  const RunResult shown = run_program({"textconv", file});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("print(2 + 2)"), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find('\r'), std::string::npos);
  EXPECT_TRUE(shown.out.ends_with('\n'));
}

TEST_F(ProgramFiles, RunsTheGitFoundAlongThePathWithItsArguments) {
  if (ostrel::testing::runs_under_emulator()) GTEST_SKIP() << "a child runs under an emulator";
  // In the place of git, a program that prints its arguments and exits with their count.
  const std::string helper = OSTREL_PRINT_ARGUMENTS;
  const std::string extension = helper.ends_with(".exe") ? ".exe" : "";
  std::filesystem::create_directory(dir_ / "bin");
  std::filesystem::copy_file(helper, dir_ / "bin" / ("git" + extension));
  RunOptions options;
  options.program = OSTREL_GIT_OSTREL;
  options.cwd = dir_.string();
  options.env = {{"PATH", (dir_ / "bin").string()}};
  const RunResult checked = ostrel::testing::run({"check"}, options);
  // It ran, and its exit status (the count of what it printed) came back as git's failure.
  EXPECT_EQ(checked.status, 1);
  EXPECT_EQ(checked.err.find("cannot run git"), std::string::npos) << checked.err;
  EXPECT_NE(checked.err.find(" ended with status "), std::string::npos) << checked.err;

  options.env = {{"PATH", path("nowhere")}};
  const RunResult missing = ostrel::testing::run({"check"}, options);
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot run git: No such file or directory"), std::string::npos)
      << missing.err;
}

}  // namespace
}  // namespace ostrel::git
