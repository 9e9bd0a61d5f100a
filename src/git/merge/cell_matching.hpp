// Which cells of the three versions of a notebook are one cell. A cell keeps its base cell where
// its id names one that no other cell of its side took; the others are matched by content and
// place, as in notebooks without ids: equal cells (ids left out) along a longest common
// subsequence, then between those, cells at the same place when there are as many on both
// sides, else, in order, the first alike cell (one type, at least half the source lines alike).
// Cells that match no base cell are new; a new cell of theirs is the new cell of ours that has
// its id. So fresh ids on one side or both (an old notebook saved again, ids made again) never
// make a cell twice.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "git/merge/merge_values.hpp"

namespace ostrel::git {

enum Side : std::uint8_t { kBase, kOurs, kTheirs };
inline constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);

// The three lists of cells, and for each cell its key: cells of one key are one cell. The base
// cell i has the key i.
struct CellLists {
  std::array<std::vector<Ref>, 3> cells;
  std::array<std::vector<std::uint32_t>, 3> keys;
  std::uint32_t key_count = 0;
};

// Fills lists.keys and lists.key_count for lists.cells. scratch is used to write cells.
void match_cells(CellLists& lists, ValueMerger& scratch);

// The member that holds a cell's text: "source", or "input" in a code cell of format 3.
Ref text_of(Ref cell);
// The cell's id (decoded, or as written where it holds an escape, which no valid id needs), or
// empty when it has none or one that is not a string.
std::string_view id_of(Ref cell);
// The same of the id's value itself.
std::string_view id_text(Ref id);
// Whether two cells are alike but for their ids.
bool same_cell(Ref a, Ref b);
// Appends the cell in compact form without its id.
void write_without_id(ValueMerger& out, Ref cell);

}  // namespace ostrel::git
