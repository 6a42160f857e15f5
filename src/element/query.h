// XPath expressions for selections by element name and attribute value.
//
// In query mode (on at start, off while an export builds its document) the attribute
// operand folds letter case: translate() maps the letters of the searched value to upper
// case inside the attribute, and the value is compared upper-cased. Case mapping is the
// simple one-unit-to-one-unit Unicode mapping, the same on every machine.
//
// A value is spliced as an XPath literal that denotes exactly that text, whatever quotes it
// holds; an element or attribute name that is not an XML name is refused (E_INVALIDARG,
// raised), so outside input never changes the structure of a query. A null or empty name
// is spliced as nothing (the DOM refuses the expression).
#pragma once

#include <string>
#include <string_view>

#include "tessel/com.h"

namespace tessel {

// The process-wide query mode flag (no lock).
bool QueryMode();
void SetQueryMode(bool on);

// The upper case of a text, unit by unit.
std::u16string UpperCase(std::u16string_view text);
// The lower-case forms of the cased letters of a value, each once, in order of first
// appearance; empty when query mode is off.
std::u16string DistinctCaseLetters(std::u16string_view value);
// An XPath literal for a text: "text", 'text' or concat(...) when it holds both quotes.
std::u16string XPathLiteral(std::u16string_view text);

// "@name", or "translate(@name,'l','L')" with the distinct case letters of the value.
std::u16string AttributeOperand(BSTR attributeName, BSTR value);
// "[operand=V]"; the empty text when the name or the value is null.
std::u16string AttributePredicate(BSTR attributeName, BSTR value);

// ---- the element wrapper's selections, relative to its node

// "./" + (name, or "*" when null) + attribute predicate.
std::u16string ChildrenWithAttributeExpression(BSTR elementName, BSTR attributeName, BSTR value);
// Type 1: prefix ("./name[substring(operand,1,n)=V]"); any other type: substring
// ("./name[contains(operand,V)]").
std::u16string FilterExpression(BSTR elementName, BSTR attributeName, BSTR value, USHORT type);

// ---- the walking selections, from the document root

// "//" + (name, or "*" when null).
std::u16string ElementsExpression(BSTR elementName);
// "//" + name (nothing when null) + attribute predicate.
std::u16string SingleElementWithAttributeExpression(BSTR elementName, BSTR attributeName, BSTR value);
// "//" + (name, or "*" when null) + attribute predicate.
std::u16string ElementsWithAttributeExpression(BSTR elementName, BSTR attributeName, BSTR value);
// "//name [@attribute=value]": exact, whatever the query mode.
std::u16string ElementsWithAttributeNoTranslateExpression(BSTR elementName, BSTR attributeName, BSTR value);

}  // namespace tessel
