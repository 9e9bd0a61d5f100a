#include "git/store/outputs_store.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "git/clean/clean.hpp"
#include "git/store/packing.hpp"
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
  for (const bool compress : {false, true}) {
    const std::string text = store_file_text("dir/a b.ipynb", kCells, 2, 77, compress);
    const StoreRecord got = read_store_file(text, "dir/a b.ipynb");
    EXPECT_EQ(got.cells, kCells) << compress;
    EXPECT_EQ(got.latest, 2U);
    EXPECT_EQ(got.source, 77U);
    EXPECT_FALSE(got.damaged);
    EXPECT_EQ(store_file_source(text, "dir/a b.ipynb"), 77U);
    EXPECT_EQ(store_file_path(text), "dir/a b.ipynb");
    // Another path's file (names that hash alike) holds nothing for this one, and is not damaged.
    for (const std::string_view other : {"dir/a c.ipynb", "dir/a b.ipynbx"}) {
      const StoreRecord none = read_store_file(text, other);
      EXPECT_TRUE(none.cells.empty() && !none.damaged) << other;
      EXPECT_EQ(store_file_source(text, other), 0U);
    }
  }
  EXPECT_TRUE(read_store_file("", "a").cells.empty());
  EXPECT_FALSE(read_store_file("", "a").damaged);
}

TEST(OutputsStoreFile, CompressesRepeatedOutputs) {
  if (!can_compress()) GTEST_SKIP() << "this build keeps the store uncompressed";
  std::string outputs;
  for (int i = 0; i < 2000; ++i)
    outputs += "epoch " + std::to_string(i % 50) + ": loss=0.25\n";
  const std::vector<StoredCell> cells = {{"a", 0, outputs}, {"b", 0, outputs}};
  EXPECT_LT(store_file_text("a.ipynb", cells, 1, 1).size() * 20, 2 * outputs.size());
}

// A record of the first version of the store reads as its entries, all of them the latest.
TEST(OutputsStoreFile, ReadsTheFirstVersionsRecords) {
  const std::string text = "ostrel-outputs 1 7\na.ipynb\n1 0 3 " + [] {
    char digits[17];
    // the entry checksum: the hash of the cell, seeded by the hash of the key
    std::snprintf(
        digits, sizeof digits, "%016llx",
        static_cast<unsigned long long>(store_hash("out", store_hash("k", 0x6f7374726c656e74))));
    return std::string(digits);
  }() + "\nkout\n";
  const StoreRecord got = read_store_file(text, "a.ipynb");
  EXPECT_EQ(got.cells, (std::vector<StoredCell>{{"k", 0, "out"}}));
  EXPECT_EQ(got.latest, 1U);
  EXPECT_FALSE(got.damaged);
  EXPECT_EQ(store_file_path(text), "a.ipynb");
  EXPECT_TRUE(read_store_file(text.substr(0, text.size() - 2), "a.ipynb").damaged);
}

