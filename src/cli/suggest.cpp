/*
 * Scores a typed name against candidate names and returns the index of the closest one. suggest
 * decodes both sides to code points, similarity takes the jaro score of the pair and raises it for
 * a shared beginning, and only a score above kThreshold can win. No state outlives a call.
 */
#include "cli/suggest.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "cli/utf8.hpp"

namespace ostrel::cli {

namespace {

constexpr double kThreshold = 0.8;
constexpr double kPrefixWeight = 0.1;

double jaro(std::u32string_view a, std::u32string_view b) {
  const auto la = static_cast<std::ptrdiff_t>(a.size());
  const auto lb = static_cast<std::ptrdiff_t>(b.size());
  if (la == 0 && lb == 0) return 1.0;
  if (la == 0 || lb == 0) return 0.0;
  // With both lengths 1 the reach below would be -1, and two equal characters would never be
  // compared.
  if (la == 1 && lb == 1) return a[0] == b[0] ? 1.0 : 0.0;

  const std::ptrdiff_t reach = std::max(la, lb) / 2 - 1;
  std::vector<bool> matched(static_cast<std::size_t>(lb), false);
  std::ptrdiff_t m = 0;
  std::ptrdiff_t t = 0;
  std::ptrdiff_t previous = 0;
  for (std::ptrdiff_t i = 0; i < la; ++i) {
    const std::ptrdiff_t from = std::max<std::ptrdiff_t>(0, i - reach);
    const std::ptrdiff_t to = std::min(lb - 1, i + reach);
    for (std::ptrdiff_t j = from; j <= to; ++j) {
      const auto uj = static_cast<std::size_t>(j);
      if (matched[uj] || b[uj] != a[static_cast<std::size_t>(i)]) continue;
      matched[uj] = true;
      ++m;
      // For "filtre" against "filter" the reach is 2, m is 6 and the last 'e' matches left of the
      // 'r', so t is 1: (1 + 1 + 5/6) / 3 = 0.944, which the common prefix of 4 then raises to
      // about 0.967.
      if (j < previous) ++t;
      previous = j;
      break;
    }
  }
  if (m == 0) return 0.0;
  const auto md = static_cast<double>(m);
  return (md / static_cast<double>(la) + md / static_cast<double>(lb) +
          static_cast<double>(m - t) / md) /
         3.0;
}

}  // namespace

double similarity(std::u32string_view a, std::u32string_view b) {
  const double j = jaro(a, b);
  const auto mismatch = std::ranges::mismatch(a, b);
  const auto prefix = static_cast<double>(mismatch.in1 - a.begin());
  // Without the cap, more than ten shared leading characters would take an inexact match past 1.
  return std::min(1.0, j + kPrefixWeight * prefix * (1.0 - j));
}

std::optional<std::size_t> suggest(std::string_view typed,
                                   std::span<const std::string_view> candidates) {
  const std::u32string a = utf8::characters(typed);
  std::optional<std::size_t> best;
  double best_score = 0.0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const double score = similarity(a, utf8::characters(candidates[i]));
    if (score > kThreshold && (!best || score >= best_score)) {
      best = i;
      best_score = score;
    }
  }
  return best;
}

}  // namespace ostrel::cli
