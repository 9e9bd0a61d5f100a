/*
 * Remembers, for each path, the blob that smudge last wrote it from and a hash of that blob's
 * clean form, and later finds the blob again from them. The entries live in a map by path that is
 * read from the record file at first use, changed in memory, and written back only by save.
 * Looking up the original bytes goes from the hash to git's index, then to the blob itself, which
 * is cleaned again and compared in full.
 */
#include "git/store/smudge_record.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "git/clean/clean.hpp"
#include "git/repo/run_git.hpp"
#include "git/report.hpp"
#include "sys/cache_file.hpp"
#include "sys/files.hpp"

namespace ostrel::git {

namespace {

constexpr std::string_view kMagic = "ostrel-smudged 1\n";
constexpr std::uint64_t kMultiplier = 0x9e3779b97f4a7c15;

// Both shift steps and the multiplication by an odd number can be undone, so two different inputs
// never give the same result.
std::uint64_t mixed(std::uint64_t h) {
  h ^= h >> 31;
  h *= kMultiplier;
  h ^= h >> 29;
  return h;
}

// Capital digits are refused: names are compared as text with what git prints.
bool is_blob_name(std::string_view name) {
  return (name.size() == 40 || name.size() == 64) && std::ranges::all_of(name, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// One entry at the front of text, which is moved past it; nothing when it is damaged.
std::optional<SmudgedBlob> take_entry(std::string_view& text) {
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos || !is_blob_name(text.substr(0, space))) return std::nullopt;
  std::string_view rest = text.substr(space + 1);
  std::uint64_t hash = 0;
  // Sixteen digits and the space after them make the 17 characters removed below.
  if (rest.size() < 17 || rest[16] != ' ') return std::nullopt;
  const auto [hash_end, hash_error] = std::from_chars(rest.data(), rest.data() + 16, hash, 16);
  if (hash_error != std::errc() || hash_end != rest.data() + 16 || rest[0] == '+' ||
      rest[0] == '-') {
    return std::nullopt;
  }
  rest.remove_prefix(17);
  std::size_t size = 0;
  const auto [size_end, size_error] = std::from_chars(rest.data(), rest.data() + rest.size(), size);
  if (size_error != std::errc() || size_end == rest.data() ||
      size_end == rest.data() + rest.size() || *size_end != '\n') {
    return std::nullopt;
  }
  rest.remove_prefix(static_cast<std::size_t>(size_end - rest.data()) + 1);
  // The path is taken by its size, so it may itself hold spaces or line feeds. The size must stay
  // below what is left, as the closing line feed is read at that index.
  if (size == 0 || size >= rest.size() || rest[size] != '\n') return std::nullopt;
  SmudgedBlob entry{std::string(rest.substr(0, size)), std::string(text.substr(0, space)), hash};
  // Reached only by a whole entry; a damaged one leaves text where it was.
  text = rest.substr(size + 1);
  return entry;
}

}  // namespace

std::vector<SmudgedBlob> read_smudge_record(std::string_view text) {
  std::vector<SmudgedBlob> entries;
  if (!text.starts_with(kMagic)) return entries;
  text.remove_prefix(kMagic.size());
  while (!text.empty()) {
    auto entry = take_entry(text);
    if (!entry) break;
    entries.push_back(std::move(*entry));
  }
  return entries;
}

std::string smudge_record_text(std::span<const SmudgedBlob> entries) {
  std::string out(kMagic);
  for (const SmudgedBlob& e : entries) {
    // Sixteen digits and the terminating zero, which is not appended.
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(e.clean_hash));
    out += e.blob;
    out += ' ';
    out.append(hash, 16);
    out += ' ';
    out += std::to_string(e.path.size());
    out += '\n';
    out += e.path;
    out += '\n';
  }
  return out;
}

// Takes eight bytes at a time, then the rest padded with zeros: 19 bytes give two words and a tail
// of 3. The size is mixed in because "ab" and "ab" followed by a zero byte have the same tail.
// Hashes are kept in the file, so after a change here old entries no longer match.
std::uint64_t clean_form_hash(std::string_view clean) {
  std::uint64_t h = mixed(clean.size() * kMultiplier);
  std::size_t i = 0;
  for (; i + 8 <= clean.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, clean.data() + i, 8);
    h = (h ^ mixed(word)) * kMultiplier;
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, clean.data() + i, clean.size() - i);
  return mixed(h ^ mixed(tail ^ clean.size()));
}

