// The settings of the clean form, committed with the repository: the table [tool.ostrel] of a
// pyproject.toml, or the top level of a .ostrel.toml (same keys). The nearest folder that holds
// either, walking up from a notebook's folder to the top of the work tree, gives the settings of
// that notebook; folders without one give the defaults. Nothing else takes part (no git config,
// no machine, no time), so that everyone who commits a notebook commits the same blob.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "git/report.hpp"

namespace ostrel::git {

// A key path, as nested keys: {"metadata", "widgets"}.
using KeyPath = std::vector<std::string>;

struct CleanSettings {
  // The keys as written in the settings file ("strip-metadata" and "keep-metadata").
  std::vector<std::string> strip_metadata;
  std::vector<std::string> keep_metadata;
  std::string keep_output_tag = "keep_output";
  bool drop_empty_cells = false;
  bool keep_outputs = false;
  bool keep_execution_count = false;

  // What cleaning removes, the default list less keep-metadata plus strip-metadata: paths from
  // the notebook and paths from each cell.
  std::vector<KeyPath> notebook_paths;
  std::vector<KeyPath> cell_paths;

  // The defaults, with the default list of volatile keys in the removed paths.
  static const CleanSettings& defaults();
};

// The volatile keys removed by default, as key paths in the settings file's spelling.
inline constexpr std::string_view kDefaultStripped[] = {
    "metadata.signature",           "metadata.widgets",        "metadata.orig_nbformat",
    "metadata.orig_nbformat_minor", "cell.metadata.collapsed", "cell.metadata.scrolled",
    "cell.metadata.ExecuteTime",    "cell.metadata.execution", "cell.metadata.heading_collapsed",
    "cell.metadata.hidden",         "cell.metadata.trusted",
};

// The settings a file gives, and its name (empty for the defaults).
struct FoundSettings {
  CleanSettings settings;
  std::string source;
};

// Reads the settings from the text of a settings file: pyproject is true for a pyproject.toml
// (settings under [tool.ostrel]; none there gives nullptr) and false for a .ostrel.toml. name is
// the file's name in messages. An unknown key, a wrong type or malformed TOML is a Failure that
// names the file, the line and column and the key.
std::expected<std::unique_ptr<CleanSettings>, Failure> parse_settings(std::string_view text,
                                                                      std::string_view name,
                                                                      bool pyproject);

// Finds the settings of notebooks by folder, reading each settings file once. Folders are named
// from the top of the work tree ('/' between names, "" for the top itself); top is how the top
// is reached from the current folder ("" when it is the current folder, else ending in '/').
class SettingsFinder {
 public:
  // Reads a settings file named top + folder + file name: its text, or the system's error number
  // (ENOENT when there is none).
  using FileReader = std::function<std::expected<std::string, int>(const std::string& path)>;

  // Files are read from disk, or by read when given.
  explicit SettingsFinder(std::string top = {}, FileReader read = {})
      : top_(std::move(top)), read_(std::move(read)) {}

  // The settings in force in folder.
  std::expected<const FoundSettings*, Failure> for_folder(std::string_view folder);
  // The settings of the notebook at path (from the top of the work tree).
  std::expected<const FoundSettings*, Failure> for_path(std::string_view path);

 private:
  using Result = std::expected<std::shared_ptr<const FoundSettings>, Failure>;
  Result own_settings(const std::string& folder);

  std::string top_;
  FileReader read_;
  std::map<std::string, Result, std::less<>> by_folder_;
};

}  // namespace ostrel::git
