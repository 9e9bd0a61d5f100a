/*
 * Collects the text of notebooks from a revision, the index or the disk, as notebook_sources
 * chooses. The two git routes first list entries, then fetch their contents with a single git
 * cat-file, and join the two lists by position. The disk route reads files directly and asks git
 * only for the tracked names when no path is given. A git command that fails ends the whole
 * request, while a file that cannot be read, or is unmerged in the index, stays in the result with
 * a text saying why.
 */
#include "git/repo/notebook_sources.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>

#include "git/repo/run_git.hpp"
#include "sys/error_text.hpp"
#include "sys/files.hpp"
#include "sys/folders.hpp"

namespace ostrel::git {

namespace {

constexpr std::string_view kSuffix = ".ipynb";
constexpr std::string_view kCheckpoints = ".ipynb_checkpoints";

std::unexpected<Failure> fail(std::string text) {
  return std::unexpected(Failure{std::move(text)});
}

// The NUL-terminated records of out.
std::vector<std::string_view> records(std::string_view out) {
  // The views point into out, so the string behind it must outlive them. Text after the last NUL
  // still counts as a record.
  std::vector<std::string_view> found;
  while (!out.empty()) {
    const std::size_t end = out.find('\0');
    found.push_back(out.substr(0, end));
    out.remove_prefix(end == std::string_view::npos ? out.size() : end + 1);
  }
  return found;
}

// The pathspecs after "--": the paths, or every notebook.
std::vector<std::string> with_pathspecs(std::vector<std::string> args,
                                        const std::vector<std::string>& paths) {
  // Without the separator, git could take a path that begins with a dash for an option.
  args.emplace_back("--");
  // git matches this pattern itself, in subfolders too, as no shell has expanded it.
  if (paths.empty()) args.emplace_back("*.ipynb");
  args.insert(args.end(), paths.begin(), paths.end());
  return args;
}

// A tracked notebook is one to git whatever folder holds it.
bool wanted(std::string_view path, const std::vector<std::string>& paths) {
  // A path named exactly is kept whatever its suffix, while files below a named folder need the
  // suffix: given "nb" and "x.json", "nb/a.ipynb" and "x.json" pass but "nb/notes.md" does not.
  return path.ends_with(kSuffix) || std::find(paths.begin(), paths.end(), path) != paths.end();
}

// args must not be empty, since the message names args[0]; what completes its sentence, as in "in
// the index".
std::expected<std::string, Failure> listed(const std::vector<std::string>& args,
                                           std::string_view what) {
  auto ran = run_git(args);
  if (!ran) return std::unexpected(ran.error());
  if (ran->status != 0) {
    return fail(joined({"cannot list the notebooks ", what, ": git ", args[0],
                        " ended with status ", std::to_string(ran->status)}));
  }
  return std::move(ran->out);
}

// Regular files, plain or executable. Symbolic links (120000) and submodules (160000) are left
// out, as their entries hold no notebook text.
bool is_file_mode(std::string_view mode) {
  return mode == "100644" || mode == "100755";
}

// A record of git ls-tree ("100644 blob 1234...\tpath") or git ls-files -s ("100644 1234...
// 0\tpath"): its three fields before the tab, and the path.
struct ListedRecord {
  // Views into the record. For ls-tree the third field is the object; for ls-files the second is
  // the object and the third the stage.
  std::string_view first, second, third, path;
};

std::optional<ListedRecord> split_record(std::string_view record) {
  const std::size_t space1 = record.find(' ');
  const std::size_t space2 = record.find(' ', space1 + 1);
  // The first tab ends the fields, so a path may contain spaces and further tabs.
  const std::size_t tab = record.find('\t');
  // A tab before the second space means that space lies in the path and a field is lacking, as in
  // "100644 12ab\ta b.ipynb". If there is no space at all, space1 + 1 wraps to 0 and the second
  // search also finds nothing.
  if (space1 == std::string_view::npos || space2 == std::string_view::npos ||
      tab == std::string_view::npos || tab < space2) {
    return std::nullopt;
  }
  return ListedRecord{record.substr(0, space1), record.substr(space1 + 1, space2 - space1 - 1),
                      record.substr(space2 + 1, tab - space2 - 1), record.substr(tab + 1)};
}

// "100644 blob 1234...\tpath", as git ls-tree writes it.
std::expected<std::vector<Entry>, Failure> tree_entries(const std::string& rev,
                                                        const std::vector<std::string>& paths) {
  // The ^{tree} suffix makes git resolve a commit or tag to its tree and refuse a blob, so a bad
  // revision gets its own message before anything is listed.
  auto verified = run_git({"rev-parse", "--verify", "--quiet", rev + "^{tree}"}, true);
  if (!verified) return std::unexpected(verified.error());
  if (verified->status != 0) return fail(joined({"not a commit or tree: ", rev}));
  // ls-tree takes paths, not patterns: without paths, every file, filtered here.
  std::vector<std::string> args{"ls-tree", "-r", "-z", rev, "--"};
  args.insert(args.end(), paths.begin(), paths.end());
  auto out = listed(args, joined({"of ", rev}));
  if (!out) return std::unexpected(out.error());
  std::vector<Entry> entries;
  for (std::string_view record : records(*out)) {
    const auto fields = split_record(record);
    if (!fields) return fail(joined({"unexpected line from git ls-tree: ", record}));
    Entry e{std::string(fields->first), std::string(fields->third), std::string(fields->path)};
    // The filter also drops what ls-tree lists below a given folder without being a notebook.
    if (is_file_mode(e.mode) && wanted(e.path, paths)) entries.push_back(std::move(e));
  }
  return entries;
}

// Blob i must belong to entry i, and blobs must be at least as long as entries; read_blobs gives
// one per entry in the same order. Paths and contents are moved out of both lists.
std::vector<NotebookSource> with_blobs(std::vector<Entry>& entries,
                                       std::vector<std::string>& blobs) {
  std::vector<NotebookSource> sources;
  sources.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    sources.push_back({std::move(entries[i].path), std::move(blobs[i]), {}});
  return sources;
}

std::string read_problem(int error) {
  return sys::system_error_text(error);
}

std::expected<std::vector<NotebookSource>, Failure> on_disk(const std::vector<std::string>& given) {
  std::vector<std::string> paths = given;
  if (paths.empty()) {
    // Only the names come from the index; the contents are read from disk below, so unstaged edits
    // are seen and a tracked file missing from disk is reported as unreadable.
    auto out = listed({"ls-files", "-z", "--", "*.ipynb"}, "tracked");
    if (!out) return std::unexpected(out.error());
    for (std::string_view p : records(*out))
      paths.emplace_back(p);
  }
  std::vector<NotebookSource> sources;
  for (const std::string& path : paths) {
    if (!sys::is_folder(path)) {
      // A path that is not a folder is read whatever its suffix, and one that does not exist ends
      // up here too, with its read error kept.
      auto bytes = sys::read_file(path);
      if (bytes) sources.push_back({path, std::move(*bytes), {}});
      // Moving the string out of bytes leaves it holding a value, so this second test is true only
      // for a failed read.
      if (!bytes) sources.push_back({path, {}, read_problem(bytes.error())});
      continue;
    }
    auto below = sys::files_below(path, kSuffix, kCheckpoints);
    if (!below) {
      // A folder that cannot be listed yields one source under its own name, and the remaining
      // paths are still read.
      sources.push_back({path, {}, read_problem(below.error())});
      continue;
    }
    for (std::string& file : *below) {
      auto bytes = sys::read_file(file);
      if (bytes) sources.push_back({std::move(file), std::move(*bytes), {}});
      if (!bytes) sources.push_back({std::move(file), {}, read_problem(bytes.error())});
    }
  }
  return sources;
}

std::expected<std::vector<NotebookSource>, Failure> in_index(
    const std::vector<std::string>& paths) {
  std::vector<std::string> unmerged;
  auto entries = index_entries(paths, &unmerged);
  if (!entries) return std::unexpected(entries.error());
  auto blobs = read_blobs(*entries);
  if (!blobs) return std::unexpected(blobs.error());
  auto sources = with_blobs(*entries, *blobs);
  // Unmerged notebooks have no single content to show, so they follow the readable ones with a
  // reason in place of text.
  for (std::string& path : unmerged)
    sources.push_back({std::move(path), {}, "unmerged in the index"});
  return sources;
}

}  // namespace

std::expected<std::vector<Entry>, Failure> index_entries(const std::vector<std::string>& paths,
                                                         std::vector<std::string>* unmerged) {
  auto out = listed(with_pathspecs({"ls-files", "-s", "-z"}, paths), "in the index");
  if (!out) return std::unexpected(out.error());
  std::vector<Entry> entries;
  for (std::string_view record : records(*out)) {
    const auto fields = split_record(record);
    if (!fields) return fail(joined({"unexpected line from git ls-files: ", record}));
    const std::string_view path = fields->path;
    if (!wanted(path, paths)) continue;
    // Stage 0 is a normal entry; stages 1 to 3 are the sides of an unresolved merge.
    if (fields->third != "0") {
      // git lists the stages of a path next to each other, so comparing with the last name is
      // enough: stages 1, 2 and 3 of a.ipynb add it once. With a null unmerged, such paths are
      // left out silently.
      if (unmerged != nullptr && (unmerged->empty() || unmerged->back() != path)) {
        unmerged->emplace_back(path);
      }
      continue;
    }
    Entry e{std::string(fields->first), std::string(fields->second), std::string(path)};
    if (is_file_mode(e.mode)) entries.push_back(std::move(e));
  }
  return entries;
}

// git cat-file --batch answers in the order of the requests, so entries and output are walked
// together, and any answer that does not fit ends the read.
std::expected<std::vector<std::string>, Failure> read_blobs(const std::vector<Entry>& entries) {
  std::vector<std::string> blobs;
  if (entries.empty()) return blobs;
  std::string requests;
  for (const Entry& e : entries) {
    requests += e.object;
    requests += '\n';
  }
  auto ran = run_git_with_input({"cat-file", "--batch"}, requests);
  if (!ran) return std::unexpected(ran.error());
  std::string_view out = ran->out;
  for (const Entry& e : entries) {
    // "<object> blob <size>\n<content>\n"
    const std::size_t line_end = out.find('\n');
    const std::string_view header = out.substr(0, line_end);
    // The size is the last field of the header. An object git does not have is answered with
    // "missing" there, which is no number and fails the check.
    const std::size_t space = header.rfind(' ');
    std::size_t size = 0;
    const std::string_view digits = header.substr(space == header.npos ? 0 : space + 1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
    const bool blob = header.starts_with(e.object) && header.find(" blob ") != header.npos &&
                      space != header.npos && error == std::errc() && end == header.end();
    // line_end is tested before it is used in the subtraction; the extra byte is the line feed
    // after the content.
    if (!blob || line_end == out.npos || out.size() - line_end - 1 < size + 1) {
      return fail(joined({"cannot read ", e.path, " from git: ", header}));
    }
    // The content is cut by size because it may hold line feeds, and copied because ran is gone
    // after the return. For "12ab blob 5\nhello\n", line_end is 11, the content starts at 12, and
    // 18 bytes are removed.
    blobs.emplace_back(out.substr(line_end + 1, size));
    out.remove_prefix(line_end + 1 + size + 1);
  }
  return blobs;
}

std::expected<std::vector<NotebookSource>, Failure> notebook_sources(const SourceChoice& choice) {
  // A revision takes precedence over cached.
  if (choice.rev) {
    auto entries = tree_entries(*choice.rev, choice.paths);
    if (!entries) return std::unexpected(entries.error());
    auto blobs = read_blobs(*entries);
    if (!blobs) return std::unexpected(blobs.error());
    return with_blobs(*entries, *blobs);
  }
  if (choice.cached) return in_index(choice.paths);
  return on_disk(choice.paths);
}

}  // namespace ostrel::git
