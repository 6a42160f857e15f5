/*
 * Builds the XPath expression strings for the element selections from a caller's names and values.
 * Every name goes through CheckedName, which lets only an XML qualified name (or, where allowed,
 * "*") reach the expression, and every value goes through XPathLiteral, so caller text is never
 * read as XPath syntax. In query mode AttributeOperand wraps the attribute in translate() and
 * ComparedValue upper-cases the value, so the comparison ignores letter case for the letters the
 * value holds. The mode flag is one atomic shared by all threads.
 */
#include "element/query.h"

#include <atomic>

#include <unicode/uchar.h>

#include "frame/fault.h"
#include "platform/com/utf.h"

namespace tessel {

namespace {

// Starts on; relaxed loads and stores give no ordering with other data, only an untorn flag.
std::atomic<bool> gQueryMode{true};

constexpr char16_t kDoubleQuote = u'"';
constexpr char16_t kApostrophe = u'\'';

// The simple one-unit mapping of a unit, or the unit itself when it has none.
char16_t MapUnit(char16_t unit, UChar32 (*map)(UChar32)) {
  // A mapping outside the BMP cannot fit one unit, so the unit is kept; this keeps every mapped
  // text the same length as its source, which translate() needs for its two letter lists.
  UChar32 mapped = map(unit);
  return mapped >= 0 && mapped <= 0xFFFF ? static_cast<char16_t>(mapped) : unit;
}

// XML 1.0 (fifth edition) name characters, without the colon.
bool IsNameStartChar(char32_t c) {
  return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || c == U'_' || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}
bool IsNameChar(char32_t c) {
  return IsNameStartChar(c) || c == U'-' || c == U'.' || (c >= U'0' && c <= U'9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// A name without colon (NCName), as UTF-16.
bool IsNCName(std::u16string_view s) {
  if (s.empty()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // A high surrogate followed by a low one is decoded to one code point, e.g. D800 DC00 gives
    // 0x10000; a lone surrogate stays as its unit value, which neither name test accepts.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    // After a leading pair i is already 1, so that code point is checked with IsNameChar; for code
    // points of 0x10000 and up both tests accept the same range.
    if (!(i == 0 ? IsNameStartChar(c) : IsNameChar(c))) return false;
  }
  return true;
}

// A qualified XML name: NCName, or prefix:NCName.
bool IsQName(std::u16string_view s) {
  // Only the first colon splits: "a:b:c" gives "a" and "b:c", and the second part fails because a
  // colon is no name character; "a:" and ":a" fail on their empty side.
  auto colon = s.find(u':');
  if (colon == std::u16string_view::npos) return IsNCName(s);
  return IsNCName(s.substr(0, colon)) && IsNCName(s.substr(colon + 1));
}

// A name spliced into an expression: nothing when null or empty, else an XML name.
std::u16string_view CheckedName(BSTR name, bool starAllowed) {
  std::u16string_view s = View(name);
  // "*" is accepted only where the caller allows the XPath wildcard.
  if (s.empty() || (starAllowed && s == u"*")) return s;
  if (!IsQName(s)) Raise(E_INVALIDARG);
  return s;
}

// The element name of a selection: the name, or "*" when null.
std::u16string_view ElementOrAny(BSTR name) { return name ? CheckedName(name, true) : std::u16string_view(u"*"); }

// The compared value: upper-cased in query mode.
std::u16string ComparedValue(BSTR value) {
  return QueryMode() ? UpperCase(View(value)) : std::u16string(View(value));
}

// Number of characters of a text as XPath counts them (a surrogate pair is one).
std::size_t XPathLength(std::u16string_view s) {
  std::size_t n = 0;
  // n counts code points: "a" followed by a surrogate pair gives 2.
  for (std::size_t i = 0; i < s.size(); ++i, ++n)
    if (s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) ++i;
  return n;
}

std::u16string Decimal(std::size_t n) {
  std::string digits = std::to_string(n);
  return std::u16string(digits.begin(), digits.end());
}

}  // namespace

bool QueryMode() { return gQueryMode.load(std::memory_order_relaxed); }
void SetQueryMode(bool on) { gQueryMode.store(on, std::memory_order_relaxed); }

std::u16string UpperCase(std::u16string_view text) {
  std::u16string out(text);
  for (auto& unit : out) unit = MapUnit(unit, u_toupper);
  return out;
}

// A unit has case when its lower and upper mappings differ; "Ab1a" gives "ab", since '1' has no
// case and the second 'a' is already there.
std::u16string DistinctCaseLetters(std::u16string_view value) {
  std::u16string letters;
  if (!QueryMode()) return letters;
  for (char16_t unit : value) {
    char16_t lower = MapUnit(unit, u_tolower);
    if (lower == MapUnit(unit, u_toupper)) continue;  // no case
    if (letters.find(lower) == std::u16string::npos) letters.push_back(lower);
  }
  return letters;
}

std::u16string XPathLiteral(std::u16string_view text) {
  // The text's own quotes decide the delimiter: a text without double quotes goes between double
  // quotes, one with double quotes but no apostrophe between apostrophes.
  if (text.find(kDoubleQuote) == std::u16string_view::npos) return u"\"" + std::u16string(text) + u"\"";
  if (text.find(kApostrophe) == std::u16string_view::npos) return u"'" + std::u16string(text) + u"'";
  // Both quotes: concat() of the runs between double quotes and '"' for each of them.
  std::u16string out = u"concat(";
  bool first = true;
  auto append = [&](std::u16string_view piece) {
    if (!first) out += u',';
    out += piece;
    first = false;
  };
  // For a"b'c this gives concat("a",'"',"b'c"); a text holding both quotes always yields at least
  // two pieces, as concat() requires.
  std::size_t start = 0;
  while (true) {
    std::size_t quote = text.find(kDoubleQuote, start);
    std::u16string_view run = text.substr(start, quote == std::u16string_view::npos ? text.size() - start
                                                                                       : quote - start);
    if (!run.empty()) append(u"\"" + std::u16string(run) + u"\"");
    if (quote == std::u16string_view::npos) break;
    append(u"'\"'");
    start = quote + 1;
  }
  return out + u")";
}

std::u16string AttributeOperand(BSTR attributeName, BSTR value) {
  std::u16string_view name = CheckedName(attributeName, false);
  std::u16string letters = DistinctCaseLetters(View(value));
  // A value without cased letters compares the attribute as it stands.
  if (letters.empty()) return u"@" + std::u16string(name);
  // Name n, value "Ab" gives translate(@n,'ab','AB'), compared with "AB".
  return u"translate(@" + std::u16string(name) + u",'" + letters + u"','" + UpperCase(letters) + u"')";
}

std::u16string AttributePredicate(BSTR attributeName, BSTR value) {
  // Without a name or a value there is no predicate, so the expression keeps every element of the
  // given name.
  if (!attributeName || !value) return {};
  return u"[" + AttributeOperand(attributeName, value) + u"=" + XPathLiteral(ComparedValue(value)) + u"]";
}

std::u16string ChildrenWithAttributeExpression(BSTR elementName, BSTR attributeName, BSTR value) {
  return u"./" + std::u16string(ElementOrAny(elementName)) + AttributePredicate(attributeName, value);
}

std::u16string FilterExpression(BSTR elementName, BSTR attributeName, BSTR value, USHORT type) {
  // Unlike ElementOrAny, a null name here gives nothing after "./".
  std::u16string out = u"./" + std::u16string(CheckedName(elementName, true));
  std::u16string operand = AttributeOperand(attributeName, value);
  std::u16string literal = XPathLiteral(ComparedValue(value));
  // The length is that of the value as given: "abc" gives substring(operand,1,3)="ABC" in query
  // mode.
  if (type == 1)
    return out + u"[substring(" + operand + u",1," + Decimal(XPathLength(View(value))) + u")=" + literal + u"]";
  return out + u"[contains(" + operand + u"," + literal + u")]";
}

std::u16string ElementsExpression(BSTR elementName) { return u"//" + std::u16string(ElementOrAny(elementName)); }

std::u16string SingleElementWithAttributeExpression(BSTR elementName, BSTR attributeName, BSTR value) {
  return u"//" + std::u16string(CheckedName(elementName, true)) + AttributePredicate(attributeName, value);
}

std::u16string ElementsWithAttributeExpression(BSTR elementName, BSTR attributeName, BSTR value) {
  return u"//" + std::u16string(ElementOrAny(elementName)) + AttributePredicate(attributeName, value);
}

std::u16string ElementsWithAttributeNoTranslateExpression(BSTR elementName, BSTR attributeName, BSTR value) {
  return u"//" + std::u16string(ElementOrAny(elementName)) + u" [@" +
         std::u16string(CheckedName(attributeName, false)) + u"=" + XPathLiteral(View(value)) + u"]";
}

}  // namespace tessel
