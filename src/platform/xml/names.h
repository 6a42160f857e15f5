// The element names a tree has held, so that a "//name" selection knows at once that a
// tree holds no element of that name, and when it has found them all.
//
// Every element that enters a tree (parsed into it, created in it, copied within it, moved
// into it) is counted once under its name, and no count goes down when an element leaves.
// A count is therefore never below the number of elements of that name in the tree, whether
// attached or detached, and a name never counted has none. The names are the strings of the
// tree's dictionary; a tree without one, or made elsewhere (a transform's result, a copy),
// has no counts, and every bound is then unlimited.
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace tessel::xml {

class ElementNames {
 public:
  static constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

  // Counts for a tree that holds no element yet.
  static ElementNames Empty() { return ElementNames(true); }
  // No counts: every bound is unlimited.
  static ElementNames Unknown() { return ElementNames(false); }

  // Moved only (a move keeps the map's values where they are).
  ElementNames(ElementNames&&) = default;
  ElementNames& operator=(ElementNames&&) = default;
  ElementNames(const ElementNames&) = delete;
  ElementNames& operator=(const ElementNames&) = delete;

  // An element that enters the tree of doc, or n elements of one name; a name that is not
  // a string of doc's dictionary gives up the counts.
  void Add(xmlDocPtr doc, const xmlChar* name, std::size_t n = 1);
  // Every element of a subtree that enters the tree.
  void AddSubtree(xmlNodePtr root);

  // The most elements that the tree of doc can hold with this local name and no prefix.
  std::size_t Bound(xmlDocPtr doc, std::string_view name) const;

 private:
  explicit ElementNames(bool known) : known_(known) {}

  bool known_;
  std::unordered_map<const xmlChar*, std::size_t> counts_;
  // The last name counted and its count (elements of one name often come in a row).
  const xmlChar* lastName_ = nullptr;
  std::size_t* lastCount_ = nullptr;
};

// Counts the elements of a parse as the parser makes them (names of the parser's
// dictionary): the recent names in a small table, which a name that takes a slot empties
// into a map.
class ParseTally {
 public:
  void Element(const xmlChar* name) {
    Slot& s = slots_[(reinterpret_cast<std::uintptr_t>(name) >> 4) % kSlots];
    if (s.name != name) {
      if (s.name) evicted_[s.name] += s.count;
      s = {name, 0};
    }
    ++s.count;
  }
  // The counts of the finished parse of doc.
  ElementNames Finish(xmlDocPtr doc);

 private:
  static constexpr std::size_t kSlots = 64;
  struct Slot {
    const xmlChar* name = nullptr;
    std::size_t count = 0;
  };
  Slot slots_[kSlots];
  std::unordered_map<const xmlChar*, std::size_t> evicted_;
};

}  // namespace tessel::xml
