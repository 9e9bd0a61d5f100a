#include "git/merge/cell_matching.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "git/merge/line_merge.hpp"

namespace ostrel::git {

namespace {

// The source's lines as written (a string source is one), sorted, to measure likeness.
std::vector<std::string_view> sorted_source(Ref cell) {
  std::vector<std::string_view> lines;
  const Ref source = text_of(cell);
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

// For each cell of a side, the base cell it is taken to be, or kAbsent.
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

template <class T>
std::vector<T> picked(const std::vector<T>& all, const std::vector<std::size_t>& at) {
  std::vector<T> out;
  out.reserve(at.size());
  for (const std::size_t i : at)
    out.push_back(all[i]);
  return out;
}

// Each cell's content without its id, numbered (equal numbers, equal cells), for the cells that
// ids leave unmatched alone: written once, when first asked for.
class ContentNumbers {
 public:
  ContentNumbers(const CellLists& lists, ValueMerger& scratch) : lists_(lists), scratch_(scratch) {
    for (std::size_t s = 0; s < 3; ++s)
      numbers_[s].assign(lists.cells[s].size(), UINT32_MAX);
  }

  std::vector<std::uint32_t> of(Side s, const std::vector<std::size_t>& cells) {
    std::vector<std::uint32_t> out;
    out.reserve(cells.size());
    for (const std::size_t i : cells) {
      std::uint32_t& n = numbers_[s][i];
      if (n == UINT32_MAX) {
        scratch_.out().clear();
        write_without_id(scratch_, lists_.cells[s][i]);
        n = texts_.try_emplace(scratch_.out(), static_cast<std::uint32_t>(texts_.size()))
                .first->second;
      }
      out.push_back(n);
    }
    return out;
  }

 private:
  const CellLists& lists_;
  ValueMerger& scratch_;
  std::unordered_map<std::string, std::uint32_t> texts_;
  std::array<std::vector<std::uint32_t>, 3> numbers_;
};

// The keys of one side: by id where the base has it, then by content and place.
void match_side(CellLists& lists, Side s, ContentNumbers& content,
                const std::unordered_map<std::string_view, std::size_t>& base_ids) {
  const std::vector<Ref>& base = lists.cells[kBase];
  const std::vector<Ref>& side = lists.cells[s];
  std::vector<std::uint32_t>& keys = lists.keys[s];
  keys.assign(side.size(), UINT32_MAX);
  std::vector<bool> taken(base.size(), false);
  for (std::size_t i = 0; i < side.size(); ++i) {
    const std::string_view id = id_of(side[i]);
    const auto it = id.empty() ? base_ids.end() : base_ids.find(id);
    if (it == base_ids.end() || taken[it->second]) continue;
    taken[it->second] = true;
    keys[i] = static_cast<std::uint32_t>(it->second);
  }
  std::vector<std::size_t> rest_base;
  std::vector<std::size_t> rest_side;
  for (std::size_t b = 0; b < base.size(); ++b) {
    if (!taken[b]) rest_base.push_back(b);
  }
  for (std::size_t i = 0; i < side.size(); ++i) {
    if (keys[i] == UINT32_MAX) rest_side.push_back(i);
  }
  if (rest_base.empty() || rest_side.empty()) return;
  const auto to_base = align(picked(base, rest_base), picked(side, rest_side),
                             content.of(kBase, rest_base), content.of(s, rest_side));
  for (std::size_t j = 0; j < rest_side.size(); ++j) {
    if (to_base[j] != kAbsent)
      keys[rest_side[j]] = static_cast<std::uint32_t>(rest_base[to_base[j]]);
  }
}

}  // namespace

Ref text_of(Ref cell) {
  const Ref source = cell.member("source");
  return source ? source : cell.member("input");
}

std::string_view id_of(Ref cell) {
  return id_text(cell.member("id"));
}

std::string_view id_text(Ref id) {
  if (!id.is(Value::Kind::string)) return {};
  // An id with an escape left in the clean form holds a character no valid id has: its text as
  // written is enough to tell it from others.
  const std::string_view text = id.tree->text(*id.value);
  return id.value->escaped() ? text.substr(1, text.size() - 2) : id.tree->decoded_view(*id.value);
}

bool same_cell(Ref a, Ref b) {
  if (!a.is(Value::Kind::object) || !b.is(Value::Kind::object)) return same_value(a, b);
  // Members are sorted by key: the two lists are walked side by side, ids skipped.
  const auto xs = a.tree->members(*a.value);
  const auto ys = b.tree->members(*b.value);
  std::size_t i = 0;
  std::size_t j = 0;
  for (;;) {
    if (i < xs.size() && a.tree->key(xs[i]) == "id") ++i;
    if (j < ys.size() && b.tree->key(ys[j]) == "id") ++j;
    if (i == xs.size() || j == ys.size()) return i == xs.size() && j == ys.size();
    if (a.tree->key(xs[i]) != b.tree->key(ys[j]) ||
        !same_value({a.tree, &xs[i].value}, {b.tree, &ys[j].value})) {
      return false;
    }
    ++i;
    ++j;
  }
}

void write_without_id(ValueMerger& out, Ref cell) {
  if (!cell.is(Value::Kind::object)) return out.write(cell);
  out.out() += '{';
  bool first = true;
  for (const Member& m : cell.tree->members(*cell.value)) {
    if (cell.tree->key(m) == "id") continue;
    out.open_member(first, cell.tree->raw_key(m));
    out.write({cell.tree, &m.value});
  }
  out.out() += '}';
}

void match_cells(CellLists& lists, ValueMerger& scratch) {
  ContentNumbers content(lists, scratch);
  std::unordered_map<std::string_view, std::size_t> base_ids;
  const std::size_t base_size = lists.cells[kBase].size();
  lists.keys[kBase].clear();
  for (std::uint32_t i = 0; i < base_size; ++i) {
    lists.keys[kBase].push_back(i);
    if (const std::string_view id = id_of(lists.cells[kBase][i]); !id.empty()) {
      base_ids.try_emplace(id, i);
    }
  }
  match_side(lists, kOurs, content, base_ids);
  match_side(lists, kTheirs, content, base_ids);
  scratch.out().clear();
  // New cells: a key each, but a new cell of theirs with the id of a new cell of ours is it.
  auto next = static_cast<std::uint32_t>(base_size);
  std::unordered_map<std::string_view, std::uint32_t> new_ids;
  for (std::size_t i = 0; i < lists.keys[kOurs].size(); ++i) {
    if (lists.keys[kOurs][i] != UINT32_MAX) continue;
    lists.keys[kOurs][i] = next;
    if (const std::string_view id = id_of(lists.cells[kOurs][i]); !id.empty()) {
      new_ids.try_emplace(id, next);
    }
    ++next;
  }
  for (std::size_t i = 0; i < lists.keys[kTheirs].size(); ++i) {
    if (lists.keys[kTheirs][i] != UINT32_MAX) continue;
    const std::string_view id = id_of(lists.cells[kTheirs][i]);
    const auto it = id.empty() ? new_ids.end() : new_ids.find(id);
    if (it != new_ids.end()) {
      lists.keys[kTheirs][i] = it->second;
      new_ids.erase(it);
    } else {
      lists.keys[kTheirs][i] = next++;
    }
  }
  lists.key_count = next;
}

}  // namespace ostrel::git
