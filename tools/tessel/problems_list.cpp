/*
 * Turns the tab-separated lines of an import conflict list into ProblemLine values and builds the
 * texts around them: the list of option words for error messages, and XPath literals for names
 * that may hold either quote. ParseProblemLine checks each line's option against kProblemOptions,
 * and ProblemOptionList builds the same words into its messages.
 */
#include "problems_list.h"

#include <algorithm>
#include <vector>

namespace tessel::cli {

// With the four options this gives "remove, replace, rename or keep": the last word is joined by "
// or " and the others by ", ".
std::string ProblemOptionList() {
  std::string list;
  for (std::size_t i = 0; i < std::size(kProblemOptions); ++i)
    list += (i == 0 ? "" : i + 1 == std::size(kProblemOptions) ? " or " : ", ") + std::string(kProblemOptions[i]);
  return list;
}

std::optional<ProblemLine> ParseProblemLine(std::string_view line) {
  // Dropping one trailing carriage return lets files with CRLF line ends parse like the others.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // Only a "#" in the very first column makes a comment; " #x" is read as a conflict line.
  if (line.find_first_not_of(" \t") == std::string_view::npos || line.front() == '#') return std::nullopt;
  std::vector<std::string> fields;
  // Every tab splits, and empty fields are kept: "a\t\tb" gives three fields with an empty name.
  for (std::size_t start = 0;;) {
    std::size_t tab = line.find('\t', start);
    fields.emplace_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  if (fields.size() < 3 || fields.size() > 4)
    throw ProblemLineError("expected type, name, option and new name separated by tabs, found " +
                           std::to_string(fields.size()) + " field(s)");
  if (fields[0].empty()) throw ProblemLineError("the type is empty");
  if (fields[1].empty()) throw ProblemLineError("the name is empty");
  if (std::find(std::begin(kProblemOptions), std::end(kProblemOptions), fields[2]) == std::end(kProblemOptions))
    throw ProblemLineError("unknown option \"" + fields[2] + "\" (" + ProblemOptionList() + ")");
  // The new name is optional, and a line of three fields gets an empty one.
  ProblemLine problem{fields[0], fields[1], fields[2], fields.size() > 3 ? fields[3] : std::string()};
  if (problem.option == "rename" && problem.newName.empty()) throw ProblemLineError("rename needs a new name");
  return problem;
}

// XPath 1.0 literals have no escapes. For example, it's gives "it's" and a text holding both
// quotes becomes concat('it', "'", 's ...'), where no piece holds an apostrophe.
std::string XPathLiteral(std::string_view text) {
  if (text.find('\'') == std::string_view::npos) return "'" + std::string(text) + "'";
  if (text.find('"') == std::string_view::npos) return "\"" + std::string(text) + "\"";
  // Both quotes: concat() of pieces without apostrophes, joined by "'".
  std::string out = "concat(";
  for (std::size_t start = 0;;) {
    std::size_t quote = text.find('\'', start);
    out += "'" + std::string(text.substr(start, quote == std::string_view::npos ? std::string_view::npos : quote - start)) + "'";
    if (quote == std::string_view::npos) break;
    out += ", \"'\", ";
    start = quote + 1;
  }
  return out + ")";
}

}  // namespace tessel::cli
