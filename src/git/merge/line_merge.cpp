/*
 * Matches sequences of numbers, cuts three of them into unchanged and changed chunks, and turns
 * such chunks into merged text with conflict markers. For text, each distinct line first gets a
 * number; ours and theirs are then matched against the base, and the chunks become pieces in line
 * order. Conflicts are split at lines both sides share, rejoined where they lie close, and only
 * then written. The chunk step knows nothing of text, so it also serves lists of cell keys.
 */
#include "git/merge/line_merge.hpp"

#include <algorithm>
#include <unordered_map>

namespace ostrel::git {

namespace {

using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;
using Diagonal = std::ptrdiff_t;

// The shortest edit path between a and b (which share neither first nor last item), by the
// greedy search over diagonals; the furthest points of each round are kept to walk it back.
// Appends the matched pairs, offset by `at`, or nothing past kMaxEdits rounds.
void middle_matches(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b,
                    std::size_t at, Pairs& out) {
  const auto n = static_cast<Diagonal>(a.size());
  const auto m = static_cast<Diagonal>(b.size());
  const Diagonal rounds = std::min<Diagonal>(n + m, static_cast<Diagonal>(kMaxEdits));
  // For each diagonal k = x - y, v holds the furthest x reached. Each step reads a neighbour on
  // either side, hence 2 * rounds + 3 entries with k = 0 at mid: two rounds give 7 entries and mid
  // 3. The zeros let round 0 start at x = 0.
  std::vector<Diagonal> v(static_cast<std::size_t>(2 * rounds + 3), 0);
  const Diagonal mid = rounds + 1;
  const auto at_k = [&](std::vector<Diagonal>& row, Diagonal k) -> Diagonal& {
    return row[static_cast<std::size_t>(mid + k)];
  };
  std::vector<std::vector<Diagonal>> trace;
  for (Diagonal d = 0; d <= rounds; ++d) {
    // Copied before round d writes, so it holds the points of the round before, and only for k
    // from -d - 1 to d + 1. The memory grows with the square of the rounds, not with the length of
    // the lists.
    trace.emplace_back(v.begin() + (mid - d - 1), v.begin() + (mid + d + 2));
    for (Diagonal k = -d; k <= d; k += 2) {
      // A step down takes an item of b and keeps x; a step right passes an item of a and adds one
      // to x. The neighbour that reached further wins, and the outermost diagonals have only one
      // to come from. As k moves by 2, the entries read are still those of the round before.
      const bool down = k == -d || (k != d && at_k(v, k - 1) < at_k(v, k + 1));
      Diagonal x = down ? at_k(v, k + 1) : at_k(v, k - 1) + 1;
      Diagonal y = x - k;
      while (x < n && y < m && a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)]) {
        ++x;
        ++y;
      }
      at_k(v, k) = x;
      // Both lists must be used up. For a = 1 2 and b = 2 3 that happens in round 2, and the walk
      // back gives the one pair (1, 0).
      if (x < n || y < m) continue;
      // Walk back from the end, round by round.
      const std::size_t first = out.size();
      for (Diagonal e = d; e >= 0; --e) {
        std::vector<Diagonal>& row = trace[static_cast<std::size_t>(e)];
        const auto old = [&](Diagonal kk) { return row[static_cast<std::size_t>(kk + e + 1)]; };
        const Diagonal kk = x - y;
        const bool came_down = kk == -e || (kk != e && old(kk - 1) < old(kk + 1));
        const Diagonal prev_k = came_down ? kk + 1 : kk - 1;
        const Diagonal prev_x = e == 0 ? 0 : old(prev_k);
        const Diagonal prev_y = e == 0 ? 0 : prev_x - prev_k;
        // The matches of a round follow its single step, so going back they end where x or y meets
        // the point that step came from.
        while (x > prev_x && y > prev_y) {
          --x;
          --y;
          out.emplace_back(at + static_cast<std::size_t>(x), at + static_cast<std::size_t>(y));
        }
        x = prev_x;
        y = prev_y;
      }
      std::reverse(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
      return;
    }
  }
}

// Moves each run of unmatched items as far down as items alike allow, as git's diff does, so
// that both sides of a merge name the same items as changed (of "a a a" less one "a", the last).
void slide_down(std::span<const std::uint32_t> items, std::vector<char>& changed) {
  const std::size_t n = items.size();
  for (std::size_t i = 0; i < n;) {
    if (changed[i] == 0) {
      ++i;
      continue;
    }
    std::size_t start = i;
    std::size_t end = i;
    while (end < n && changed[end] != 0)
      ++end;
    // A run can move down by one when the item it leaves equals the item it takes in: in a b a b
    // with the first two unmatched, two moves leave the last two unmatched. Each move clears one
    // flag and sets one, so the number of matched items and their values in order stay as they
    // were.
    while (end < n && items[start] == items[end]) {
      changed[start++] = 0;
      changed[end++] = 1;
      while (end < n && changed[end] != 0)
        ++end;
    }
    i = end;
  }
}

}  // namespace

