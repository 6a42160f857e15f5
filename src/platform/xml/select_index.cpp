#include "platform/xml/select_index.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/xml/document.h"
#include "platform/xml/text.h"
#include "platform/xml/walk.h"

namespace tessel::xml {

namespace {

// The simple case mappings of one character, unit by unit as the component folds names: a
// character beyond U+FFFF, or one whose mapping is, stays as it is.
char32_t MapUnit(char32_t c, UChar32 (*map)(UChar32)) {
  if (c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF)) return c;
  const UChar32 mapped = map(static_cast<UChar32>(c));
  return mapped >= 0 && mapped <= 0xFFFF ? static_cast<char32_t>(mapped) : c;
}

// Appends the upper case of a UTF-8 text (ASCII, the usual case, byte by byte).
void AppendUpper(std::string& out, std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      out.push_back(static_cast<char>(b >= 'a' && b <= 'z' ? b - 'a' + 'A' : b));
      ++i;
      continue;
    }
    const int len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
    char32_t c = len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : len == 4 ? (b & 0x07) : b;
    for (int k = 1; k < len && i + static_cast<std::size_t>(k) < s.size(); ++k) c = (c << 6) | (p[i + k] & 0x3F);
    AppendCodePoint(out, MapUnit(c, u_toupper));
    i += static_cast<std::size_t>(len);
  }
}

std::string Upper(std::string_view s) {
  std::string out;
  AppendUpper(out, s);
  return out;
}

// A translate() that maps letters to their upper case and nothing else: whatever it accepts
// has the upper-cased value the index holds.
bool FoldsCase(const Predicate& p) {
  if (!p.translate) return true;
  if (p.from.size() != p.to.size()) return false;
  for (std::size_t i = 0; i < p.from.size(); ++i)
    if (MapUnit(p.from[i], u_tolower) != p.from[i] || MapUnit(p.from[i], u_toupper) != p.to[i]) return false;
  return true;
}

struct IndexKey {
  xmlNodePtr root;
  Scope scope;
  std::string name, attribute;
  bool operator==(const IndexKey&) const = default;
};

// The upper-cased values of one scope's elements of one name, sorted.
class SelectionIndex {
 public:
  explicit SelectionIndex(const IndexKey& key) {
    SimpleQuery named;
    named.name = key.name;
    std::string scratch;
    auto add = [&](xmlNodePtr n) {
      if (!HasName(named, n)) return;
      xmlAttrPtr a = PlainAttribute(n, key.attribute);
      const auto at = static_cast<std::uint32_t>(keys_.size());
      AppendUpper(keys_, a ? ValueOf(a, scratch) : std::string_view());
      const auto length = static_cast<std::uint32_t>(keys_.size() - at);
      entries_.push_back({Head(std::string_view(keys_).substr(at, length)), at, length,
                          static_cast<std::uint32_t>(entries_.size()), n});
    };
    if (key.scope == Scope::Children) {
      for (xmlNodePtr c = key.root->children; c; c = c->next) add(c);
    } else {
      for (xmlNodePtr n = NextInSubtree(key.root, key.root); n; n = NextInSubtree(n, key.root)) add(n);
    }
    // Equal values keep document order.
    std::stable_sort(entries_.begin(), entries_.end(), [this](const Entry& a, const Entry& b) { return Less(a, b); });
  }

  // The elements whose upper-cased value is `upper`, or begins with it, in document order.
  void Candidates(std::string_view upper, bool beginning, std::vector<xmlNodePtr>& out) const {
    const Entry probe{Head(upper), 0, 0, 0, nullptr};
    auto less = [&](const Entry& e, std::string_view) { return Compare(e, probe, upper) < 0; };
    auto it = std::lower_bound(entries_.begin(), entries_.end(), upper, less);
    std::vector<std::pair<std::uint32_t, xmlNodePtr>> found;
    for (; it != entries_.end(); ++it) {
      const std::string_view value = Text(*it);
      if (beginning ? value.substr(0, upper.size()) != upper : value != upper) break;
      found.emplace_back(it->order, it->node);
    }
    if (beginning) std::sort(found.begin(), found.end());
    for (const auto& [order, node] : found) out.push_back(node);
  }

