#include "platform/xml/indent.h"

#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "platform/xml/document.h"
#include "platform/xml/text.h"

namespace tessel::xml {

namespace {

// Deeper documents go to the style sheet processor, whose own limits then decide as they
// always did: its limits on nested templates and parameters stop this sheet somewhere
// between 700 and 800 levels, and it copies subtrees by recursion.
constexpr std::size_t kMaxDepth = 500;

// An element that gets indented, its level (the document element is at 0) and its number
// of children.
struct Step {
  xmlNodePtr element;
  std::size_t depth;
  std::size_t children;
};

bool IsXmlNamespace(const xmlNs* ns) {
  return ns->prefix && xmlStrEqual(ns->prefix, BAD_CAST "xml") && xmlStrEqual(ns->href, XML_XML_NAMESPACE);
}

bool DeclaredOn(xmlNodePtr element, const xmlNs* ns) {
  for (xmlNsPtr d = element->nsDef; d; d = d->next)
    if (d == ns) return true;
  return false;
}

// The document element's declarations: each prefix once, none reserved.
bool PlainDeclarations(xmlNodePtr root) {
  for (xmlNsPtr d = root->nsDef; d; d = d->next) {
    if (d->prefix && (xmlStrEqual(d->prefix, BAD_CAST "xml") || xmlStrEqual(d->prefix, BAD_CAST "xmlns"))) return false;
    for (xmlNsPtr e = d->next; e; e = e->next)
      if (xmlStrEqual(d->prefix, e->prefix)) return false;
  }
  return true;
}

// What the indentation needs to know of an element.
struct Facts {
  std::size_t children = 0;
  bool hasElement = false;
  bool hasText = false;
  bool preserve = false;  // its own xml:space is "preserve"
  xmlNodePtr firstElement = nullptr;
};

// Attributes: plain names, or prefixes declared on the document element, or xml:; each
// value one text at most.
bool InspectAttributes(xmlNodePtr element, xmlNodePtr root, Facts& facts) {
  for (xmlAttrPtr a = element->properties; a; a = a->next) {
    xmlNodePtr value = a->children;
    if (value && (value->type != XML_TEXT_NODE || value->next)) return false;
    if (!a->ns) continue;
    if (IsXmlNamespace(a->ns)) {
      if (xmlStrEqual(a->name, BAD_CAST "space"))
        facts.preserve = value && xmlStrEqual(value->content, BAD_CAST "preserve");
      continue;
    }
    if (!a->ns->prefix || !DeclaredOn(root, a->ns)) return false;
  }
  return true;
}

// Children: elements, texts, comments and processing instructions; every text a plain
// non-empty one that touches no other.
bool InspectChildren(xmlNodePtr element, Facts& facts) {
  for (xmlNodePtr c = element->children; c; c = c->next) {
    ++facts.children;
    switch (c->type) {
      case XML_ELEMENT_NODE:
        facts.hasElement = true;
        if (!facts.firstElement) facts.firstElement = c;
        break;
      case XML_TEXT_NODE:
        if (!c->content || !*c->content || c->name != xmlStringText || (c->prev && c->prev->type == XML_TEXT_NODE))
          return false;
        facts.hasText = true;
        break;
      case XML_COMMENT_NODE:
      case XML_PI_NODE:
        break;
      default:
        return false;
    }
  }
  return true;
}

bool Inspect(xmlNodePtr element, xmlNodePtr root, Facts& facts) {
  if (element->content) return false;  // an order number left by a transform
  if (element->nsDef && element != root) return false;
  if (element->ns && !DeclaredOn(root, element->ns)) return false;
  return InspectAttributes(element, root, facts) && InspectChildren(element, facts);
}

xmlNodePtr NextElementSibling(xmlNodePtr n) {
  for (n = n->next; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE) return n;
  return nullptr;
}

// The elements that the sheet indents, in document order; nothing when the document holds
// what only the processor handles. An element is indented when the template reaches it
// (it is the document element, or its parent is indented), it has element children and no
// text, and the nearest xml:space on it or above it is not "preserve".
std::optional<std::vector<Step>> Plan(xmlDocPtr doc) {
  for (xmlNodePtr c = doc->children; c; c = c->next)
    if (c->type != XML_ELEMENT_NODE && c->type != XML_COMMENT_NODE && c->type != XML_PI_NODE) return std::nullopt;
  xmlNodePtr root = xmlDocGetRootElement(doc);
  if (!root || !PlainDeclarations(root)) return std::nullopt;

  struct Open {
    xmlNodePtr element;
    bool indented;
  };
  std::vector<Open> open;
  std::vector<Step> steps;
  for (xmlNodePtr n = root; n;) {
    Facts facts;
    if (!Inspect(n, root, facts)) return std::nullopt;
    // An element the template reaches has indented ancestors only, none of which is under
    // "preserve": its own xml:space decides.
    const bool reached = open.empty() || open.back().indented;
    const bool indented = reached && facts.hasElement && !facts.hasText && !facts.preserve;
    if (indented) steps.push_back({n, open.size(), facts.children});
    if (facts.firstElement) {
      if (open.size() >= kMaxDepth) return std::nullopt;
      open.push_back({n, indented});
      n = facts.firstElement;
      continue;
    }
    for (;;) {
      if (xmlNodePtr sibling = NextElementSibling(n)) {
        n = sibling;
        break;
      }
      if (open.empty()) {
        n = nullptr;
        break;
      }
      n = open.back().element;
      open.pop_back();
    }
  }
  return steps;
}

// The text nodes of the indentation, made before the tree is touched: a line break and two
// spaces per level, shared through the document's dictionary where it has one.
class Indents {
 public:
  explicit Indents(xmlDocPtr doc) : doc_(doc) {}
  Indents(const Indents&) = delete;
  Indents& operator=(const Indents&) = delete;
  ~Indents() {
    for (xmlNodePtr n : nodes_) xmlFreeNode(n);
  }

