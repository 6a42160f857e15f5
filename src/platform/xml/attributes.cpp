/*
 * Finds and sets element attributes by the qualified name as written, and handles namespace
 * declaration names separately, because libxml2 keeps declarations in nsDef rather than in
 * properties. SetAttribute sends xmlns names to the declaration path and an existing attribute to
 * SetAttributeValue. Otherwise it resolves the prefix in scope and adds a new attribute; value
 * changes are reported to the XmlDocument.
 */
#include "platform/xml/attributes.h"

#include <new>

#include "platform/xml/document.h"
#include "platform/xml/text.h"

namespace tessel::xml {

xmlAttrPtr FindAttribute(xmlNodePtr element, std::string_view qname) {
  if (!element || element->type != XML_ELEMENT_NODE) return nullptr;
  auto colon = qname.find(':');
  std::string_view prefix = colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon);
  std::string_view local = colon == std::string_view::npos ? qname : qname.substr(colon + 1);
  for (xmlAttrPtr a = element->properties; a; a = a->next) {
    const bool prefixed = a->ns && a->ns->prefix;
    // An attribute with a prefixed namespace matches only a name that has a colon and the same
    // prefix and local part; any other attribute must match the whole name, so "xsi:type" also
    // finds an unnamespaced attribute literally called that.
    if (prefixed ? (Sv(a->ns->prefix) == prefix && Sv(a->name) == local && colon != std::string_view::npos)
                 : Sv(a->name) == qname)
      return a;
  }
  return nullptr;
}

std::optional<std::string_view> DeclaredPrefix(std::string_view qname) {
  if (qname == "xmlns") return std::string_view();
  // "xmlns:" alone is not a declaration, since its prefix would be empty.
  if (qname.size() > 6 && qname.substr(0, 6) == "xmlns:") return qname.substr(6);
  return std::nullopt;
}

xmlNsPtr FindNamespaceDecl(xmlNodePtr element, std::string_view prefix) {
  if (!element || element->type != XML_ELEMENT_NODE) return nullptr;
  // Only the element's own declarations are searched; an empty prefix matches the default
  // declaration.
  for (xmlNsPtr ns = element->nsDef; ns; ns = ns->next)
    if (prefix.empty() ? ns->prefix == nullptr : (ns->prefix && Sv(ns->prefix) == prefix)) return ns;
  return nullptr;
}

std::string AttributeValue(xmlAttrPtr a) {
  xmlNodePtr only = a->children;
  if (only && !only->next && (only->type == XML_TEXT_NODE || only->type == XML_CDATA_SECTION_NODE))
    return std::string(Sv(only->content));
  std::string value;
  for (xmlNodePtr c = a->children; c; c = c->next)
    if (c->content) value += Cc(c->content);
  return value;
}

void SetAttributeValue(XmlDocument& doc, xmlAttrPtr a, const std::string& value) {
  const xmlChar* v = Xc(value);
  xmlNodePtr only = a->children;
  // Editing in place happens only when the single text child has no _private data and the document
  // has no lists; this path reports ValueChanged instead of Changed.
  if (only && !only->next && only->type == XML_TEXT_NODE && !only->_private && doc.Lists().empty()) {
    xmlNodeSetContentLen(only, v, static_cast<int>(value.size()));
    doc.ValueChanged();
    return;
  }
  while (xmlNodePtr c = a->children) {
    xmlUnlinkNode(c);
    doc.Discard(c);
  }
  xmlNodePtr text = xmlNewDocTextLen(a->doc, v, static_cast<int>(value.size()));
  Need(text);
  text->parent = reinterpret_cast<xmlNodePtr>(a);
  a->children = a->last = text;
  doc.Changed();
}

// The name is a qualified name; a declaration name declares a prefix other than "xml" and
// "xmlns" (the caller checks both).
void SetAttribute(XmlDocument& doc, xmlNodePtr element, const std::string& qname, const std::string& value) {
  if (auto prefix = DeclaredPrefix(qname)) {
    const xmlChar* href = Xc(value);
    if (xmlNsPtr ns = FindNamespaceDecl(element, *prefix)) {
      // The copy is made before the old href is freed, so running out of memory leaves the
      // declaration as it was.
      xmlChar* copy = xmlStrdup(href);
      Need(copy);
      xmlFree(const_cast<xmlChar*>(ns->href));
      ns->href = copy;
    } else {
      std::string p(*prefix);
      Need(xmlNewNs(element, href, p.empty() ? nullptr : Xc(p)));
    }
    return;
  }
  if (xmlAttrPtr existing = FindAttribute(element, qname)) {
    SetAttributeValue(doc, existing, value);
    return;
  }
  xmlNsPtr ns = nullptr;
  const xmlChar* local = Xc(qname);
  if (auto colon = qname.find(':'); colon != std::string::npos) {
    std::string prefix(qname.substr(0, colon));
    ns = xmlSearchNs(element->doc, element, Xc(prefix));
    // With "xsi:type" and xsi declared on the element or an ancestor, the attribute gets that
    // namespace and the name "type".
    if (ns) local += colon + 1;  // an undeclared prefix stays part of the name
  }
  Need(xmlNewNsProp(element, ns, local, Xc(value)));
  doc.Changed();
}

}  // namespace tessel::xml
