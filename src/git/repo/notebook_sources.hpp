// Where check reads notebooks: the files on disk under given paths and folders, the index, or a
// commit's tree. Each notebook comes as its path (as given, or as git names it from the current
// folder) and its bytes; blobs are read by one `git cat-file --batch`.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/report.hpp"

namespace ostrel::git {

struct NotebookSource {
  std::string path;
  std::string bytes;
  std::string problem;  // why it could not be read; empty when bytes hold it
};

// What to read.
struct SourceChoice {
  bool cached = false;             // the index
  std::optional<std::string> rev;  // a commit's tree
  std::vector<std::string> paths;  // files and folders; empty: every tracked notebook
};

// The notebooks of the choice. On disk, folders are walked for "*.ipynb", skipping the folders
// ".ipynb_checkpoints"; in the index or a tree, the paths select the tracked "*.ipynb" under
// them, and a file named exactly is taken whatever its name.
std::expected<std::vector<NotebookSource>, Failure> notebook_sources(const SourceChoice& choice);

// An index or tree entry: its mode, object name and path.
struct Entry {
  std::string mode;
  std::string object;
  std::string path;
};

// The stage-0 notebook entries of the index under paths (every notebook when empty); unmerged
// paths go to unmerged.
std::expected<std::vector<Entry>, Failure> index_entries(const std::vector<std::string>& paths,
                                                         std::vector<std::string>* unmerged);

// The contents of the blobs, in order, read by one git process.
std::expected<std::vector<std::string>, Failure> read_blobs(const std::vector<Entry>& entries);

}  // namespace ostrel::git
