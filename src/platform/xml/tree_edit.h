// Changes of the tree: inserting (moving, adopting from another document), replacing the
// children by a text, cloning a document. libxml2's own helpers merge text nodes and free
// nodes that callers still hold; nodes are linked here by hand instead.
#pragma once

#include <libxml/tree.h>

#include <string>

#include "platform/xml/document.h"

namespace tessel::xml {

// Under the locks of both documents: inserts child (of document `from`, maybe `doc` itself)
// before ref (null appends) among the children of parent (of `doc`). replacing is the child
// that the insertion is to replace, if any (it does not count as the document's element).
// E_INVALIDARG when ref is not a child of parent, E_FAIL when the tree would be invalid.
HRESULT InsertChild(XmlDocument& doc, xmlNodePtr parent, XmlDocument& from, xmlNodePtr child, xmlNodePtr ref,
                    xmlNodePtr replacing);

// Replaces all children of an element or fragment by one text node (none for "").
void ReplaceChildrenByText(XmlDocument& doc, xmlNodePtr parent, const std::string& text);

// Links an unlinked node under parent before `before` (null: last), and nothing else: no
// merging, no note of touching texts.
void LinkNode(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr before) noexcept;

// Unlinks a node from its parent, noting when its former neighbours are two texts that now
// touch.
void UnlinkFromParent(xmlNodePtr n);

// Copies for another place of doc or another document: a node (deep: with its subtree,
// else with its attributes and namespaces only), a whole document. libxml2 copies by
// recursion: a subtree nested deeper than XML_MAX_ELEMENT_DEPTH is refused with
// ComError(XML_E_TOO_DEEP) before it could exhaust the stack.
xmlNodePtr CopyNode(xmlNodePtr node, xmlDocPtr doc, bool deep);
xmlDocPtr CopyDocument(xmlDocPtr doc);
// Raises XML_E_TOO_DEEP for a subtree nested deeper than XML_MAX_ELEMENT_DEPTH.
void RefuseDeeperThanLimit(xmlNodePtr root);

// Whether a processing instruction is the XML declaration ("xml").
bool IsDeclaration(xmlNodePtr n);

}  // namespace tessel::xml
