#include "git/merge/merge.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "git/clean/clean.hpp"
#include "git/clean/layout_writer.hpp"
#include "git/merge/merge_values.hpp"
#include "git/report.hpp"
#include "json/writer.hpp"

namespace ostrel::git {

namespace {

constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);
enum Side : std::uint8_t { kBase, kOurs, kTheirs };

// The three lists of cells, and for each the key that ties a cell to its match on the other
// sides: its id, or its place in an alignment on content.
struct CellLists {
  std::array<std::vector<Ref>, 3> cells;
  std::array<std::vector<std::uint32_t>, 3> keys;
  std::uint32_t key_count = 0;
};

std::vector<Ref> cells_of(Ref list) {
  std::vector<Ref> cells;
  if (!list) return cells;
  for (const Value& cell : list.tree->elements(*list.value))
    cells.push_back({list.tree, &cell});
  return cells;
}

// Keys from cell ids, when every cell has a string id, unique on its side.
bool keys_from_ids(CellLists& lists) {
  std::unordered_map<std::string_view, std::uint32_t> ids;
  for (std::size_t s = 0; s < 3; ++s) {
    std::unordered_set<std::string_view> seen;
    for (const Ref& cell : lists.cells[s]) {
      const Ref id = cell.member("id");
      if (!id.is(Value::Kind::string)) return false;
      const std::string_view text = id.tree->text(*id.value);
      if (!seen.insert(text).second) return false;
      lists.keys[s].push_back(
          ids.try_emplace(text, static_cast<std::uint32_t>(ids.size())).first->second);
    }
  }
  lists.key_count = static_cast<std::uint32_t>(ids.size());
  return true;
}

// The source's lines as written (a string source is one), sorted, to measure likeness.
std::vector<std::string_view> sorted_source(Ref cell) {
  std::vector<std::string_view> lines;
  const Ref source = cell.member("source");
  if (source.is(Value::Kind::string)) lines.push_back(source.tree->text(*source.value));
  if (source.is(Value::Kind::array)) {
    for (const Value& line : source.tree->elements(*source.value))
      lines.push_back(source.tree->text(line));
  }
  std::ranges::sort(lines);
  return lines;
}

// Two cells are one cell changed when they have one type and at least half their lines alike.
bool alike(Ref a, Ref b) {
  if (!same_value(a.member("cell_type"), b.member("cell_type"))) return false;
  const auto x = sorted_source(a);
  const auto y = sorted_source(b);
  if (x.empty() && y.empty()) return true;
  std::size_t common = 0;
  for (std::size_t i = 0, j = 0; i < x.size() && j < y.size();) {
    if (x[i] == y[j]) {
      ++common;
      ++i;
      ++j;
    } else if (x[i] < y[j]) {
      ++i;
    } else {
      ++j;
    }
  }
  return 2 * 2 * common >= x.size() + y.size();
}

// For each cell of a side, the base cell it is taken to be: equal cells along a longest common
// subsequence, then between those, cells at the same place when there are as many on both
// sides, else, in order, the first alike cell.
std::vector<std::size_t> align(const std::vector<Ref>& base, const std::vector<Ref>& side,
                               std::span<const std::uint32_t> base_content,
                               std::span<const std::uint32_t> side_content) {
  std::vector<std::size_t> to_base(side.size(), kAbsent);
  auto pairs = common_subsequence(base_content, side_content);
  pairs.emplace_back(base.size(), side.size());
  std::size_t b = 0;
  std::size_t s = 0;
  constexpr std::size_t kMaxComparisons = 250000;
  for (const auto& [pb, ps] : pairs) {
    if (pb - b == ps - s) {
      // As many cells on both sides: each is taken to be the one at its place, if of its type.
      for (; b < pb; ++b, ++s) {
        if (same_value(base[b].member("cell_type"), side[s].member("cell_type"))) to_base[s] = b;
      }
    } else if ((pb - b) * (ps - s) <= kMaxComparisons) {
      std::size_t from = s;
      for (; b < pb; ++b) {
        for (std::size_t t = from; t < ps; ++t) {
          if (!alike(base[b], side[t])) continue;
          to_base[t] = b;
          from = t + 1;
          break;
        }
      }
    }
    if (pb < base.size()) to_base[ps] = pb;
    b = pb + 1;
    s = ps + 1;
  }
  return to_base;
}

// Keys from an alignment on content: a base cell's key is its place, and new cells get keys of
// their own.
void keys_from_content(CellLists& lists, ValueMerger& scratch) {
  std::unordered_map<std::string, std::uint32_t> texts;
  std::array<std::vector<std::uint32_t>, 3> content;
  for (std::size_t s = 0; s < 3; ++s) {
    for (const Ref& cell : lists.cells[s]) {
      scratch.out().clear();
      scratch.write(cell);
      content[s].push_back(
          texts.try_emplace(scratch.out(), static_cast<std::uint32_t>(texts.size())).first->second);
    }
  }
  scratch.out().clear();
  const std::size_t base_size = lists.cells[kBase].size();
  auto next = static_cast<std::uint32_t>(base_size);
  for (std::uint32_t i = 0; i < base_size; ++i)
    lists.keys[kBase].push_back(i);
  for (const std::size_t s : {kOurs, kTheirs}) {
    const auto to_base = align(lists.cells[kBase], lists.cells[s], content[kBase], content[s]);
    for (const std::size_t b : to_base)
      lists.keys[s].push_back(b != kAbsent ? static_cast<std::uint32_t>(b) : next++);
  }
  lists.key_count = next;
}

class NotebookMerger {
 public:
  explicit NotebookMerger(const Markers& markers) : m_(markers) {}

