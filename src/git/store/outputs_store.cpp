/*
 * Turns a path's cells into a checksummed record text and back, and holds the folder of record
 * files near a size limit. A new record is built from the latest cells followed by the older ones
 * that still fit, and the folder is scanned for eviction when its size is not yet known or has
 * passed evict_above_. Cells read from a record are views into the loaded text or the decompressed
 * body, so those must outlive them. total_ links recording and eviction: a scan measures it, then
 * writes and removals adjust it.
 */
#include "git/store/outputs_store.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unordered_set>

#include "git/store/packing.hpp"
#include "sys/cache_file.hpp"
#include "sys/files.hpp"
#include "sys/free_space.hpp"

namespace ostrel::git {

namespace {

constexpr std::string_view kFirstMagic = "ostrel-outputs 1 ";
constexpr std::string_view kMagic = "ostrel-outputs 2 ";
// A seed for each use, so the same bytes hash differently as an entry, a name, a body or a source.
// The seeds are part of the stored format: with another kNameSeed existing records would not be
// found, and with another entry or body seed their checksums would fail.
constexpr std::uint64_t kEntrySeed = 0x6f7374726c656e74;
constexpr std::uint64_t kNameSeed = 0x6f7374726c6e616d;
constexpr std::uint64_t kBodySeed = 0x6f7374726c626f64;
constexpr std::uint64_t kSourceSeed = 0x6f7374726c737263;
constexpr std::uint64_t kMultiplier = 0x9e3779b97f4a7c15;
// Older entries of a path may take twice the room of the latest, and this much more.
constexpr std::size_t kOlderAllowance = std::size_t{1} << 20;

// The shifts carry high bits down and the product carries low bits up. Each step can be undone,
// the multiplier being odd, so different inputs stay different; 0 stays 0.
std::uint64_t mixed(std::uint64_t h) {
  h ^= h >> 31;
  h *= kMultiplier;
  h ^= h >> 29;
  return h;
}

// Reads "<number><end>" at the front of text; text is moved past it.
std::optional<std::uint64_t> take_number(std::string_view& text, char end, int base = 10) {
  std::uint64_t value = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // Digits that run to the end of text are refused because the end character is missing, as are a
  // sign and a number past 64 bits. Text is left alone then; "12 rest" with a space as end gives
  // 12 and leaves "rest".
  if (error != std::errc() || stop == text.data() || stop == text.data() + text.size() ||
      *stop != end) {
    return std::nullopt;
  }
  text.remove_prefix(static_cast<std::size_t>(stop - text.data()) + 1);
  return value;
}

// Reads 16 hex digits and end at the front of text; text is moved past them.
std::optional<std::uint64_t> take_hex(std::string_view& text, char end) {
  if (text.size() < 17 || text[16] != end) return std::nullopt;
  std::string_view digits = text.substr(0, 17);
  const auto value = take_number(digits, end, 16);
  // An end character earlier than place 16 would stop the number short and leave digits over, so a
  // shorter number is refused.
  if (!value || !digits.empty()) return std::nullopt;
  text.remove_prefix(17);
  return value;
}

// Leading zeros are kept, since take_hex and is_record_name count on exactly 16 lower-case digits;
// the 17th byte is for snprintf's terminating null.
void append_hex(std::string& out, std::uint64_t value) {
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(value));
  out.append(digits, 16);
}

// The hash of key and occurrence seeds the hash of the cell, so a change in any of the three
// shows.
std::uint64_t entry_checksum(std::string_view key, std::uint32_t occurrence,
                             std::string_view cell) {
  return store_hash(cell, store_hash(key, kEntrySeed ^ occurrence));
}

// One entry at the front of text, which is moved past it; nothing when it is damaged.
std::optional<StoredCell> take_entry(std::string_view& text) {
  std::string_view rest = text;
  const auto key_size = take_number(rest, ' ');
  const auto occurrence = key_size ? take_number(rest, ' ') : std::nullopt;
  const auto cell_size = occurrence ? take_number(rest, ' ') : std::nullopt;
  const auto checksum = cell_size ? take_hex(rest, '\n') : std::nullopt;
  if (!checksum || *occurrence > UINT32_MAX) return std::nullopt;
  // Subtracting, where a sum could overflow, keeps huge sizes from passing. The >= leaves a byte
  // for the closing line feed, which front() below needs: with 10 bytes left and a key of 4, a
  // cell of 5 passes and one of 6 does not.
  if (*key_size > rest.size() || *cell_size >= rest.size() - *key_size) return std::nullopt;
  StoredCell entry{rest.substr(0, *key_size), static_cast<std::uint32_t>(*occurrence),
                   rest.substr(*key_size, *cell_size)};
  rest.remove_prefix(*key_size + *cell_size);
  if (rest.front() != '\n' || entry_checksum(entry.key, entry.occurrence, entry.cell) != *checksum)
    return std::nullopt;
  text = rest.substr(1);
  return entry;
}

// The entries at the front of text, up to the first damaged one; whether there was one.
bool take_entries(std::string_view text, std::vector<StoredCell>& out) {
  while (!text.empty()) {
    auto entry = take_entry(text);
    // Without sound sizes there is no telling where the next entry starts, so reading ends here.
    if (!entry) return true;
    out.push_back(*entry);
  }
  return false;
}

// An estimate, for reserving and for the allowance of older entries: spaces, line feeds and
// checksum take 21 of the 48 bytes, which leaves 27 for the digits of the three numbers.
std::size_t entry_room(const StoredCell& c) {
  return c.key.size() + c.cell.size() + 48;
}

// The order and separators must match take_entry. As the sizes come first, keys and cells may
// themselves hold spaces and line feeds.
void append_entries(std::string& out, std::span<const StoredCell> cells) {
  for (const StoredCell& c : cells) {
    out += std::to_string(c.key.size());
    out += ' ';
    out += std::to_string(c.occurrence);
    out += ' ';
    out += std::to_string(c.cell.size());
    out += ' ';
    append_hex(out, entry_checksum(c.key, c.occurrence, c.cell));
    out += '\n';
    out += c.key;
    out += c.cell;
    out += '\n';
  }
}

// A record's header, after the magic.
struct Header {
  std::uint64_t latest = 0;
  std::uint64_t source = 0;
  char packing = 'p';
  std::uint64_t entries_size = 0;
  std::uint64_t checksum = 0;
  std::string_view body;  // as many bytes as the header says as were there
  bool cut = false;       // fewer were
};

// The header's fields go into the seed, so a damaged count, source or packing letter fails the
// check as a damaged body does. The path is not covered; take_header compares it with the one
// asked for.
std::uint64_t body_checksum(const Header& h) {
  return store_hash(h.body, kBodySeed ^ mixed(h.latest) ^ h.source ^
                                mixed(h.entries_size + static_cast<unsigned char>(h.packing)));
}

// Whether text starts with path's line: "<path size>\n" <path> "\n"; text is moved past it.
bool take_path(std::string_view& text, std::string_view path) {
  const auto size = take_number(text, '\n');
  if (!size || *size != path.size() || !text.starts_with(path) || text.size() == path.size() ||
      text[path.size()] != '\n') {
    return false;
  }
  text.remove_prefix(path.size() + 1);
  return true;
}

// The header of a record of the current version for path, text past the magic; nothing when it
// is damaged or another path's (other_path is then set).
std::optional<Header> take_header(std::string_view text, std::string_view path, bool& other_path) {
  Header h;
  const auto path_size = take_number(text, ' ');
  const auto latest = path_size ? take_number(text, ' ') : std::nullopt;
  const auto source = latest ? take_hex(text, ' ') : std::nullopt;
  if (!source || text.size() < 2 || (text[0] != 'p' && text[0] != 'z') || text[1] != ' ')
    return std::nullopt;
  h.packing = text[0];
  text.remove_prefix(2);
  const auto body_size = take_number(text, ' ');
  const auto entries_size = body_size ? take_number(text, ' ') : std::nullopt;
  const auto checksum = entries_size ? take_hex(text, '\n') : std::nullopt;
  if (!checksum) return std::nullopt;
  // Comes before the comparison of paths, so that a text cut off inside its path counts as damaged
  // and not as another path's.
  if (text.size() <= *path_size || text[*path_size] != '\n') return std::nullopt;
  if (*path_size != path.size() || !text.starts_with(path)) {
    other_path = true;
    return std::nullopt;
  }
  text.remove_prefix(path.size() + 1);
  h.latest = *latest;
  h.source = *source;
  h.entries_size = *entries_size;
  h.checksum = *checksum;
  // Bytes left over after the body set this too: the sizes must agree exactly.
  h.cut = text.size() != *body_size;
  h.body = text.substr(0, *body_size);
  return h;
}

StoreRecord read_current(std::string_view text, std::string_view path) {
  StoreRecord record;
  bool other_path = false;
  const auto header = take_header(text, path, other_path);
  if (!header) {
    record.damaged = !other_path;
    return record;
  }
  record.source = header->source;
  record.damaged = header->cut || body_checksum(*header) != header->checksum;
  if (header->packing == 'p') {
    // Plain entries are read even when the body's checksum failed, because each has its own and
    // those before the damage can be kept. A compressed body is opened only after its checksum
    // held, which also vouches for the entries_size given to decompress.
    record.damaged |= take_entries(header->body, record.cells);
  } else if (!record.damaged) {
    auto body = decompress(header->body, header->entries_size);
    if (body) {
      record.body = std::move(*body);
      // The cells point into record.body, so it is filled first. Moving the record keeps that
      // buffer in place; the cells of a copy would still point into the first record's body.
      record.damaged = take_entries({record.body.data(), record.body.size()}, record.cells);
    } else {
      record.damaged = true;
    }
  }
  // Damage may leave fewer cells than the header counted: a latest of 5 with 3 cells read becomes
  // 3.
  record.latest =
      static_cast<std::size_t>(std::min<std::uint64_t>(header->latest, record.cells.size()));
  // A partly read record must not pass for the full result of its source, so the source becomes
  // unknown.
  if (record.damaged) record.source = 0;
  return record;
}

}  // namespace

