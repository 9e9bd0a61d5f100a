/*
 * Finds index entries whose file git lists as modified although hashing it through git's filters
 * gives the very blob the index holds, and has git take new stat data for them.
 * unchanged_but_modified narrows the candidates in steps: two ls-files lists, the index entries, a
 * trial cleaning, then a single hash-object run for those that remain. refresh_command gives the
 * survivors back to update-index, first as entries without stat data and then with --refresh; the
 * second run fills in what the first left blank, so their order matters.
 */
#include "git/commands/refresh.hpp"

#include <algorithm>

#include "git/clean/clean.hpp"
#include "git/print.hpp"
#include "git/repo/run_git.hpp"
#include "git/repo/shown_path.hpp"
#include "sys/files.hpp"

namespace ostrel::git {

namespace {

std::unexpected<Failure> fail(std::string text) {
  return std::unexpected(Failure{std::move(text)});
}

// Each record ends in a NUL, so "a\0b\0" gives a and b with no empty one after them; a last record
// without its NUL is kept as well.
std::vector<std::string> nul_records(std::string_view out) {
  std::vector<std::string> found;
  while (!out.empty()) {
    const std::size_t end = out.find('\0');
    found.emplace_back(out.substr(0, end));
    out.remove_prefix(end == std::string_view::npos ? out.size() : end + 1);
  }
  return found;
}

// `git ls-files -z OPTION -- paths`, sorted.
std::expected<std::vector<std::string>, Failure> listed(std::string_view option,
                                                        const std::vector<std::string>& paths) {
  std::vector<std::string> args{"ls-files", "-z", std::string(option), "--"};
  args.insert(args.end(), paths.begin(), paths.end());
  // Without paths the pattern stands in for them; in a git pathspec the star also matches slashes,
  // so it reaches notebooks in subfolders.
  if (paths.empty()) args.emplace_back("*.ipynb");
  auto ran = run_git(args);
  if (!ran) return std::unexpected(ran.error());
  if (ran->status != 0) {
    return fail(
        joined({"git ls-files ", option, " ended with status ", std::to_string(ran->status)}));
  }
  auto names = nul_records(ran->out);
  // unchanged_but_modified searches these lists with binary_search, which needs them in the order
  // of std::string's own comparison.
  std::sort(names.begin(), names.end());
  return names;
}

// The path from the top of the work tree, for a path git gave relative to the current folder.
std::string from_top(std::string_view prefix, std::string_view path) {
  std::vector<std::string_view> parts;
  // The parts are views into this string, so it has to live until they have been joined again.
  std::string joined_path = std::string(prefix) + std::string(path);
  std::string_view rest = joined_path;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    // A step up removes the folder before it: the prefix "sub/" with "../x/n.ipynb" gives
    // "x/n.ipynb". At the top there is nothing left to remove.
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
  }
  std::string out;
  for (std::string_view part : parts)
    out += joined({out.empty() ? "" : "/", part});
  return out;
}

// Whether the file on disk can be cleaned: a notebook git's filter would refuse is left alone.
bool cleans(const std::string& path) {
  auto bytes = sys::read_file(path);
  // Only whether cleaning succeeds matters, so no output is asked for.
  return bytes && clean_notebook(*bytes, nullptr).has_value();
}

}  // namespace

std::expected<std::vector<Entry>, Failure> unchanged_but_modified(
    const std::vector<std::string>& paths) {
  auto modified = listed("--modified", paths);
  if (!modified) return std::unexpected(modified.error());
  // ls-files --modified also lists files that were deleted, and those have no content to hash, so
  // they are asked for separately and left out below.
  auto deleted = listed("--deleted", paths);
  if (!deleted) return std::unexpected(deleted.error());
  if (modified->empty()) return std::vector<Entry>();
  auto entries = index_entries(paths, nullptr);
  if (!entries) return std::unexpected(entries.error());
  std::vector<Entry> candidates;
  std::string requests;
  for (Entry& e : *entries) {
    const bool is_modified = std::binary_search(modified->begin(), modified->end(), e.path);
    const bool gone = std::binary_search(deleted->begin(), deleted->end(), e.path);
    // hash-object reads one path per line, so a name with a newline would be taken for two paths
    // and shift the answers. The trial cleaning comes last because it reads the file; a notebook
    // that fails it could end the hash-object run for all the others.
    if (!is_modified || gone || e.path.find('\n') != std::string::npos || !cleans(e.path)) {
      continue;
    }
    // The path has to be copied into the request before the entry is moved away.
    requests += joined({e.path, "\n"});
    candidates.push_back(std::move(e));
  }
  if (candidates.empty()) return candidates;
  // The blob git would store for each file now, through the filter it has configured.
  auto hashed = run_git_with_input({"hash-object", "--stdin-paths"}, requests);
  if (!hashed) return std::unexpected(hashed.error());
  if (hashed->status != 0) {
    return fail(joined({"git hash-object ended with status ", std::to_string(hashed->status)}));
  }
  std::vector<Entry> same;
  std::string_view out = hashed->out;
  // hash-object answers with one id per line in the order of the requests, so each candidate takes
  // the next line. An equal id means that the filter turns the file into the blob already in the
  // index.
  for (Entry& e : candidates) {
    const std::size_t end = out.find('\n');
    if (out.substr(0, end) == e.object) same.push_back(std::move(e));
    out.remove_prefix(end == std::string_view::npos ? out.size() : end + 1);
  }
  return same;
}

std::string refresh_hint(std::size_t notebooks) {
  return joined({std::to_string(notebooks),
                 notebooks == 1 ? " notebook shows as modified though its clean form is"
                                : " notebooks show as modified though their clean form is",
                 " in the index: run `git ostrel refresh`"});
}

std::expected<int, Failure> refresh_command(const std::vector<std::string>& paths) {
  auto same = unchanged_but_modified(paths);
  if (!same) return std::unexpected(same.error());
  if (same->empty()) return 0;
  auto prefix = git_output({"rev-parse", "--show-prefix"});
  if (!prefix) return std::unexpected(prefix.error());
  // An entry given again without stat data makes git compare the file's clean form with the
  // blob, and take the file's stat data when they are the same.
  std::string info;
  // Each record is the mode, the blob, a tab and the path, ended by a NUL as -z asks. update-index
  // takes these paths from the top of the work tree, whatever the current folder, hence from_top.
  for (const Entry& e : *same)
    info += joined({e.mode, " ", e.object, "\t", from_top(*prefix, e.path), std::string(1, '\0')});
  auto given = run_git_with_input({"update-index", "-z", "--index-info"}, info);
  if (!given) return std::unexpected(given.error());
  if (given->status != 0) {
    return fail(joined({"git update-index ended with status ", std::to_string(given->status)}));
  }
  // With -q git goes on past files that really differ from the index; the exit status of this run
  // is not examined.
  auto refreshed = run_git({"update-index", "-q", "--refresh"}, true);
  if (!refreshed) return std::unexpected(refreshed.error());
  // The names are printed only after both runs, so a failure before that point claims no refreshed
  // notebook.
  std::string said;
  for (const Entry& e : *same)
    said += joined({"refreshed: ", shown_path(e.path), "\n"});
  if (auto printed = print(said); !printed) return std::unexpected(printed.error());
  return 0;
}

}  // namespace ostrel::git
