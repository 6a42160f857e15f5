// What the export's indentation may treat without the style sheet processor: the checks
// shared by the indentation of the tree (indent.cpp) and the indentation written by the
// serialiser (writer.cpp); the upgrade of comments (comment_upgrade.cpp) copies exactly
// what they accept too. An element is indented when the indentation reaches it (it is
// the document element, or its parent is indented), it has element children and no text,
// and its own xml:space is not "preserve" (an element the indentation reaches has indented
// ancestors only, none of them under "preserve").
#pragma once

#include <libxml/tree.h>

namespace tessel::xml::indent_rule {

inline bool IsXmlNamespace(const xmlNs* ns) {
  return ns->prefix && xmlStrEqual(ns->prefix, BAD_CAST "xml") && xmlStrEqual(ns->href, XML_XML_NAMESPACE);
}

inline bool DeclaredOn(xmlNodePtr element, const xmlNs* ns) {
  for (xmlNsPtr d = element->nsDef; d; d = d->next)
    if (d == ns) return true;
  return false;
}

// The document element's declarations: each prefix once, none reserved.
inline bool PlainDeclarations(xmlNodePtr root) {
  for (xmlNsPtr d = root->nsDef; d; d = d->next) {
    if (d->prefix && (xmlStrEqual(d->prefix, BAD_CAST "xml") || xmlStrEqual(d->prefix, BAD_CAST "xmlns"))) return false;
    for (xmlNsPtr e = d->next; e; e = e->next)
      if (xmlStrEqual(d->prefix, e->prefix)) return false;
  }
  return true;
}

// Whether the attributes of every element pass InspectAttributes without being looked at.
// An attribute's namespace is declared on one of its ancestors or kept by the document
// (doc->oldNs, which also holds the xml: namespace of xml:space); with nothing kept by the
// document and declarations on the document element only (InspectElement checks that of
// every element), all of them are prefixed ones of the document element. Values are one
// text node: the tree makes no other kind.
inline bool AttributesArePlain(xmlDocPtr doc, xmlNodePtr root) {
  if (doc->oldNs) return false;
  for (xmlNsPtr d = root->nsDef; d; d = d->next)
    if (!d->prefix) return false;
  return true;
}

// Attributes: plain names, or prefixes declared on the document element, or xml:; each
// value one node at most. Sets preserve when the element's own xml:space is "preserve".
inline bool InspectAttributes(xmlNodePtr element, xmlNodePtr root, bool& preserve) {
  for (xmlAttrPtr a = element->properties; a; a = a->next) {
    if (a->children != a->last) return false;
    if (!a->ns) continue;
    if (IsXmlNamespace(a->ns)) {
      xmlNodePtr value = a->children;
      if (xmlStrEqual(a->name, BAD_CAST "space"))
        preserve = value && value->type == XML_TEXT_NODE && xmlStrEqual(value->content, BAD_CAST "preserve");
      continue;
    }
    if (!a->ns->prefix || !DeclaredOn(root, a->ns)) return false;
  }
  return true;
}

// An element's namespaces are those of the document element; its attributes as above.
inline bool InspectNamespaces(xmlNodePtr element, xmlNodePtr root, bool plainAttributes, bool& preserve) {
  if (element->nsDef && element != root) return false;
  if (element->ns && !DeclaredOn(root, element->ns)) return false;
  return plainAttributes || InspectAttributes(element, root, preserve);
}

// A plain non-empty text that touches no other text.
inline bool IsPlainText(xmlNodePtr text) {
  return text->content && *text->content && text->name == xmlStringText &&
         !(text->prev && text->prev->type == XML_TEXT_NODE);
}

// The nodes the document itself may hold: elements, comments, processing instructions.
inline bool PlainTopLevel(xmlDocPtr doc) {
  for (xmlNodePtr c = doc->children; c; c = c->next)
    if (c->type != XML_ELEMENT_NODE && c->type != XML_COMMENT_NODE && c->type != XML_PI_NODE) return false;
  return true;
}

}  // namespace tessel::xml::indent_rule
