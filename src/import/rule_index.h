// Indexes that answer the conflict rules of "SrcConflict.xml" without running their query
// over the document for every problem. The rules the component ships have a few forms: a
// plain location path (names or "*" joined by "/" or "//") followed by a test of one
// attribute. The path is selected once per solving call; its elements, in document order,
// are indexed by what the test compares; each problem then looks its value up. Solving
// changes the document only through its actions (attributes set, texts replaced, elements
// removed): the indexes follow each change, so every answer is the one the rule's query
// would give at that moment, in the same order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessel/comptr.h"
#include "tessel/xmldom.h"

namespace tessel {

// A rule's query in a form an index answers; the path's elements are the candidates.
struct RuleForm {
  enum class Test {
    All,            // PATH
    Texts,          // PATH[text()]
    Equals,         // PATH[@a=|P|]
    ChildEquals,    // PATH[c/@a=|P|]
    ContainsUpper,  // PATH[@a][contains(translate(@a,'a..z','A..Z'),translate(|P|,'a..z','A..Z'))], [@a] optional
  };
  Test test = Test::All;
  std::u16string path;
  std::u16string child;      // ChildEquals
  std::u16string attribute;  // Equals, ChildEquals, ContainsUpper
  bool needsAttribute = false;  // ContainsUpper with [@a]
  std::u16string placeholder;   // the value's name, without the "|"; empty for All and Texts
};
std::optional<RuleForm> AsRuleForm(std::u16string_view query);

// The letters, digits and underscore of identifiers, by the letter-case folding of the
// whole-word replacement: the text "İnt" holds the word "int" as that replacement finds it.
bool IsWordCharacter(char16_t c);

// A form is known by its address once seen: the caller keeps each form in one place, as
// it stands, for the life of the indexes.
class RuleIndexes {
 public:
  explicit RuleIndexes(IXMLDOMDocument2* document);
  ~RuleIndexes();
  RuleIndexes(const RuleIndexes&) = delete;
  RuleIndexes& operator=(const RuleIndexes&) = delete;

  // The elements the rule's query selects for the value (ignored by All and Texts), in
  // document order; nothing when its path cannot be selected (the caller runs the query).
  std::optional<std::vector<ComPtr<IXMLDOMNode>>> Find(const RuleForm& form, std::u16string_view value);
  // The same elements as their identities (xml::ElementId), without a DOM object each.
  std::optional<std::vector<const void*>> FindIds(const RuleForm& form, std::u16string_view value);

  // For a ContainsUpper rule: whether it selects any element for the value (nothing when
  // its path cannot be selected), and in `out` the elements it selects, in document order,
  // whose attribute's value (null when missing) `changes` accepts; it is asked once per
  // distinct value.
  std::optional<bool> SelectChanging(const RuleForm& form, std::u16string_view value,
                                     const std::function<bool(const std::u16string* current)>& changes,
                                     std::vector<ComPtr<IXMLDOMNode>>& out);

  // For a Texts rule: whether an element of the selection has a text node among its
  // children (nothing when the path cannot be selected), and the elements whose first text
  // node holds `word` (folded word characters only) as a whole word, in document order.
  std::optional<bool> AnyWithText(const RuleForm& form);
  std::vector<ComPtr<IXMLDOMNode>> Holding(const RuleForm& form, std::u16string_view word);

  // What solving changed: an attribute set (`before` is nothing when it was missing), the
  // first text node of an element replaced, a node removed from its parent.
  void AttributeSet(IXMLDOMNode* element, std::u16string_view attribute, const std::optional<std::u16string>& before,
                    std::u16string_view after);
  // The same for an element given by its identity and its parent's.
  void AttributeSetOf(const void* element, const void* parent, std::u16string_view attribute,
                      const std::optional<std::u16string>& before, std::u16string_view after);
  // Starts bringing into the cache what Find (Holding for a Texts rule, with the word) will
  // read first for the value, when the rule's index is built: the lookups of a problem's
  // rules then wait for memory together.
  void Prefetch(const RuleForm& form, std::u16string_view value) const;
  void TextSet(IXMLDOMNode* element, std::u16string_view text);
  // The first text node of an element had whole-word occurrences (bounded by characters
  // that are no word characters) replaced by `inserted`: its words gained those of
  // `inserted`. The words the text lost stay listed until the next TextSet: Holding may
  // then name an element whose text no longer holds the word, never miss one that does.
  void WordsInserted(IXMLDOMNode* element, std::u16string_view inserted);
  void Removed(IXMLDOMNode* node, IXMLDOMNode* parent);

  class Index;  // one rule form's index (rule_index.cpp)

 private:
  Index* IndexFor(const RuleForm& form);
  std::vector<std::uint32_t> FindRemembered(Index& index, std::u16string_view value);
  void Changed(const void* id, const std::function<const void*()>& parentOf, std::u16string_view attribute,
               const std::optional<std::u16string>& before, std::u16string_view after);
  std::optional<std::uint32_t> OrdinalIn(const Index& index, const void* id) const;

  IXMLDOMDocument2* document_;
  std::vector<std::unique_ptr<Index>> indexes_;
  std::vector<std::pair<const RuleForm*, std::size_t>> slotOf_;  // the index of each form seen
  struct Found {
    const Index* index = nullptr;
    std::vector<std::pair<const void*, std::uint32_t>> elements;  // identity, place
  };
  Found found_;  // the last few elements Find gave, with their places in their index
};

}  // namespace tessel
