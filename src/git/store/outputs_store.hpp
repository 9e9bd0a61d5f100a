// The local outputs store: for each notebook path, the code cells that cleaning changed, as they
// were before it, keyed by their clean form. One record file per path in a folder of the git
// directory, named by a hash of the path; each file is replaced whole (a temporary file and a
// rename), so a reader sees an old or a new file, never a mixed one, and several git processes at
// once can only lose each other's entries.
//
// A record:  "ostrel-outputs 2 <path size> <latest> <source> <packing> <body size> <entries size>
//            <checksum>\n" <path> "\n" <body>
// where the body is the entries, compressed (packing "z") or not ("p"); latest is how many of
// them, from the first, are the cells of the latest clean; source a hash of the notebook and the
// clean form they came from (16 hex digits, as is the checksum, a hash of the body). The entries,
// newest first:
//            "<key size> <occurrence> <cell size> <checksum: 16 hex digits>\n" <key> <cell> "\n"
// The records of the store's first version, "ostrel-outputs 1 <path size>\n" <path> "\n" then
// the entries, are read as records whose entries are all the latest; they are written in this
// form the next time their path is recorded. A damaged record reads as the entries before the
// damage: none, when it is compressed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// A record as read. Its cells point into the text it was read from, or into body.
struct StoreRecord {
  std::vector<StoredCell> cells;  // newest first
  std::size_t latest = 0;         // the first `latest` cells are those of the latest clean
  std::uint64_t source = 0;       // see store_source; 0 when not known
  bool damaged = false;           // the file held more than could be read
  std::vector<char> body;         // the entries, when they were compressed
};

// The record in a store file's text for path. A file of another path reads as no entries, not
// damaged (two paths whose names hash alike); an empty text as no entries.
StoreRecord read_store_file(std::string_view text, std::string_view path);

// Only the source of the record, read from its header; 0 when it is not path's or has none.
std::uint64_t store_file_source(std::string_view text, std::string_view path);

// The path a store file's text is the record of; nothing when its header is damaged.
std::optional<std::string_view> store_file_path(std::string_view text);

// A store file's text: path's header, then the entries in their order, the first latest of them
// those of the latest clean. Compressed when compress is true and the build can.
std::string store_file_text(std::string_view path, std::span<const StoredCell> cells,
                            std::size_t latest, std::uint64_t source, bool compress = true);

// A 64-bit hash of bytes, for the checksums and the file names.
std::uint64_t store_hash(std::string_view bytes, std::uint64_t seed);

// What a record was made from: the notebook before and after cleaning. Never 0.
std::uint64_t store_source(std::string_view original, std::string_view clean);

// The store size when ostrel.storeSize is not set: 256 MiB.
inline constexpr std::uint64_t kDefaultStoreSize = std::uint64_t{256} << 20;

// The room the store leaves free on its file system for git: 512 MiB (see docs/git.md).
inline constexpr std::uint64_t kFreeSpaceReserve = std::uint64_t{512} << 20;

// How a record went.
enum class Kept {
  written,    // the record was written
  unchanged,  // the record already held these cells
  no_room,    // the file system has less than the reserve left beside it: nothing written
  failed,     // the file could not be written (error says why)
};

struct RecordOutcome {
  Kept kept = Kept::written;
  int error = 0;  // the system's error number, when failed
};

class OutputsStore {
 public:
  // Whether a path is that of a notebook in a work tree: its latest cells are never evicted.
  using PresentTest = std::function<bool(std::string_view path)>;

  // The store in folder, kept at about limit bytes as far as the notebooks present allow.
  OutputsStore(std::string folder, std::uint64_t limit, PresentTest present = {})
      : folder_(std::move(folder)),
        limit_(limit),
        evict_above_(limit),
        present_(std::move(present)) {}

  // The free space figure to use instead of the file system's (the tests' full disks).
  void assume_free_space(std::uint64_t bytes) { assumed_free_ = bytes; }

  // The text of path's file; empty when there is none or it cannot be read.
  [[nodiscard]] std::string load(std::string_view path) const;

  // Makes cells the latest entries of path, from source (see store_source). The cells of the
  // clean before become older entries, less those the new ones replace (same key and
  // occurrence); older entries stay while they take at most twice the room of the latest plus
  // 1 MiB. A record is written whatever its size. When the store grows past its limit, evict()
  // makes room.
  RecordOutcome record(std::string_view path, std::span<const StoredCell> cells,
                       std::uint64_t source);

  // Down to three quarters of the limit: first the records of paths no longer present, then the
  // older entries of the others, in both cases those written longest ago first. The latest
  // entries of a present path always stay, so the store may stay over its limit.
  void evict(const std::string& kept);

  [[nodiscard]] std::string file_of(std::string_view path) const;
  [[nodiscard]] const std::string& folder() const { return folder_; }
  [[nodiscard]] std::uint64_t limit() const { return limit_; }

 private:
  struct Found;  // a file of the store's folder
  [[nodiscard]] bool room_for(std::size_t bytes) const;
  void evict_with(const std::vector<Found>& files, std::uint64_t target);

  std::string folder_;
  std::uint64_t limit_;
  // When the latest entries alone fill the store, evicting again waits until it has grown by a
  // quarter of the limit, so that records never each read the whole store.
  std::uint64_t evict_above_;
  PresentTest present_;
  std::optional<std::uint64_t> assumed_free_;
  std::optional<std::uint64_t> total_;  // the store's size, once measured
};

}  // namespace ostrel::git
