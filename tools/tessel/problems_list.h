// The conflict list of `tessel import --problems`: tab-separated lines "type, name, option,
// new name"; empty lines and lines that start with "#" hold no conflict.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tessel::cli {

struct ProblemLine {
  std::string type, name, option, newName;
};

// A line that does not hold a conflict as it should; the text says why.
struct ProblemLineError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The words of the options a line may choose ("keep" leaves the conflict unsolved).
inline constexpr std::string_view kProblemOptions[] = {"remove", "replace", "rename", "keep"};
// "remove, replace, rename or keep".
std::string ProblemOptionList();

// The conflict of one line (without its line end); nothing for a line that holds none.
// Throws ProblemLineError for a line that does not hold one as it should.
std::optional<ProblemLine> ParseProblemLine(std::string_view line);

// An XPath literal that denotes exactly `text`, whatever quotes it holds.
std::string XPathLiteral(std::string_view text);

}  // namespace tessel::cli
