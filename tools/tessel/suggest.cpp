/*
 * Picks, from a list of candidate words, the one nearest to a mistyped word by optimal string
 * alignment distance, or nothing when none is near enough.
 */
#include "suggest.h"

#include <algorithm>

namespace tessel::cli {

namespace {

// Optimal string alignment distance.
std::size_t Distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // A swap of two neighbouring letters costs one edit, not two: "ab" against "ba" reaches 1
      // through d[0][0] + 1 rather than 2 by two substitutions.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

}  // namespace

std::optional<std::string> Suggest(std::string_view word, const std::vector<std::string>& candidates) {
  std::optional<std::string> best;
  // The bound is exclusive: a 7-letter word gives max(1, 7/3) + 1 = 3, so only distances of 0 to 2
  // are accepted; any word of up to 5 letters allows distance 1 only.
  std::size_t bestDistance = std::max<std::size_t>(1, word.size() / 3) + 1;
  for (const auto& candidate : candidates) {
    // A beginning of a candidate counts as a slip too ("imp" for "import").
    std::size_t d = word.size() >= 2 && candidate.starts_with(word) ? 1 : Distance(word, candidate);
    // Strictly less keeps the earliest candidate among equally near ones.
    if (d < bestDistance) {
      bestDistance = d;
      best = candidate;
    }
  }
  return best;
}

}  // namespace tessel::cli