// The cell's own bytes stay out of the hash, as they do out of the equality, so entries that
// compare equal hash alike.
std::size_t SameCellKey::operator()(const StoredCell& c) const {
  return static_cast<std::size_t>(store_hash(c.key, c.occurrence));
}

std::uint64_t store_hash(std::string_view bytes, std::uint64_t seed) {
  std::uint64_t h = mixed(seed ^ (bytes.size() * kMultiplier));
  std::size_t i = 0;
  // Words are taken in the machine's byte order, so hashes, and with them file names and
  // checksums, differ between machines of different byte order.
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + i, 8);
    h = (h ^ mixed(word)) * kMultiplier;
  }
  // The last 0 to 7 bytes, padded with zeros: 11 bytes make one word and a tail of 3. The size is
  // mixed in at both ends, so added zero bytes change the hash.
  std::uint64_t tail = 0;
  std::memcpy(&tail, bytes.data() + i, bytes.size() - i);
  return mixed(h ^ mixed(tail ^ bytes.size()));
}

std::uint64_t store_source(std::string_view original, std::string_view clean) {
  const std::uint64_t h = store_hash(clean, store_hash(original, kSourceSeed));
  // 0 means an unknown source, so a hash that happens to be 0 gives way to 1.
  return h == 0 ? 1 : h;
}

