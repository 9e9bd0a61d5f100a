#include "git/store/outputs_store.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unordered_set>

#include "sys/cache_file.hpp"
#include "sys/files.hpp"

namespace ostrel::git {

namespace {

constexpr std::string_view kMagic = "ostrel-outputs 1 ";
constexpr std::uint64_t kEntrySeed = 0x6f7374726c656e74;
constexpr std::uint64_t kNameSeed = 0x6f7374726c6e616d;
constexpr std::uint64_t kMultiplier = 0x9e3779b97f4a7c15;
// Older entries of a path may take twice the room of the newest, and this much more.
constexpr std::size_t kOlderAllowance = std::size_t{1} << 20;

std::uint64_t mixed(std::uint64_t h) {
  h ^= h >> 31;
  h *= kMultiplier;
  h ^= h >> 29;
  return h;
}

// Reads "<number><end>" at the front of text; text is moved past it.
std::optional<std::uint64_t> take_number(std::string_view& text, char end) {
  std::uint64_t value = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || stop == text.data() || stop == text.data() + text.size() ||
      *stop != end) {
    return std::nullopt;
  }
  text.remove_prefix(static_cast<std::size_t>(stop - text.data()) + 1);
  return value;
}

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
  if (!cell_size || *occurrence > UINT32_MAX || rest.size() < 17 || rest[16] != '\n') {
    return std::nullopt;
  }
  std::uint64_t checksum = 0;
  const auto [stop, error] = std::from_chars(rest.data(), rest.data() + 16, checksum, 16);
  if (error != std::errc() || stop != rest.data() + 16) return std::nullopt;
  rest.remove_prefix(17);
  if (*key_size > rest.size() || *cell_size >= rest.size() - *key_size) return std::nullopt;
  StoredCell entry{rest.substr(0, *key_size), static_cast<std::uint32_t>(*occurrence),
                   rest.substr(*key_size, *cell_size)};
  rest.remove_prefix(*key_size + *cell_size);
  if (rest.front() != '\n' || entry_checksum(entry.key, entry.occurrence, entry.cell) != checksum)
    return std::nullopt;
  text = rest.substr(1);
  return entry;
}

std::size_t entry_room(const StoredCell& c) {
  return c.key.size() + c.cell.size() + 48;
}

}  // namespace

std::size_t SameCellKey::operator()(const StoredCell& c) const {
  return static_cast<std::size_t>(store_hash(c.key, c.occurrence));
}

std::uint64_t store_hash(std::string_view bytes, std::uint64_t seed) {
  std::uint64_t h = mixed(seed ^ (bytes.size() * kMultiplier));
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + i, 8);
    h = (h ^ mixed(word)) * kMultiplier;
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, bytes.data() + i, bytes.size() - i);
  return mixed(h ^ mixed(tail ^ bytes.size()));
}

std::vector<StoredCell> read_store_file(std::string_view text, std::string_view path) {
  std::vector<StoredCell> entries;
  if (!text.starts_with(kMagic)) return entries;
  text.remove_prefix(kMagic.size());
  const auto path_size = take_number(text, '\n');
  if (!path_size || *path_size != path.size() || !text.starts_with(path) ||
      text.size() == path.size() || text[path.size()] != '\n') {
    return entries;
  }
  text.remove_prefix(path.size() + 1);
  while (!text.empty()) {
    auto entry = take_entry(text);
    if (!entry) break;
    entries.push_back(*entry);
  }
  return entries;
}

std::string store_file_text(std::string_view path, std::span<const StoredCell> cells) {
  std::size_t size = kMagic.size() + path.size() + 24;
  for (const StoredCell& c : cells)
    size += entry_room(c);
  std::string out;
  out.reserve(size);
  out += kMagic;
  out += std::to_string(path.size());
  out += '\n';
  out += path;
  out += '\n';
  for (const StoredCell& c : cells) {
    char checksum[17];
    std::snprintf(checksum, sizeof checksum, "%016llx",
                  static_cast<unsigned long long>(entry_checksum(c.key, c.occurrence, c.cell)));
    out += std::to_string(c.key.size());
    out += ' ';
    out += std::to_string(c.occurrence);
    out += ' ';
    out += std::to_string(c.cell.size());
    out += ' ';
    out.append(checksum, 16);
    out += '\n';
    out += c.key;
    out += c.cell;
    out += '\n';
  }
  return out;
}

std::string OutputsStore::file_of(std::string_view path) const {
  char name[17];
  std::snprintf(name, sizeof name, "%016llx",
                static_cast<unsigned long long>(store_hash(path, kNameSeed)));
  return folder_ + '/' + name;
}

std::string OutputsStore::load(std::string_view path) const {
  auto text = sys::read_file(file_of(path));
  return text ? std::move(*text) : std::string();
}

void OutputsStore::record(std::string_view path, std::span<const StoredCell> cells) {
  if (cells.empty()) return;
  const std::string file = file_of(path);
  const std::string old_text = load(path);
  std::vector<StoredCell> kept(cells.begin(), cells.end());
  std::size_t newest = 0;
  for (const StoredCell& c : cells)
    newest += entry_room(c);
  const std::unordered_set<StoredCell, SameCellKey, SameCellKey> recorded(cells.begin(),
                                                                          cells.end());
  std::size_t older = 0;
  for (const StoredCell& c : read_store_file(old_text, path)) {
    if (recorded.contains(c)) continue;
    older += entry_room(c);
    if (older > 2 * newest + kOlderAllowance) break;
    kept.push_back(c);
  }
  const std::string text = store_file_text(path, kept);
  if (text == old_text || text.size() > limit_) return;
  auto written = sys::make_parent_folders(file);
  if (written) written = sys::replace_cache_file(file, text);
  if (!written) return;
  if (total_) {
    *total_ += text.size();
    *total_ -= std::min<std::uint64_t>(*total_, old_text.size());
  }
  if (!total_ || *total_ > limit_) evict(file);
}

void OutputsStore::evict(const std::string& kept) {
  namespace fs = std::filesystem;
  struct Found {
    fs::path path;
    fs::file_time_type time;
    std::uint64_t size;
  };
  std::vector<Found> files;
  std::uint64_t total = 0;
  std::error_code error;
  for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
    std::error_code e;
    const std::uint64_t size = it->file_size(e);
    if (e) continue;
    const auto time = it->last_write_time(e);
    if (e) continue;
    total += size;
    if (it->path() != fs::path(kept)) files.push_back({it->path(), time, size});
  }
  total_ = total;
  if (total <= limit_) return;
  std::sort(files.begin(), files.end(),
            [](const Found& a, const Found& b) { return a.time < b.time; });
  for (const Found& f : files) {
    if (*total_ <= limit_ / 4 * 3) break;
    std::error_code e;
    if (fs::remove(f.path, e)) *total_ -= std::min(*total_, f.size);
  }
}

}  // namespace ostrel::git
