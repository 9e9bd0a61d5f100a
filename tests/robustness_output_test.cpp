// Standard output that cannot take the notebook: a pipe whose reader has gone (before or during
// the write), a descriptor that is not open at all, and a full device. The input file stays as
// it was in every case.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/child.hpp"
#include "support/process.hpp"

namespace fs = std::filesystem;
using ostrel::testing::ChildOptions;
using ostrel::testing::ChildResult;
using ostrel::testing::run_child;

namespace {

constexpr std::string_view kNotebook =
    R"nb({"cells":[{"cell_type":"code","source":["print(1)"],"outputs":[]}],"metadata":{},)nb"
    R"("nbformat":4,"nbformat_minor":5})";

// A notebook file in a fresh folder, with its bytes and modification time pinned down so that
// any change to it shows.
class OutputFault : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "ostrel-output-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (!input_.empty()) expect_untouched();
    fs::remove_all(dir_);
  }

  std::string input(const std::string& bytes) {
    input_ = (dir_ / "in.ipynb").string();
    bytes_ = bytes;
    ostrel::testing::write_file(input_, bytes);
    const timespec times[2] = {{1'000'000'000, 123'456'789}, {1'000'000'000, 123'456'789}};
    EXPECT_EQ(utimensat(AT_FDCWD, input_.c_str(), times, 0), 0);
    return input_;
  }

  void expect_untouched() const {
    EXPECT_EQ(ostrel::testing::read_file(input_), bytes_);
    struct stat st {};
    ASSERT_EQ(stat(input_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'000'000'000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123'456'789);
  }

  fs::path dir_;
  std::string input_;
  std::string bytes_;
};

// A notebook whose output is far larger than a pipe holds.
std::string large_notebook() {
  std::string text = R"({"cells":[{"cell_type":"markdown","source":[)";
  for (int i = 0; i < 20000; ++i) {
    if (i > 0) text += ',';
    text += "\"a line of markdown that is long enough to add up\\n\"";
  }
  text += R"(]}],"metadata":{},"nbformat":4,"nbformat_minor":5})";
  return text;
}

void expect_broken_pipe_report(const ChildResult& r) {
  EXPECT_EQ(r.signal, 0) << "ended by signal " << r.signal;
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("Broken pipe (os error 32)"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
}

TEST_F(OutputFault, PipeWhoseReaderHasGoneBeforeTheWrite) {
  const std::string path = input(std::string(kNotebook));
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  close(fds[0]);
  ChildOptions options;
  options.stdout_kind = ChildOptions::Stdout::descriptor;
  options.stdout_fd = fds[1];
  const ChildResult r = run_child({path}, options);
  close(fds[1]);
  expect_broken_pipe_report(r);
  EXPECT_EQ(r.err, "ostrel: cannot write the output: Broken pipe (os error 32)\n");
}

TEST_F(OutputFault, PipeWhoseReaderGoesAwayDuringTheWrite) {
  const std::string path = input(large_notebook());
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  // The reader takes the first bytes and goes away; the rest of the text meets a closed pipe.
  std::string head(4096, '\0');
  std::thread reader([&] {
    std::size_t got = 0;
    while (got < head.size()) {
      const ssize_t n = read(fds[0], head.data() + got, head.size() - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    head.resize(got);
    close(fds[0]);
  });
  ChildOptions options;
  options.stdout_kind = ChildOptions::Stdout::descriptor;
  options.stdout_fd = fds[1];
  const ChildResult r = run_child({path}, options);
  close(fds[1]);
  reader.join();
  expect_broken_pipe_report(r);
  EXPECT_EQ(head.rfind(R"({"cells":[{"cell_type":"markdown")", 0), 0u) << "a leading part";
}

TEST_F(OutputFault, StdoutNotOpenAtAllCountsAsWritten) {
  const std::string path = input(std::string(kNotebook));
  ChildOptions options;
  options.stdout_kind = ChildOptions::Stdout::closed;
  const ChildResult r = run_child({"-o", path}, options);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

TEST_F(OutputFault, FullDevice) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const std::string path = input(std::string(kNotebook));
  ostrel::testing::RunOptions options;
  options.stdout_path = "/dev/full";
  const auto r = ostrel::testing::run({path}, options);
  EXPECT_EQ(r.signal, 0);
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.err, "ostrel: cannot write the output: No space left on device (os error 28)\n");
}

}  // namespace
