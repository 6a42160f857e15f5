#include "platform/xml/comment_upgrade.h"

#include <libxml/parserInternals.h>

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

// The document element's declarations, and that no comment element made could land in a
// default namespace (the processor would undeclare it there).
bool PlainRoot(xmlNodePtr root) {
  if (!PlainDeclarations(root)) return false;
  for (xmlNsPtr d = root->nsDef; d; d = d->next)
    if (!d->prefix) return false;
  return true;
}

// One walk over the tree without changing it: whether the processor's copy of every node
// would be the node as it is, and the elements whose comment attribute moves.
bool PlanMoves(xmlDocPtr doc, std::vector<Move>& moves) {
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
          moves.push_back({n, a, !HasCommentChild(n)});
        }
        if (n->children) {
          n = n->children;
          ++depth;
          continue;
        }
        break;
      }
      case XML_TEXT_NODE:
        if (!IsPlainText(n)) return false;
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

// Makes every comment element first, so that memory running out leaves the tree as it was.
void MakeChildren(xmlDocPtr doc, std::vector<Move>& moves) {
  try {
    const xmlChar* name = nullptr;
    std::size_t made = 0;
    for (Move& m : moves) {
      if (!m.makeChild) continue;
      m.child = Need(xmlNewDocNode(doc, nullptr, BAD_CAST kComment, nullptr));
      name = m.child->name;
      ++made;
    }
    // A document object's tree counts its elements by name.
    if (made && doc->_private) static_cast<Tree*>(doc->_private)->names.Add(doc, name, made);
  } catch (...) {
    for (Move& m : moves)
      if (m.child) xmlFreeNode(std::exchange(m.child, nullptr));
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

}  // namespace

bool UpgradeCommentsTree(xmlDocPtr doc) {
  std::vector<Move> moves;
  if (!PlanMoves(doc, moves)) return false;
  MakeChildren(doc, moves);
  for (const Move& m : moves) Apply(m);
  return true;
}

bool UpgradeCommentsDocument(IXMLDOMDocument2* source, IXMLDOMDocument2* target) {
  return EditIntoDocument(source, target, UpgradeCommentsTree);
}

}  // namespace tessel::xml
