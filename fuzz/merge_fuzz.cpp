// Fuzz target: the notebook merge over three inputs, split at NUL bytes (base, x, y). No input
// may crash it. When the inputs are notebooks with cells:
// - a merge where only one side changed or both changed alike gives that side as the merge takes
//   it (its merge with itself: its clean form, with the ids its format wants): merge(b, x, b),
//   merge(b, b, x) and merge(b, x, x) all equal merge(x, x, x);
// - the merge of three such notebooks succeeds, and is a clean form that reads back as it is;
// and when the three are notebooks to the core reader, the merge is one too, and:
// - one base cell is one result cell: a clean merge keeps at most |x| + |y| - |b| cells, plus
//   the base cells that both sides dropped or changed (counted on content);
// - merge(b, x, y) and merge(b, y, x) are clean or conflicted together, with as many cells, and
//   when clean, with the same cells but for their ids and order;
// - a clean result merged again with either side is left as it is (where every cell has an id:
//   cells without one are matched on likeness, which a cell edited on both sides can lose).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "check.hpp"
#include "git/clean/clean.hpp"
#include "git/clean/document.hpp"
#include "git/merge/cell_matching.hpp"  // write_without_id
#include "git/merge/merge.hpp"
#include "git/merge/merge_values.hpp"
#include "notebook_io.hpp"

