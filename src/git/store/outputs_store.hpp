// The local outputs store: for each notebook path, the code cells that cleaning changed, as they
// were before it, keyed by their clean form. One file per path in a folder of the git directory,
// named by a hash of the path; each file is replaced whole (a temporary file and a rename), so a
// reader sees an old or a new file, never a mixed one, and several git processes at once can
// only lose each other's entries. Entries carry a checksum: a damaged file reads as the entries
// before the damage.
//
// A file:  "ostrel-outputs 1 <path size>\n" <path> "\n"
//          then, newest first, entries:
//          "<key size> <occurrence> <cell size> <checksum: 16 hex digits>\n" <key> <cell> "\n"
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::git {

// One cell: key is the cell's clean form (its layout at depth 0), occurrence its place among
// the code cells of the notebook with the same clean form, cell the cell before cleaning (its
// layout at depth 0).
struct StoredCell {
  std::string_view key;
  std::uint32_t occurrence = 0;
  std::string_view cell;
  bool operator==(const StoredCell&) const = default;
};

// Hashing and equality of entries by their key and occurrence.
struct SameCellKey {
  std::size_t operator()(const StoredCell& c) const;
  bool operator()(const StoredCell& a, const StoredCell& b) const {
    return a.occurrence == b.occurrence && a.key == b.key;
  }
};

// The entries of a store file's text for path, newest first. A file of another path, or one
// damaged, gives the entries before the damage (none when the header is damaged).
std::vector<StoredCell> read_store_file(std::string_view text, std::string_view path);

// A store file's text: path's header, then the entries in their order.
std::string store_file_text(std::string_view path, std::span<const StoredCell> cells);

// A 64-bit hash of bytes, for the checksums and the file names.
std::uint64_t store_hash(std::string_view bytes, std::uint64_t seed);

// The store size when ostrel.storeSize is not set: 256 MiB.
inline constexpr std::uint64_t kDefaultStoreSize = std::uint64_t{256} << 20;

class OutputsStore {
 public:
  // The store in folder, kept at about limit bytes.
  OutputsStore(std::string folder, std::uint64_t limit)
      : folder_(std::move(folder)), limit_(limit) {}

  // The text of path's file; empty when there is none or it cannot be read.
  [[nodiscard]] std::string load(std::string_view path) const;

  // Makes cells the newest entries of path (they replace older ones with the same key and
  // occurrence). Older entries stay while they take at most twice the room of the newest plus
  // 1 MiB; when the whole store grows past its limit, the files written longest ago go, down to
  // three quarters of it. A store that cannot be written only keeps fewer entries.
  void record(std::string_view path, std::span<const StoredCell> cells);

  [[nodiscard]] std::string file_of(std::string_view path) const;

 private:
  void evict(const std::string& kept);

  std::string folder_;
  std::uint64_t limit_;
  std::optional<std::uint64_t> total_;  // the store's size, once measured
};

}  // namespace ostrel::git
