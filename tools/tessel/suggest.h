// "Did you mean": the nearest of some words to a mistyped one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::cli {

// The candidate nearest to `word` by edits (insertions, deletions, substitutions, swaps of
// neighbours), when it is near enough to be a slip: at most a third of the word's letters.
std::optional<std::string> Suggest(std::string_view word, const std::vector<std::string>& candidates);

}  // namespace tessel::cli