StoreRecord read_store_file(std::string_view text, std::string_view path) {
  if (text.starts_with(kMagic)) return read_current(text.substr(kMagic.size()), path);
  StoreRecord record;
  if (text.empty()) return record;
  if (!text.starts_with(kFirstMagic)) {
    record.damaged = true;
    return record;
  }
  text.remove_prefix(kFirstMagic.size());
  // take_path can move its text past the size and then fail, so it gets a copy and the size can be
  // read again from text.
  std::string_view rest = text;
  if (!take_path(rest, path)) {
    // Another path's file, or a damaged header.
    const auto size = take_number(text, '\n');
    // Another size means another path's file; an unreadable size, or path's own size with other
    // bytes, counts as damage.
    record.damaged = !size || *size == path.size();
    return record;
  }
  record.damaged = take_entries(rest, record.cells);
  record.latest = record.cells.size();
  return record;
}

std::optional<std::string_view> store_file_path(std::string_view text) {
  std::string_view rest = text;
  if (rest.starts_with(kMagic)) {
    rest.remove_prefix(kMagic.size());
    const std::size_t line = rest.find('\n');
    if (line == std::string_view::npos) return std::nullopt;
    const std::string_view header = rest.substr(0, line + 1);
    rest.remove_prefix(line + 1);
    std::string_view size_text = header;
    // Of the header line only this first number is used, so a record damaged further on can still
    // tell its path.
    const auto size = take_number(size_text, ' ');
    if (!size || *size >= rest.size() || rest[*size] != '\n') return std::nullopt;
    return rest.substr(0, *size);
  }
  if (!rest.starts_with(kFirstMagic)) return std::nullopt;
  rest.remove_prefix(kFirstMagic.size());
  const auto size = take_number(rest, '\n');
  if (!size || *size >= rest.size() || rest[*size] != '\n') return std::nullopt;
  return rest.substr(0, *size);
}