Pairs common_subsequence(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b) {
  Pairs out;
  std::size_t start = 0;
  while (start < a.size() && start < b.size() && a[start] == b[start]) {
    out.emplace_back(start, start);
    ++start;
  }
  std::size_t tail = 0;
  // Bounded by what the common start left over, so that no item is matched twice: for 5 5 and 5 5
  // 5 the start takes two and the tail none.
  while (tail < a.size() - start && tail < b.size() - start &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
    ++tail;
  }
  const std::size_t a_mid = a.size() - start - tail;
  const std::size_t b_mid = b.size() - start - tail;
  if (a_mid != 0 && b_mid != 0) {
    Pairs middle;
    middle_matches(a.subspan(start, a_mid), b.subspan(start, b_mid), 0, middle);
    for (const auto& [i, j] : middle)
      out.emplace_back(start + i, start + j);
  }
  for (std::size_t t = tail; t > 0; --t)
    out.emplace_back(a.size() - t, b.size() - t);
  if (out.size() == a.size() || out.size() == b.size()) return out;
  std::vector<char> a_changed(a.size(), 1);
  std::vector<char> b_changed(b.size(), 1);
  for (const auto& [i, j] : out) {
    a_changed[i] = 0;
    b_changed[j] = 0;
  }
  slide_down(a, a_changed);
  slide_down(b, b_changed);
  out.clear();
  // Sliding may change which items are matched, but not how many or their values in order, so the
  // matched items of a and b are paired again one by one. What is left when one list ends is
  // unmatched.
  for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
    if (a_changed[i] != 0) {
      ++i;
    } else if (b_changed[j] != 0) {
      ++j;
    } else {
      out.emplace_back(i++, j++);
    }
  }
  return out;
}

namespace {

// Larger than any place in a list, so the comparisons with j and k in merge_chunks fail for an
// unmatched item.
constexpr std::size_t kUnmatched = static_cast<std::size_t>(-1);

// For each index of base, the index it is matched to in other, or npos.
std::vector<std::size_t> match_of(std::span<const std::uint32_t> base,
                                  std::span<const std::uint32_t> other) {
  std::vector<std::size_t> to(base.size(), kUnmatched);
  for (const auto& [i, j] : common_subsequence(base, other))
    to[i] = j;
  return to;
}

// The sizes are compared first because std::equal reads as many items of b as ra has. Two empty
// ranges are the same, which is how merge_chunks tells an insertion on one side from a conflict.
bool same_items(std::span<const std::uint32_t> a, IndexRange ra, std::span<const std::uint32_t> b,
                IndexRange rb) {
  return ra.size() == rb.size() && std::equal(a.begin() + static_cast<std::ptrdiff_t>(ra.begin),
                                              a.begin() + static_cast<std::ptrdiff_t>(ra.end),
                                              b.begin() + static_cast<std::ptrdiff_t>(rb.begin));
}

}  // namespace

// Moves three cursors, i in base, j in ours and k in theirs, so that each chunk begins where the
// last one ended in all three lists. For base 1 2 3, ours 1 4 3 and theirs 1 2 3 the chunks are
// same, ours (2 became 4) and same.
std::vector<Chunk> merge_chunks(std::span<const std::uint32_t> base,
                                std::span<const std::uint32_t> ours,
                                std::span<const std::uint32_t> theirs) {
  const std::vector<std::size_t> to_ours = match_of(base, ours);
  const std::vector<std::size_t> to_theirs = match_of(base, theirs);
  std::vector<Chunk> chunks;
  std::size_t i = 0;
  std::size_t j = 0;
  std::size_t k = 0;
  while (i < base.size() || j < ours.size() || k < theirs.size()) {
    if (i < base.size() && to_ours[i] == j && to_theirs[i] == k) {
      const std::size_t from = i;
      while (i < base.size() && to_ours[i] == j && to_theirs[i] == k) {
        ++i;
        ++j;
        ++k;
      }
      chunks.push_back({Chunk::Kind::same, {from, i}, {j - (i - from), j}, {k - (i - from), k}});
      continue;
    }
    // The next base item matched on both sides ends the changed stretch.
    std::size_t next = i;
    while (next < base.size() && (to_ours[next] == kUnmatched || to_theirs[next] == kUnmatched))
      ++next;
    // Matches rise in both lists, so neither end lies before its cursor. If next is still i, the
    // chunk has an empty base range and holds only inserted items, and j or k moves on, so the
    // loop ends.
    const std::size_t j_end = next < base.size() ? to_ours[next] : ours.size();
    const std::size_t k_end = next < base.size() ? to_theirs[next] : theirs.size();
    Chunk c{Chunk::Kind::conflict, {i, next}, {j, j_end}, {k, k_end}};
    const bool ours_same = same_items(base, c.base, ours, c.ours);
    const bool theirs_same = same_items(base, c.base, theirs, c.theirs);
    if (ours_same) {
      c.kind = Chunk::Kind::theirs;
    } else if (theirs_same) {
      c.kind = Chunk::Kind::ours;
    } else if (same_items(ours, c.ours, theirs, c.theirs)) {
      c.kind = Chunk::Kind::both;
    }
    chunks.push_back(c);
    i = next;
    j = j_end;
    k = k_end;
  }
  return chunks;
}

