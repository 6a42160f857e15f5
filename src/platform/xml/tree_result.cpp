/*
 * Turns an edit of a source document's tree into the content of an empty target document, with
 * both documents locked as a pair. A source that nothing else reaches gives up its tree after the
 * edit. Otherwise the edit runs on a deep copy with a dictionary of its own, which the target then
 * installs. Either way, the result loses its declaration and its URL.
 */
#include "platform/xml/tree_result.h"

#include <memory>
#include <optional>

#include "platform/xml/document.h"
#include "platform/xml/tree_edit.h"
#include "platform/xml/walk.h"

namespace tessel::xml {

namespace {

struct DocFree {
  void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};
using DocHolder = std::unique_ptr<xmlDoc, DocFree>;

// A copy of the document's tree in a new document with a dictionary of its own.
DocHolder CopyTree(xmlDocPtr source) {
  DocHolder copy(NewXmlDoc());
  auto* top = reinterpret_cast<xmlNodePtr>(copy.get());
  for (xmlNodePtr c = source->children; c; c = c->next) LinkNode(top, CopyNode(c, copy.get(), true), nullptr);
  return copy;
}

XmlDocument* DocumentObject(IXMLDOMDocument2* document) {
  DomNode* node = AsDomNode(document);
  // Only a document node is its own owner, so any other node, and an object that is no DomNode,
  // gives null.
  if (!node || static_cast<DomNode*>(node->Owner()) != node) return nullptr;
  return node->Owner();
}

}  // namespace

bool EditIntoDocument(IXMLDOMDocument2* source, IXMLDOMDocument2* target, TreeEdit edit) {
  XmlDocument* from = DocumentObject(source);
  XmlDocument* to = DocumentObject(target);
  if (!from || !to || from == to) return false;
  PairLock lock(*from, *to);
  if (to->Current().liveNodes != 0 || !to->Lists().empty()) return false;
  if (from->Unshared()) {
    if (!edit(from->Doc())) return false;
    from->ExchangeTrees(*to);
  } else {
    // Checked before CopyTree because CopyNode raises for such a depth; here a too-deep tree just
    // gives false.
    if (NestsDeeperThan(reinterpret_cast<xmlNodePtr>(from->Doc()), XML_MAX_ELEMENT_DEPTH)) return false;
    DocHolder copy = CopyTree(from->Doc());
    if (!edit(copy.get())) return false;
    to->InstallTree(copy.get(), std::nullopt);
    // The target holds the tree now, and release keeps DocFree from freeing it. If edit declines,
    // the copy is freed instead.
    copy.release();
  }
  // A transform's result has no declaration and no address of its own.
  Tree& tree = to->Current();
  tree.declaration.reset();
  tree.textsMayTouch = false;
  if (tree.doc->URL) {
    xmlFree(const_cast<xmlChar*>(tree.doc->URL));
    tree.doc->URL = nullptr;
  }
  return true;
}

}  // namespace tessel::xml