std::uint64_t store_file_source(std::string_view text, std::string_view path) {
  if (!text.starts_with(kMagic)) return 0;
  bool other_path = false;
  const auto header = take_header(text.substr(kMagic.size()), path, other_path);
  // Only the body's length is checked here; its checksum is not computed and nothing is
  // decompressed.
  return header && !header->cut ? header->source : 0;
}

std::string store_file_text(std::string_view path, std::span<const StoredCell> cells,
                            std::size_t latest, std::uint64_t source, bool compress_body) {
  std::size_t size = 0;
  for (const StoredCell& c : cells)
    size += entry_room(c);
  std::string entries;
  entries.reserve(size);
  append_entries(entries, cells);
  std::string packed;
  // When compress returns false the entries are stored plain, and the packing letter below tells
  // readers which it was.
  const bool compressed = compress_body && compress(entries, packed);
  Header h;
  h.latest = std::min(latest, cells.size());
  h.source = source;
  h.packing = compressed ? 'z' : 'p';
  h.entries_size = entries.size();
  h.body = compressed ? std::string_view(packed) : std::string_view(entries);
  std::string out;
  // Hashes, packing letter, spaces and line feeds take 41 of the 120 bytes, leaving 79 for the
  // digits of the four numbers.
  out.reserve(kMagic.size() + path.size() + 120 + h.body.size());
  out += kMagic;
  out += std::to_string(path.size());
  out += ' ';
  out += std::to_string(h.latest);
  out += ' ';
  append_hex(out, h.source);
  out += ' ';
  out += h.packing;
  out += ' ';
  out += std::to_string(h.body.size());
  out += ' ';
  out += std::to_string(h.entries_size);
  out += ' ';
  // Needs every other field of h, body included, to be set already.
  append_hex(out, body_checksum(h));
  out += '\n';
  out += path;
  out += '\n';
  out += h.body;
  return out;
}

// Hashing gives any path a flat name of fixed length. Two paths can share one, which is why a
// record also holds its path.
std::string OutputsStore::file_of(std::string_view path) const {
  std::string file = folder_ + '/';
  append_hex(file, store_hash(path, kNameSeed));
  return file;
}

std::string OutputsStore::load(std::string_view path) const {
  auto text = sys::read_file(file_of(path));
  return text ? std::move(*text) : std::string();
}

bool OutputsStore::room_for(std::size_t bytes) const {
  std::uint64_t free = 0;
  if (assumed_free_) {
    free = *assumed_free_;
  } else if (auto got = sys::free_space(folder_); got) {
    free = *got;
  } else {
    return true;  // not known: the write itself says whether there was room
  }
  // The first test keeps the subtraction from wrapping. With 600 MiB free, a record may take 88
  // MiB; with 500 MiB free, none is written.
  return free >= kFreeSpaceReserve && free - kFreeSpaceReserve >= bytes;
}

RecordOutcome OutputsStore::record(std::string_view path, std::span<const StoredCell> cells,
                                   std::uint64_t source) {
  const std::string file = file_of(path);
  // Must live until the new text is built: old.cells, and so part of kept, may point into it.
  const std::string old_text = load(path);
  const StoreRecord old = read_store_file(old_text, path);
  std::vector<StoredCell> kept(cells.begin(), cells.end());
  std::size_t newest = 0;
  for (const StoredCell& c : cells)
    newest += entry_room(c);
  const std::unordered_set<StoredCell, SameCellKey, SameCellKey> recorded(cells.begin(),
                                                                          cells.end());
  std::size_t older = 0;
  for (const StoredCell& c : old.cells) {
    if (recorded.contains(c)) continue;
    older += entry_room(c);
    // Stops at the first cell past the allowance without trying smaller ones, so what stays is the
    // newest of the older cells. Latest cells of 100 KiB allow 200 KiB and 1 MiB of older ones.
    if (older > 2 * newest + kOlderAllowance) break;
    kept.push_back(c);
  }
  // The split counts as well as the cells: the same cells with another number of latest ones are
  // written again, as is a damaged record.
  if (!old.damaged && old.latest == cells.size() && std::ranges::equal(kept, old.cells))
    return {Kept::unchanged};
  // A notebook with nothing to keep gets no file unless one was there before.
  if (cells.empty() && old_text.empty()) return {Kept::unchanged};
  const std::string text = store_file_text(path, kept, cells.size(), source);
  // The folder has to exist before room_for asks for the free space there.
  auto written = sys::make_parent_folders(file);
  if (written && !room_for(text.size())) return {Kept::no_room};
  if (written) written = sys::replace_cache_file(file, text);
  if (!written) return {Kept::failed, written.error()};
  if (total_) {
    *total_ += text.size();
    *total_ -= std::min<std::uint64_t>(*total_, old_text.size());
  }
  // The first record written through this object finds total_ unset, so evict scans the folder to
  // measure it.
  if (!total_ || *total_ > evict_above_) evict(file);
  return {Kept::written};
}