// The lines are views into text, which must outlive them. A last line without a line feed is kept
// so, a line feed at the end gives no empty line after it, and empty text gives no lines.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t size = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, size));
    text.remove_prefix(size);
  }
  return lines;
}

namespace {

// A stretch of the merged lines: lines taken from ours or theirs (alike on both sides when
// common), or a conflict between ours and theirs.
struct Piece {
  enum class Kind : std::uint8_t { common, from_ours, from_theirs, conflict };
  Kind kind = Kind::common;
  IndexRange ours, theirs;
};

// Collects the pieces of one merge: add and add_conflict in line order with ranges that adjoin,
// then join_conflicts, then write. The ids must run parallel to the lines of their side, and the
// arrays behind the spans must outlive the object.
class LineMerger {
 public:
  LineMerger(std::span<const std::string_view> ours, std::span<const std::string_view> theirs,
             std::span<const std::uint32_t> ours_ids, std::span<const std::uint32_t> theirs_ids)
      : ours_(ours), theirs_(theirs), ours_ids_(ours_ids), theirs_ids_(theirs_ids) {}

  void add(Piece p) {
    // Lines deleted alike on both sides leave nothing to write; without their piece, the common
    // lines around them join into one, whose full length join_conflicts then measures.
    if (p.kind != Piece::Kind::conflict && p.ours.size() == 0 && p.theirs.size() == 0) return;
    if (p.kind == Piece::Kind::common && !pieces_.empty() &&
        pieces_.back().kind == Piece::Kind::common) {
      pieces_.back().ours.end = p.ours.end;
      pieces_.back().theirs.end = p.theirs.end;
      return;
    }
    pieces_.push_back(p);
  }

  // A conflict split where ours and theirs have lines alike, as git refines its conflicts.
  void add_conflict(IndexRange o, IndexRange t) {
    if (o.size() == 0 || t.size() == 0) return add({Piece::Kind::conflict, o, t});
    auto pairs = common_subsequence(ours_ids_.subspan(o.begin, o.size()),
                                    theirs_ids_.subspan(t.begin, t.size()));
    // A pair past the last lines closes the final stretch: for p x q against r x s the pairs are
    // (1, 1) and (3, 3), which give a conflict, the common x and a conflict.
    pairs.emplace_back(o.size(), t.size());
    std::size_t i = o.begin;
    std::size_t j = t.begin;
    for (const auto& [pi, pj] : pairs) {
      if (o.begin + pi != i || t.begin + pj != j) {
        add({Piece::Kind::conflict, {i, o.begin + pi}, {j, t.begin + pj}});
      }
      if (pi == o.size()) break;
      add({Piece::Kind::common,
           {o.begin + pi, o.begin + pi + 1},
           {t.begin + pj, t.begin + pj + 1}});
      i = o.begin + pi + 1;
      j = t.begin + pj + 1;
    }
  }

