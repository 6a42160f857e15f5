// Attributes of elements by their qualified names as written ("xsi:type", "name"), and
// namespace declarations ("xmlns", "xmlns:xsi"), which libxml2 keeps apart from attributes.
#pragma once

#include <libxml/tree.h>

#include <optional>
#include <string>
#include <string_view>

namespace tessel::xml {

class XmlDocument;

xmlAttrPtr FindAttribute(xmlNodePtr element, std::string_view qname);

// The prefix a namespace declaration name declares: nullopt when the name is not one, an
// empty text for "xmlns" itself.
std::optional<std::string_view> DeclaredPrefix(std::string_view qname);
xmlNsPtr FindNamespaceDecl(xmlNodePtr element, std::string_view prefix);

std::string AttributeValue(xmlAttrPtr a);

// Replaces the value (its text children) of an attribute; children that a handle or a list
// may still reach are parked, the others freed.
void SetAttributeValue(XmlDocument& doc, xmlAttrPtr a, const std::string& value);

// Sets (or adds) the attribute; the prefix of a qualified name takes the namespace it has
// in scope. Throws bad_alloc.
void SetAttribute(XmlDocument& doc, xmlNodePtr element, const std::string& qname, const std::string& value);

}  // namespace tessel::xml
