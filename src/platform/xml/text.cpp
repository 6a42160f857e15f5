/*
 * Converts text between the UTF-16 of the DOM interfaces and the UTF-8 of libxml2, and checks
 * names. IsXmlText and ToXmlUtf8 both treat only a high surrogate directly followed by a low one
 * as a pair. NewBstr converts through a per-thread buffer. IsQualifiedName judges pure ASCII names
 * itself and passes any other name to xmlValidateQName.
 */
#include "platform/xml/text.h"

#include <libxml/tree.h>

#include <new>

#include "platform/com/utf.h"

namespace tessel::xml {

namespace {

constexpr bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

bool IsXmlText(std::u16string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c >= 0x20 && c <= 0xD7FF) continue;
    if (c == 0x9 || c == 0xA || c == 0xD || (c >= 0xE000 && c <= 0xFFFD)) continue;
    // Example: D83D DE00 passes as one pair; DE00 alone, or D83D at the end, fails.
    if (IsHigh(c) && i + 1 < s.size() && IsLow(s[i + 1])) {
      ++i;
      continue;
    }
    return false;
  }
  return true;
}

std::string ToXmlUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t start = 0;
  // Runs between lone surrogates are converted in one AppendUtf8 call each; "a", lone D800, "b"
  // gives "a", U+FFFF, "b".
  for (std::size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (!IsHigh(c) && !IsLow(c)) continue;
    if (IsHigh(c) && i + 1 < s.size() && IsLow(s[i + 1])) {
      ++i;
      continue;
    }
    AppendUtf8(out, s.substr(start, i - start));
    out += "\xEF\xBF\xBF";  // U+FFFF
    start = i + 1;
  }
  AppendUtf8(out, s.substr(start));
  return out;
}

BSTR NewBstr(std::string_view utf8) {
  // One buffer per thread saves an allocation on each call; over 2^20 units of capacity it is
  // released.
  thread_local std::u16string wide;
  wide.clear();
  AppendUtf16(wide, utf8);
  BSTR b = SysAllocStringLen(wide.data(), static_cast<unsigned>(wide.size()));
  if (wide.capacity() > (1u << 20)) std::u16string().swap(wide);  // keep no big buffer per thread
  if (!b) throw std::bad_alloc();
  return b;
}

std::string QualifiedName(xmlNodePtr node) {
  std::string name = Cc(node->name);
  // Only elements and attributes with a prefixed namespace get "prefix:"; every other node keeps
  // its bare name.
  if ((node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE) && node->ns && node->ns->prefix)
    name = std::string(Cc(node->ns->prefix)) + ":" + name;
  return name;
}

namespace {

constexpr bool IsAsciiNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
constexpr bool IsAsciiNameChar(char c) {
  return IsAsciiNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

enum class Judged { No, Yes, NotAscii };

// An ASCII name: one or two names without colon, joined by a colon. For ASCII, libxml2's
// check allows exactly these; a name with another byte is left to it.
Judged JudgeAsciiQualifiedName(std::string_view name) {
  // Examples: "a:b" Yes; "a:" and ":a" No; "a:b:c" No at the second colon; a byte of 0x80 or more
  // anywhere after the failing point gives NotAscii, so libxml2 decides.
  std::size_t i = 0;
  auto notAscii = [&] {
    for (; i < name.size(); ++i)
      if (static_cast<unsigned char>(name[i]) >= 0x80) return true;
    return false;
  };
  for (int part = 0; part < 2; ++part) {
    if (i == name.size() || !IsAsciiNameStart(name[i])) return notAscii() ? Judged::NotAscii : Judged::No;
    for (++i; i < name.size() && IsAsciiNameChar(name[i]); ++i) {
    }
    if (i == name.size()) return Judged::Yes;
    if (name[i] != ':' || part == 1) return notAscii() ? Judged::NotAscii : Judged::No;
    ++i;
  }
  return notAscii() ? Judged::NotAscii : Judged::No;
}

}  // namespace

bool IsQualifiedName(std::string_view name) {
  // An empty name is refused before either check.
  if (name.empty()) return false;
  Judged judged = JudgeAsciiQualifiedName(name);
  if (judged != Judged::NotAscii) return judged == Judged::Yes;
  // Copied so that Xc gets a NUL-terminated string.
  std::string s(name);
  return xmlValidateQName(Xc(s), 0) == 0;
}

}  // namespace tessel::xml
