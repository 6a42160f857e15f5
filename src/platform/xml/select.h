// XPath selections relative to a node, results in document order. The simple forms that
// the component builds ("//NAME", "//*", "//NAME[@ATTR=\"V\"]" with or without the space
// before the bracket, the translate() form of case folding, "./NAME", ".//NAME", "NAME")
// are answered by a walk of the tree; every other expression goes to libxml2's XPath.
#pragma once

#include <libxml/tree.h>

#include <string_view>
#include <vector>

#include "tessel/com.h"

namespace tessel::xml {

// S_OK with the nodes (possibly none), or E_FAIL for an expression that is not XPath 1.0 or
// does not give nodes. firstOnly stops at the first node in document order.
HRESULT Select(xmlNodePtr context, std::string_view query, bool firstOnly, std::vector<xmlNodePtr>& out);

// The same through libxml2's XPath only (the reference the walk is tested against).
HRESULT SelectWithXPath(xmlNodePtr context, std::string_view query, std::vector<xmlNodePtr>& out);
// Whether the walk answers this expression.
bool IsSimpleSelection(std::string_view query);

}  // namespace tessel::xml
