// Hostile inputs against the built binary: a path that is not UTF-8, nesting a million levels
// deep, memory running out. Every run leaves the input file as it was: same bytes, same
// modification time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/child.hpp"
#include "support/process.hpp"

namespace fs = std::filesystem;
using ostrel::testing::ChildOptions;
using ostrel::testing::ChildResult;
using ostrel::testing::run_child;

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

class HostileInput : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "ostrel-input-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    for (const auto& [path, bytes] : inputs_) {
      EXPECT_EQ(ostrel::testing::read_file(path), bytes) << path;
      struct stat st {};
      ASSERT_EQ(stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mtim.tv_sec, 1'000'000'000) << path;
      EXPECT_EQ(st.st_mtim.tv_nsec, 123'456'789) << path;
    }
    fs::remove_all(dir_);
  }

  // A file in the test's folder whose bytes and modification time are checked after the test.
  std::string input(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    ostrel::testing::write_file(path, bytes);
    const timespec times[2] = {{1'000'000'000, 123'456'789}, {1'000'000'000, 123'456'789}};
    EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    inputs_.emplace_back(path, bytes);
    return path;
  }

  fs::path dir_;
  std::vector<std::pair<std::string, std::string>> inputs_;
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
  // The file exists and holds a valid notebook: only a refusal before the open explains a failure.
  const std::string path = input("nb\xff\xfe.ipynb", std::string(kNotebook));
  const ChildResult r = run_child({path});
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

TEST_F(HostileInput, MemoryRunningOutEndsTheRunWithoutOutputOrCrash) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve far more address space than the limit";
  constexpr rlim_t kLimit = 32 << 20;
  // Two million small numbers: a few megabytes of text, several times that as values in memory.
  std::string text = R"({"cells":[],"metadata":[)";
  for (int i = 0; i < 2'000'000; ++i)
    text += "0,";
  text += "0]" + std::string(kTail);
  const std::string big = input("big.ipynb", text);
  const std::string small = input("small.ipynb", std::string(kNotebook));

  ChildOptions limited;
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
      {good},       {"-c", "-o", "-f", "x", good}, {"--help", good}, {"-V", good},
      {good, good},                              // an argument error
      {bad},        {"--filter", "\xff", good},  // a filter that is not UTF-8
  };
  for (const auto& args : runs) {
    const ChildResult r = run_child(args);
    EXPECT_EQ(r.signal, 0) << args.front();
  }
  // The tear-down compares both files with what they held.
}

}  // namespace
