#include "platform/xml/comment_upgrade.h"

#include <libxml/parserInternals.h>

#include <cstring>
#include <utility>
#include <vector>

#include "platform/xml/document.h"
#include "platform/xml/indent_rule.h"
#include "platform/xml/text.h"
#include "platform/xml/tree_edit.h"
#include "platform/xml/tree_result.h"

namespace tessel::xml {

namespace {

using namespace indent_rule;

constexpr std::size_t kMaxDepth = XML_MAX_ELEMENT_DEPTH;
constexpr const char* kComment = "comment";

// What the sheet's `@comment` and `comment` select: no namespace.
bool IsCommentAttribute(xmlAttrPtr a) { return !a->ns && xmlStrEqual(a->name, BAD_CAST kComment); }
bool IsCommentElement(xmlNodePtr n) {
  return n->type == XML_ELEMENT_NODE && !n->ns && xmlStrEqual(n->name, BAD_CAST kComment);
}

xmlAttrPtr CommentAttribute(xmlNodePtr element) {
  for (xmlAttrPtr a = element->properties; a; a = a->next)
    if (IsCommentAttribute(a)) return a;
  return nullptr;
}

bool HasCommentChild(xmlNodePtr element) {
  for (xmlNodePtr c = element->children; c; c = c->next)
    if (IsCommentElement(c)) return true;
  return false;
}

// An element that loses its comment attribute, and the child element made for its text
// (none when it has a comment child already).
struct Move {
  xmlNodePtr element;
  xmlAttrPtr attribute;
  bool makeChild;
  xmlNodePtr child = nullptr;
};

// A run of sibling texts with a CDATA section among them, or of touching texts: the
// processor copies it as one text, whose content is made before anything changes.
struct Merge {
  xmlNodePtr first;
  std::size_t nodes;
  std::size_t length;
  xmlChar* content = nullptr;
};

struct Plan {
  std::vector<Move> moves;
  std::vector<Merge> merges;
};

bool IsTextOrCdata(xmlNodePtr n) { return n && (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE); }

// The run of texts that n begins: its last node, noted for a merge unless it is one plain
// text; null for texts the processor does not copy as they are (no content, or escaping
// turned off).
xmlNodePtr PlanRun(xmlNodePtr n, Plan& plan) {
  std::size_t nodes = 0, length = 0;
  bool cdata = false;
  xmlNodePtr last = n;
  for (xmlNodePtr t = n; IsTextOrCdata(t); t = t->next) {
    if (!t->content || (t->type == XML_TEXT_NODE && t->name != xmlStringText)) return nullptr;
    cdata = cdata || t->type == XML_CDATA_SECTION_NODE;
    length += static_cast<std::size_t>(xmlStrlen(t->content));
    ++nodes;
    last = t;
  }
  if (nodes == 1 && !cdata) return IsPlainText(n) ? n : nullptr;
  plan.merges.push_back({n, nodes, length});
  return last;
}

// The document element's declarations, and that no comment element made could land in a
// default namespace (the processor would undeclare it there).
bool PlainRoot(xmlNodePtr root) {
  if (!PlainDeclarations(root)) return false;
  for (xmlNsPtr d = root->nsDef; d; d = d->next)
    if (!d->prefix) return false;
  return true;
}

// One walk over the tree without changing it: whether the processor's copy of every node
// would be the node as it is, but for the elements whose comment attribute moves and the
// runs of texts it merges.
bool MakePlan(xmlDocPtr doc, Plan& plan) {
  if (!PlainTopLevel(doc)) return false;
  xmlNodePtr root = xmlDocGetRootElement(doc);
  if (!root || !PlainRoot(root)) return false;
  const bool plainAttributes = AttributesArePlain(doc, root);
  std::size_t depth = 1;
  for (xmlNodePtr n = root;;) {
    switch (n->type) {
      case XML_ELEMENT_NODE: {
        bool preserve = false;
        // n->content: an order number left by a transform, stale once nodes move.
        if (depth > kMaxDepth || n->content || !InspectNamespaces(n, root, plainAttributes, preserve)) return false;
        if (xmlAttrPtr a = CommentAttribute(n)) {
          if (a->children != a->last || (a->children && a->children->type != XML_TEXT_NODE)) return false;
          plan.moves.push_back({n, a, !HasCommentChild(n)});
        }
        if (n->children) {
          n = n->children;
          ++depth;
          continue;
        }
        break;
      }
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
        n = PlanRun(n, plan);
        if (!n) return false;
        break;
      case XML_COMMENT_NODE:
      case XML_PI_NODE:
        break;
      default:
        return false;
    }
    while (n != root && !n->next) {
      n = n->parent;
      --depth;
    }
    if (n == root) return true;
    n = n->next;
  }
}

void FreeMade(Plan& plan) noexcept {
  for (Move& m : plan.moves)
    if (m.child) xmlFreeNode(std::exchange(m.child, nullptr));
  for (Merge& m : plan.merges)
    if (m.content) xmlFree(std::exchange(m.content, nullptr));
}

// Makes every comment element and merged text first, so that memory running out leaves the
// tree as it was.
void MakeNodes(xmlDocPtr doc, Plan& plan) {
  try {
    const xmlChar* name = nullptr;
    std::size_t made = 0;
    for (Move& m : plan.moves) {
      if (!m.makeChild) continue;
      m.child = Need(xmlNewDocNode(doc, nullptr, BAD_CAST kComment, nullptr));
      name = m.child->name;
      ++made;
    }
    // A document object's tree counts its elements by name.
    if (made && doc->_private) static_cast<Tree*>(doc->_private)->names.Add(doc, name, made);
    for (Merge& m : plan.merges) {
      m.content = static_cast<xmlChar*>(Need(xmlMalloc(m.length + 1)));
      xmlChar* end = m.content;
      xmlNodePtr t = m.first;
      for (std::size_t i = 0; i < m.nodes; ++i, t = t->next) {
        const auto length = static_cast<std::size_t>(xmlStrlen(t->content));
        std::memcpy(end, t->content, length);
        end += length;
      }
      *end = 0;
    }
  } catch (...) {
    FreeMade(plan);
    throw;
  }
}

// The attribute's text becomes the new element's (an empty value gives none, as the
// sheet's value-of gives none), the element goes first among the children, the attribute
// goes.
void Apply(const Move& m) noexcept {
  if (m.child) {
    xmlNodePtr text = m.attribute->children;
    if (text && text->content && *text->content) {
      m.attribute->children = m.attribute->last = nullptr;
      text->parent = m.child;
      m.child->children = m.child->last = text;
    }
    LinkNode(m.element, m.child, m.element->children);
  }
  xmlRemoveProp(m.attribute);
}

// The first node of the run becomes a text holding the whole run; the others go.
void Apply(xmlDocPtr doc, const Merge& m) noexcept {
  xmlNodePtr first = m.first;
  for (std::size_t i = 1; i < m.nodes; ++i) {
    xmlNodePtr t = first->next;
    xmlUnlinkNode(t);
    xmlFreeNode(t);
  }
  if (first->content == reinterpret_cast<xmlChar*>(&first->properties)) {
    first->properties = nullptr;  // a short text kept in the node itself
    first->nsDef = nullptr;
  } else if (!doc->dict || !xmlDictOwns(doc->dict, first->content)) {
    xmlFree(first->content);
  }
  first->content = m.content;
  first->type = XML_TEXT_NODE;
  first->name = xmlStringText;
}

}  // namespace

bool UpgradeCommentsTree(xmlDocPtr doc) {
  Plan plan;
  if (!MakePlan(doc, plan)) return false;
  MakeNodes(doc, plan);
  for (const Move& m : plan.moves) Apply(m);
  for (const Merge& m : plan.merges) Apply(doc, m);
  return true;
}

bool UpgradeCommentsDocument(IXMLDOMDocument2* source, IXMLDOMDocument2* target) {
  return EditIntoDocument(source, target, UpgradeCommentsTree);
}

}  // namespace tessel::xml
