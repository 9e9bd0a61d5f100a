// Fuzz target: the smudge record's file reader and writer. The first byte chooses how the rest is
// used:
//   even: the rest is a record file, read as it is: no crash, every entry has a blob name and a
//         path, and the entries written again read back the same;
//   odd:  the rest, split at NUL bytes, gives the paths of a well-formed file (the next two input
//         bytes say where to cut it and which byte to change): it reads back whole; cut short, it
//         reads as its first entries; with a byte changed, as entries that write back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "git/store/smudge_record.hpp"

namespace {

using ostrel::git::read_smudge_record;
using ostrel::git::smudge_record_text;
using ostrel::git::SmudgedBlob;

void reads_back(const std::vector<SmudgedBlob>& entries) {
  for (const SmudgedBlob& e : entries) {
    OSTREL_FUZZ_CHECK(!e.path.empty() && (e.blob.size() == 40 || e.blob.size() == 64));
  }
  const std::string again = smudge_record_text(entries);
  OSTREL_FUZZ_CHECK(read_smudge_record(again) == entries, "a file written again reads back");
}

std::string blob_name(std::uint64_t seed, std::size_t size) {
  std::string name;
  for (std::size_t i = 0; i < size; ++i)
    name += "0123456789abcdef"[(seed >> (4 * (i % 16))) & 15];
  return name;
}

void read_damaged(std::string_view rest) {
  if (rest.size() < 2) return;
  const auto cut = static_cast<std::size_t>(static_cast<unsigned char>(rest[0]));
  const auto at = static_cast<std::size_t>(static_cast<unsigned char>(rest[1]));
  rest.remove_prefix(2);
  std::vector<SmudgedBlob> entries;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    const std::string_view path = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (path.empty()) continue;
    const std::uint64_t hash = ostrel::git::clean_form_hash(path);
    entries.push_back({std::string(path), blob_name(hash, hash % 2 == 0 ? 40 : 64), hash});
  }
  const std::string text = smudge_record_text(entries);
  OSTREL_FUZZ_CHECK(read_smudge_record(text) == entries, "a well-formed file reads back");
  const auto cut_short =
      read_smudge_record(std::string_view(text).substr(0, text.size() - cut % (text.size() + 1)));
  OSTREL_FUZZ_CHECK(cut_short.size() <= entries.size());
  for (std::size_t i = 0; i < cut_short.size(); ++i)
    OSTREL_FUZZ_CHECK(cut_short[i] == entries[i],
                      "a file cut short gives an entry it did not hold");
  std::string changed = text;
  changed[at % changed.size()] ^= static_cast<char>(cut | 1);
  reads_back(read_smudge_record(changed));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 1) == 0) {
    reads_back(read_smudge_record(rest));
  } else {
    read_damaged(rest);
  }
  return 0;
}
