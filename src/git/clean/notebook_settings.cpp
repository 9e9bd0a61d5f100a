#include "git/clean/notebook_settings.hpp"

#include <vector>

#include "git/repo/run_git.hpp"

namespace ostrel::git {

namespace {

bool is_absolute(std::string_view path) {
  return path.starts_with('/') || (path.size() > 2 && path[1] == ':' && path[2] == '/');
}

}  // namespace

std::optional<std::string> path_from_top(std::string_view prefix, std::string_view path) {
  std::vector<std::string_view> parts;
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
  if (from_top) return inside_.for_path(*from_top);
  const std::size_t slash = path.rfind('/');
  const std::string folder(slash == std::string_view::npos ? std::string_view()
                                                           : path.substr(0, slash + 1));
  auto it = outside_.find(folder);
  if (it == outside_.end()) it = outside_.emplace(folder, SettingsFinder(folder)).first;
  return it->second.for_folder("");
}

std::expected<const FoundSettings*, Failure> NotebookSettings::for_current_folder() {
  return for_notebook("./notebook.ipynb");
}

}  // namespace ostrel::git
