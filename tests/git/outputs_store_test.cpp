#include "git/store/outputs_store.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "git/clean/clean.hpp"
#include "git/store/restore.hpp"
#include "sys/files.hpp"

namespace ostrel::git {
namespace {

namespace fs = std::filesystem;

const std::vector<StoredCell> kCells = {
    {"{\n \"a\": 1\n}", 0, "{\n \"a\": 1,\n \"outputs\": [\n  2\n ]\n}"},
    {"{\n \"a\": 1\n}", 1, std::string_view("bytes \0 and \n\n lines 12 0 5 ", 27)},
    {"", 4000000000U, ""},
};

TEST(OutputsStoreFile, ReadsBackWhatItWrote) {
  const std::string text = store_file_text("dir/a b.ipynb", kCells);
  EXPECT_EQ(read_store_file(text, "dir/a b.ipynb"), kCells);
  EXPECT_TRUE(read_store_file(text, "dir/a c.ipynb").empty());  // another path's file
  EXPECT_TRUE(read_store_file(text, "dir/a b.ipynbx").empty());
  EXPECT_TRUE(read_store_file("", "a").empty());
}

// A damaged file reads as the entries before the damage: every cut and every changed byte.
TEST(OutputsStoreFile, ReadsADamagedFileAsTheEntriesBeforeTheDamage) {
  const std::string text = store_file_text("a.ipynb", kCells);
  const std::size_t second = text.find("{\n \"a\": 1\n}") + 1;  // inside the first entry
  for (std::size_t cut = 0; cut < text.size(); ++cut) {
    const auto got = read_store_file(std::string_view(text).substr(0, cut), "a.ipynb");
    ASSERT_LE(got.size(), kCells.size() - 1) << "cut at " << cut;
    EXPECT_TRUE(std::equal(got.begin(), got.end(), kCells.begin())) << "cut at " << cut;
  }
  for (std::size_t at = 0; at < text.size(); ++at) {
    for (const char changed : {'\0', '1', '\n', ' ', 'z'}) {
      if (text[at] == changed) continue;
      std::string damaged = text;
      damaged[at] = changed;
      const auto got = read_store_file(damaged, "a.ipynb");
      ASSERT_LE(got.size(), kCells.size()) << "byte " << at;
      EXPECT_TRUE(std::equal(got.begin(), got.end(), kCells.begin())) << "byte " << at;
      if (at >= second) continue;
      EXPECT_TRUE(got.empty()) << "a damaged header or first entry, byte " << at;
    }
  }
}

// A scratch folder for a store; skipped where the system layer cannot write files yet.
class StoreFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        fs::temp_directory_path() /
        ("ostrel-store-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    const std::string probe = (folder_ / "probe").string();
    auto made = sys::make_parent_folders(probe);
    if (made) made = sys::replace_file(probe, "x");
    if (!made && made.error() == ENOSYS) GTEST_SKIP() << "no files on this system yet";
    ASSERT_TRUE(made);
    fs::remove(probe);
  }
  void TearDown() override { fs::remove_all(folder_); }
  [[nodiscard]] std::string folder() const { return folder_.string(); }

