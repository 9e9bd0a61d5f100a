#include "git/merge/merge.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "git/clean/clean.hpp"
#include "git/clean/layout_writer.hpp"
#include "git/merge/cell_ids.hpp"
#include "git/merge/cell_matching.hpp"
#include "git/merge/merge_values.hpp"
#include "git/report.hpp"
#include "json/writer.hpp"

namespace ostrel::git {

namespace {

// Whether text[at] starts a lone surrogate as decoding leaves it (ED A0..BF 80..BF): git-ostrel
// reads lone surrogate escapes, as the notebook application does, and decodes them so.
bool lone_surrogate_at(std::string_view text, std::size_t at) {
  return at + 2 < text.size() && static_cast<unsigned char>(text[at]) == 0xED &&
         (static_cast<unsigned char>(text[at + 1]) & 0xE0) == 0xA0 &&
         (static_cast<unsigned char>(text[at + 2]) & 0xC0) == 0x80;
}

// A decoded line as a JSON string: lone surrogates go back to the escapes they were read from,
// so that the merged text is still a document.
void write_line(std::string& out, std::string_view line) {
  if (line.find('\xED') == std::string_view::npos) return json::write_string(out, line);
  out += '"';
  std::string piece;
  std::size_t from = 0;
  for (std::size_t at = 0; at <= line.size(); ++at) {
    const bool lone = at < line.size() && lone_surrogate_at(line, at);
    if (!lone && at < line.size()) continue;
    piece.clear();
    json::write_string(piece, line.substr(from, at - from));
    out.append(piece, 1, piece.size() - 2);  // without its quotes
    if (!lone) break;
    const unsigned unit = 0xD000U | ((static_cast<unsigned char>(line[at + 1]) & 0x3FU) << 6U) |
                          (static_cast<unsigned char>(line[at + 2]) & 0x3FU);
    constexpr std::string_view kHex = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
      out += kHex[(unit >> static_cast<unsigned>(shift)) & 0xFU];
    at += 2;
    from = at + 1;
  }
  out += '"';
}

long long number_of(Ref r) {
  long long n = -1;
  if (!r.is(Value::Kind::number)) return n;
  const std::string_view text = r.tree->text(*r.value);
  std::from_chars(text.data(), text.data() + text.size(), n);
  return n;
}

// The merged value of a scalar member, such as a format number: changed differently on both
// sides, the larger number (a larger minor version reads both).
Ref merged_scalar(const MemberTriple& t) {
  if (same_value(t.ours, t.theirs) || same_value(t.base, t.theirs)) return t.ours;
  if (same_value(t.base, t.ours)) return t.theirs;
  if (!t.ours.is(Value::Kind::number) || !t.theirs.is(Value::Kind::number)) return t.ours;
  return number_of(t.ours) >= number_of(t.theirs) ? t.ours : t.theirs;
}

std::vector<Ref> cells_of(Ref list) {
  std::vector<Ref> cells;
  if (!list.is(Value::Kind::array)) return cells;
  for (const Value& cell : list.tree->elements(*list.value))
    cells.push_back({list.tree, &cell});
  return cells;
}

class NotebookMerger {
 public:
  explicit NotebookMerger(const Markers& markers) : m_(markers) {}

  ValueMerger& values() { return m_; }

  void merge_notebook(Ref base, Ref ours, Ref theirs) {
    const auto triple = [&](std::string_view key) {
      return MemberTriple{key, {}, base.member(key), ours.member(key), theirs.member(key)};
    };
    const long long major = number_of(merged_scalar(triple("nbformat")));
    const long long minor = number_of(merged_scalar(triple("nbformat_minor")));
    // A result of a version that cannot be told keeps the ids as they merge.
    ids_ = major > 4 || (major == 4 && minor >= 5) ? Ids::required
           : major >= 1 && minor >= 0              ? Ids::none
                                                   : Ids::as_merged;
    std::string& out = m_.out();
    out += '{';
    bool first = true;
    MemberTriple metadata;
    for_each_key(base, ours, theirs, [&](const MemberTriple& t) {
      if (t.key == "metadata") {
        metadata = t;
      } else if (t.key == "cells" || t.key == "worksheets") {
        m_.open_member(first, t.raw_key);
        if (t.key == "cells") {
          merge_cells(t.base, t.ours, t.theirs);
        } else {
          merge_worksheets(t.base, t.ours, t.theirs);
        }
      } else if ((t.key == "nbformat" || t.key == "nbformat_minor") &&
                 t.ours.is(Value::Kind::number) && t.theirs.is(Value::Kind::number)) {
        m_.open_member(first, t.raw_key);
        m_.write(merged_scalar(t));
      } else {
        m_.merge_member(first, t, t.key);
      }
    });
    m_.merge_metadata(first, metadata, 0);
    out += '}';
  }

 private:
  // The worksheets of notebooks of format 3 (as many on every side): merged one by one, their
  // cells as a notebook's.
  void merge_worksheets(Ref base, Ref ours, Ref theirs) {
    std::string& out = m_.out();
    out += '[';
    const auto sheets = [](Ref r) { return cells_of(r); };
    const std::vector<Ref> b = sheets(base);
    const std::vector<Ref> o = sheets(ours);
    const std::vector<Ref> t = sheets(theirs);
    for (std::size_t i = 0; i < o.size(); ++i) {
      if (i != 0) out += ',';
      const Ref bs = i < b.size() ? b[i] : Ref{};
      out += '{';
      bool first = true;
      for_each_key(bs, o[i], t[i], [&](const MemberTriple& m) {
        if (m.key == "cells") {
          m_.open_member(first, m.raw_key);
          merge_cells(m.base, m.ours, m.theirs);
        } else {
          m_.merge_member(first, m, member_path("worksheets", m.key));
        }
      });
      out += '}';
    }
    out += ']';
  }

