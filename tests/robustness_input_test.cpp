// Hostile inputs against the built binary: a path that is not UTF-8, nesting a million levels
// deep, memory running out. Every run leaves the input file as it was: same bytes, same
// modification time.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/posix_tools.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using ChildResult = ostrel::testing::RunResult;
using ostrel::testing::RunOptions;

ChildResult run_child(const std::vector<std::string>& args, const RunOptions& options = {}) {
  return ostrel::testing::run(args, options);
}

namespace {

constexpr std::string_view kNotebook =
    R"({"cells":[{"cell_type":"code","source":["x = 1"],"outputs":[]}],"metadata":{},)"
    R"("nbformat":4,"nbformat_minor":5})";
constexpr std::string_view kTail = R"(,"nbformat":4,"nbformat_minor":5})";

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

class HostileInput : public ostrel::testing::TempDir {
 protected:
  void TearDown() override {
    for (const Input& in : inputs_) {
      EXPECT_EQ(ostrel::testing::read_file(in.path), in.bytes) << in.path;
      // (Under wine the C++ library cannot set a file's time, and the time it reads drifts.)
      if (ostrel::testing::posix_tools()) {
        EXPECT_TRUE(fs::last_write_time(in.path) == in.modified) << in.path;
      }
    }
    TempDir::TearDown();
  }

  // A file in the test's folder whose bytes and modification time (set to a time long past) are
  // checked after the test.
  std::string input(const std::string& name, const std::string& bytes) {
    const std::string file = path(name);
    ostrel::testing::write_file(file, bytes);
    fs::last_write_time(file, fs::file_time_type(std::chrono::seconds(1'000'000'000)) +
                                  std::chrono::microseconds(123'456));
    inputs_.push_back({file, bytes, fs::last_write_time(file)});
    return file;
  }

  struct Input {
    std::string path;
    std::string bytes;
    fs::file_time_type modified;
  };
  std::vector<Input> inputs_;
};

// The tests that limit the address space of the child.
class HostileInputPosix : public HostileInput {
 protected:
  void SetUp() override {
    OSTREL_SKIP_WITHOUT_POSIX_TOOLS();
    HostileInput::SetUp();
  }
};

// depth containers, one inside the other, around a 0.
std::string nested(std::size_t depth, std::string_view open, std::string_view close) {
  std::string text;
  text.reserve(depth * (open.size() + close.size()) + 1);
  for (std::size_t i = 0; i < depth; ++i)
    text += open;
  text += '0';
  for (std::size_t i = 0; i < depth; ++i)
    text += close;
  return text;
}

TEST_F(HostileInput, PathThatIsNotUtf8FailsBeforeAnyOpen) {
  // On POSIX systems the file exists and holds a valid notebook: only a refusal before the open
  // explains a failure. (A Windows name cannot hold such bytes; there the report, rather than "no
  // such file", shows the refusal.)
  const std::string name = "nb" + ostrel::testing::not_utf8_argument() + ".ipynb";
  const std::string file =
      ostrel::testing::posix_tools() ? input(name, std::string(kNotebook)) : path(name);
  const ChildResult r = run_child({file});
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ostrel: the input path is not valid UTF-8\n");
}

TEST_F(HostileInput, MillionDeepNestingUnderAnUnknownKeyIsSkipped) {
  struct Case {
    const char* name;
    std::string_view open;
    std::string_view close;
  };
  for (const Case& c : {Case{"arrays", "[", "]"}, Case{"objects", "{\"k\":", "}"},
                        Case{"mixed", "[{\"k\":", "}]"}}) {
    const std::string path = input(std::string(c.name) + ".ipynb",
                                   R"({"cells":[],"metadata":{},"deep":)" +
                                       nested(1'000'000, c.open, c.close) + std::string(kTail));
    const ChildResult r = run_child({path});
    EXPECT_EQ(r.signal, 0) << c.name;
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, "{\"cells\":[],\"metadata\":{},\"nbformat\":4,\"nbformat_minor\":5}\n")
        << c.name;
  }
}

TEST_F(HostileInput, MillionDeepNestingInMetadataStopsAtTheNestingLimit) {
  // The notebook's object is the first level; the 127th bracket of the metadata is the 128th.
  const std::string head = R"({"cells":[],"metadata":)";
  const std::string path =
      input("deep.ipynb", head + nested(1'000'000, "[", "]") + std::string(kTail));
  const ChildResult r = run_child({path});
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ostrel: " + path + ": recursion limit exceeded at line 1 column " +
                       std::to_string(head.size() + 127) + "\n");
}

TEST_F(HostileInputPosix, MemoryRunningOutEndsTheRunWithoutOutputOrCrash) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve far more address space than the limit";
  if (ostrel::testing::runs_under_emulator()) {
    GTEST_SKIP() << "an emulator accepts the address-space limit but does not enforce it";
  }
  constexpr std::uint64_t kLimit = 32 << 20;
  // Two million small numbers: a few megabytes of text, several times that as values in memory.
  std::string text = R"({"cells":[],"metadata":[)";
  for (int i = 0; i < 2'000'000; ++i)
    text += "0,";
  text += "0]" + std::string(kTail);
  const std::string big = input("big.ipynb", text);
  const std::string small = input("small.ipynb", std::string(kNotebook));

  RunOptions limited;
  limited.address_space_limit = kLimit;
  const ChildResult fits = run_child({small}, limited);
  EXPECT_EQ(fits.status, 0) << "the limit leaves room for a small notebook: " << fits.err;

  const ChildResult r = run_child({big}, limited);
  EXPECT_EQ(r.signal, 0) << "ended by signal " << r.signal;
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.find("AddressSanitizer"), std::string::npos) << r.err;
}

TEST_F(HostileInput, EveryKindOfRunLeavesTheInputAsItWas) {
  const std::string good = input("good.ipynb", std::string(kNotebook));
  const std::string bad = input("bad.ipynb", std::string(kNotebook) + "\nx");
  const std::vector<std::vector<std::string>> runs = {
      {good},
      {"-c", "-o", "-f", "x", good},
      {"--help", good},
      {"-V", good},
      {good, good},  // an argument error
      {bad},
      {"--filter", ostrel::testing::not_utf8_argument(), good},  // a filter that is not UTF-8
  };
  for (const auto& args : runs) {
    const ChildResult r = run_child(args);
    EXPECT_EQ(r.signal, 0) << args.front();
  }
  // The tear-down compares both files with what they held.
}

}  // namespace
