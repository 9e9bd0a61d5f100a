// The smudge record kept in a file: what one filter process notes, the next one reads; a path
// written from a clean blob, or without a blob name, is forgotten; the latest kMaxSmudged paths
// stay.
#include "git/store/smudge_record.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace ostrel::git {
namespace {

namespace fs = std::filesystem;

const std::string kBlobA(40, 'a');
const std::string kBlobB(64, 'b');

class SmudgeRecordFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("ostrel-smudged-test-" +
               std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  [[nodiscard]] std::string file() const { return (folder_ / "ostrel" / "smudged").string(); }

 private:
  fs::path folder_;
};

TEST_F(SmudgeRecordFile, WhatOneProcessNotesTheNextReads) {
  {
    SmudgeRecord record(file());
    record.smudged("a.ipynb", kBlobA, "clean a");
    record.smudged("dir/b c.ipynb", kBlobB, "clean b");
    record.smudged("gone.ipynb", kBlobA, "clean g");
    record.smudged("gone.ipynb", kBlobA, std::nullopt);  // written from a clean blob
    record.smudged("unnamed.ipynb", kBlobA, "clean u");
    record.smudged("unnamed.ipynb", "", "clean u");  // git named no blob
    record.smudged("odd.ipynb", "not a blob name", "clean o");
    record.save();
  }
  SmudgeRecord again(file());
  EXPECT_EQ(again.came_from("a.ipynb", "clean a"), kBlobA);
  EXPECT_EQ(again.came_from("dir/b c.ipynb", "clean b"), kBlobB);
  EXPECT_EQ(again.came_from("a.ipynb", "clean b"), std::nullopt);  // another clean form
  for (const char* path : {"gone.ipynb", "unnamed.ipynb", "odd.ipynb", "other.ipynb"})
    EXPECT_FALSE(again.holds(path)) << path;
}

TEST_F(SmudgeRecordFile, KeepsTheLatestPaths) {
  {
    SmudgeRecord record(file());
    for (std::size_t i = 0; i <= kMaxSmudged; ++i)
      record.smudged(std::to_string(i) + ".ipynb", kBlobA, "clean");
    record.smudged("0.ipynb", kBlobB, "clean");  // written again: now the latest
    record.save();
  }
  SmudgeRecord again(file());
  EXPECT_EQ(again.came_from("0.ipynb", "clean"), kBlobB);
  EXPECT_FALSE(again.holds("1.ipynb"));
  EXPECT_TRUE(again.holds("2.ipynb"));
  EXPECT_TRUE(again.holds(std::to_string(kMaxSmudged) + ".ipynb"));
}

}  // namespace
}  // namespace ostrel::git