  ValueMerger& values() { return m_; }

  void merge_notebook(Ref base, Ref ours, Ref theirs) {
    std::string& out = m_.out();
    out += '{';
    bool first = true;
    MemberTriple metadata;
    for_each_key(base, ours, theirs, [&](const MemberTriple& t) {
      if (t.key == "metadata") {
        metadata = t;
      } else if (t.key == "cells") {
        m_.open_member(first, t.raw_key);
        merge_cells(t.base, t.ours, t.theirs);
      } else if (t.key == "nbformat_minor" && larger_minor(t)) {
        m_.open_member(first, t.raw_key);
        m_.write(*larger_minor(t));
      } else {
        m_.merge_member(first, t, t.key);
      }
    });
    m_.merge_metadata(first, metadata, 0);
    out += '}';
  }

 private:
  // Minor versions changed differently on both sides: the larger one, which reads both.
  static std::optional<Ref> larger_minor(const MemberTriple& t) {
    if (!t.ours.is(Value::Kind::number) || !t.theirs.is(Value::Kind::number)) return {};
    if (same_value(t.base, t.ours) || same_value(t.base, t.theirs)) return {};
    const auto number = [](Ref r) {
      const std::string_view text = r.tree->text(*r.value);
      long long n = -1;
      std::from_chars(text.data(), text.data() + text.size(), n);
      return n;
    };
    return number(t.ours) >= number(t.theirs) ? t.ours : t.theirs;
  }

  void merge_cells(Ref base, Ref ours, Ref theirs) {
    CellLists lists;
    lists.cells = {cells_of(base), cells_of(ours), cells_of(theirs)};
    if (!keys_from_ids(lists)) {
      for (auto& k : lists.keys)
        k.clear();
      keys_from_content(lists, scratch_);
    }
    std::array<std::vector<std::size_t>, 3> where;
    for (std::size_t s = 0; s < 3; ++s) {
      where[s].assign(lists.key_count, kAbsent);
      for (std::size_t i = 0; i < lists.keys[s].size(); ++i)
        where[s][lists.keys[s][i]] = i;
    }
    const auto cell = [&](std::size_t s, std::uint32_t key) {
      const std::size_t i = where[s][key];
      return i == kAbsent ? Ref{} : lists.cells[s][i];
    };
    std::string& out = m_.out();
    out += '[';
    bool first = true;
    for (const std::uint32_t key : merged_order(lists, where)) {
      if (!first) out += ',';
      first = false;
      merge_cell(cell(kBase, key), cell(kOurs, key), cell(kTheirs, key));
    }
    out += ']';
  }

  static bool kept(const std::array<std::vector<std::size_t>, 3>& where, const CellLists& lists,
                   std::uint32_t key) {
    const bool in_ours = where[kOurs][key] != kAbsent;
    const bool in_theirs = where[kTheirs][key] != kAbsent;
    if (where[kBase][key] == kAbsent || (in_ours && in_theirs)) return in_ours || in_theirs;
    if (!in_ours && !in_theirs) return false;
    const Ref base = lists.cells[kBase][where[kBase][key]];
    const Side side = in_ours ? kOurs : kTheirs;
    return !same_value(base, lists.cells[side][where[side][key]]);
  }

