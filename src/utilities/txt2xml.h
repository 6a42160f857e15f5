// The text variable conversion: one variable per line of a text file, five fields separated
// by tabs (name, topological address, type name, "comment", initial value), into the
// `variables` elements of a variables exchange document.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessel {

struct TextVariable {
  std::u16string name;
  std::u16string address;
  std::u16string type;
  std::u16string comment;
  std::u16string value;
};

// The five fields of a line. Each field ends at the next tab; the last one given ends at
// the line's end (or at a CR or LF). The comment may be quoted ("..."), and then runs to
// its closing quote across tabs, with "" standing for one quote. Nothing for an unclosed
// quoted comment.
std::optional<TextVariable> SplitFields(std::u16string_view line);

// An initial value: a scalar as written, or a list of named items `(a := 1, b := (...))`.
struct InitialValue {
  struct Item;
  bool isList = false;
  std::u16string scalar;
  std::vector<Item> items;
};
struct InitialValue::Item {
  std::u16string name;
  InitialValue value;
};

// The initial value of a variable of the given type; nothing when the value cannot be read.
// A variable of an elementary type (an array of one included) keeps its value as written,
// whatever it holds. For any other type a parenthesised list of `element := value` items
// becomes a list (nested lists included), a parenthesised value that is no item list cannot
// be read, and any other value is a scalar.
std::optional<InitialValue> ParseInitialValue(std::u16string_view type, std::u16string_view value);

// Elementary type names compared exactly; an array type "... OF T" is judged by T.
bool IsElementaryType(std::u16string_view type);

// The display bases of a scalar written as IEC based literals (2#..., 8#..., 16#..., with
// an optional sign and type prefix such as WORD#16#00FF): the base of the first and of a
// second based literal in the value ("16#00..16#FF"); empty when there is none, and for
// a text ('...' or "...").
std::pair<std::u16string, std::u16string> DisplayBases(std::u16string_view scalar);

}  // namespace tessel
