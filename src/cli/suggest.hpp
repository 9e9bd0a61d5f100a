// The suggestion offered for a mistyped long option.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace ostrel::cli {

// The similarity of a typed name a and a candidate b, both as sequences of characters, in
// [0, 1]. A Jaro score in which a match left of the previous match counts as a transposition,
// raised by 0.1 per character of common prefix (without a limit on the prefix) and capped at 1.
[[nodiscard]] double similarity(std::u32string_view a, std::u32string_view b);

// The index of the candidate to suggest for typed: the highest similarity strictly above 0.8,
// the later candidate winning a tie; nullopt when none qualifies. Both sides are UTF-8 text.
[[nodiscard]] std::optional<std::size_t> suggest(std::string_view typed,
                                                 std::span<const std::string_view> candidates);

}  // namespace ostrel::cli
