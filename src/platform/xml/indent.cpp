#include "platform/xml/indent.h"

#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <deque>
#include <new>
#include <string>
#include <vector>

#include "platform/xml/document.h"
#include "platform/xml/indent_rule.h"
#include "platform/xml/text.h"
#include "platform/xml/tree_edit.h"
#include "platform/xml/tree_result.h"
#include "platform/xml/walk.h"

namespace tessel::xml {

namespace {

// Documents nested deeper than the parser's limit (only built ones can be) go to the style
// sheet processor, which refuses them as every transform does.
constexpr std::size_t kMaxDepth = XML_MAX_ELEMENT_DEPTH;

using namespace indent_rule;

bool InspectElement(xmlNodePtr element, xmlNodePtr root, bool plainAttributes, bool& preserve) {
  if (element->content) return false;  // an order number left by a transform
  return InspectNamespaces(element, root, plainAttributes, preserve);
}

// Indents a tree in place in one walk; what it met that only the processor handles, or a
// failure, undoes every change. An element is indented when the template reaches it (it is
// the document element, or its parent is indented), it has element children and no text,
// and the nearest xml:space on it or above it is not "preserve". Since an element the
// template reaches has indented ancestors only, none of them under "preserve", its own
// xml:space decides. Whether an element has text is known only once its children are
// seen: it is indented as it is walked, and the indentation made under it goes again when
// a text shows up.
class Indenter {
 public:
  explicit Indenter(xmlDocPtr doc) : doc_(doc) {}
  Indenter(const Indenter&) = delete;
  Indenter& operator=(const Indenter&) = delete;
  ~Indenter() { UndoTo(0); }

  // True when the whole tree is indented (then kept when Keep is called).
  bool Run();
  void Keep() { made_.clear(); }

 private:
  struct Open {
    xmlNodePtr element;
    std::size_t firstMade;  // made_.size() when the element was entered
    bool indented;          // so far
    bool hasElement = false;
  };

  bool Enter(xmlNodePtr element);
  void Leave();
  void Revoke(Open& open) {
    UndoTo(open.firstMade);
    open.indented = false;
  }
  // A line break and two spaces per level: the dictionary's string, or one that each
  // node copies where the document has no dictionary.
  const xmlChar* Text(std::size_t depth);
  xmlNodePtr Make(std::size_t depth);
  void Before(xmlNodePtr child, std::size_t depth);
  void Append(xmlNodePtr parent, std::size_t depth);
  void UndoTo(std::size_t size) noexcept;

  xmlDocPtr doc_;
  xmlNodePtr root_ = nullptr;
  bool plainAttributes_ = false;
  std::vector<Open> open_;
  std::vector<xmlNodePtr> made_;  // the indentation nodes linked in, in order
  std::deque<std::string> texts_;  // grows without moving the strings it has
};

bool Indenter::Run() {
  if (!PlainTopLevel(doc_)) return false;
  root_ = xmlDocGetRootElement(doc_);
  if (!root_ || !PlainDeclarations(root_)) return false;
  plainAttributes_ = AttributesArePlain(doc_, root_);
  if (!Enter(root_)) return false;
  xmlNodePtr c = root_->children;
  while (!open_.empty()) {
    if (!c) {
      xmlNodePtr done = open_.back().element;
      Leave();
      c = done->next;
      continue;
    }
    Open& parent = open_.back();
    const std::size_t depth = open_.size();  // of c
    switch (c->type) {
      case XML_TEXT_NODE:
        if (parent.indented) Revoke(parent);
        if (!IsPlainText(c)) return false;
        break;
      case XML_COMMENT_NODE:
      case XML_PI_NODE:
        if (parent.indented) Before(c, depth);
        break;
      case XML_ELEMENT_NODE:
        parent.hasElement = true;
        if (parent.indented) Before(c, depth);
        if (depth >= kMaxDepth || !Enter(c)) return false;
        c = c->children;
        continue;
      default:
        return false;
    }
    c = c->next;
  }
  return true;
}

bool Indenter::Enter(xmlNodePtr element) {
  bool preserve = false;
  if (!InspectElement(element, root_, plainAttributes_, preserve)) return false;
  const bool reached = open_.empty() || open_.back().indented;
  open_.push_back({element, made_.size(), reached && !preserve && element->children});
  return true;
}

void Indenter::Leave() {
  Open& open = open_.back();
  if (open.indented) {
    if (open.hasElement)
      Append(open.element, open_.size() - 1);
    else
      Revoke(open);
  }
  open_.pop_back();
}

const xmlChar* Indenter::Text(std::size_t depth) {
  if (depth >= texts_.size()) texts_.resize(depth + 1);
  std::string& text = texts_[depth];
  if (text.empty()) text = "\n" + std::string(2 * depth, ' ');
  if (!doc_->dict) return Xc(text);
  return Need(xmlDictLookup(doc_->dict, Xc(text), static_cast<int>(text.size())));
}

// A new indentation node, counted in made_ before it is linked.
xmlNodePtr Indenter::Make(std::size_t depth) {
  const xmlChar* text = Text(depth);
  xmlNodePtr node = Need(xmlNewDocText(doc_, nullptr));
  node->content = doc_->dict ? const_cast<xmlChar*>(text) : xmlStrdup(text);
  if (!node->content) {
    xmlFreeNode(node);
    throw std::bad_alloc();
  }
  try {
    made_.push_back(node);
  } catch (...) {
    xmlFreeNode(node);
    throw;
  }
  return node;
}

void Indenter::Before(xmlNodePtr child, std::size_t depth) { LinkNode(child->parent, Make(depth), child); }

void Indenter::Append(xmlNodePtr parent, std::size_t depth) { LinkNode(parent, Make(depth), nullptr); }

// Takes the indentation nodes made after the first `size` out again, last first, which
// leaves the links as they were before them.
void Indenter::UndoTo(std::size_t size) noexcept {
  while (made_.size() > size) {
    xmlNodePtr text = made_.back();
    made_.pop_back();
    if (text->prev)
      text->prev->next = text->next;
    else
      text->parent->children = text->next;
    if (text->next)
      text->next->prev = text->prev;
    else
      text->parent->last = text->prev;
    text->parent = text->prev = text->next = nullptr;
    xmlFreeNode(text);
  }
}

}  // namespace

bool IndentTree(xmlDocPtr doc) {
  Indenter indenter(doc);
  if (!indenter.Run()) return false;
  indenter.Keep();
  return true;
}

bool IndentDocument(IXMLDOMDocument2* source, IXMLDOMDocument2* target) {
  return EditIntoDocument(source, target, IndentTree);
}

}  // namespace tessel::xml
