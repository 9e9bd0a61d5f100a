// The three-way merge of sequences: a longest common subsequence of two, the chunks of a
// three-way merge over it, and the merge of lines of text with conflict markers laid out as
// `git merge-file` lays them out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel::git {

// Index pairs (i, j) with a[i] == b[j], rising in both, of a longest common subsequence. When
// the two differ in more than kMaxEdits places, only their common start and end are matched.
std::vector<std::pair<std::size_t, std::size_t>> common_subsequence(
    std::span<const std::uint32_t> a, std::span<const std::uint32_t> b);
inline constexpr std::size_t kMaxEdits = 2000;

struct IndexRange {
  std::size_t begin = 0;
  std::size_t end = 0;
  [[nodiscard]] std::size_t size() const { return end - begin; }
};

// A stretch of a three-way merge: unchanged, changed on one side, changed alike on both, or
// changed differently on both.
struct Chunk {
  enum class Kind : std::uint8_t { same, ours, theirs, both, conflict };
  Kind kind = Kind::same;
  IndexRange base, ours, theirs;
};

// The chunks, in order, that cover all three sequences. Changes that touch or overlap are one
// chunk, as in git's own merge.
std::vector<Chunk> merge_chunks(std::span<const std::uint32_t> base,
                                std::span<const std::uint32_t> ours,
                                std::span<const std::uint32_t> theirs);

// The conflict markers: their length and the labels after them (none when empty).
struct Markers {
  std::size_t size = 7;
  std::string_view ours = "ours";
  std::string_view base = "base";
  std::string_view theirs = "theirs";
};

// Merges lines (each with its line feed; the last may lack one) and appends the result to out.
// Returns the number of conflicts, each written between markers; lines common to the start or
// the end of both sides stay outside them.
std::size_t merge_lines(std::span<const std::string_view> base,
                        std::span<const std::string_view> ours,
                        std::span<const std::string_view> theirs, const Markers& markers,
                        std::string& out);

// The lines of text, each with its line feed.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace ostrel::git