  // The keys of the result in order: the three-way merge of the key lists, where cells inserted
  // at one place on both sides come ours first; then the cells that must stay but that merge
  // left out, each after the cell before it on its side.
  std::vector<std::uint32_t> merged_order(const CellLists& lists,
                                          const std::array<std::vector<std::size_t>, 3>& where) {
    std::vector<std::uint32_t> order;
    std::vector<bool> placed(lists.key_count, false);
    const auto place = [&](std::uint32_t key) {
      if (placed[key] || !kept(where, lists, key)) return;
      placed[key] = true;
      order.push_back(key);
    };
    const auto& [b, o, t] = lists.keys;
    for (const Chunk& c : merge_chunks(b, o, t)) {
      const bool from_theirs = c.kind == Chunk::Kind::theirs;
      const IndexRange r = from_theirs ? c.theirs : c.ours;
      for (std::size_t i = r.begin; i < r.end; ++i)
        place(from_theirs ? t[i] : o[i]);
      if (c.kind != Chunk::Kind::conflict) continue;
      for (std::size_t i = c.theirs.begin; i < c.theirs.end; ++i) {
        const Ref mine = lists.cells[kTheirs][i];
        const bool inserted_alike =
            std::any_of(o.begin() + static_cast<std::ptrdiff_t>(c.ours.begin),
                        o.begin() + static_cast<std::ptrdiff_t>(c.ours.end), [&](std::uint32_t k) {
                          return where[kBase][k] == kAbsent && where[kBase][t[i]] == kAbsent &&
                                 same_value(lists.cells[kOurs][where[kOurs][k]], mine);
                        });
        if (inserted_alike) {
          placed[t[i]] = true;  // one of the two, already placed
        } else {
          place(t[i]);
        }
      }
    }
    for (const Side s : {kOurs, kTheirs}) {
      for (std::size_t i = 0; i < lists.keys[s].size(); ++i) {
        const std::uint32_t key = lists.keys[s][i];
        if (placed[key] || !kept(where, lists, key)) continue;
        auto at = order.begin();
        if (i != 0) {
          const auto before = std::ranges::find(order, lists.keys[s][i - 1]);
          at = before == order.end() ? order.end() : before + 1;
        }
        order.insert(at, key);
        placed[key] = true;
      }
    }
    return order;
  }

  void merge_cell(Ref base, Ref ours, Ref theirs) {
    if (same_value(ours, theirs) || same_value(base, theirs)) {
      if (ours) return m_.write(ours);
    } else if (same_value(base, ours)) {
      if (theirs) return m_.write(theirs);
    }
    if (!ours || !theirs) return kept_over_deletion(ours ? ours : theirs, ours ? kTheirs : kOurs);
    if (!ours.is(Value::Kind::object) || !theirs.is(Value::Kind::object)) {
      m_.add_conflicts(1);
      return m_.write(ours);
    }
    std::string& out = m_.out();
    out += '{';
    bool first = true;
    MemberTriple metadata;
    const std::size_t records_from = m_.records();
    for_each_key(base, ours, theirs, [&](const MemberTriple& t) {
      if (t.key == "metadata") {
        metadata = t;
      } else if (t.key == "source") {
        merge_source(first, t);
      } else {
        m_.merge_member(first, t, t.key);
      }
    });
    m_.merge_metadata(first, metadata, records_from);
    out += '}';
  }

  // A source changed on both sides, merged line by line.
  void merge_source(bool& first, const MemberTriple& t) {
    const auto is_text = [](Ref r) {
      if (!r) return true;
      if (r.is(Value::Kind::string)) return true;
      if (!r.is(Value::Kind::array)) return false;
      return std::ranges::all_of(r.tree->elements(*r.value),
                                 [](const Value& v) { return v.kind == Value::Kind::string; });
    };
    const bool settled =
        same_value(t.ours, t.theirs) || same_value(t.base, t.ours) || same_value(t.base, t.theirs);
    if (settled || !t.ours || !t.theirs || !is_text(t.base) || !is_text(t.ours) ||
        !is_text(t.theirs)) {
      return m_.merge_member(first, t, t.key);
    }
    const std::string base = source_text(t.base);
    const std::string ours = source_text(t.ours);
    const std::string theirs = source_text(t.theirs);
    std::string merged;
    m_.add_conflicts(merge_lines(split_lines(base), split_lines(ours), split_lines(theirs),
                                 m_.markers(), merged));
    m_.open_member(first, t.raw_key);
    write_lines(merged, {});
  }

