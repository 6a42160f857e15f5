// Walks over libxml2 subtrees in document order, without recursion (documents may be deep).
#pragma once

#include <libxml/tree.h>

#include <cstddef>

namespace tessel::xml {

// The node after n in document order within root's subtree (children first, then the next
// sibling, then up); null at the end. Attributes are not on this path.
inline xmlNodePtr NextInSubtree(xmlNodePtr n, xmlNodePtr root) {
  if (n->children && n->type != XML_ENTITY_REF_NODE && n->type != XML_ATTRIBUTE_NODE) return n->children;
  while (n != root) {
    if (n->next) return n->next;
    n = n->parent;
  }
  return nullptr;
}
// Calls f on every node of the subtree (the root, elements, texts, attributes and their
// texts) until it returns true; returns whether it did.
template <class F>
bool AnyInSubtree(xmlNodePtr root, F&& f) {
  auto attributes = [&](xmlNodePtr e) {
    for (xmlAttrPtr a = e->properties; a; a = a->next) {
      if (f(reinterpret_cast<xmlNodePtr>(a))) return true;
      for (xmlNodePtr t = a->children; t; t = t->next)
        if (f(t)) return true;
    }
    return false;
  };
  if (root->type == XML_ATTRIBUTE_NODE) {
    if (f(root)) return true;
    for (xmlNodePtr t = root->children; t; t = t->next)
      if (f(t)) return true;
    return false;
  }
  for (xmlNodePtr n = root; n; n = NextInSubtree(n, root)) {
    if (f(n)) return true;
    if (n->type == XML_ELEMENT_NODE && attributes(n)) return true;
  }
  return false;
}

// Whether the elements of the subtree nest deeper than `levels` (an element root is level 1;
// the elements at the top of a document or fragment are level 1).
inline bool NestsDeeperThan(xmlNodePtr root, std::size_t levels) {
  auto holds = [](xmlNodePtr n) {
    return n->children &&
           (n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_NODE || n->type == XML_DOCUMENT_FRAG_NODE);
  };
  std::size_t level = root->type == XML_ELEMENT_NODE ? 1 : 0;
  if (level > levels) return true;
  for (xmlNodePtr n = root;;) {
    if (holds(n)) {
      n = n->children;
      ++level;
    } else {
      while (n != root && !n->next) {
        n = n->parent;
        --level;
      }
      if (n == root) return false;
      n = n->next;
    }
    if (n->type == XML_ELEMENT_NODE && level > levels) return true;
  }
}

// True when n is node or lies below it (attributes count as below their element).
inline bool IsWithin(xmlNodePtr n, xmlNodePtr node) {
  for (; n; n = n->parent)
    if (n == node) return true;
  return false;
}

}  // namespace tessel::xml
