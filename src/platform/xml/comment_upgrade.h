// The upgrade of comments to format version 4 done on the tree itself: the result of the
// shipped "SrcEvolutionV4.xsl" without running a style sheet. An element's attribute
// `comment` (no namespace) goes; unless the element has a child element `comment`, a new
// one with the attribute's text becomes its first child. Sibling texts and CDATA sections
// become one text, as the processor copies them. Nothing else changes.
#pragma once

#include <libxml/tree.h>

#include "tessel/xmldom.h"

namespace tessel::xml {

// Puts the upgraded form of source's document into target (a new, empty document), as the
// sheet's transform into target would: source's tree is taken over when nothing else
// reaches source, copied otherwise. False, with nothing changed, for a document that holds
// what only the style sheet processor copies exactly (DOCTYPE, entity references, an empty
// text on its own, a default namespace, namespace declarations below the document element,
// nesting deeper than a load allows, no document element).
bool UpgradeCommentsDocument(IXMLDOMDocument2* source, IXMLDOMDocument2* target);

// The same on a bare libxml2 document, in place; false, with nothing changed, where
// UpgradeCommentsDocument declines.
bool UpgradeCommentsTree(xmlDocPtr doc);

}  // namespace tessel::xml
