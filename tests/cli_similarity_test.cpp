// The similarity score behind the suggestion for a mistyped long option.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string_view>

#include "cli/suggest.hpp"

namespace {

using ostrel::cli::similarity;
using ostrel::cli::suggest;

constexpr std::array<std::string_view, 5> kLongNames{"filter", "clear_code", "clear_output", "help",
                                                     "version"};

TEST(CliSimilarity, ScoresOfTheLongNames) {
  EXPECT_NEAR(similarity(U"filtr", U"filter"), 0.9667, 5e-5);
  EXPECT_NEAR(similarity(U"clear", U"clear_code"), 0.9167, 5e-5);
  EXPECT_NEAR(similarity(U"clear", U"clear_output"), 0.9028, 5e-5);
  // The prefix of 12 characters is not limited to four: the sum goes past 1 and is capped.
  EXPECT_EQ(similarity(U"clear_outputs", U"clear_output"), 1.0);
}

TEST(CliSimilarity, AMatchLeftOfThePreviousOneIsATransposition) {
  // "a" matches position 2 of b, then "b" position 0 (left of 2: t = 1), then "c" position 1
  // (right of 0): J = (3/3 + 3/6 + 2/3) / 3 with no common prefix.
  EXPECT_NEAR(similarity(U"abc", U"bcaaaa"), 13.0 / 18.0, 1e-12);
}

TEST(CliSimilarity, ShortAndEmptySequences) {
  EXPECT_EQ(similarity(U"", U""), 1.0);
  EXPECT_EQ(similarity(U"", U"help"), 0.0);
  EXPECT_EQ(similarity(U"x", U"x"), 1.0);
  EXPECT_EQ(similarity(U"x", U"y"), 0.0);
  // Characters, not bytes: one two-byte character against another differs in one place only.
  EXPECT_EQ(similarity(U"\u00e9", U"\u00e8"), 0.0);
}

TEST(CliSimilarity, SuggestionsAmongTheLongNames) {
  EXPECT_EQ(suggest("filtr", kLongNames), std::optional<std::size_t>(0));
  EXPECT_EQ(suggest("clear", kLongNames), std::optional<std::size_t>(1));
  EXPECT_EQ(suggest("clear_outputs", kLongNames), std::optional<std::size_t>(2));
  EXPECT_EQ(suggest("hlp", kLongNames), std::optional<std::size_t>(3));
  EXPECT_EQ(suggest("FILTER", kLongNames), std::nullopt);
  EXPECT_EQ(suggest("output", kLongNames), std::nullopt);
  EXPECT_EQ(suggest("", kLongNames), std::nullopt);
}

TEST(CliSimilarity, EqualScoresGoToTheLaterCandidate) {
  constexpr std::array<std::string_view, 3> candidates{"abc", "abd", "xyz"};
  EXPECT_EQ(similarity(U"ab", U"abc"), similarity(U"ab", U"abd"));
  EXPECT_EQ(suggest("ab", candidates), std::optional<std::size_t>(1));
}

TEST(CliSimilarity, OnlyScoresAbove0_8Qualify) {
  // "cleer": J = 11/15 against "clear_code" and 32/45 against "clear_output", three common
  // leading characters each.
  EXPECT_NEAR(similarity(U"cleer", U"clear_code"), 0.8133, 5e-5);
  EXPECT_NEAR(similarity(U"cleer", U"clear_output"), 0.7978, 5e-5);
  constexpr std::array<std::string_view, 1> just_below{"clear_output"};
  EXPECT_EQ(suggest("cleer", just_below), std::nullopt);
  constexpr std::array<std::string_view, 2> one_above{"clear_code", "clear_output"};
  EXPECT_EQ(suggest("cleer", one_above), std::optional<std::size_t>(0));
}

}  // namespace