// A damaged file reads as the entries before the damage: every cut and every changed byte. A
// compressed one reads as all its entries or none.
TEST(OutputsStoreFile, ReadsADamagedFileAsTheEntriesBeforeTheDamage) {
  for (const bool compress : {false, true}) {
    const std::string text = store_file_text("a.ipynb", kCells, 3, 5, compress);
    // A build without the compressor (mingw-w64) writes the entries as they are.
    const bool compressed = text != store_file_text("a.ipynb", kCells, 3, 5, false);
    for (std::size_t cut = 0; cut < text.size(); ++cut) {
      const auto got = read_store_file(std::string_view(text).substr(0, cut), "a.ipynb");
      ASSERT_LE(got.cells.size(), kCells.size() - 1) << "cut at " << cut;
      EXPECT_TRUE(std::equal(got.cells.begin(), got.cells.end(), kCells.begin())) << cut;
      EXPECT_EQ(got.damaged, cut != 0) << "cut at " << cut;
    }
    for (std::size_t at = 0; at < text.size(); ++at) {
      for (const char changed : {'\0', '1', '\n', ' ', 'z'}) {
        if (text[at] == changed) continue;
        std::string damaged = text;
        damaged[at] = changed;
        const auto got = read_store_file(damaged, "a.ipynb");
        ASSERT_LE(got.cells.size(), kCells.size()) << "byte " << at;
        EXPECT_TRUE(std::equal(got.cells.begin(), got.cells.end(), kCells.begin())) << at;
        if (got.cells.size() < kCells.size()) {
          EXPECT_TRUE(got.damaged || got.source == 0) << "byte " << at;
        }
        if (compressed) {
          EXPECT_TRUE(got.cells.empty() || got.cells.size() == kCells.size()) << at;
        }
      }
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

// The keys of the cells kept for path, newest first.
std::vector<std::string> keys_of(const std::string& path, const OutputsStore& store) {
  std::vector<std::string> out;
  for (const StoredCell& c : read_store_file(store.load(path), path).cells)
    out.emplace_back(c.key);
  return out;
}

TEST_F(OutputsStoreFolder, TheLatestWinAndOlderEntriesStay) {
  OutputsStore store(folder(), kDefaultStoreSize);
  const std::vector<StoredCell> first = {{"k", 0, "old"}, {"j", 0, "kept"}};
  const std::vector<StoredCell> second = {{"k", 0, "new"}, {"k", 1, "other"}};
  EXPECT_EQ(store.record("a.ipynb", first, 1).kept, Kept::written);
  EXPECT_EQ(store.record("a.ipynb", second, 2).kept, Kept::written);
  EXPECT_EQ(store.record("a.ipynb", second, 3).kept, Kept::unchanged);  // not written again
  store.record("b.ipynb", first, 1);
  const StoreRecord a = read_store_file(store.load("a.ipynb"), "a.ipynb");
  EXPECT_EQ(a.cells,
            (std::vector<StoredCell>{{"k", 0, "new"}, {"k", 1, "other"}, {"j", 0, "kept"}}));
  EXPECT_EQ(a.latest, 2U);
  EXPECT_EQ(a.source, 2U);
  EXPECT_EQ(read_store_file(store.load("b.ipynb"), "b.ipynb").cells, first);
  EXPECT_EQ(store.load("c.ipynb"), "");
}

// Over the bound, the records of notebooks gone from the work tree go first, then the older
// entries of those present; the latest entries of a present notebook always stay, even when
// they alone are larger than the bound.
TEST_F(OutputsStoreFolder, TheBoundNeverTakesTheLatestOfPresentNotebooks) {
  std::string cell;  // text that does not compress
  for (std::uint64_t n = 1; cell.size() < 1000; ++n)
    cell += std::to_string(store_hash("", n));
  const std::vector<StoredCell> older = {{"old", 0, cell}};
  const std::vector<StoredCell> latest = {{"new", 0, cell}};
  const std::size_t one = store_file_text("n0.ipynb", latest, 1, 1, false).size();
  std::vector<std::string> gone{numbered(0), numbered(1)};
  const auto present = [&](std::string_view path) {
    return std::ranges::find(gone, path) == gone.end();
  };
  OutputsStore store(folder(), 100 * one, present);
  for (int n = 0; n < 6; ++n) {
    store.record(numbered(n), older, 1);
    store.record(numbered(n), latest, 2);
  }
  OutputsStore bounded(folder(), 2 * one, present);
  bounded.record(numbered(6), latest, 2);
  for (int n = 0; n <= 6; ++n) {
    const auto kept = keys_of(numbered(n), bounded);
    if (n < 2) {
      EXPECT_TRUE(kept.empty()) << "a gone notebook stayed: " << n;
    } else {
      EXPECT_EQ(kept, std::vector<std::string>{"new"})
          << "the latest of a present notebook went, or older stayed: " << n;
    }
  }
  // A notebook larger than the whole store is kept as the latest.
  OutputsStore small(folder(), 10, present);
  EXPECT_EQ(small.record("big.ipynb", latest, 1).kept, Kept::written);
  EXPECT_EQ(keys_of("big.ipynb", small), std::vector<std::string>{"new"});
}

// The store leaves the reserve free: past it, nothing is written, and it says so.
TEST_F(OutputsStoreFolder, LeavesTheReserveToGit) {
  OutputsStore store(folder(), kDefaultStoreSize);
  const std::string outputs(500, 'o');
  const std::vector<StoredCell> cells = {{"k", 0, outputs}};
  store.assume_free_space(kFreeSpaceReserve + 100);
  EXPECT_EQ(store.record("a.ipynb", cells, 1).kept, Kept::no_room);
  EXPECT_EQ(store.load("a.ipynb"), "");
  store.assume_free_space(kFreeSpaceReserve + 100000);
  EXPECT_EQ(store.record("a.ipynb", cells, 1).kept, Kept::written);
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

// A code cell whose source and id a writer spelt with escapes, as older writers stored text that
// is not ASCII: its outputs come back, however the clean form spells them.
TEST_F(RestorerFolder, MatchesCellsByWhatTheySay) {
  const std::string notebook =
      "{\n \"cells\": [\n  {\n   \"cell_type\": \"code\",\n   \"execution_count\": 3,\n"
      "   \"id\": \"c\\u0065ll-1\",\n   \"metadata\": {},\n   \"outputs\": [\n    {\n"
      "     \"name\": \"stdout\",\n     \"output_type\": \"stream\",\n"
      "     \"text\": [\n      \"espa\\u00f1ol\"\n     ]\n    }\n   ],\n"
      "   \"source\": [\n    \"print(\\\"espa\\u00f1ol\\\")  # a\\/b\"\n   ]\n  }\n ],\n"
      " \"metadata\": {},\n \"nbformat\": 4,\n \"nbformat_minor\": 5\n}\n";
  std::string clean;
  ASSERT_TRUE(clean_notebook(notebook, &clean));
  ASSERT_EQ(clean.find("\\u00f1"), std::string::npos) << "the clean form spells it otherwise";
  Restorer restorer(OutputsStore(folder(), kDefaultStoreSize));
  restorer.record("e.ipynb", notebook, clean);
  std::string smudged;
  EXPECT_TRUE(restorer.restore("e.ipynb", clean, smudged));
  EXPECT_EQ(smudged, notebook);
  // A blob that spells the source with escapes, as a commit from before the filter may.
  std::string escaped = clean;
  escaped.replace(escaped.find("ñ"), std::string_view("ñ").size(), "\\u00f1");
  smudged.clear();
  EXPECT_TRUE(restorer.restore("e.ipynb", escaped, smudged));
  EXPECT_NE(smudged.find("\"output_type\": \"stream\""), std::string::npos) << smudged;
}

// A store that cannot be written, and a damaged record, are said once each, naming the notebooks.
TEST_F(RestorerFolder, SaysWhatItCouldNotKeepOrGiveBack) {
  const std::string notebook =
      "{\"cells\": [{\"cell_type\": \"code\", \"execution_count\": 1, \"metadata\": {}, "
      "\"outputs\": [], \"source\": \"f()\"}], \"metadata\": {}, \"nbformat\": 4, "
      "\"nbformat_minor\": 4}\n";
  std::string clean;
  ASSERT_TRUE(clean_notebook(notebook, &clean));
  ASSERT_TRUE(sys::replace_file(folder() + "/file", "x"));
  Restorer blocked(OutputsStore(folder() + "/file/outputs", kDefaultStoreSize));
  blocked.record("a.ipynb", notebook, clean);
  blocked.record("b.ipynb", notebook, clean);
  blocked.record("a.ipynb", notebook + " ", clean);
  ASSERT_EQ(blocked.losses().size(), 1U);
  EXPECT_NE(blocked.losses()[0].find("of a.ipynb, b.ipynb were not kept"), std::string::npos)
      << blocked.losses()[0];

  OutputsStore store(folder() + "/outputs", kDefaultStoreSize);
  Restorer restorer(store);
  restorer.record("a.ipynb", notebook, clean);
  EXPECT_TRUE(restorer.losses().empty());
  std::string text = store.load("a.ipynb");
  ASSERT_FALSE(text.empty());
  text.back() ^= 1;
  ASSERT_TRUE(sys::replace_file(store.file_of("a.ipynb"), text));
  std::string smudged;
  EXPECT_FALSE(restorer.restore("a.ipynb", clean, smudged));
  ASSERT_EQ(restorer.losses().size(), 1U);
  EXPECT_NE(restorer.losses()[0].find("of a.ipynb could not all be given back"), std::string::npos)
      << restorer.losses()[0];
}

}  // namespace
}  // namespace ostrel::git
