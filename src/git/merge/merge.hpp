// The three-way merge of notebooks, cell by cell, on their clean forms.
//
// Cells are matched by id when every cell of the three has one, else by aligning the three lists
// on content (equal cells first, then, between those, cells of one type with mostly the same
// source lines). A change on one side is taken; the same change on both sides once; cells
// inserted at one place on both sides are kept, ours first; a cell deleted on one side and
// unchanged on the other is deleted. Sources changed on both sides are merged line by line,
// conflicting lines going between markers inside the cell's source; a cell deleted on one side
// and changed on the other is kept with a marker line at the top of its source. Other members
// (metadata included) merge key by key, and a value changed differently on both sides keeps
// ours (theirs where ours deleted it) and is recorded in the metadata of its cell or of the
// notebook, under kConflictsKey, as {"path": {"ours": value, "theirs": value}} with a side left
// out where it deleted the value. The result is in the application's save layout.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "git/merge/line_merge.hpp"
#include "json/reader.hpp"

namespace ostrel::git {

inline constexpr std::string_view kConflictsKey = "ostrel_conflicts";

struct NotebookMerge {
  std::string text;
  std::size_t conflicts = 0;  // places left for a person to resolve
};

// Cleans the three notebooks and merges them. An empty base (the file was added on both sides)
// stands for a notebook without cells. Fails when one cannot be read or has no list of cells.
json::ReadResult<NotebookMerge> merge_notebooks(std::string_view base, std::string_view ours,
                                                std::string_view theirs, const Markers& markers);

}  // namespace ostrel::git