  static std::string source_text(Ref source) {
    std::string text;
    if (source.is(Value::Kind::string)) return source.tree->decoded(*source.value);
    if (source.is(Value::Kind::array)) {
      for (const Value& line : source.tree->elements(*source.value))
        text += source.tree->decoded(line);
    }
    return text;
  }

  // Appends a source: the lines of text as a list of strings, after a first line when given.
  void write_lines(std::string_view text, std::string_view first_line) {
    std::string& out = m_.out();
    out += '[';
    if (!first_line.empty()) json::write_string(out, first_line);
    bool first = first_line.empty();
    for (const std::string_view line : split_lines(text)) {
      if (!first) out += ',';
      first = false;
      json::write_string(out, line);
    }
    out += ']';
  }

  // A cell deleted on one side and changed on the other: kept, a marker line atop its source.
  void kept_over_deletion(Ref cell, Side deleted_by) {
    m_.add_conflicts(1);
    if (!cell.is(Value::Kind::object)) return m_.write(cell);
    const Markers& mk = m_.markers();
    std::string line(mk.size, '<');
    line += joined({" deleted in ", deleted_by == kOurs ? mk.ours : mk.theirs, ", changed in ",
                    deleted_by == kOurs ? mk.theirs : mk.ours, "\n"});
    std::string& out = m_.out();
    out += '{';
    bool first = true;
    bool has_source = false;
    for (const Member& m : cell.tree->members(*cell.value)) {
      m_.open_member(first, cell.tree->raw_key(m));
      const Ref value{cell.tree, &m.value};
      if (cell.tree->key(m) != "source" ||
          !(value.is(Value::Kind::string) || value.is(Value::Kind::array))) {
        m_.write(value);
        continue;
      }
      has_source = true;
      write_lines(source_text(value), line);
    }
    if (!has_source) {
      m_.open_member(first, "\"source\"");
      write_lines({}, line);
    }
    out += '}';
  }

  ValueMerger m_;
  ValueMerger scratch_{m_.markers()};
};

bool has_cells(Ref root) {
  return root.member("cells").is(Value::Kind::array);
}

json::ReadError not_mergeable() {
  return json::ReadError::mapping("not a notebook with a list of cells");
}

}  // namespace

json::ReadResult<NotebookMerge> merge_notebooks(std::string_view base, std::string_view ours,
                                                std::string_view theirs, const Markers& markers) {
  const bool no_base = base.find_first_not_of(" \t\r\n") == std::string_view::npos;
  const std::array<std::string_view, 3> inputs{no_base ? std::string_view("{\"cells\":[]}") : base,
                                               ours, theirs};
  std::array<std::string, 3> clean;
  for (std::size_t s = 0; s < 3; ++s) {
    if (auto done = clean_notebook(inputs[s], &clean[s]); !done) {
      return std::unexpected(std::move(done.error()));
    }
  }
  std::array<std::optional<Document>, 3> trees;
  for (std::size_t s = 0; s < 3; ++s) {
    auto tree = Document::read(clean[s]);
    if (!tree) return std::unexpected(std::move(tree.error()));
    trees[s].emplace(std::move(*tree));
    // Notebooks of format 3 and older, whose cells are spelt otherwise, go to the line merge.
    if (!has_cells({&*trees[s], &trees[s]->root()}) || format_three_or_older(*trees[s])) {
      return std::unexpected(not_mergeable());
    }
  }
  NotebookMerger merger(markers);
  merger.merge_notebook(no_base ? Ref{} : Ref{&*trees[kBase], &trees[kBase]->root()},
                        Ref{&*trees[kOurs], &trees[kOurs]->root()},
                        Ref{&*trees[kTheirs], &trees[kTheirs]->root()});
  const std::string& compact = merger.values().out();
  auto merged = Document::read(compact);
  if (!merged) return std::unexpected(std::move(merged.error()));
  NotebookMerge result;
  result.conflicts = merger.values().conflicts();
  result.text.reserve(compact.size() + compact.size() / 4);
  write_layout(*merged, result.text);
  // Cells put together from both sides (a type from one, outputs from the other) can hold what
  // the clean form clears: cleaned once more, the result is always a clean form.
  if (std::string again; clean_notebook(result.text, &again)) result.text = std::move(again);
  return result;
}

}  // namespace ostrel::git
