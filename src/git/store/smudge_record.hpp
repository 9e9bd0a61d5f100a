// Where the notebooks of a work tree came from: for each path that smudge last wrote from a blob
// not in its clean form (a notebook committed with its outputs, before the filter was set up),
// that blob's name and a hash of its clean form. Clean then answers with the blob itself when the
// file's clean form is the blob's, so that a commit made with outputs checks out, shows as
// unmodified until a cell really changes, and can be left again. The blob is read back and
// cleaned again before it is given, and the clean forms compared byte for byte: a record that is
// stale, damaged or another work tree's can only cost time, never give other bytes.
//
// One file per work tree, in its own git directory ("ostrel/smudged"), replaced whole (a
// temporary file and a rename) once per filter process that changed it. At most kMaxSmudged
// paths are kept, the latest written.
//
// A file:  "ostrel-smudged 1\n"
//          then, oldest first, entries:
//          "<blob name: 40 or 64 hex digits> <clean hash: 16 hex digits> <path size>\n" <path> "\n"
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "git/clean/settings.hpp"

namespace ostrel::git {

struct SmudgedBlob {
  std::string path;
  std::string blob;
  std::uint64_t clean_hash = 0;
  bool operator==(const SmudgedBlob&) const = default;
};

inline constexpr std::size_t kMaxSmudged = 20000;

// The entries of a record file's text, oldest first; a damaged file gives those before the damage.
std::vector<SmudgedBlob> read_smudge_record(std::string_view text);

// A record file's text with the entries in their order.
std::string smudge_record_text(std::span<const SmudgedBlob> entries);

// The hash of a clean form kept in the record.
std::uint64_t clean_form_hash(std::string_view clean);

class SmudgeRecord {
 public:
  // Off: remembers nothing.
  SmudgeRecord() = default;
  // The record in file, read when first needed.
  explicit SmudgeRecord(std::string file) : file_(std::move(file)) {}

  // The record of the work tree git runs in: the file ostrel/smudged of its git directory, found
  // when first needed (off when git cannot say).
  static SmudgeRecord of_work_tree();

  // Smudge wrote path from blob (empty when git did not name it). clean: the blob's clean form
  // when it differs from the blob, else nothing (and the path is forgotten).
  void smudged(std::string_view path, std::string_view blob, std::optional<std::string_view> clean);

  // The blob that path was last written from, when its clean form hashes as clean does.
  [[nodiscard]] std::optional<std::string> came_from(std::string_view path, std::string_view clean);

  // The bytes of the blob that path was last written from, when that blob's clean form under
  // settings is exactly clean (the clean form of the file at path now); else nothing.
  [[nodiscard]] std::optional<std::string> unchanged_blob(std::string_view path,
                                                          std::string_view clean,
                                                          const CleanSettings& settings);

  // Whether path (from the top of the work tree) is recorded.
  [[nodiscard]] bool holds(std::string_view path) {
    load();
    return by_path_.contains(path);
  }

  // Writes the record back when it changed; a record that cannot be written is left as it was.
  void save();

 private:
  struct Source {
    std::string blob;
    std::uint64_t clean_hash = 0;
    std::uint64_t order = 0;  // later writes are larger
  };
  void load();

  std::string file_;
  bool lazy_git_dir_ = false;
  bool loaded_ = false;
  bool changed_ = false;
  std::uint64_t next_order_ = 0;
  std::map<std::string, Source, std::less<>> by_path_;
};

}  // namespace ostrel::git
