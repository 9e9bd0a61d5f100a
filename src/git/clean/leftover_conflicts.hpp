// Conflicts a merge left in a notebook and that were never resolved: conflict marker lines in a
// cell's source (a line that starts with seven or more `<` or `>`, then a space or the line's
// end), and conflict records (the merge's "ostrel_conflicts" key) in the metadata of a cell or
// of the notebook. Notebooks of format 3 and older are looked at in their worksheets, a code
// cell's source under "input".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::git {

struct LeftoverConflict {
  static constexpr std::size_t kNotebook = static_cast<std::size_t>(-1);
  std::size_t cell = kNotebook;  // from 0, or kNotebook for the notebook's metadata
  std::string id;                // the cell's id, when it has one
  bool markers = false;          // marker lines in the source; else a conflict record
};

// The leftover conflicts, in order; none when the text is not a notebook that can be read.
std::vector<LeftoverConflict> find_leftover_conflicts(std::string_view notebook);

// One line for each leftover conflict, each naming the notebook as shown and the cell
// ("a.ipynb: cell 2 (id \"f3a1\"): conflict markers left in its source"), or empty.
std::string leftover_conflicts_text(std::string_view shown, std::string_view notebook);

// The same lines as warnings ("git-ostrel: warning: " before each), for a notebook that is
// cleaned all the same (git must be able to record a resolution in progress).
std::string leftover_conflicts_warning(std::string_view shown, std::string_view notebook);

}  // namespace ostrel::git
