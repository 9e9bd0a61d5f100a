// Fuzz target: the outputs store's file reader. The first byte chooses how the rest is used:
//   even: the rest is a store file, read as it is: no crash, every entry lies inside the text,
//         and the entries written again read back the same;
//   odd:  the rest, split at NUL bytes, gives the keys and cells of a well-formed file, whose
//         last four input bytes say where to cut it and which byte to change: the damaged file
//         reads as some of the entries it had, in their order, from the first on.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "git/store/outputs_store.hpp"

namespace {

using ostrel::git::read_store_file;
using ostrel::git::store_file_text;
using ostrel::git::StoredCell;

constexpr std::string_view kPath = "dir/a.ipynb";

bool inside(std::string_view part, std::string_view text) {
  return part.empty() ||
         (part.data() >= text.data() && part.data() + part.size() <= text.data() + text.size());
}

void read_as_it_is(std::string_view text) {
  const auto entries = read_store_file(text, kPath);
  for (const StoredCell& c : entries) {
    OSTREL_FUZZ_CHECK(inside(c.key, text) && inside(c.cell, text));
  }
  const std::string again = store_file_text(kPath, entries);
  OSTREL_FUZZ_CHECK(read_store_file(again, kPath) == entries, "a file written again reads back");
}

void read_damaged(std::string_view rest) {
  if (rest.size() < 4) return;
  const auto at = static_cast<std::size_t>(static_cast<unsigned char>(rest[0])) << 8 |
                  static_cast<unsigned char>(rest[1]);
  const auto cut = static_cast<std::size_t>(static_cast<unsigned char>(rest[2])) << 4;
  const char changed = rest[3];
  rest.remove_prefix(4);
  std::vector<StoredCell> cells;
  std::uint32_t n = 0;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    const std::string_view piece = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    const std::size_t half = piece.size() / 2;
    cells.push_back({piece.substr(0, half), n++, piece.substr(half)});
  }
  std::string text = store_file_text(kPath, cells);
  OSTREL_FUZZ_CHECK(read_store_file(text, kPath) == cells, "a well-formed file reads back");
  if (at < text.size()) text[at] = changed;
  if (cut != 0 && cut < text.size()) text.resize(text.size() - cut);
  const auto got = read_store_file(text, kPath);
  OSTREL_FUZZ_CHECK(got.size() <= cells.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    // A changed byte may be one that leaves an entry as it was (a changed digit of a checksum
    // never does); any other damage drops the entry and those after it.
    OSTREL_FUZZ_CHECK(got[i] == cells[i], "a damaged file gives an entry it did not hold");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 1) == 0) {
    read_as_it_is(rest);
  } else {
    read_damaged(rest);
  }
  return 0;
}
