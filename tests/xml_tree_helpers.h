// Helpers for the tests that hold a result made without the style sheet processor against
// the processor's: everything of a tree a caller can observe, both results side by side,
// and libxml2's allocation made to fail.
#pragma once

#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlmemory.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xml/document.h"
#include "platform/xml/text.h"
#include "xml_dom_helpers.h"

namespace tessel::test {

inline xmlDocPtr TreeOf(IXMLDOMDocument2* doc) { return xml::AsDomNode(doc)->Owner()->Doc(); }

inline std::string Ns(const xmlNs* ns) {
  if (!ns) return "";
  return "{" + std::string(ns->prefix ? xml::Cc(ns->prefix) : "") + "=" + xml::Cc(ns->href) + "}";
}

// Everything of a tree that a caller can observe, one node a line.
inline std::string Dump(xmlDocPtr doc) {
  std::string out;
  auto dump = [&](auto& self, xmlNodePtr n, int depth) -> void {
    out += std::string(static_cast<std::size_t>(depth), ' ') + std::to_string(n->type) + " " +
           (n->name && n->type != XML_TEXT_NODE ? xml::Cc(n->name) : "") + Ns(n->ns);
    if (n->type != XML_ELEMENT_NODE && n->content) out += " [" + std::string(xml::Cc(n->content)) + "]";
    if (n->type == XML_ELEMENT_NODE) {
      for (xmlNsPtr d = n->nsDef; d; d = d->next) out += " xmlns" + Ns(d);
      for (xmlAttrPtr a = n->properties; a; a = a->next) {
        out += " @" + std::string(xml::Cc(a->name)) + Ns(a->ns) + "=";
        for (xmlNodePtr t = a->children; t; t = t->next)
          out += std::to_string(t->type) + "[" + (t->content ? xml::Cc(t->content) : "") + "]";
      }
    }
    out += "\n";
    for (xmlNodePtr c = n->children; c; c = c->next) self(self, c, depth + 1);
  };
  for (xmlNodePtr c = doc->children; c; c = c->next) dump(dump, c, 0);
  return out;
}

// libxml2's allocation, failing after a number of successes.
struct FailingAllocation {
  static inline int left = 0;
  static void* Malloc(size_t size) { return left-- > 0 ? std::malloc(size) : nullptr; }
  static void* Realloc(void* p, size_t size) { return left-- > 0 ? std::realloc(p, size) : nullptr; }
  static char* Strdup(const char* s) { return left-- > 0 ? strdup(s) : nullptr; }

  explicit FailingAllocation(int successes) {
    xmlMemGet(&free_, &malloc_, &realloc_, &strdup_);
    left = successes;
    xmlMemSetup(std::free, Malloc, Realloc, Strdup);
  }
  ~FailingAllocation() { xmlMemSetup(free_, malloc_, realloc_, strdup_); }
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;

  xmlFreeFunc free_;
  xmlMallocFunc malloc_;
  xmlReallocFunc realloc_;
  xmlStrdupFunc strdup_;
};

// A result as libxml2 writes it and as a tree.
struct Result {
  std::string xml, tree;
};

inline Result Observe(IXMLDOMDocument2* doc) { return {ByLibxml2(TreeOf(doc)), Dump(TreeOf(doc))}; }

// The result of the style sheet run by the processor.
inline Result BySheet(IXMLDOMDocument2* source, IXMLDOMDocument2* sheet) {
  auto result = NewDoc();
  EXPECT_EQ(source->transformNodeToObject(sheet, result.Get()), S_OK);
  EXPECT_EQ(TreeOf(result.Get())->URL, nullptr);
  return Observe(result.Get());
}

// The native result, with the source taken over (only the caller holds it) or copied (a
// node of it is held elsewhere); a copied source stays as it was.
inline Result Natively(ComPtr<IXMLDOMDocument2> source, bool shared,
                       bool (*native)(IXMLDOMDocument2* source, IXMLDOMDocument2* target)) {
  auto result = NewDoc();
  ComPtr<IXMLDOMElement> held;
  if (shared) source->get_documentElement(&held);
  const Result before = Observe(source.Get());
  IXMLDOMDocument2* raw = source.Get();
  if (!shared) source.Detach();  // the call runs on the only reference, released after it
  EXPECT_TRUE(native(raw, result.Get()));
  if (shared) {
    Result after = Observe(raw);
    EXPECT_EQ(after.tree, before.tree);
  } else {
    EXPECT_EQ(Observe(raw).tree, "");  // handed over
    raw->Release();
  }
  EXPECT_EQ(TreeOf(result.Get())->URL, nullptr);  // as the processor's result
  return Observe(result.Get());
}

// Picks a number below n.
using Pick = std::function<int(int n)>;

// An element's name and attributes (" k='1'").
struct RandomStart {
  std::string name, attributes;
};

// A random tree of elements, texts (blanks among them), comments and processing
// instructions; `start` gives each element's name and attributes, at its depth (0: the
// document element).
inline std::string RandomDocument(std::mt19937& rng, const std::function<RandomStart(const Pick&, int depth)>& start,
                                  const std::vector<std::string>& texts = {"t", " ", "\n  ", "a b", "x&lt;y"}) {
  const Pick pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto element = [&](auto& self, int depth) -> std::string {
    const auto [name, attributes] = start(pick, depth);
    std::string out = "<" + name + attributes;
    int children = depth > 5 ? 0 : pick(5);
    if (children == 0) return out + "/>";
    out += ">";
    for (int i = 0; i < children; ++i) {
      switch (pick(6)) {
        case 0:
          out += texts[static_cast<std::size_t>(pick(static_cast<int>(texts.size())))];
          break;
        case 1:
          out += "<!--c" + std::to_string(i) + "-->";
          break;
        case 2:
          out += "<?p" + std::to_string(i) + " d?>";
          break;
        default:
          out += self(self, depth + 1);
      }
    }
    return out + "</" + name + ">";
  };
  return element(element, 0);
}

// A document built through the DOM deeper than a parse allows (only a built one can be):
// the root of `xml`, with a chain of XML_MAX_ELEMENT_DEPTH elements under it.
inline ComPtr<IXMLDOMDocument2> NestedDeeperThanALoad(std::string_view xml) {
  auto doc = Parse(xml);
  ComPtr<IXMLDOMNode> parent = Root(doc.Get());
  for (int i = 0; i < XML_MAX_ELEMENT_DEPTH; ++i) {
    ComPtr<IXMLDOMNode> child = NewElement(doc.Get(), "d");
    Append(parent.Get(), child.Get());
    parent = child;
  }
  return doc;
}

// An edit of a tree run with memory running out after ever more allocations: each attempt
// that runs out leaves the tree as it was, and one completes and changes it.
inline void ExpectAllOrNothing(xmlDocPtr tree, bool (*edit)(xmlDocPtr)) {
  const std::string before = Dump(tree);
  bool completed = false;
  for (int successes = 0; !completed && successes < 100; ++successes) {
    SCOPED_TRACE(successes);
    try {
      FailingAllocation failing(successes);
      completed = edit(tree);
    } catch (const std::bad_alloc&) {
      EXPECT_EQ(Dump(tree), before);
    }
  }
  EXPECT_TRUE(completed);
  EXPECT_NE(Dump(tree), before);
}

}  // namespace tessel::test
