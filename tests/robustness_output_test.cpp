// Standard output that cannot take the notebook: a pipe whose reader has gone (before or during
// the write), a descriptor that is not open at all, and a full device. The input file stays as
// it was in every case.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/posix_tools.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using ChildResult = ostrel::testing::RunResult;
using ostrel::testing::Redirect;
using ostrel::testing::RunOptions;

namespace {

constexpr std::string_view kNotebook =
    R"nb({"cells":[{"cell_type":"code","source":["print(1)"],"outputs":[]}],"metadata":{},)nb"
    R"("nbformat":4,"nbformat_minor":5})";

// A notebook file in a fresh folder, with its bytes and modification time pinned down so that
// any change to it shows.
class OutputFault : public ostrel::testing::TempDir {
 protected:
  void TearDown() override {
    if (!input_.empty()) expect_untouched();
    TempDir::TearDown();
  }

  std::string input(const std::string& bytes) {
    input_ = path("in.ipynb");
    bytes_ = bytes;
    ostrel::testing::write_file(input_, bytes);
    fs::last_write_time(input_, fs::file_time_type(std::chrono::seconds(1'000'000'000)) +
                                    std::chrono::microseconds(123'456));
    modified_ = fs::last_write_time(input_);
    return input_;
  }

  void expect_untouched() const {
    EXPECT_EQ(ostrel::testing::read_file(input_), bytes_);
    // (Under wine the C++ library cannot set a file's time, and the time it reads drifts.)
    if (ostrel::testing::posix_tools()) {
      EXPECT_TRUE(fs::last_write_time(input_) == modified_);
    }
  }

  std::string input_;
  std::string bytes_;
  fs::file_time_type modified_;
};

// The faults that need a pipe held as descriptors.
class OutputFaultPosix : public OutputFault {
 protected:
  void SetUp() override {
    OSTREL_SKIP_WITHOUT_POSIX_TOOLS();
    OutputFault::SetUp();
  }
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

RunOptions stdout_into(int fd) {
  RunOptions options;
  options.out = Redirect::descriptor(fd);
  return options;
}

void expect_broken_pipe_report(const ChildResult& r) {
  EXPECT_EQ(r.signal, 0) << "ended by signal " << r.signal;
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("Broken pipe (os error 32)"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
}

TEST_F(OutputFaultPosix, PipeWhoseReaderHasGoneBeforeTheWrite) {
  const std::string file = input(std::string(kNotebook));
  ostrel::testing::Pipe pipe;
  pipe.close_read();
  const ChildResult r = ostrel::testing::run({file}, stdout_into(pipe.write_end()));
  pipe.close_write();
  expect_broken_pipe_report(r);
  EXPECT_EQ(r.err, "ostrel: cannot write the output: Broken pipe (os error 32)\n");
}

TEST_F(OutputFaultPosix, PipeWhoseReaderGoesAwayDuringTheWrite) {
  const std::string file = input(large_notebook());
  ostrel::testing::Pipe pipe;
  // The reader takes the first bytes and goes away; the rest of the text meets a closed pipe.
  std::string head(4096, '\0');
  std::thread reader([&] {
    std::size_t got = 0;
    while (got < head.size()) {
      const std::size_t n = pipe.read_some(head.data() + got, head.size() - got);
      if (n == 0) break;
      got += n;
    }
    head.resize(got);
    pipe.close_read();
  });
  const ChildResult r = ostrel::testing::run({file}, stdout_into(pipe.write_end()));
  pipe.close_write();
  reader.join();
  expect_broken_pipe_report(r);
  EXPECT_EQ(head.rfind(R"({"cells":[{"cell_type":"markdown")", 0), 0u) << "a leading part";
}

TEST_F(OutputFault, StdoutNotOpenAtAllCountsAsWritten) {
  const std::string file = input(std::string(kNotebook));
  RunOptions options;
  options.out = Redirect::closed();
  const ChildResult r = ostrel::testing::run({"-o", file}, options);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

TEST_F(OutputFault, FullDevice) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const std::string file = input(std::string(kNotebook));
  RunOptions options;
  options.out = Redirect::file("/dev/full");
  const auto r = ostrel::testing::run({file}, options);
  EXPECT_EQ(r.signal, 0);
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.err, "ostrel: cannot write the output: No space left on device (os error 28)\n");
}

}  // namespace