SmudgeRecord SmudgeRecord::of_work_tree() {
  SmudgeRecord record;
  record.lazy_git_dir_ = true;
  return record;
}

void SmudgeRecord::load() {
  if (loaded_) return;
  // Set before anything can fail, so that git and the file are asked once at most.
  loaded_ = true;
  if (lazy_git_dir_) {
    auto dir = run_git({"rev-parse", "--git-dir"}, true);
    if (!dir || dir->status != 0 || dir->out.size() < 2) return;
    dir->out.pop_back();  // the line feed
    file_ = dir->out + "/ostrel/smudged";
  }
  if (file_.empty()) return;
  auto text = sys::read_file(file_);
  if (!text) return;
  for (SmudgedBlob& e : read_smudge_record(*text)) {
    // Of two entries for one path the later wins, and order continues from the file's entries.
    by_path_[std::move(e.path)] = Source{std::move(e.blob), e.clean_hash, next_order_++};
  }
}

void SmudgeRecord::smudged(std::string_view path, std::string_view blob,
                           std::optional<std::string_view> clean) {
  load();
  if (file_.empty()) return;
  const auto found = by_path_.find(path);
  if (!clean || blob.empty() || !is_blob_name(blob)) {
    if (found != by_path_.end()) {
      by_path_.erase(found);
      changed_ = true;
    }
    return;
  }
  Source source{std::string(blob), clean_form_hash(*clean), next_order_++};
  if (found == by_path_.end()) {
    by_path_.emplace(std::string(path), std::move(source));
  } else if (found->second.blob != source.blob || found->second.clean_hash != source.clean_hash) {
    found->second = std::move(source);
  } else {
    // The same blob and hash again keep their old place in the order, and the file need not be
    // rewritten.
    return;
  }
  changed_ = true;
}

// Equal hashes only propose a blob; unchanged_blob compares the bytes.
std::optional<std::string> SmudgeRecord::came_from(std::string_view path, std::string_view clean) {
  load();
  const auto found = by_path_.find(path);
  if (found == by_path_.end() || found->second.clean_hash != clean_form_hash(clean)) return {};
  return found->second.blob;
}

std::optional<std::string> SmudgeRecord::unchanged_blob(std::string_view path,
                                                        std::string_view clean,
                                                        const CleanSettings& settings) {
  const auto blob = came_from(path, clean);
  if (!blob) return {};
  // Only while the index holds that blob: once another is staged, the file answers for itself.
  auto staged =
      run_git({"ls-files", "--stage", "-z", "--", joined({":(top,literal)", path})}, true);
  // "<mode: 6 digits> <blob> 0\t<path>"
  if (!staged || staged->status != 0 || staged->out.size() < 6 ||
      std::string_view(staged->out).substr(6, blob->size() + 4) != joined({" ", *blob, " 0\t"})) {
    // For a 40-digit name, 44 characters after the mode are compared. Stage 0 is required, so a
    // path in a merge conflict does not match.
    return {};
  }
  auto bytes = run_git({"cat-file", "blob", *blob}, true);
  if (!bytes || bytes->status != 0) return {};
  std::string again;
  // Cleaned under the settings of now, which may differ from those at the time of the smudge.
  if (!clean_notebook(bytes->out, &again, settings) || again != clean) return {};
  return std::move(bytes->out);
}

void SmudgeRecord::save() {
  if (!changed_ || file_.empty()) return;
  std::vector<std::pair<std::uint64_t, SmudgedBlob>> ordered;
  ordered.reserve(by_path_.size());
  for (const auto& [path, source] : by_path_)
    ordered.push_back({source.order, SmudgedBlob{path, source.blob, source.clean_hash}});
  std::ranges::sort(ordered, std::less<>(), &std::pair<std::uint64_t, SmudgedBlob>::first);
  std::vector<SmudgedBlob> kept;
  // The oldest go first: of 20003 entries, 3 are skipped.
  const std::size_t skipped = ordered.size() > kMaxSmudged ? ordered.size() - kMaxSmudged : 0;
  for (std::size_t i = skipped; i < ordered.size(); ++i)
    kept.push_back(std::move(ordered[i].second));
  if (kept.empty()) {
    (void)sys::remove_file(file_);
  } else {
    auto written = sys::make_parent_folders(file_);
    if (written) written = sys::replace_cache_file(file_, smudge_record_text(kept));
  }
  changed_ = false;
}

}  // namespace ostrel::git
