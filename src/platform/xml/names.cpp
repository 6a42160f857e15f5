#include "platform/xml/names.h"

#include <libxml/dict.h>

#include "platform/xml/walk.h"

namespace tessel::xml {

void ElementNames::Add(xmlDocPtr doc, const xmlChar* name, std::size_t n) {
  if (!known_) return;
  if (name == lastName_ && name) {  // of this tree's dictionary, checked when it was counted
    *lastCount_ += n;
    return;
  }
  if (!doc || !doc->dict || !name || xmlDictOwns(doc->dict, name) != 1) {
    known_ = false;
    counts_.clear();
    lastName_ = nullptr;
    return;
  }
  lastCount_ = &(counts_[name] += n);  // the map's values stay where they are
  lastName_ = name;
}

void ElementNames::AddSubtree(xmlNodePtr root) {
  if (!known_) return;
  for (xmlNodePtr n = root; n; n = NextInSubtree(n, root))
    if (n->type == XML_ELEMENT_NODE) Add(n->doc, n->name);
}

std::size_t ElementNames::Bound(xmlDocPtr doc, std::string_view name) const {
  if (!known_ || !doc || !doc->dict) return kUnlimited;
  const xmlChar* interned =
      xmlDictExists(doc->dict, reinterpret_cast<const xmlChar*>(name.data()), static_cast<int>(name.size()));
  if (!interned) return 0;  // no element ever had this name: its name would be in the dictionary
  auto it = counts_.find(interned);
  return it == counts_.end() ? 0 : it->second;
}

ElementNames ParseTally::Finish(xmlDocPtr doc) {
  ElementNames names = ElementNames::Empty();
  for (const auto& [name, count] : evicted_) names.Add(doc, name, count);
  for (const Slot& s : slots_)
    if (s.name) names.Add(doc, s.name, s.count);
  return names;
}

}  // namespace tessel::xml
