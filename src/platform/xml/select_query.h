// The simple forms of selection that the component builds, as the walk and the selection
// indexes answer them: a scope, an element name (in the document scope, also its parent's),
// and a predicate on one attribute without namespace (equal to a text, or beginning with one
// or holding one, the attribute folded by translate() or not; or missing).
#pragma once

#include <libxml/tree.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tessel::xml {

enum class Scope { Document, Children, Descendants };

struct Predicate {
  enum class Test { Equals, BeginsWith, Contains, Missing };
  Test test = Test::Equals;
  std::string attribute;
  bool translate = false;  // translate(@attribute, from, to)
  std::u32string from, to;
  std::string value;
  std::size_t length = 0;  // BeginsWith: the characters of substring(operand, 1, length)
  // translate() over ASCII texts as a byte map: -1 drops the byte; unset when from or to
  // holds other characters.
  std::optional<std::array<short, 128>> asciiMap;
};

struct SimpleQuery {
  Scope scope = Scope::Children;
  std::string name;  // empty: any element
  std::string parent;  // "//parent/name": the element's parent has this name (none: any node)
  std::optional<Predicate> predicate;
};

// Whether an element has the query's name (any element for an empty name).
bool HasName(const SimpleQuery& q, xmlNodePtr n);
// Whether an element satisfies the predicate, exactly as XPath decides it.
bool Holds(const Predicate& p, xmlNodePtr element);

// Appends a character as UTF-8.
void AppendCodePoint(std::string& out, char32_t c);

// The attribute as XPath's "@name" sees it: no namespace.
xmlAttrPtr PlainAttribute(xmlNodePtr element, std::string_view name);
// The value of an attribute, read in place when it is one text.
std::string_view ValueOf(xmlAttrPtr a, std::string& scratch);

}  // namespace tessel::xml