  // Joins conflicts that only a few lines apart (three at most, or any number without a letter
  // or digit), as git merge-file does; returns the number of conflicts left.
  std::size_t join_conflicts() {
    std::vector<Piece> joined;
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
      const Piece& p = pieces_[i];
      // Looks back at the pieces joined so far, so a third conflict can join two that are already
      // one. A piece taken from one side in between keeps conflicts apart.
      if (p.kind == Piece::Kind::conflict && joined.size() >= 2 &&
          joined.back().kind == Piece::Kind::common &&
          joined[joined.size() - 2].kind == Piece::Kind::conflict && close(joined.back().ours)) {
        // The common lines become part of both sides of the conflict: ours 0 to 1, common 1 to 3
        // and ours 3 to 5 make one conflict over ours 0 to 5.
        joined.pop_back();
        joined.back().ours.end = p.ours.end;
        joined.back().theirs.end = p.theirs.end;
      } else {
        joined.push_back(p);
      }
    }
    pieces_ = std::move(joined);
    return static_cast<std::size_t>(std::ranges::count_if(
        pieces_, [](const Piece& p) { return p.kind == Piece::Kind::conflict; }));
  }

  void write(const Markers& m, std::string& out) const {
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
      const Piece& p = pieces_[i];
      const bool more = i + 1 < pieces_.size();  // then a last line gets its line feed
      switch (p.kind) {
        case Piece::Kind::common:
        case Piece::Kind::from_ours:
          append(ours_, p.ours, out, more);
          break;
        case Piece::Kind::from_theirs:
          append(theirs_, p.theirs, out, more);
          break;
        case Piece::Kind::conflict:
          marker('<', m.ours, m, out);
          // The line feed is forced, since the next marker must begin a line of its own even where
          // the side's text ends without one.
          append(ours_, p.ours, out, true);
          marker('=', {}, m, out);
          append(theirs_, p.theirs, out, true);
          marker('>', m.theirs, m, out);
          break;
      }
    }
  }

 private:
  // Only ASCII letters and digits count: four lines of braces still let two conflicts join, four
  // with an x among them do not.
  [[nodiscard]] bool close(IndexRange between) const {
    if (between.size() <= 3) return true;
    for (std::size_t i = between.begin; i < between.end; ++i) {
      for (const char c : ours_[i]) {
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
          return false;
        }
      }
    }
    return true;
  }

  static void append(std::span<const std::string_view> lines, IndexRange r, std::string& out,
                     bool end_with_line_feed) {
    for (std::size_t i = r.begin; i < r.end; ++i)
      out += lines[i];
    // The size is tested before the last line is read, as an empty range may begin at 0 and has no
    // last line.
    if (end_with_line_feed && r.size() != 0 && !lines[r.end - 1].ends_with('\n')) out += '\n';
  }

  static void marker(char c, std::string_view label, const Markers& m, std::string& out) {
    out.append(m.size, c);
    if (!label.empty()) {
      out += ' ';
      out += label;
    }
    out += '\n';
  }

  std::span<const std::string_view> ours_, theirs_;
  std::span<const std::uint32_t> ours_ids_, theirs_ids_;
  std::vector<Piece> pieces_;
};

}  // namespace

std::size_t merge_lines(std::span<const std::string_view> base,
                        std::span<const std::string_view> ours,
                        std::span<const std::string_view> theirs, const Markers& markers,
                        std::string& out) {
  std::unordered_map<std::string_view, std::uint32_t> ids;
  const auto numbered = [&ids](std::span<const std::string_view> lines) {
    std::vector<std::uint32_t> n;
    n.reserve(lines.size());
    // A line seen before keeps its number and a new one takes the count so far: base a b and ours
    // a c become 0 1 and 0 2. The line feed is part of the line, so a last line without one
    // differs from the same words with one.
    for (std::string_view line : lines)
      n.push_back(ids.try_emplace(line, static_cast<std::uint32_t>(ids.size())).first->second);
    return n;
  };
  const std::vector<std::uint32_t> b = numbered(base);
  const std::vector<std::uint32_t> o = numbered(ours);
  const std::vector<std::uint32_t> t = numbered(theirs);
  LineMerger merger(ours, theirs, o, t);
  for (const Chunk& c : merge_chunks(b, o, t)) {
    switch (c.kind) {
      case Chunk::Kind::same:
        merger.add({Piece::Kind::common, c.ours, c.theirs});
        break;
      case Chunk::Kind::ours:
      case Chunk::Kind::both:
        merger.add({Piece::Kind::from_ours, c.ours, c.theirs});
        break;
      case Chunk::Kind::theirs:
        merger.add({Piece::Kind::from_theirs, c.ours, c.theirs});
        break;
      case Chunk::Kind::conflict:
        merger.add_conflict(c.ours, c.theirs);
        break;
    }
  }
  // Comes before write because it changes the pieces; the count is taken after joining, so it
  // equals the marked conflicts in the text.
  const std::size_t conflicts = merger.join_conflicts();
  merger.write(markers, out);
  return conflicts;
}

}  // namespace ostrel::git
