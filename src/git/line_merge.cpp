#include "git/line_merge.hpp"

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
  std::vector<Diagonal> v(static_cast<std::size_t>(2 * rounds + 3), 0);
  const Diagonal mid = rounds + 1;
  const auto at_k = [&](std::vector<Diagonal>& row, Diagonal k) -> Diagonal& {
    return row[static_cast<std::size_t>(mid + k)];
  };
  std::vector<std::vector<Diagonal>> trace;
  for (Diagonal d = 0; d <= rounds; ++d) {
    trace.emplace_back(v.begin() + (mid - d - 1), v.begin() + (mid + d + 2));
    for (Diagonal k = -d; k <= d; k += 2) {
      const bool down = k == -d || (k != d && at_k(v, k - 1) < at_k(v, k + 1));
      Diagonal x = down ? at_k(v, k + 1) : at_k(v, k - 1) + 1;
      Diagonal y = x - k;
      while (x < n && y < m && a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)]) {
        ++x;
        ++y;
      }
      at_k(v, k) = x;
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

}  // namespace

Pairs common_subsequence(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b) {
  Pairs out;
  std::size_t start = 0;
  while (start < a.size() && start < b.size() && a[start] == b[start]) {
    out.emplace_back(start, start);
    ++start;
  }
  std::size_t tail = 0;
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
  return out;
}

namespace {

constexpr std::size_t kUnmatched = static_cast<std::size_t>(-1);

// For each index of base, the index it is matched to in other, or npos.
std::vector<std::size_t> match_of(std::span<const std::uint32_t> base,
                                  std::span<const std::uint32_t> other) {
  std::vector<std::size_t> to(base.size(), kUnmatched);
  for (const auto& [i, j] : common_subsequence(base, other))
    to[i] = j;
  return to;
}

bool same_items(std::span<const std::uint32_t> a, IndexRange ra, std::span<const std::uint32_t> b,
                IndexRange rb) {
  return ra.size() == rb.size() && std::equal(a.begin() + static_cast<std::ptrdiff_t>(ra.begin),
                                              a.begin() + static_cast<std::ptrdiff_t>(ra.end),
                                              b.begin() + static_cast<std::ptrdiff_t>(rb.begin));
}

}  // namespace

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

void append_lines(std::span<const std::string_view> lines, IndexRange r, std::string& out,
                  bool end_with_line_feed) {
  for (std::size_t i = r.begin; i < r.end; ++i)
    out += lines[i];
  if (end_with_line_feed && r.size() != 0 && !lines[r.end - 1].ends_with('\n')) out += '\n';
}

void marker(char c, std::string_view label, const Markers& m, std::string& out) {
  out.append(m.size, c);
  if (!label.empty()) {
    out += ' ';
    out += label;
  }
  out += '\n';
}

// A conflict: the lines alike at the start and at the end of both sides stay outside markers.
void write_conflict(std::span<const std::string_view> ours, IndexRange o,
                    std::span<const std::string_view> theirs, IndexRange t, const Markers& m,
                    std::string& out) {
  std::size_t head = 0;
  while (head < o.size() && head < t.size() && ours[o.begin + head] == theirs[t.begin + head])
    ++head;
  std::size_t tail = 0;
  while (tail < o.size() - head && tail < t.size() - head &&
         ours[o.end - 1 - tail] == theirs[t.end - 1 - tail]) {
    ++tail;
  }
  append_lines(ours, {o.begin, o.begin + head}, out, true);
  marker('<', m.ours, m, out);
  append_lines(ours, {o.begin + head, o.end - tail}, out, true);
  marker('=', {}, m, out);
  append_lines(theirs, {t.begin + head, t.end - tail}, out, true);
  marker('>', m.theirs, m, out);
  append_lines(ours, {o.end - tail, o.end}, out, false);
}

}  // namespace

std::size_t merge_lines(std::span<const std::string_view> base,
                        std::span<const std::string_view> ours,
                        std::span<const std::string_view> theirs, const Markers& markers,
                        std::string& out) {
  std::unordered_map<std::string_view, std::uint32_t> ids;
  const auto numbered = [&ids](std::span<const std::string_view> lines) {
    std::vector<std::uint32_t> n;
    n.reserve(lines.size());
    for (std::string_view line : lines)
      n.push_back(ids.try_emplace(line, static_cast<std::uint32_t>(ids.size())).first->second);
    return n;
  };
  const std::vector<std::uint32_t> b = numbered(base);
  const std::vector<std::uint32_t> o = numbered(ours);
  const std::vector<std::uint32_t> t = numbered(theirs);
  std::size_t conflicts = 0;
  const std::vector<Chunk> chunks = merge_chunks(b, o, t);
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    const Chunk& chunk = chunks[c];
    // A chunk's last line gets a line feed when lines follow it.
    const bool more = c + 1 < chunks.size();
    switch (chunk.kind) {
      case Chunk::Kind::same:
      case Chunk::Kind::ours:
      case Chunk::Kind::both:
        append_lines(ours, chunk.ours, out, more);
        break;
      case Chunk::Kind::theirs:
        append_lines(theirs, chunk.theirs, out, more);
        break;
      case Chunk::Kind::conflict:
        write_conflict(ours, chunk.ours, theirs, chunk.theirs, markers, out);
        ++conflicts;
        break;
    }
  }
  return conflicts;
}

}  // namespace ostrel::git