 private:
  struct Entry {
    std::uint64_t head;  // the first eight bytes, big-endian: most comparisons end there
    std::uint32_t at, length;
    std::uint32_t order;  // in document order
    xmlNodePtr node;
  };

  static std::uint64_t Head(std::string_view s) {
    std::uint64_t head = 0;
    for (std::size_t i = 0; i < 8; ++i) head = head << 8 | (i < s.size() ? static_cast<unsigned char>(s[i]) : 0u);
    return head;
  }
  std::string_view Text(const Entry& e) const { return std::string_view(keys_).substr(e.at, e.length); }
  int Compare(const Entry& a, const Entry& b, std::string_view bText) const {
    if (a.head != b.head) return a.head < b.head ? -1 : 1;
    return Text(a).compare(bText);
  }
  bool Less(const Entry& a, const Entry& b) const { return Compare(a, b, Text(b)) < 0; }

  std::string keys_;
  std::vector<Entry> entries_;
};

}  // namespace

// The indexes of one tree, for the edits stamp they were made at.
class SelectionIndexes {
 public:
  // The index of a kind of selection; made on its second use, null before.
  const SelectionIndex* Find(const IndexKey& key, std::uint64_t stamp) {
    if (stamp != stamp_) {
      slots_.clear();
      stamp_ = stamp;
    }
    ++clock_;
    auto slot = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.key == key; });
    if (slot == slots_.end()) {
      if (slots_.size() >= kSlots)
        slots_.erase(std::min_element(slots_.begin(), slots_.end(),
                                      [](const Slot& a, const Slot& b) { return a.lastUse < b.lastUse; }));
      slots_.push_back({key, clock_, nullptr});
      return nullptr;
    }
    slot->lastUse = clock_;
    if (!slot->index) slot->index = std::make_unique<SelectionIndex>(key);
    return slot->index.get();
  }

 private:
  static constexpr std::size_t kSlots = 16;
  struct Slot {
    IndexKey key;
    std::uint64_t lastUse;
    std::unique_ptr<SelectionIndex> index;
  };
  std::vector<Slot> slots_;
  std::uint64_t stamp_ = 0;
  std::uint64_t clock_ = 0;
};

void SelectionIndexesDeleter::operator()(SelectionIndexes* p) const { delete p; }

bool SelectIndexed(const SimpleQuery& q, xmlNodePtr context, bool firstOnly, std::vector<xmlNodePtr>& out) {
  const Predicate* p = q.predicate ? &*q.predicate : nullptr;
  if (!p || p->test == Predicate::Test::Contains || p->test == Predicate::Test::Missing || !q.parent.empty() ||
      !FoldsCase(*p))
    return false;
  xmlNodePtr root = q.scope == Scope::Document ? reinterpret_cast<xmlNodePtr>(context->doc) : context;
  if (!root || (root->type != XML_ELEMENT_NODE && root->type != XML_DOCUMENT_NODE)) return false;
  Tree& tree = TreeOf(context);
  if (!tree.indexes) tree.indexes.reset(new SelectionIndexes);
  const SelectionIndex* index =
      tree.indexes->Find(IndexKey{root, q.scope, q.name, p->attribute}, tree.owner->EditStamp());
  if (!index) return false;
  std::vector<xmlNodePtr> candidates;
  index->Candidates(Upper(p->value), p->test == Predicate::Test::BeginsWith, candidates);
  for (xmlNodePtr n : candidates) {
    if (!Holds(*p, n)) continue;
    out.push_back(n);
    if (firstOnly) break;
  }
  return true;
}

}  // namespace tessel::xml
