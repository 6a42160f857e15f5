/*
 * Answers node selections relative to a context node. Select first tries ParseSimple, which
 * accepts only a small grammar: an optional "//", ".//" or "./" scope, a name or "*", an optional
 * "//PARENT/NAME", and one predicate on a plain attribute. Such a query goes to SelectIndexed and,
 * when no index answers it, to Walk, which visits children or a subtree in document order and
 * filters with Matches. Any other text goes to SelectWithXPath, whose sorted node set is copied
 * out and, for firstOnly, cut to one node. Holds, PlainAttribute, ValueOf and HasName are shared
 * with the index code, so index candidates are checked by the same test the walk uses.
 */
#include "platform/xml/select.h"

#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "platform/xml/attributes.h"
#include "platform/xml/document.h"
#include "platform/xml/init.h"
#include "platform/xml/select_index.h"
#include "platform/xml/select_query.h"
#include "platform/xml/text.h"
#include "platform/xml/walk.h"

namespace tessel::xml {

namespace {

// ---- the simple forms ---------------------------------------------------------------------

std::u32string CodePoints(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    auto b = static_cast<unsigned char>(utf8[i]);
    // The lead byte sets the length: 0xxxxxxx is one byte, 110xxxxx two, 1110xxxx three, anything
    // else four. For example, C3 A9 gives len 2, c = 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    int len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    // The bound on k stops at the end of the text, so a truncated sequence yields a partial code
    // point. i still advances by the full length, which ends the loop.
    for (int k = 1; k < len && i + k < utf8.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out.push_back(c);
    i += static_cast<std::size_t>(len);
  }
  return out;
}

// The tokens of the simple forms, with XPath's white space between them.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}
  // Skips XPath's white space: space, tab, line feed and carriage return.
  void Space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  // Skips no space itself; callers that allow space before a token use SpaceEat.
  bool Eat(std::string_view token) {
    if (s_.substr(i_, token.size()) != token) return false;
    i_ += token.size();
    return true;
  }
  bool SpaceEat(std::string_view token) {
    Space();
    return Eat(token);
  }
  // Names are taken in their ASCII form only; anything richer goes to libxml2's XPath.
  bool Name(std::string& out) {
    Space();
    std::size_t start = i_;
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    auto more = [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; };
    // A name starts with a letter or underscore, so digits, colons and non-ASCII bytes fail here.
    // A prefixed name such as "a:b" stops at the colon, and the leftover text later sends the
    // query to XPath.
    if (i_ >= s_.size() || !letter(s_[i_])) return false;
    while (i_ < s_.size() && more(s_[i_])) ++i_;
    out.assign(s_.substr(start, i_ - start));
    return true;
  }
  bool Literal(std::string& out) {
    Space();
    if (i_ >= s_.size() || (s_[i_] != '"' && s_[i_] != '\'')) return false;
    // XPath 1.0 literals have no escapes: the text runs to the next quote of the same kind, so
    // "it's" inside double quotes is taken whole.
    auto close = s_.find(s_[i_], i_ + 1);
    if (close == std::string_view::npos) return false;
    out.assign(s_.substr(i_ + 1, close - i_ - 1));
    i_ = close + 1;
    return true;
  }
  bool Number(std::size_t& out) {
    Space();
    std::size_t start = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9' && i_ - start < 9) ++i_;
    if (i_ == start) return false;
    out = static_cast<std::size_t>(std::stoul(std::string(s_.substr(start, i_ - start))));
    return true;
  }
  bool AtEnd() {
    Space();
    return i_ == s_.size();
  }
  std::size_t Position() const { return i_; }
  // Used by ParsePredicate to read a token again after a function name proved not to be one.
  void Rewind(std::size_t at) { i_ = at; }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

// "@name" or "translate(@name,'from','to')".
bool ParseOperand(Scanner& sc, Predicate& p) {
  if (sc.SpaceEat("@")) return sc.Name(p.attribute);
  std::string function, from, to;
  // translate is the only function accepted as an operand, and only with an attribute and two
  // literals.
  if (!sc.Name(function) || function != "translate" || !sc.SpaceEat("(") || !sc.SpaceEat("@") ||
      !sc.Name(p.attribute) || !sc.SpaceEat(",") || !sc.Literal(from) || !sc.SpaceEat(",") || !sc.Literal(to) ||
      !sc.SpaceEat(")"))
    return false;
  p.translate = true;
  p.from = CodePoints(from);
  p.to = CodePoints(to);
  // When both strings are ASCII, a 128-entry table is built. Each character maps to itself by
  // default, from[i] maps to to[i], and a from character past the end of to maps to -1, meaning it
  // is dropped.
  if (std::all_of(p.from.begin(), p.from.end(), [](char32_t c) { return c < 0x80; }) &&
      std::all_of(p.to.begin(), p.to.end(), [](char32_t c) { return c < 0x80; })) {
    std::array<short, 128> map;
    for (short c = 0; c < 128; ++c) map[static_cast<std::size_t>(c)] = c;
    // Filling backwards lets the earliest index write last. With from "aa" and to "xy", i=1 sets a
    // to y, then i=0 sets a to x.
    for (std::size_t i = p.from.size(); i-- > 0;)  // the first occurrence in from wins
      map[p.from[i]] = i < p.to.size() ? static_cast<short>(p.to[i]) : -1;
    p.asciiMap = map;
  }
  return true;
}

// OPERAND=V, substring(OPERAND,1,N)=V, contains(OPERAND,V) or not(@name), then "]".
std::optional<Predicate> ParsePredicate(Scanner& sc) {
  Predicate p;
  const std::size_t start = sc.Position();
  std::string function;
  // If the leading name is none of the three functions, the else branch rewinds, because Name may
  // already have consumed "translate" or skipped space.
  if (sc.Name(function) && function == "substring") {
    p.test = Predicate::Test::BeginsWith;
    std::size_t one = 0;
    // The start must be the literal 1, so this is a prefix test of p.length characters;
    // substring(@id,1,3)='abc' tests whether the value begins with "abc".
    if (!sc.SpaceEat("(") || !ParseOperand(sc, p) || !sc.SpaceEat(",") || !sc.Number(one) || one != 1 ||
        !sc.SpaceEat(",") || !sc.Number(p.length) || !sc.SpaceEat(")") || !sc.SpaceEat("=") || !sc.Literal(p.value))
      return std::nullopt;
  } else if (function == "contains") {
    p.test = Predicate::Test::Contains;
    if (!sc.SpaceEat("(") || !ParseOperand(sc, p) || !sc.SpaceEat(",") || !sc.Literal(p.value) || !sc.SpaceEat(")"))
      return std::nullopt;
  } else if (function == "not") {
    p.test = Predicate::Test::Missing;
    if (!sc.SpaceEat("(") || !sc.SpaceEat("@") || !sc.Name(p.attribute) || !sc.SpaceEat(")")) return std::nullopt;
  } else {
    sc.Rewind(start);
    // The plain "=" form takes either "@name" or the translate operand.
    if (!ParseOperand(sc, p) || !sc.SpaceEat("=") || !sc.Literal(p.value)) return std::nullopt;
  }
  if (!sc.SpaceEat("]")) return std::nullopt;
  return p;
}

std::optional<SimpleQuery> ParseSimple(std::string_view query) {
  Scanner sc(query);
  SimpleQuery q;
  sc.Space();
  // ".//" is tried before "./" because "./" is its prefix.
  if (sc.Eat("//"))
    q.scope = Scope::Document;
  else if (sc.Eat(".//"))
    q.scope = Scope::Descendants;
  else if (sc.Eat("./"))
    q.scope = Scope::Children;
  // "*" leaves name empty, which HasName reads as any element.
  if (!sc.SpaceEat("*") && !sc.Name(q.name)) return std::nullopt;
  if (q.scope == Scope::Document && !q.name.empty() && sc.SpaceEat("/")) {
    q.parent = std::move(q.name);
    if (!sc.Name(q.name)) return std::nullopt;
  }
  if (sc.SpaceEat("[")) {
    q.predicate = ParsePredicate(sc);
    if (!q.predicate) return std::nullopt;
  }
  // Any trailing text makes the query non-simple, and it goes to XPath.
  if (!sc.AtEnd()) return std::nullopt;
  return q;
}

std::string Translate(std::string_view value, const Predicate& p) {
  std::u32string out;
  for (char32_t c : CodePoints(value)) {
    // find returns the earliest match, so the first occurrence in from decides. Characters past
    // the end of to are dropped.
    auto at = p.from.find(c);
    if (at == std::u32string::npos)
      out.push_back(c);
    else if (at < p.to.size())
      out.push_back(p.to[at]);
  }
  std::string utf8;
  for (char32_t c : out) AppendCodePoint(utf8, c);
  return utf8;
}

// translate(value) == expected with the ASCII map; nullopt when value is not ASCII.
std::optional<bool> TranslatedEquals(std::string_view value, const std::array<short, 128>& map,
                                     std::string_view expected) {
  // Compares while translating, without building a string. A mismatch only clears equal, so a
  // later non-ASCII byte still gives nullopt. For value "Ab", map A to a, and expected "ab", j
  // ends at 2 and the result is true.
  std::size_t j = 0;
  bool equal = true;
  for (char c : value) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) return std::nullopt;
    short t = map[b];
    if (t < 0) continue;
    if (j >= expected.size() || expected[j] != static_cast<char>(t)) equal = false;
    ++j;
  }
  return equal && j == expected.size();
}

