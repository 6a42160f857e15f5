// The export's indentation of a whole document, done on the tree itself: the result of the
// shipped "SrcXMLIndent.xsl" without running a style sheet. An element whose children are
// elements (with comments and processing instructions) gets a line break and two spaces per
// level before each child and before its end tag; an element holding any text, and
// everything under xml:space="preserve", stays as it is.
#pragma once

#include <libxml/tree.h>

#include "tessel/xmldom.h"

namespace tessel::xml {

// Puts the indented form of source's document into target (a new, empty document), as the
// sheet's transform into target would. False, with nothing changed, for a document that
// holds what only the style sheet processor treats exactly (DOCTYPE, CDATA sections, entity
// references, touching or empty texts, namespace declarations below the document element,
// very deep nesting, no document element): the caller then runs the sheet.
// When nothing but the caller's one reference reaches source, its tree is taken over and
// source is left empty; otherwise the tree is copied.
bool IndentDocument(IXMLDOMDocument2* source, IXMLDOMDocument2* target);

// The same on a bare libxml2 document, in place (for the tests that compare it with the
// sheet); false, with nothing changed, where IndentDocument declines.
bool IndentTree(xmlDocPtr doc);

}  // namespace tessel::xml
