// Notebooks of 8 MB and more: their output must be the very bytes that the same cells give in a
// small notebook, under every option, and an error at the end of a large file keeps its position.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/posix_tools.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace {

using ostrel::testing::read_file;
using ostrel::testing::run;
using ostrel::testing::write_file;

constexpr std::string_view kHead = R"({"cells":[)";
constexpr std::string_view kTail =
    R"(],"metadata":{"kernelspec":{"name":"python3"}},"nbformat":4,"nbformat_minor":5})";

// A code cell and a markdown cell with a bit of everything: escapes, non-ASCII text, numbers of
// each kind, a large base64-like string and a key the model drops.
std::string cell_pair() {
  std::string image(3000, 'A');
  for (std::size_t i = 0; i < image.size(); i += 7)
    image[i] = "+/09az"[i % 6];
  return R"({"cell_type":"code","execution_count":7,"id":"c1","metadata":{"b":[1,-2,2.5e-3,)"
         R"(18446744073709551616,-0.0],"a":"\u00e9\ud83d\ude00 é"},"outputs":[{"name":"stdout",)"
         R"("output_type":"stream","text":["line\n","tab\there \"quoted\" \\ \u001b[0m"]},)"
         R"({"data":{"image/png":")" +
         image +
         R"(\n","text/plain":["<Figure>"]},"metadata":{},"output_type":"display_data"}],)"
         R"("source":["print(1)\n","x = \"y\""]},)"
         R"({"cell_type":"markdown","id":"m1","metadata":{},"source":["# Title ✓\n","text"]})";
}

std::string notebook(std::size_t pairs) {
  const std::string pair = cell_pair();
  std::string text(kHead);
  text.reserve(pairs * (pair.size() + 1) + 200);
  for (std::size_t i = 0; i < pairs; ++i) {
    if (i != 0) text += ',';
    text += pair;
  }
  text += kTail;
  return text;
}

using LargeInput = ostrel::testing::TempDir;

TEST_F(LargeInput, SameBytesAsASmallNotebook) {
  const std::size_t pairs = 2500;  // about 9 MB
  write_file(path("small.ipynb"), notebook(2));
  write_file(path("large.ipynb"), notebook(pairs));
  ASSERT_GE(std::filesystem::file_size(path("large.ipynb")), std::size_t{8} << 20);

  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, {"-o"}, {"-c", "-o"}, {"-o", "-f", "Title"}}) {
    auto args = options;
    args.push_back(path("small.ipynb"));
    const auto small = run(args);
    ASSERT_EQ(small.status, 0) << small.err;
    // The small output is head, the written pair, a comma, the pair again, and the tail.
    const std::string head = R"({"cells":[)";
    const std::size_t tail_at = small.out.find(R"(],"metadata":)");
    ASSERT_NE(tail_at, std::string::npos);
    const std::string both = small.out.substr(head.size(), tail_at - head.size());
    const std::string one = both.substr(0, (both.size() - 1) / 2);
    ASSERT_EQ(both, one + "," + one);
    std::string expected = head;
    for (std::size_t i = 0; i < pairs; ++i) {
      if (i != 0) expected += ',';
      expected += one;
    }
    expected += small.out.substr(tail_at);

    args.back() = path("large.ipynb");
    const auto large = run(args);
    ASSERT_EQ(large.status, 0) << large.err;
    EXPECT_TRUE(large.err.empty()) << large.err;
    EXPECT_TRUE(large.out == expected) << "options: " << ::testing::PrintToString(options);
  }
}

TEST_F(LargeInput, ErrorAtTheEndKeepsItsPosition) {
  std::string text = notebook(2500);
  write_file(path("trailing.ipynb"), text + "\n  x");
  write_file(path("cut.ipynb"), text.substr(0, text.size() - 1));
  for (const char* option : {"", "-o"}) {
    std::vector<std::string> args;
    if (*option != 0) args.push_back(option);
    args.push_back(path("trailing.ipynb"));
    auto r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find("trailing characters at line 2 column 3\n"), std::string::npos) << r.err;

    args.back() = path("cut.ipynb");
    r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
    // The cut text ends inside the notebook's object, after its last number, on its one line.
    const std::string where =
        "EOF while parsing an object at line 1 column " + std::to_string(text.size() - 1) + "\n";
    EXPECT_NE(r.err.find(where), std::string::npos) << r.err;
  }
}

// The tests that limit the address space of the child.
class LargeInputPosix : public LargeInput {
 protected:
  void SetUp() override {
    OSTREL_SKIP_WITHOUT_POSIX_TOOLS();
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers reserve far more address space than the limit";
#endif
    if (ostrel::testing::runs_under_emulator()) {
      GTEST_SKIP() << "an emulator accepts the address-space limit but does not enforce it";
    }
    LargeInput::SetUp();
  }
};

// Out of memory is a report, not a crash: under a limit on the address space (RLIMIT_AS) that a
// small notebook fits in, a large one ends with status 1, the one line below, and nothing on
// standard output.
TEST_F(LargeInputPosix, OutOfMemoryIsReported) {
  ostrel::testing::RunOptions options;
  options.address_space_limit = std::uint64_t{32} << 20;
  // ostrel with the given option (or none) on file, under the limit.
  const auto limited = [&](const std::string& option, const std::string& file) {
    std::vector<std::string> args;
    if (!option.empty()) args.push_back(option);
    args.push_back(file);
    return run(args, options);
  };
  write_file(path("small.ipynb"), notebook(2));
  write_file(path("large.ipynb"), notebook(10000));  // about 36 MB
  for (const char* option : {"", "-o"}) {
    const auto small = limited(option, path("small.ipynb"));
    ASSERT_EQ(small.status, 0) << small.err;
    const auto large = limited(option, path("large.ipynb"));
    EXPECT_EQ(large.status, 1) << "signal " << large.signal;
    EXPECT_EQ(large.err, "ostrel: out of memory\n");
    EXPECT_TRUE(large.out.empty());
  }
}

}  // namespace
