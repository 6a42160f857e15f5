// Faster lookups for the commonest conflict rule, "<path>[@attribute=|name|]": instead of
// one selection over the document per problem, the path is selected once per solving call
// and its elements are indexed by the attribute's value. The index follows the changes that
// solving makes: attribute values set by renames, and elements removed from the document.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tessel/comptr.h"
#include "tessel/xmldom.h"

namespace tessel {

// A rule whose query is a plain location path (steps of names or "*" joined by "/" or "//",
// nothing else) followed by one predicate comparing an attribute with a placeholder, bare or
// quoted. Such a query selects exactly the path's elements whose attribute has the value.
struct KeyedRule {
  std::u16string path;
  std::u16string attribute;
  std::u16string placeholder;  // the value's name, without the "|"
};
std::optional<KeyedRule> AsKeyedRule(std::u16string_view query);

class AttributeIndex {
 public:
  // The elements of the path whose attribute equals value, in document order; nothing when
  // the path cannot be selected (the caller then runs the query itself).
  std::optional<std::vector<ComPtr<IXMLDOMNode>>> Find(IXMLDOMDocument2* document, const KeyedRule& rule,
                                                       std::u16string_view value);
  // An attribute of an element was set (`before` is nothing when it was missing).
  void Changed(IXMLDOMNode* element, std::u16string_view attribute, const std::optional<std::u16string>& before,
               std::u16string_view after);

 private:
  struct Entry {
    std::size_t order;  // position in the path's selection
    ComPtr<IXMLDOMNode> node;
  };
  struct Table {
    std::u16string attribute;
    std::unordered_map<IXMLDOMNode*, std::size_t> members;  // every element of the path
    std::vector<ComPtr<IXMLDOMNode>> held;                  // keeps the members' identities
    std::unordered_map<std::u16string, std::vector<Entry>> byValue;
  };

  Table* TableFor(IXMLDOMDocument2* document, const KeyedRule& rule);

  std::map<std::pair<std::u16string, std::u16string>, Table> tables_;  // by path and attribute
  std::vector<std::pair<std::u16string, std::u16string>> unusable_;    // paths that failed
};

}  // namespace tessel