namespace fs = std::filesystem;

struct OutputsStore::Found {
  fs::path path;
  fs::file_time_type time;
  std::uint64_t size;
};

namespace {

// Whether a file of the store's folder is a record (its name 16 hex digits), rather than a
// temporary file that a write left behind.
bool is_record_name(const std::string& name) {
  return name.size() == 16 && name.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

// Sets total_ from a scan of the folder even when nothing has to go. The file named by kept counts
// towards the size but is not a candidate, so the record just written stays whole.
void OutputsStore::evict(const std::string& kept) {
  std::vector<Found> files;
  std::uint64_t total = 0;
  std::error_code error;
  const auto now = fs::file_time_type::clock::now();
  for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
    std::error_code e;
    const std::uint64_t size = it->file_size(e);
    // The time is asked for only once the size is known, as a successful second call would clear
    // the error. A file that went away during the scan is skipped.
    const auto time = e ? now : it->last_write_time(e);
    if (e) continue;
    if (!is_record_name(it->path().filename().string())) {
      // A crashed write's temporary file, once no write can still be making it.
      if (now - time > std::chrono::hours(1) && fs::remove(it->path(), e)) continue;
    }
    total += size;
    if (it->path() != fs::path(kept)) files.push_back({it->path(), time, size});
  }
  total_ = total;
  if (total <= limit_) return;
  std::ranges::sort(files, std::less<>(), &Found::time);
  // Going well below the limit spares the next writes another eviction: a limit of 256 MiB gives a
  // target of 192 MiB.
  const std::uint64_t target = limit_ / 4 * 3;
  // First the paths that are gone, then the older entries of those present.
  evict_with(files, target);
  // Had the limit of 256 MiB left 250 MiB that cannot go, the next eviction would wait for 314
  // MiB; at the target of 192 MiB the sum is just the limit again.
  evict_above_ = std::max(limit_, *total_ + limit_ / 4);
}

// Needs total_ to be set and files sorted oldest first. Two passes go over the same list, the
// first for records of absent paths and the second for present ones, and both stop once the target
// is reached.
void OutputsStore::evict_with(const std::vector<Found>& files, std::uint64_t target) {
  for (const bool gone : {true, false}) {
    for (const Found& f : files) {
      if (*total_ <= target) return;
      if (!is_record_name(f.path.filename().string())) continue;
      const std::string file = f.path.string();
      auto text = sys::read_file(file);
      if (!text) continue;
      const auto path = store_file_path(*text);
      // A record whose path cannot be read counts as gone. Without a present_ test, any readable
      // path counts as present.
      const bool present = path && (!present_ || present_(*path));
      std::optional<std::string> smaller;
      if (gone && !present) {
        // An empty text stands for removing the file.
        smaller = std::string();
      } else if (!gone && present) {
        const StoreRecord record = read_store_file(*text, *path);
        // With no older entries there is nothing to drop.
        if (record.cells.size() <= record.latest) continue;
        smaller = store_file_text(*path, std::span(record.cells).first(record.latest),
                                  record.latest, record.source);
      } else {
        continue;
      }
      std::error_code e;
      const bool done = smaller->empty() ? fs::remove(f.path, e)
                                         : sys::replace_cache_file(file, *smaller).has_value();
      // Only a removal or replacement that worked is subtracted, and never more than total_ holds,
      // so the unsigned count cannot wrap below 0.
      if (done) *total_ -= std::min<std::uint64_t>(*total_, text->size() - smaller->size());
    }
  }
}

}  // namespace ostrel::git