namespace {

using ostrel::git::Document;
using ostrel::git::Markers;
using ostrel::git::merge_notebooks;
using ostrel::git::Ref;
using ostrel::git::Value;

// The notebook as the merge takes it (its merge with itself), or empty when it takes none.
std::string as_merged(std::string_view text) {
  auto merged = merge_notebooks(text, text, text, Markers{});
  return merged ? merged->text : std::string();
}

void check_alike(std::string_view b, std::string_view x, std::string_view want) {
  const Markers m;
  for (const auto& [base, ours, theirs] : {std::tuple{b, x, b}, {b, b, x}, {b, x, x}}) {
    auto got = merge_notebooks(base, ours, theirs, m);
    OSTREL_FUZZ_CHECK(got.has_value(), got.error().shown());
    OSTREL_FUZZ_CHECK(got->text == want, got->text);
    OSTREL_FUZZ_CHECK(got->conflicts == 0, got->text);
  }
}

bool reads_as_notebook(std::string_view text) {
  ostrel::sys::MemorySource source(text);
  return ostrel::fuzz::read_with(source).ok;
}

// The cells of a merged notebook (format 4 or 3), each in compact form without its id.
std::vector<std::string> cells_without_ids(std::string_view text) {
  std::vector<std::string> cells;
  auto tree = Document::read(text);
  if (!tree) return cells;
  const Ref root{&*tree, &tree->root()};
  std::vector<Ref> lists{root.member("cells")};
  if (const Ref sheets = root.member("worksheets"); sheets.is(Value::Kind::array)) {
    for (const Value& sheet : tree->elements(*sheets.value))
      lists.push_back(Ref{&*tree, &sheet}.member("cells"));
  }
  ostrel::git::ValueMerger out{Markers{}};
  for (const Ref list : lists) {
    if (!list.is(Value::Kind::array)) continue;
    for (const Value& cell : tree->elements(*list.value)) {
      out.out().clear();
      ostrel::git::write_without_id(out, {&*tree, &cell});
      cells.push_back(out.out());
    }
  }
  return cells;
}

bool all_cells_with_ids(std::string_view text) {
  auto tree = Document::read(text);
  if (!tree) return false;
  const Ref cells = Ref{&*tree, &tree->root()}.member("cells");
  if (!cells.is(Value::Kind::array)) return false;
  return std::ranges::all_of(tree->elements(*cells.value), [&](const Value& cell) {
    return !ostrel::git::id_of({&*tree, &cell}).empty();
  });
}

// The ids of the format-4 cells, in order (empty for a cell without one).
std::vector<std::string> cell_ids(std::string_view text) {
  std::vector<std::string> ids;
  auto tree = Document::read(text);
  if (!tree) return ids;
  const Ref cells = Ref{&*tree, &tree->root()}.member("cells");
  if (!cells.is(Value::Kind::array)) return ids;
  for (const Value& cell : tree->elements(*cells.value))
    ids.emplace_back(ostrel::git::id_of({&*tree, &cell}));
  return ids;
}

// Whether side holds an id that the base lacks: a new cell, or a base cell given a new id, which
// the merge matches by likeness and the result keeps under that id.
bool has_new_ids(std::string_view base, std::string_view side) {
  const auto base_ids = cell_ids(base);
  return std::ranges::any_of(cell_ids(side), [&](const std::string& id) {
    return std::ranges::find(base_ids, id) == base_ids.end();
  });
}

// Base cells whose content neither side keeps as often as the base has it.
std::size_t dropped_on_both(const std::vector<std::string>& b, const std::vector<std::string>& x,
                            const std::vector<std::string>& y) {
  std::map<std::string_view, long> count;
  for (const auto& c : b)
    ++count[c];
  std::map<std::string_view, long> in_x;
  std::map<std::string_view, long> in_y;
  for (const auto& c : x)
    ++in_x[c];
  for (const auto& c : y)
    ++in_y[c];
  std::size_t n = 0;
  for (const auto& [cell, k] : count)
    n += static_cast<std::size_t>(std::max(0L, k - std::max(in_x[cell], in_y[cell])));
  return n;
}

void check_merge(std::string_view b, std::string_view x, std::string_view y) {
  auto merged = merge_notebooks(b, x, y, Markers{});
  OSTREL_FUZZ_CHECK(merged.has_value(), merged.error().shown());
  std::string again;
  OSTREL_FUZZ_CHECK(ostrel::git::clean_notebook(merged->text, &again).has_value(), merged->text);
  OSTREL_FUZZ_CHECK(again == merged->text, merged->text);
  // The properties of cells hold for notebooks (to the core reader): in other JSON, a cell put
  // together from both sides can become another kind of cell, which the clean form then clears.
  if (!reads_as_notebook(b) || !reads_as_notebook(x) || !reads_as_notebook(y)) return;
  OSTREL_FUZZ_CHECK(reads_as_notebook(merged->text), merged->text);
  auto swapped = merge_notebooks(b, y, x, Markers{});
  OSTREL_FUZZ_CHECK(swapped.has_value(), swapped.error().shown());
  OSTREL_FUZZ_CHECK((merged->conflicts == 0) == (swapped->conflicts == 0), swapped->text);
  auto cells = cells_without_ids(merged->text);
  auto swapped_cells = cells_without_ids(swapped->text);
  OSTREL_FUZZ_CHECK(cells.size() == swapped_cells.size(), swapped->text);
  if (merged->conflicts != 0) return;
  std::ranges::sort(cells);
  std::ranges::sort(swapped_cells);
  OSTREL_FUZZ_CHECK(cells == swapped_cells, swapped->text);
  const auto bc = cells_without_ids(as_merged(b));
  const auto xc = cells_without_ids(as_merged(x));
  const auto yc = cells_without_ids(as_merged(y));
  OSTREL_FUZZ_CHECK(cells.size() + bc.size() <= xc.size() + yc.size() + dropped_on_both(bc, xc, yc),
                    merged->text);
  // Cells without ids are matched on likeness, which a cell edited on both sides can lose: the
  // result merged again is held where every cell has an id.
  if (!all_cells_with_ids(b) || !all_cells_with_ids(x) || !all_cells_with_ids(y)) return;
  // Nor where a side holds ids the base lacks: merged again with the other side, such a cell is
  // matched anew by likeness, which an edit of the other side can change.
  if (has_new_ids(b, x) || has_new_ids(b, y)) return;
  for (const std::string_view side : {x, y}) {
    auto twice = merge_notebooks(b, merged->text, side, Markers{});
    OSTREL_FUZZ_CHECK(twice.has_value() && twice->conflicts == 0, merged->text);
    OSTREL_FUZZ_CHECK(twice->text == merged->text, twice->text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string_view parts[3];
  for (std::string_view& part : parts) {
    const std::size_t end = rest.find('\0');
    part = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  // Notebooks that hold their cells alike (all of format 4, or all of format 3 with as many
  // worksheets) merge; others go to the line merge.
  const auto together = [&](std::string_view side) {
    return !as_merged(side).empty() && merge_notebooks(parts[0], side, side, Markers{});
  };
  if (as_merged(parts[0]).empty() || !together(parts[1])) return 0;
  check_alike(parts[0], parts[1], as_merged(parts[1]));
  if (together(parts[2])) check_merge(parts[0], parts[1], parts[2]);
  return 0;
}
