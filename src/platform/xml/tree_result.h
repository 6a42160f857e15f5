// The result of a shipped style sheet worked out on the tree itself (the export's
// indentation, the upgrade of comments): it goes into a new document as the style sheet
// processor's result would, without running the processor.
#pragma once

#include <libxml/tree.h>

#include "tessel/xmldom.h"

namespace tessel::xml {

// Changes a tree in place into a sheet's result, leaving no two texts side by side; false,
// with nothing changed, for a tree that only the processor treats exactly.
using TreeEdit = bool (*)(xmlDocPtr doc);

// Puts the result of `edit` on source's document into target (a new, empty document), as
// the sheet's transform into target would. When nothing but the caller's one reference
// reaches source, its tree is taken over and source is left empty; otherwise the tree is
// copied (unless it nests deeper than a load allows). False, with nothing changed, when
// `edit` declines or target is not empty.
bool EditIntoDocument(IXMLDOMDocument2* source, IXMLDOMDocument2* target, TreeEdit edit);

}  // namespace tessel::xml
