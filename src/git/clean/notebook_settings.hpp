// The settings of the notebooks a command names from the current folder. Inside a work tree,
// those of the notebook's folder walking up to the top (git/settings.hpp); for a file outside
// it, or outside any work tree, those of the file's own folder alone.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "git/clean/settings.hpp"
#include "git/report.hpp"

namespace ostrel::git {

class NotebookSettings {
 public:
  // Asks git where the current folder lies in the work tree.
  static NotebookSettings here();
  // The settings committed in rev's tree, for notebooks named from the current folder: the files
  // are read from the tree and named "rev:path" in messages.
  static std::expected<NotebookSettings, Failure> at_revision(const std::string& rev);

  // The settings of the notebook at path, named from the current folder.
  std::expected<const FoundSettings*, Failure> for_notebook(std::string_view path);
  // The settings in force in the current folder (for standard input and status).
  std::expected<const FoundSettings*, Failure> for_current_folder();

 private:
  bool in_work_tree_ = false;
  std::string prefix_;    // the current folder from the top, "" or ending in '/'
  std::string toplevel_;  // the top as an absolute path
  SettingsFinder inside_;
  std::map<std::string, SettingsFinder, std::less<>> outside_;  // by folder
};

// The path from the top of the work tree of a path named relative to the folder at prefix
// ("" or ending in '/'), with "." and ".." resolved; nothing when it leads out of the top.
std::optional<std::string> path_from_top(std::string_view prefix, std::string_view path);

}  // namespace ostrel::git
