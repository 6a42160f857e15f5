// Texts between the DOM interfaces (UTF-16 BSTRs) and libxml2 (UTF-8).
#pragma once

#include <libxml/tree.h>

#include <new>
#include <string>
#include <string_view>

#include "tessel/com.h"

namespace tessel::xml {

// True when every unit is a character that XML allows: 0x9, 0xA, 0xD, 0x20-0xD7FF,
// 0xE000-0xFFFD, and surrogate pairs.
bool IsXmlText(std::u16string_view s);

// UTF-8 for libxml2. A lone surrogate becomes U+FFFF, a character the parser refuses, so
// that a text holding one fails to parse at the right place instead of loading altered.
std::string ToXmlUtf8(std::u16string_view s);

// New BSTRs from UTF-8 (bad_alloc when memory runs out).
BSTR NewBstr(std::string_view utf8);
inline BSTR NewBstr(const xmlChar* utf8) {
  return NewBstr(utf8 ? std::string_view(reinterpret_cast<const char*>(utf8)) : std::string_view());
}

inline const xmlChar* Xc(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }
inline const char* Cc(const xmlChar* s) { return reinterpret_cast<const char*>(s); }
inline std::string_view Sv(const xmlChar* s) { return s ? std::string_view(Cc(s)) : std::string_view(); }

// libxml2 answers null when memory runs out.
template <class T>
T* Need(T* p) {
  if (!p) throw std::bad_alloc();
  return p;
}

// An xmlChar string owned by libxml2's allocator.
struct XmlFree {
  void operator()(xmlChar* p) const { xmlFree(p); }
};

// The qualified name of an element or attribute as written (prefix:local).
std::string QualifiedName(xmlNodePtr node);

// A name that XML allows for an element or attribute (one colon at most, not at an end).
bool IsQualifiedName(std::string_view name);

}  // namespace tessel::xml