// translate(value) with the ASCII map; nullopt when value is not ASCII.
std::optional<std::string> TranslatedAscii(std::string_view value, const std::array<short, 128>& map) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    auto b = static_cast<unsigned char>(c);
    // Any non-ASCII byte gives nullopt, so the caller falls back to the full Translate.
    if (b >= 0x80) return std::nullopt;
    if (short t = map[b]; t >= 0) out.push_back(static_cast<char>(t));
  }
  return out;
}

// The first n characters of a UTF-8 text.
std::string_view FirstCharacters(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  // Counts characters by skipping continuation bytes: "héllo" with n 2 gives "hé", which is three
  // bytes. n 0 gives an empty view.
  for (; i < s.size() && n > 0; --n) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return s.substr(0, i);
}

}  // namespace

void AppendCodePoint(std::string& out, char32_t c) {
  // Encodes in one to four bytes by range; U+00E9 gives 0xC3 0xA9.
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

xmlAttrPtr PlainAttribute(xmlNodePtr element, std::string_view name) {
  for (xmlAttrPtr a = element->properties; a; a = a->next)
    if ((!a->ns || !a->ns->prefix) && Sv(a->name) == name) return a;
  return nullptr;
}

std::string_view ValueOf(xmlAttrPtr a, std::string& scratch) {
  xmlNodePtr only = a->children;
  if (!only) return {};
  // A single text child is viewed in place without copying. Otherwise the joined value is built in
  // scratch, and the view lasts until scratch is next written.
  if (!only->next && only->type == XML_TEXT_NODE) return Sv(only->content);
  scratch = AttributeValue(a);
  return scratch;
}

bool Holds(const Predicate& p, xmlNodePtr element) {
  xmlAttrPtr a = PlainAttribute(element, p.attribute);
  if (p.test == Predicate::Test::Missing) return !a;
  // thread_local keeps the view valid for this call without a new buffer each time.
  thread_local std::string scratch;
  std::string_view value = a ? ValueOf(a, scratch) : std::string_view();
  // Without translate, an absent attribute never equals anything, not even an empty literal.
  if (!p.translate && p.test == Predicate::Test::Equals) return a && value == p.value;
  // Otherwise a missing attribute reads as the empty string.
  if (p.test == Predicate::Test::Equals && p.asciiMap)
    if (auto equal = TranslatedEquals(value, *p.asciiMap, p.value)) return *equal;
  // The ASCII table is used when it exists and the value is ASCII; otherwise Translate handles the
  // full code points.
  std::optional<std::string> ascii = p.asciiMap ? TranslatedAscii(value, *p.asciiMap) : std::nullopt;
  const std::string operand = !p.translate ? std::string(value) : ascii ? std::move(*ascii) : Translate(value, p);
  switch (p.test) {
    case Predicate::Test::Equals:
      return operand == p.value;
    case Predicate::Test::BeginsWith:
      // Takes the first length characters of the operand. Length 3 on "abcd" compares "abc", while
      // a shorter operand such as "ab" is compared whole.
      return FirstCharacters(operand, p.length) == p.value;
    case Predicate::Test::Contains:
      return operand.find(p.value) != std::string::npos;
    case Predicate::Test::Missing:
      break;
  }
  return false;
}

bool HasName(const SimpleQuery& q, xmlNodePtr n) {
  // A named query matches only elements with no namespace.
  return n->type == XML_ELEMENT_NODE && (q.name.empty() || (!n->ns && Sv(n->name) == q.name));
}

namespace {

bool HasParent(const SimpleQuery& q, xmlNodePtr n) {
  return q.parent.empty() ||
         (n->parent && n->parent->type == XML_ELEMENT_NODE && !n->parent->ns && Sv(n->parent->name) == q.parent);
}

bool Matches(const SimpleQuery& q, xmlNodePtr n) {
  return HasName(q, n) && HasParent(q, n) && (!q.predicate || Holds(*q.predicate, n));
}

void Walk(const SimpleQuery& q, xmlNodePtr context, bool firstOnly, std::vector<xmlNodePtr>& out) {
  // No element of the tree has more namesakes than its tree ever held: the walk stops when
  // it has found them all.
  const std::size_t most = q.name.empty() ? ElementNames::kUnlimited : TreeOf(context).names.Bound(context->doc, q.name);
  if (most == 0) return;
  auto take = [&](xmlNodePtr n) {
    if (!Matches(q, n)) return false;
    out.push_back(n);
    // Returns true to end the walk: at the first match for firstOnly, otherwise when the bound is
    // reached.
    return firstOnly || out.size() == most;
  };
  if (q.scope == Scope::Children) {
    if (context->type == XML_ATTRIBUTE_NODE) return;  // attributes have no children in XPath
    for (xmlNodePtr c = context->children; c; c = c->next)
      if (take(c)) return;
    return;
  }
  // Document scope walks from the document node itself, so an element context still searches the
  // whole document.
  xmlNodePtr root = q.scope == Scope::Document ? reinterpret_cast<xmlNodePtr>(context->doc) : context;
  // An attribute context yields nothing for descendant and document scopes.
  if (!root || root->type == XML_ATTRIBUTE_NODE) return;
  for (xmlNodePtr n = NextInSubtree(root, root); n; n = NextInSubtree(n, root))
    if (take(n)) return;
}

// ---- libxml2's XPath ----------------------------------------------------------------------

struct XPathContextFree {
  void operator()(xmlXPathContextPtr p) const { xmlXPathFreeContext(p); }
};
struct XPathCompFree {
  void operator()(xmlXPathCompExprPtr p) const { xmlXPathFreeCompExpr(p); }
};
struct XPathObjectFree {
  void operator()(xmlXPathObjectPtr p) const { xmlXPathFreeObject(p); }
};

}  // namespace

bool IsSimpleSelection(std::string_view query) { return ParseSimple(query).has_value(); }

HRESULT SelectWithXPath(xmlNodePtr context, std::string_view query, std::vector<xmlNodePtr>& out) {
  out.clear();
  ErrorCapture quiet;  // messages of a bad expression stay out of standard error
  std::unique_ptr<xmlXPathContext, XPathContextFree> ctx(xmlXPathNewContext(context->doc));
  if (!ctx) return E_OUTOFMEMORY;
  // Relative expressions are evaluated from the given node, not from the document root.
  ctx->node = context;
  std::string q(query);
  std::unique_ptr<xmlXPathCompExpr, XPathCompFree> comp(xmlXPathCtxtCompile(ctx.get(), Xc(q)));
  if (!comp) return E_FAIL;
  std::unique_ptr<xmlXPathObject, XPathObjectFree> result(xmlXPathCompiledEval(comp.get(), ctx.get()));
  // An expression giving a number, string or boolean counts as a failure.
  if (!result || result->type != XPATH_NODESET) return E_FAIL;
  if (xmlNodeSetPtr set = result->nodesetval) {
    // Sorted so results come in document order, as with the walk.
    xmlXPathNodeSetSort(set);
    out.reserve(static_cast<std::size_t>(set->nodeNr));
    for (int i = 0; i < set->nodeNr; ++i)
      if (set->nodeTab[i]->type != XML_NAMESPACE_DECL) out.push_back(set->nodeTab[i]);  // copies, freed here
  }
  return S_OK;
}

HRESULT Select(xmlNodePtr context, std::string_view query, bool firstOnly, std::vector<xmlNodePtr>& out) {
  out.clear();
  if (auto simple = ParseSimple(query)) {
    // SelectIndexed returns false when it does not answer, for instance before an index exists or
    // with a predicate it cannot use; the walk then runs.
    if (!SelectIndexed(*simple, context, firstOnly, out)) Walk(*simple, context, firstOnly, out);
    return S_OK;
  }
  HRESULT hr = SelectWithXPath(context, query, out);
  // The XPath path always collects every node, so firstOnly only trims the result afterwards.
  if (SUCCEEDED(hr) && firstOnly && out.size() > 1) out.erase(out.begin() + 1, out.end());
  return hr;
}

}  // namespace tessel::xml
