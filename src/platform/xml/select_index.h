// Indexes that answer repeated selections by attribute value without a walk: for one scope
// (the document, or the children or descendants of a node), one element name and one
// attribute, the elements' attribute values with their letters upper-cased, sorted, each
// with the element's place in document order. A value equal to, or beginning with, a text
// is found by a binary search; the candidates are then checked exactly against the
// predicate, so the results are those of the walk, in document order.
//
// Upper-casing serves both exact comparisons and the translate() form of case folding
// (letters of the searched text mapped to upper case): whatever that form accepts has the
// same upper-cased value. A translate() that maps anything else than letters to their upper
// case is not answered here.
//
// A tree keeps a few indexes, made on the second selection of the same kind (a single
// selection walks as before) and dropped as soon as anything in the tree is edited.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <vector>

#include "platform/xml/select_query.h"

namespace tessel::xml {

class SelectionIndexes;

// Answers the selection from an index of the context's tree when it can: true, with the
// nodes in document order (the first only when asked). False leaves `out` as it was.
bool SelectIndexed(const SimpleQuery& q, xmlNodePtr context, bool firstOnly, std::vector<xmlNodePtr>& out);

// What a tree holds of its indexes.
struct SelectionIndexesDeleter {
  void operator()(SelectionIndexes* p) const;
};
using SelectionIndexCache = std::unique_ptr<SelectionIndexes, SelectionIndexesDeleter>;

}  // namespace tessel::xml
