// Conflict resolution by the rules of "SrcConflict.xml": the pieces that do not need a
// services object, so that they can be tested on their own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessel/comptr.h"
#include "tessel/host.h"
#include "tessel/interfaces.h"

namespace tessel {

// Message kinds of solving: remove, replace (kept), rename.
enum class SolveMessage { Remove = 1, Replace = 2, Rename = 4 };

// Letter case folded as solving compares names: ASCII letters to lower case, any other
// character by its simple lower-case mapping.
char16_t FoldCase(char16_t c);

// Solving answers the rules it can from indexes of the document (on at start); off, every
// rule runs its own query for every problem: the reference the indexes are tested against.
void SetConflictIndexes(bool on);

// Tells the user once per problem: only while *flag is set, which it then clears.
void TellUser(SolveMessage kind, std::u16string_view first, std::u16string_view second, bool* flag);

// TellUser for many problems: each kind's text is read from the host's catalogue once, the
// host's display is asked for once.
class UserMessages {
 public:
  void Tell(SolveMessage kind, std::u16string_view first, std::u16string_view second, bool* flag);

 private:
  std::optional<std::u16string> texts_[3];
  bool displayRead_ = false;
  ComPtr<IRefshelfMessageDisplay> display_;
};

// The characters that may not stand just before / just after a renamed occurrence.
inline constexpr std::u16string_view kRenameBefore =
    u"_.abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
inline constexpr std::u16string_view kRenameAfter = u"_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// Replaces every occurrence of `from` (found ignoring letter case) that is not preceded by
// a character of `before` nor followed by one of `after` (compared ignoring case).
std::u16string ReplaceWholeWords(std::u16string_view text, std::u16string_view from, std::u16string_view to,
                                 std::u16string_view before, std::u16string_view after);

using NamedValues = std::vector<std::pair<std::u16string, std::u16string>>;

// The rule's query with each placeholder "|name|" replaced by the value of that name. A
// value always becomes an XPath string literal that denotes exactly that text (inside a
// quoted literal of the rule, the literal is split into concat(...)), so a value can never
// change the structure of the query. Placeholders of unknown names stay as written.
std::u16string SubstitutePlaceholders(std::u16string_view query, const NamedValues& values);

// The named values of an attribute list, in its order, into `values` (the room of its
// strings reused).
void ReadValues(ISRCAttributs* attributes, NamedValues& values);

}  // namespace tessel