  void merge_cells(Ref base, Ref ours, Ref theirs) {
    CellLists lists;
    lists.cells = {cells_of(base), cells_of(ours), cells_of(theirs)};
    match_cells(lists, scratch_);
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
    // The id each cell keeps: merged as a value, but changed on both sides, ours (an id names a
    // cell and is not its content: a conflict over it would help nobody).
    const auto kept_id = [&](std::uint32_t key) {
      const std::string_view b = id_of(cell(kBase, key));
      const std::string_view o = id_of(cell(kOurs, key));
      const std::string_view t = id_of(cell(kTheirs, key));
      const bool take_theirs =
          !cell(kOurs, key) || (cell(kTheirs, key) && o != t && t != b && (o == b || o.empty()));
      return cell(take_theirs ? kTheirs : kOurs, key).member("id");
    };
    const std::vector<std::uint32_t> order = merged_order(lists, where);
    CellIds ids;
    if (ids_ == Ids::required) {
      for (const std::uint32_t key : order)
        ids.reserve(id_text(kept_id(key)));
    }
    std::string& out = m_.out();
    out += '[';
    bool first = true;
    for (const std::uint32_t key : order) {
      if (!first) out += ',';
      first = false;
      const std::size_t at = out.size();
      merge_cell(cell(kBase, key), cell(kOurs, key), cell(kTheirs, key));
      if (ids_ == Ids::none || out[at] != '{') continue;
      std::string member = "\"id\":";
      if (ids_ == Ids::required) {
        json::write_string(member,
                           ids.give(id_text(kept_id(key)), std::string_view(out).substr(at)));
      } else if (const Ref id = kept_id(key)) {
        scratch_.out().clear();
        scratch_.write(id);
        member += scratch_.out();
      } else {
        continue;
      }
      if (out[at + 1] != '}') member += ',';
      out.insert(at + 1, member);
    }
    out += ']';
  }

  enum class Ids : std::uint8_t { required, none, as_merged };
  Ids ids_ = Ids::none;

  static bool kept(const std::array<std::vector<std::size_t>, 3>& where, const CellLists& lists,
                   std::uint32_t key) {
    const bool in_ours = where[kOurs][key] != kAbsent;
    const bool in_theirs = where[kTheirs][key] != kAbsent;
    if (where[kBase][key] == kAbsent || (in_ours && in_theirs)) return in_ours || in_theirs;
    if (!in_ours && !in_theirs) return false;
    const Ref base = lists.cells[kBase][where[kBase][key]];
    const Side side = in_ours ? kOurs : kTheirs;
    return !same_cell(base, lists.cells[side][where[side][key]]);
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
                                 same_cell(lists.cells[kOurs][where[kOurs][k]], mine);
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

  // Appends the merged cell, without an id.
  void merge_cell(Ref base, Ref ours, Ref theirs) {
    if (same_cell(ours, theirs) || same_cell(base, theirs)) {
      if (ours) return write_without_id(m_, ours);
    } else if (same_cell(base, ours)) {
      if (theirs) return write_without_id(m_, theirs);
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
      } else if (t.key == "source" || t.key == "input") {
        merge_source(first, t);
      } else if (t.key != "id") {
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
    if (!first_line.empty()) write_line(out, first_line);
    bool first = first_line.empty();
    for (const std::string_view line : split_lines(text)) {
      if (!first) out += ',';
      first = false;
      write_line(out, line);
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
    const std::string_view text_key =
        cell.member("source") || !cell.member("input") ? "source" : "input";
    for (const Member& m : cell.tree->members(*cell.value)) {
      if (cell.tree->key(m) == "id") continue;
      m_.open_member(first, cell.tree->raw_key(m));
      const Ref value{cell.tree, &m.value};
      if (cell.tree->key(m) != text_key ||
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

// How a notebook holds its cells: format 4 in a list of cells; format 3 and older in
// worksheets, each with a list of cells (the count of worksheets tells them apart); or in no way
// the merge knows (-1).
long long cells_layout(const Document& tree) {
  const Ref root{&tree, &tree.root()};
  if (!format_three_or_older(tree)) return root.member("cells").is(Value::Kind::array) ? 0 : -1;
  const Ref sheets = root.member("worksheets");
  if (!sheets.is(Value::Kind::array)) return -1;
  for (const Value& sheet : tree.elements(*sheets.value)) {
    if (!Ref{&tree, &sheet}.member("cells").is(Value::Kind::array)) return -1;
  }
  return 1 + static_cast<long long>(sheets.value->size);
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
  }
  // Both sides hold their cells alike (and so does the base, unless there is none): else the
  // line merge takes the notebook.
  const long long layout = cells_layout(*trees[kOurs]);
  if (layout < 0 || cells_layout(*trees[kTheirs]) != layout ||
      (!no_base && cells_layout(*trees[kBase]) != layout)) {
    return std::unexpected(not_mergeable());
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
  write_layout(*merged, result.text,
               format_three_or_older(*merged) ? Spelling::as_written : Spelling::application);
  // Cells put together from both sides (a type from one, outputs from the other) can hold what
  // the clean form clears: cleaned once more, the result is always a clean form.
  if (std::string again; clean_notebook(result.text, &again)) result.text = std::move(again);
  return result;
}

}  // namespace ostrel::git
