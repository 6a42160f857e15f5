// Internal creation of element wrappers, element lists and attribute lists for the
// component's own code (through the wrapper pool, bound to their node or node list), and
// the node of a wrapper handed in by a caller. Failures are raised (fault.h).
#pragma once

#include <functional>
#include <string_view>

#include "tessel/comptr.h"
#include "tessel/interfaces.h"
#include "tessel/xmldom.h"

namespace tessel {

// A wrapper bound to the node: a null node raises 0xA0734003; a made object without
// ISRCElement raises 0xA0734005.
ComPtr<ISRCElement> MakeElement(IXMLDOMNode* node);
// A list wrapper bound to the node list (0xA0734003 for null, 0xA0734005 as above).
ComPtr<ISRCElementList> MakeElementList(IXMLDOMNodeList* list);
// An empty attribute list.
ComPtr<ISRCAttributs> MakeAttributs();
// The entries of an attribute list made by MakeAttributs, in its order, read in place (no
// copies through BSTRs); false, and nothing read, for any other object.
bool ReadAttributs(ISRCAttributs* attributes,
                   const std::function<void(std::u16string_view name, std::u16string_view value)>& take);

// The DOM node of a caller's element wrapper: an object that is no element wrapper raises
// 0xE8A92710; a wrapper without node raises E_POINTER.
ComPtr<IXMLDOMNode> NodeOfElement(IUnknown* element);

}  // namespace tessel
