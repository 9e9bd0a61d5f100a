/*
 * Works out which settings apply to a notebook, given its path. Git is asked once for the work
 * tree's top and the current folder's place in it, and paths inside the tree are then rewritten to
 * start from the top and looked up in one shared finder. Other paths use a finder per folder, kept
 * for later calls. For a revision, the shared finder reads from blobs loaded beforehand instead of
 * from disk.
 */
#include "git/clean/notebook_settings.hpp"

#include <cerrno>
#include <memory>
#include <vector>

#include "git/repo/notebook_sources.hpp"
#include "git/repo/run_git.hpp"

namespace ostrel::git {

namespace {

bool is_absolute(std::string_view path) {
  return path.starts_with('/') || (path.size() > 2 && path[1] == ':' && path[2] == '/');
}

}  // namespace

// Resolves "." and ".." by text alone: prefix "a/b/" with "../c.ipynb" gives "a/c.ipynb", and
// prefix "a/" with "../../x" gives nothing, as it climbs above the top.
std::optional<std::string> path_from_top(std::string_view prefix, std::string_view path) {
  std::vector<std::string_view> parts;
  // The parts are views into this string, so it must outlive them.
  const std::string joined_path = joined({prefix, path});
  std::string_view rest = joined_path;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else {
      parts.push_back(part);
    }
  }
  std::string out;
  for (std::string_view part : parts)
    out += joined({out.empty() ? "" : "/", part});
  return out;
}

NotebookSettings NotebookSettings::here() {
  NotebookSettings s;
  auto got = run_git({"rev-parse", "--show-toplevel", "--show-prefix", "--show-cdup"}, true);
  if (!got || got->status != 0) return s;
  std::vector<std::string> lines;
  std::string_view rest = got->out;
  while (!rest.empty()) {
    // Empty lines are kept because position tells the answers apart: at the top of the tree the
    // prefix and the way up are both empty.
    const std::size_t end = rest.find('\n');
    lines.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  if (lines.size() < 2 || lines[0].empty()) return s;  // a bare repository or inside .git
  s.in_work_tree_ = true;
  s.toplevel_ = lines[0];
  s.prefix_ = lines[1];
  s.inside_ = SettingsFinder(lines.size() > 2 ? lines[2] : std::string());
  return s;
}

// Starts from here() so that notebook paths still resolve against the current work tree; only the
// source of the settings is replaced.
std::expected<NotebookSettings, Failure> NotebookSettings::at_revision(const std::string& rev) {
  NotebookSettings s = here();
  // With -z paths come unquoted and end in NUL, and --full-tree lists them from the top whatever
  // the current folder is.
  auto listed = run_git({"ls-tree", "-r", "-z", "--full-tree", rev}, true);
  if (!listed) return std::unexpected(listed.error());
  if (listed->status != 0) return std::unexpected(Failure{joined({rev, ": not a tree git knows"})});
  // "<mode> blob <object>\t<path>": the settings files of every folder.
  std::vector<Entry> files;
  std::string_view rest = listed->out;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    const std::string_view item = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    const std::size_t tab = item.find('\t');
    if (tab == std::string_view::npos || !item.substr(0, tab).contains(" blob ")) continue;
    const std::string_view path = item.substr(tab + 1);
    const std::string_view name = path.substr(path.rfind('/') + 1);  // npos + 1 is 0
    if (name != "pyproject.toml" && name != ".ostrel.toml") continue;
    // The search for the space starts at the tab and goes backwards, so spaces in the path do not
    // matter.
    const std::string_view object = item.substr(0, tab).substr(item.rfind(' ', tab) + 1);
    files.push_back({"", std::string(object), joined({rev, ":", path})});
  }
  auto texts = read_blobs(files);
  if (!texts) return std::unexpected(texts.error());
  // Shared with the lambda below, which outlives this function.
  auto by_path = std::make_shared<std::map<std::string, std::string, std::less<>>>();
  for (std::size_t i = 0; i < files.size(); ++i)
    (*by_path)[files[i].path] = std::move((*texts)[i]);
  // The finder's prefix matches the map's keys, such as "HEAD:sub/.ostrel.toml".
  s.inside_ = SettingsFinder(joined({rev, ":"}), [by_path](const std::string& path) {
    const auto found = by_path->find(path);
    if (found == by_path->end()) return std::expected<std::string, int>(std::unexpected(ENOENT));
    return std::expected<std::string, int>(found->second);
  });
  return s;
}

std::expected<const FoundSettings*, Failure> NotebookSettings::for_notebook(std::string_view path) {
  std::optional<std::string> from_top;
  if (in_work_tree_) {
    if (!is_absolute(path)) {
      from_top = path_from_top(prefix_, path);
    } else if (path.starts_with(toplevel_) && path.size() > toplevel_.size() &&
               path[toplevel_.size()] == '/') {
      from_top = path_from_top("", path.substr(toplevel_.size() + 1));
    }
  }
  // Still empty for a relative path that climbs out of the work tree, which is then handled by its
  // folder like any outside path.
  if (from_top) return inside_.for_path(*from_top);
  const std::size_t slash = path.rfind('/');
  const std::string folder(slash == std::string_view::npos ? std::string_view()
                                                           : path.substr(0, slash + 1));
  auto it = outside_.find(folder);
  if (it == outside_.end()) it = outside_.emplace(folder, SettingsFinder(folder)).first;
  return it->second.for_folder("");
}

std::expected<const FoundSettings*, Failure> NotebookSettings::for_current_folder() {
  // The file name is a placeholder: only its folder decides the result.
  return for_notebook("./notebook.ipynb");
}

}  // namespace ostrel::git
