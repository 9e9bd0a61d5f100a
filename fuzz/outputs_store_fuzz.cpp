// Fuzz target: the outputs store's record reader and writer. The first byte chooses how the rest
// is used:
//   bit 0 clear: the rest is a store file, read as it is: no crash, every entry lies inside the
//         text or the record's own decompressed body, the path and source read from the header
//         alone agree with the whole read, and the entries written again (compressed or not, by
//         bit 1) read back the same;
//   bit 0 set: the rest, split at NUL bytes, gives the keys and cells of a well-formed record
//         (compressed or not, by bit 1), whose first four input bytes say where to cut it and
//         which byte to change: the damaged file reads as some of the entries it had, in their
//         order, from the first on, and a compressed one as all of them or none.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "git/store/outputs_store.hpp"

namespace {

using ostrel::git::read_store_file;
using ostrel::git::store_file_path;
using ostrel::git::store_file_source;
using ostrel::git::store_file_text;
using ostrel::git::StoredCell;
using ostrel::git::StoreRecord;

constexpr std::string_view kPath = "dir/a.ipynb";

bool inside(std::string_view part, std::string_view text) {
  return part.empty() ||
         (part.data() >= text.data() && part.data() + part.size() <= text.data() + text.size());
}

void read_as_it_is(std::string_view text, bool compress) {
  const StoreRecord record = read_store_file(text, kPath);
  const std::string_view body(record.body.data(), record.body.size());
  for (const StoredCell& c : record.cells) {
    OSTREL_FUZZ_CHECK((inside(c.key, text) && inside(c.cell, text)) ||
                      (inside(c.key, body) && inside(c.cell, body)));
  }
  OSTREL_FUZZ_CHECK(record.latest <= record.cells.size());
  if (!record.cells.empty()) {
    OSTREL_FUZZ_CHECK(store_file_path(text) == kPath, "the header's path is the record's");
  }
  if (!record.damaged && record.source != 0) {
    OSTREL_FUZZ_CHECK(store_file_source(text, kPath) == record.source);
  }
  const std::string again =
      store_file_text(kPath, record.cells, record.latest, record.source, compress);
  const StoreRecord back = read_store_file(again, kPath);
  OSTREL_FUZZ_CHECK(back.cells == record.cells && back.latest == record.latest &&
                        back.source == record.source && !back.damaged,
                    "a record written again reads back");
}

void read_damaged(std::string_view rest, bool compress) {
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
  std::string text = store_file_text(kPath, cells, cells.size() / 2, 42, compress);
  const StoreRecord whole = read_store_file(text, kPath);
  OSTREL_FUZZ_CHECK(whole.cells == cells && !whole.damaged, "a well-formed record reads back");
  const bool packed = text.find(" z ") < text.find('\n');
  if (at < text.size()) text[at] = changed;
  if (cut != 0 && cut < text.size()) text.resize(text.size() - cut);
  const StoreRecord got = read_store_file(text, kPath);
  OSTREL_FUZZ_CHECK(got.cells.size() <= cells.size());
  for (std::size_t i = 0; i < got.cells.size(); ++i) {
    // A changed byte may be one that leaves an entry as it was (a changed digit of a checksum
    // never does); any other damage drops the entry and those after it.
    OSTREL_FUZZ_CHECK(got.cells[i] == cells[i], "a damaged file gives an entry it did not hold");
  }
  if (packed) {
    OSTREL_FUZZ_CHECK(got.cells.empty() || got.cells.size() == cells.size(),
                      "a damaged compressed record reads as part of its entries");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool compress = (data[0] & 2) != 0;
  if ((data[0] & 1) == 0) {
    read_as_it_is(rest, compress);
  } else {
    read_damaged(rest, compress);
  }
  return 0;
}
