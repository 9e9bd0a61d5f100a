// The ids of a merged notebook's cells. Notebooks of format 4.5 and later give every cell an id
// that is unique in the notebook, of 1 to 64 letters, digits, `-` and `_`; earlier formats have
// none. A merged cell keeps the id of ours, else theirs, else the base's; a cell left without a
// valid id, or with one an earlier cell holds, gets one made from its content, in the form the
// notebook application gives new cells: 8 lower-case hexadecimal digits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

namespace ostrel::git {

bool valid_cell_id(std::string_view id);

// The ids of the cells of one notebook, as they are given out.
class CellIds {
 public:
  // The ids that cells keep: ids made for other cells avoid them.
  void reserve(std::string_view id) { kept_.insert(std::string(id)); }
  // id itself when it is valid and not given out yet, else an id made from content.
  std::string give(std::string_view id, std::string_view content);

 private:
  std::unordered_set<std::string> kept_;
  std::unordered_set<std::string> given_;
};

}  // namespace ostrel::git