  void Make(const std::vector<Step>& steps) {
    std::size_t count = 0;
    for (const Step& s : steps) count += s.children + 1;
    nodes_.reserve(count);  // the pushes below cannot fail
    for (const Step& s : steps) {
      xmlChar* inner = Text(s.depth + 1);
      for (std::size_t i = 0; i < s.children; ++i) nodes_.push_back(New(inner));
      nodes_.push_back(New(Text(s.depth)));
    }
  }

  // Links the nodes in: no allocation, nothing that fails.
  void Link(const std::vector<Step>& steps) noexcept {
    std::size_t next = 0;
    for (const Step& s : steps) {
      xmlNodePtr e = s.element;
      for (xmlNodePtr c = e->children; c; c = c->next) Before(c, nodes_[next++]);
      Append(e, nodes_[next++]);
    }
    nodes_.clear();
  }

 private:
  // A line break and two spaces per level: the dictionary's string, or a string of our own
  // that each node copies.
  xmlChar* Text(std::size_t depth) {
    if (depth >= texts_.size()) texts_.resize(depth + 1);
    std::string& text = texts_[depth];
    if (text.empty()) text = "\n" + std::string(2 * depth, ' ');
    if (!doc_->dict) return const_cast<xmlChar*>(Xc(text));
    return const_cast<xmlChar*>(Need(xmlDictLookup(doc_->dict, Xc(text), static_cast<int>(text.size()))));
  }

  xmlNodePtr New(xmlChar* text) {
    xmlNodePtr node = Need(xmlNewDocText(doc_, nullptr));
    node->content = doc_->dict ? text : xmlStrdup(text);
    if (!node->content) {
      xmlFreeNode(node);
      throw std::bad_alloc();
    }
    return node;
  }

  static void Before(xmlNodePtr child, xmlNodePtr text) {
    text->parent = child->parent;
    text->next = child;
    text->prev = child->prev;
    if (child->prev)
      child->prev->next = text;
    else
      child->parent->children = text;
    child->prev = text;
  }

  static void Append(xmlNodePtr parent, xmlNodePtr text) {
    text->parent = parent;
    text->prev = parent->last;
    parent->last->next = text;
    parent->last = text;
  }

  xmlDocPtr doc_;
  std::deque<std::string> texts_;  // grows without moving the strings it has
  std::vector<xmlNodePtr> nodes_;
};

struct DocFree {
  void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};
using DocHolder = std::unique_ptr<xmlDoc, DocFree>;

// A copy of the document's tree in a new document with a dictionary of its own.
DocHolder CopyTree(xmlDocPtr source) {
  DocHolder copy(NewXmlDoc());
  auto* top = reinterpret_cast<xmlNodePtr>(copy.get());
  for (xmlNodePtr c = source->children; c; c = c->next) {
    xmlNodePtr k = Need(xmlDocCopyNode(c, copy.get(), 1));
    k->parent = top;
    k->prev = top->last;
    if (top->last)
      top->last->next = k;
    else
      top->children = k;
    top->last = k;
  }
  return copy;
}

void Indent(xmlDocPtr doc, const std::vector<Step>& steps) {
  Indents indents(doc);
  indents.Make(steps);
  indents.Link(steps);
}

XmlDocument* DocumentObject(IXMLDOMDocument2* document) {
  DomNode* node = AsDomNode(document);
  if (!node || static_cast<DomNode*>(node->Owner()) != node) return nullptr;
  return node->Owner();
}

}  // namespace

bool IndentTree(xmlDocPtr doc) {
  auto steps = Plan(doc);
  if (!steps) return false;
  Indent(doc, *steps);
  return true;
}

bool IndentDocument(IXMLDOMDocument2* source, IXMLDOMDocument2* target) {
  XmlDocument* from = DocumentObject(source);
  XmlDocument* to = DocumentObject(target);
  if (!from || !to || from == to) return false;
  PairLock lock(*from, *to);
  auto steps = Plan(from->Doc());
  if (!steps || to->Current().liveNodes != 0 || !to->Lists().empty()) return false;
  if (from->Unshared()) {
    Indent(from->Doc(), *steps);
    from->ExchangeTrees(*to);
  } else {
    DocHolder copy = CopyTree(from->Doc());
    Indent(copy.get(), *Plan(copy.get()));
    to->InstallTree(copy.get(), std::nullopt);
    copy.release();
  }
  Tree& tree = to->Current();
  tree.declaration.reset();
  tree.textsMayTouch = false;
  return true;
}

}  // namespace tessel::xml