 private:
  fs::path folder_;
};

using OutputsStoreFolder = StoreFolder;

std::string numbered(int n) {
  std::string name = "n";
  name += std::to_string(n);
  name += ".ipynb";
  return name;
}

TEST_F(OutputsStoreFolder, TheNewestWinsAndOlderEntriesStay) {
  OutputsStore store(folder(), kDefaultStoreSize);
  const std::vector<StoredCell> first = {{"k", 0, "old"}, {"j", 0, "kept"}};
  const std::vector<StoredCell> second = {{"k", 0, "new"}, {"k", 1, "other"}};
  store.record("a.ipynb", first);
  store.record("a.ipynb", second);
  store.record("b.ipynb", first);
  const std::string a = store.load("a.ipynb");
  EXPECT_EQ(read_store_file(a, "a.ipynb"),
            (std::vector<StoredCell>{{"k", 0, "new"}, {"k", 1, "other"}, {"j", 0, "kept"}}));
  EXPECT_EQ(read_store_file(store.load("b.ipynb"), "b.ipynb"), first);
  EXPECT_EQ(store.load("c.ipynb"), "");
}

TEST_F(OutputsStoreFolder, TheNotebooksKeptLongestAgoGoFirst) {
  const std::string cell(1000, 'o');
  const std::vector<StoredCell> cells = {{"k", 0, cell}};
  const std::size_t one = store_file_text("n0.ipynb", cells).size();
  OutputsStore store(folder(), 4 * one + 10);
  for (int n = 0; n < 8; ++n) {
    store.record(numbered(n), cells);
    // Eviction goes by the time of writing: give each file its own.
    std::error_code error;
    fs::last_write_time(store.file_of(numbered(n)),
                        fs::file_time_type::clock::now() + std::chrono::seconds(n - 10), error);
    ASSERT_FALSE(error) << n;
  }
  std::vector<int> kept;
  std::uintmax_t total = 0;
  for (int n = 0; n < 8; ++n) {
    if (fs::exists(store.file_of(numbered(n)))) kept.push_back(n);
  }
  for (const auto& entry : fs::directory_iterator(folder()))
    total += entry.file_size();
  EXPECT_LE(total, 4 * one + 10);
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.back(), 7);
  EXPECT_EQ(kept.size(), static_cast<std::size_t>(8 - kept.front()));  // the newest ones, in a row
  // A notebook larger than the whole store is not kept at all.
  OutputsStore small(folder(), 10);
  small.record("big.ipynb", cells);
  EXPECT_FALSE(fs::exists(small.file_of("big.ipynb")));
}

using RestorerFolder = StoreFolder;

// The application's layout of a notebook with two equal code cells, a changed one, and a cell
// without outputs; the clean form smudged gives it back byte for byte, at every depth.
TEST_F(RestorerFolder, SmudgeGivesBackTheNotebookAsItWas) {
  const std::string cell_a =
      "  {\n   \"cell_type\": \"code\",\n   \"execution_count\": 1,\n   \"metadata\": {},\n"
      "   \"outputs\": [\n    {\n     \"data\": {\n      \"text/plain\": [\n       \"1\"\n      ]\n"
      "     },\n     \"metadata\": {},\n     \"output_type\": \"execute_result\"\n    }\n   ],\n"
      "   \"source\": [\n    \"f()\"\n   ]\n  }";
  std::string cell_b = cell_a;
  cell_b.replace(cell_b.find("\"1\""), 3, "\"2\"");
  cell_b.replace(cell_b.find("count\": 1"), 9, "count\": 7");
  const std::string plain =
      "  {\n   \"cell_type\": \"code\",\n   \"execution_count\": null,\n   \"metadata\": {},\n"
      "   \"outputs\": [],\n   \"source\": [\n    \"g()\"\n   ]\n  }";
  const std::string notebook = "{\n \"cells\": [\n" + cell_a + ",\n" + plain + ",\n" + cell_b +
                               "\n ],\n \"metadata\": {},\n \"nbformat\": 4,\n"
                               " \"nbformat_minor\": 4\n}\n";
  std::string clean;
  ASSERT_TRUE(clean_notebook(notebook, &clean));
  ASSERT_NE(clean, notebook);
  Restorer restorer(OutputsStore(folder(), kDefaultStoreSize));
  std::string smudged;
  EXPECT_FALSE(restorer.restore("a.ipynb", clean, smudged));  // nothing kept yet
  restorer.record("a.ipynb", notebook, clean);
  EXPECT_TRUE(restorer.restore("a.ipynb", clean, smudged));
  EXPECT_EQ(smudged, notebook);
  smudged.clear();
  EXPECT_FALSE(restorer.restore("b.ipynb", clean, smudged));            // another notebook
  EXPECT_FALSE(restorer.restore("a.ipynb", "{\"cells\": [", smudged));  // an unreadable blob
  EXPECT_EQ(smudged, "");
  Restorer off;
  off.record("c.ipynb", notebook, clean);
  EXPECT_FALSE(off.restore("c.ipynb", clean, smudged));
}

}  // namespace
}  // namespace ostrel::git
