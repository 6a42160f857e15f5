#include "import/rule_index.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <unordered_map>

#include "import/conflicts.h"
#include "platform/com/utf.h"
#include "platform/xml/dom.h"
#include "platform/com/object.h"
#include "tessel/interfaces.h"

namespace tessel {

// ---- the forms of rule ------------------------------------------------------------------------

namespace {

bool IsNameStart(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; }
bool IsNameChar(char16_t c) { return IsNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.'; }

// Reads a rule's query: names, literals and punctuation, with XPath's white space between.
class Cursor {
 public:
  explicit Cursor(std::u16string_view s) : s_(s) {}
  void Space() {
    while (at_ < s_.size() && (s_[at_] == u' ' || s_[at_] == u'\t' || s_[at_] == u'\n' || s_[at_] == u'\r')) ++at_;
  }
  bool Eat(std::u16string_view token) {
    Space();
    if (s_.substr(at_, token.size()) != token) return false;
    at_ += token.size();
    return true;
  }
  // An NCName.
  bool Name(std::u16string& out) {
    Space();
    if (at_ >= s_.size() || !IsNameStart(s_[at_])) return false;
    const std::size_t start = at_;
    while (at_ < s_.size() && IsNameChar(s_[at_])) ++at_;
    out.assign(s_.substr(start, at_ - start));
    return true;
  }
  // A literal whose text is exactly `text`.
  bool Literal(std::u16string_view text) {
    Space();
    if (at_ >= s_.size() || (s_[at_] != u'\'' && s_[at_] != u'"')) return false;
    const char16_t quote = s_[at_];
    if (s_.substr(at_ + 1, text.size()) != text || at_ + 1 + text.size() >= s_.size() ||
        s_[at_ + 1 + text.size()] != quote)
      return false;
    at_ += text.size() + 2;
    return true;
  }
  // "|name|", bare or quoted: the name.
  bool Placeholder(std::u16string& out) {
    Space();
    char16_t quote = 0;
    if (at_ < s_.size() && (s_[at_] == u'\'' || s_[at_] == u'"')) quote = s_[at_++];
    if (at_ >= s_.size() || s_[at_] != u'|') return false;
    const std::size_t close = s_.find(u'|', at_ + 1);
    if (close == std::u16string_view::npos || close == at_ + 1) return false;
    std::u16string_view name = s_.substr(at_ + 1, close - at_ - 1);
    if (name.find_first_of(u"'\"") != std::u16string_view::npos) return false;
    at_ = close + 1;
    if (quote && (at_ >= s_.size() || s_[at_++] != quote)) return false;
    out.assign(name);
    return true;
  }
  // A plain location path: steps of names or "*", each after "/" or "//".
  bool Path(std::u16string& out) {
    Space();
    const std::size_t start = at_;
    while (at_ < s_.size() && s_[at_] == u'/') {
      ++at_;
      if (at_ < s_.size() && s_[at_] == u'/') ++at_;
      if (at_ < s_.size() && s_[at_] == u'*') {
        ++at_;
        continue;
      }
      if (at_ >= s_.size() || !IsNameStart(s_[at_])) return false;
      while (at_ < s_.size() && IsNameChar(s_[at_])) ++at_;
    }
    out.assign(s_.substr(start, at_ - start));
    return !out.empty();
  }
  bool AtEnd() {
    Space();
    return at_ == s_.size();
  }

 private:
  std::u16string_view s_;
  std::size_t at_ = 0;
};

constexpr std::u16string_view kLower = u"abcdefghijklmnopqrstuvwxyz";
constexpr std::u16string_view kUpper = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// contains(translate(@a,'a..z','A..Z'),translate(|P|,'a..z','A..Z'))
bool ContainsUpper(Cursor& c, RuleForm& form) {
  std::u16string function;
  return c.Name(function) && function == u"contains" && c.Eat(u"(") && c.Name(function) && function == u"translate" &&
         c.Eat(u"(") && c.Eat(u"@") && c.Name(form.attribute) && c.Eat(u",") && c.Literal(kLower) && c.Eat(u",") &&
         c.Literal(kUpper) && c.Eat(u")") && c.Eat(u",") && c.Name(function) && function == u"translate" &&
         c.Eat(u"(") && c.Placeholder(form.placeholder) && c.Eat(u",") && c.Literal(kLower) && c.Eat(u",") &&
         c.Literal(kUpper) && c.Eat(u")") && c.Eat(u")");
}

// The test of one predicate, without its brackets.
bool Predicate(Cursor& c, RuleForm& form) {
  std::u16string name;
  if (c.Eat(u"@")) {
    if (!c.Name(form.attribute)) return false;
    form.test = RuleForm::Test::Equals;
    return c.Eat(u"=") && c.Placeholder(form.placeholder);
  }
  Cursor start = c;
  if (ContainsUpper(c, form)) {
    form.test = RuleForm::Test::ContainsUpper;
    return true;
  }
  c = start;
  if (!c.Name(name)) return false;
  if (name == u"text" && c.Eat(u"(") && c.Eat(u")")) {
    form.test = RuleForm::Test::Texts;
    return true;
  }
  form.test = RuleForm::Test::ChildEquals;
  form.child = name;
  return c.Eat(u"/") && c.Eat(u"@") && c.Name(form.attribute) && c.Eat(u"=") && c.Placeholder(form.placeholder);
}

}  // namespace

std::optional<RuleForm> AsRuleForm(std::u16string_view query) {
  Cursor c(query);
  RuleForm form;
  if (!c.Path(form.path)) return std::nullopt;
  if (c.AtEnd()) return form;
  if (!c.Eat(u"[")) return std::nullopt;
  // [@a][contains(...)]: the attribute required, then tested.
  Cursor presence = c;
  std::u16string attribute;
  if (presence.Eat(u"@") && presence.Name(attribute) && presence.Eat(u"]") && presence.Eat(u"[")) {
    if (!Predicate(presence, form) || form.test != RuleForm::Test::ContainsUpper || form.attribute != attribute ||
        !presence.Eat(u"]") || !presence.AtEnd())
      return std::nullopt;
    form.needsAttribute = true;
    return form;
  }
  if (!Predicate(c, form) || !c.Eat(u"]") || !c.AtEnd()) return std::nullopt;
  return form;
}

namespace {

// A word as the texts' words are kept: folded, one byte per character (word characters
// fold to ASCII).
std::string FoldedWord(std::u16string_view word) {
  std::string folded;
  folded.reserve(word.size());
  for (char16_t c : word) folded.push_back(static_cast<char>(FoldCase(c)));
  return folded;
}

}  // namespace

bool IsWordCharacter(char16_t c) {
  const char16_t f = FoldCase(c);
  return (f >= u'a' && f <= u'z') || (f >= u'0' && f <= u'9') || f == u'_';
}

// ---- the indexes ------------------------------------------------------------------------------

namespace {

using Ordinals = std::vector<std::uint32_t>;
constexpr std::uint32_t kNone = UINT32_MAX;

void Insert(Ordinals& list, std::uint32_t ordinal) {
  auto at = std::lower_bound(list.begin(), list.end(), ordinal);
  if (at == list.end() || *at != ordinal) list.insert(at, ordinal);
}
void Erase(Ordinals& list, std::uint32_t ordinal) {
  auto at = std::lower_bound(list.begin(), list.end(), ordinal);
  if (at != list.end() && *at == ordinal) list.erase(at);
}

std::optional<std::u16string> AttributeOf(IXMLDOMNode* node, std::u16string_view name) {
  ComPtr<IXMLDOMElement> element = QueryAs<IXMLDOMElement>(node);
  Bstr value;
  if (!element || element->getAttribute(Bstr(name), &value) != S_OK) return std::nullopt;
  return std::u16string(value.View());
}

std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Values by text keys, for lookups that mostly miss the caches: open addressing over
// compact slots, each naming its entry, so that a lookup reads one slot and one entry.
// Entries are numbered in the order they came and never removed.
template <class Value>
class KeyTable {
 public:
  Value* Find(std::string_view key) {
    const std::uint32_t entry = Lookup(key, Hash(key));
    return entry == kNone ? nullptr : &entries_[entry].value;
  }
  const Value* Find(std::string_view key) const { return const_cast<KeyTable*>(this)->Find(key); }
  // The entry of the key, added with `value` when missing; whether it was added.
  std::pair<std::uint32_t, bool> Add(std::string_view key, Value value) {
    if ((entries_.size() + 1) * 2 > slots_.size()) Grow((entries_.size() + 1) * 2);
    const std::size_t hash = Hash(key);
    std::size_t at = hash & mask_;
    for (; slots_[at].entry; at = (at + 1) & mask_)
      if (slots_[at].tag == Tag(hash) && entries_[slots_[at].entry - 1].key == key)
        return {slots_[at].entry - 1, false};
    entries_.push_back(Entry{std::string(key), std::move(value), hash});
    slots_[at] = Slot{Tag(hash), static_cast<std::uint32_t>(entries_.size())};
    return {static_cast<std::uint32_t>(entries_.size() - 1), true};
  }
  Value& At(std::uint32_t entry) { return entries_[entry].value; }
  // Starts bringing the key's first slot into the cache, for a lookup soon after.
  void Prefetch(std::string_view key) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[Hash(key) & mask_]);
  }
  // Room for `count` entries without growing.
  void Reserve(std::size_t count) {
    entries_.reserve(count);
    if (count * 2 > slots_.size()) Grow(count * 2);
  }

 private:
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t entry = 0;  // the entry's number + 1; 0: an empty slot
  };
  struct Entry {
    std::string key;
    Value value;
    std::size_t hash;
  };
  static std::size_t Hash(std::string_view key) { return std::hash<std::string_view>{}(key); }
  static std::uint32_t Tag(std::size_t hash) { return static_cast<std::uint32_t>(hash >> 32); }
  std::uint32_t Lookup(std::string_view key, std::size_t hash) const {
    if (slots_.empty()) return kNone;
    for (std::size_t at = hash & mask_; slots_[at].entry; at = (at + 1) & mask_)
      if (slots_[at].tag == Tag(hash) && entries_[slots_[at].entry - 1].key == key) return slots_[at].entry - 1;
    return kNone;
  }
  // At least `wanted` slots, a power of two.
  void Grow(std::size_t wanted) {
    std::size_t capacity = slots_.empty() ? 16 : slots_.size() * 2;
    while (capacity < wanted) capacity *= 2;
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    for (std::uint32_t e = 0; e < entries_.size(); ++e) {
      std::size_t at = entries_[e].hash & mask_;
      while (slots_[at].entry) at = (at + 1) & mask_;
      slots_[at] = Slot{Tag(entries_[e].hash), e + 1};
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::vector<Entry> entries_;
};

// The first text node among the children (what the replacement in texts works on), and
// whether any child is a text or CDATA node (what text() selects).
struct Texts {
  ComPtr<IXMLDOMNode> first;
  bool any = false;
};
Texts TextsOf(IXMLDOMNode* element) {
  Texts texts;
  ComPtr<IXMLDOMNode> child;
  element->get_firstChild(&child);
  while (child) {
    DOMNodeType type = NODE_INVALID;
    child->get_nodeType(&type);
    if (type == NODE_TEXT || type == NODE_CDATA_SECTION) texts.any = true;
    if (type == NODE_TEXT && !texts.first) texts.first = child;
    ComPtr<IXMLDOMNode> next;
    child->get_nextSibling(&next);
    child = std::move(next);
  }
  return texts;
}

// The distinct words of a text (folded, word characters only), sorted.
std::vector<std::string> WordsOf(std::u16string_view text) {
  std::vector<std::string> words;
  std::string word;
  auto end = [&] {
    if (!word.empty()) words.push_back(std::move(word));
    word.clear();
  };
  for (char16_t c : text) {
    if (c < 0x80) {  // the common case, without the folding table
      const char a = static_cast<char>(c >= u'A' && c <= u'Z' ? c + 32 : c);
      if ((a >= 'a' && a <= 'z') || (a >= '0' && a <= '9') || a == '_')
        word.push_back(a);
      else
        end();
    } else if (IsWordCharacter(c)) {
      word.push_back(static_cast<char>(FoldCase(c)));
    } else {
      end();
    }
  }
  end();
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

// Where each element of an index stands in it, by identity: open addressing, one probe
// sequence per lookup (elements are looked up for every change solving makes).
class OrdinalTable {
 public:
  void Build(const std::vector<xml::ElementId>& ids) {
    std::size_t capacity = 16;
    while (capacity < ids.size() * 2) capacity *= 2;
    slots_.assign(capacity, Slot{nullptr, 0});
    mask_ = capacity - 1;
    for (std::uint32_t o = 0; o < ids.size(); ++o) {
      std::size_t at = Home(ids[o]);
      while (slots_[at].id && slots_[at].id != ids[o]) at = (at + 1) & mask_;
      if (!slots_[at].id) slots_[at] = Slot{ids[o], o};  // the first ordinal of an identity
    }
  }
  std::optional<std::uint32_t> Find(xml::ElementId id) const {
    if (slots_.empty() || !id) return std::nullopt;
    for (std::size_t at = Home(id);; at = (at + 1) & mask_) {
      if (slots_[at].id == id) return slots_[at].ordinal;
      if (!slots_[at].id) return std::nullopt;
    }
  }

 private:
  struct Slot {
    xml::ElementId id;
    std::uint32_t ordinal;
  };
  std::size_t Home(xml::ElementId id) const {
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(id) >> 4) * 0x9E3779B97F4A7C15ull >> 20) & mask_;
  }
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

}  // namespace

// The elements a path selects, in document order, as they stand while solving goes on. The
// elements are held by their identities: an index of a large document makes no object for
// each.
class RuleIndexes::Index {
 public:
  Index(IXMLDOMDocument2* document, const RuleForm& form) : document_(document), form_(form) {}
  virtual ~Index() = default;

  bool Usable() const { return usable_; }
  bool Stale() const { return stale_; }
  const RuleForm& Form() const { return form_; }

  // The ordinals of the elements the rule selects for the value.
  virtual Ordinals Find(std::u16string_view value) = 0;
  // The element's attribute was set; the member's content changed (a child removed).
  virtual void AttributeSet(std::uint32_t, const std::optional<std::u16string>&, std::u16string_view) {}
  virtual void MemberChanged(std::uint32_t) {}
  virtual void MemberLeft(std::uint32_t) {}
  // Starts bringing what Find(value) reads first into the cache.
  virtual void Prefetch(std::u16string_view) const {}

  std::optional<std::uint32_t> OrdinalOf(xml::ElementId id) const { return byId_.Find(id); }
  xml::ElementId IdAt(std::uint32_t ordinal) const { return ids_[ordinal]; }
  void Detach(std::uint32_t ordinal) {
    detached_[ordinal] = true;
    MemberLeft(ordinal);
  }
  void MarkStale() { stale_ = true; }
  std::vector<ComPtr<IXMLDOMNode>> Nodes(const Ordinals& ordinals) const {
    std::vector<ComPtr<IXMLDOMNode>> out;
    for (std::uint32_t o : ordinals)
      if (!detached_[o])
        if (ComPtr<IXMLDOMNode> node = NodeAt(o)) out.push_back(std::move(node));
    return out;
  }

 protected:
  // Collects the path's elements (only those with the attribute when `withAttribute`),
  // calling `take` with each new ordinal and the attribute's value in UTF-8 (null when
  // missing); false when the path cannot be selected.
  bool Collect(std::u16string_view attribute, bool withAttribute,
               const std::function<void(std::uint32_t, const std::string_view*)>& take) {
    const std::string name = ToUtf8(attribute);
    auto add = [&](xml::ElementId id, const std::string_view* value) {
      if (withAttribute && !value) return;
      ids_.push_back(id);
      take(static_cast<std::uint32_t>(ids_.size() - 1), value);
    };
    usable_ = xml::VisitPath(document_, form_.path, name, add);
    if (!usable_) {
      // Not a path the walk takes: the selection made by the query itself.
      std::u16string selection = form_.path;
      if (withAttribute) selection += u"[@" + std::u16string(attribute) + u"]";
      ComPtr<IXMLDOMNodeList> list;
      if (FAILED(document_->selectNodes(Bstr(selection), &list)) || !list) return false;
      usable_ = true;
      ComPtr<IXMLDOMNode> node;
      while (list->nextNode(node.ReleaseAndGetAddressOf()) == S_OK && node) {
        std::optional<std::string> value;
        if (!attribute.empty())
          if (auto v = AttributeOf(node.Get(), attribute)) value = ToUtf8(*v);
        std::string_view view = value ? std::string_view(*value) : std::string_view();
        add(xml::IdOf(node.Get()), value ? &view : nullptr);
      }
    }
    detached_.assign(ids_.size(), false);
    byId_.Build(ids_);
    return true;
  }

  std::uint32_t Count() const { return static_cast<std::uint32_t>(ids_.size()); }
  ComPtr<IXMLDOMNode> NodeAt(std::uint32_t ordinal) const { return xml::NodeWithId(document_, ids_[ordinal]); }

 public:
  bool Attached(std::uint32_t ordinal) const { return !detached_[ordinal]; }

 private:
  IXMLDOMDocument2* document_;
  RuleForm form_;
  bool usable_ = false;
  bool stale_ = false;
  std::vector<xml::ElementId> ids_;
  OrdinalTable byId_;
  std::vector<bool> detached_;
};

namespace {

using Index = RuleIndexes::Index;

// PATH and PATH[text()]: every element of the selection, whatever the value; for texts, the
// words of each element's first text node.
class AllIndex final : public Index {
 public:
  AllIndex(IXMLDOMDocument2* document, const RuleForm& form) : Index(document, form) {
    if (!Collect({}, false, [](std::uint32_t, const std::string_view*) {})) return;
    if (form.test != RuleForm::Test::Texts) return;
    members_.resize(Count());
    for (std::uint32_t o = 0; o < Count(); ++o) MemberChanged(o);
  }

  Ordinals Find(std::u16string_view) override {
    Ordinals all;
    for (std::uint32_t o = 0; o < Count(); ++o)
      if (members_.empty() || members_[o].any) all.push_back(o);
    return all;
  }
  void MemberChanged(std::uint32_t o) override {
    if (Form().test != RuleForm::Test::Texts) return;
    anyWithText_.reset();
    Texts texts = TextsOf(NodeAt(o).Get());
    Member& m = members_[o];
    m.any = texts.any;
    m.hasFirst = texts.first != nullptr;
    Bstr text;
    if (texts.first) texts.first->get_nodeValue(&text);
    Words(o, text.View());
  }
  // The words of the member's first text node, which is now `text`.
  // Only the words that came or went are looked up: a rename changes one or two words of a
  // text that holds dozens.
  void Words(std::uint32_t o, std::u16string_view text) {
    std::vector<std::string> words = WordsOf(text);
    const std::vector<std::string>& before = members_[o].words;
    auto was = before.begin();
    for (auto is = words.begin(); was != before.end() || is != words.end();) {
      if (is == words.end() || (was != before.end() && *was < *is)) {
        if (Ordinals* list = holding_.Find(*was++)) Erase(*list, o);
      } else if (was == before.end() || *is < *was) {
        Insert(Holders(*is++), o);
      } else {
        ++was, ++is;
      }
    }
    members_[o].words = std::move(words);
  }
  void AddWords(std::uint32_t o, std::u16string_view text) {
    std::vector<std::string>& listed = members_[o].words;
    for (std::string& w : WordsOf(text)) {
      auto at = std::lower_bound(listed.begin(), listed.end(), w);
      if (at != listed.end() && *at == w) continue;
      Insert(Holders(w), o);
      listed.insert(at, std::move(w));
    }
  }
  void MemberLeft(std::uint32_t) override { anyWithText_.reset(); }
  // Asked for every problem, changed only when a member leaves or its children change.
  bool AnyWithText() {
    if (!anyWithText_) {
      anyWithText_ = false;
      for (std::uint32_t o = 0; o < Count() && !*anyWithText_; ++o)
        anyWithText_ = Attached(o) && members_[o].any && members_[o].hasFirst;
    }
    return *anyWithText_;
  }
  void Prefetch(std::u16string_view word) const override {
    if (Form().test == RuleForm::Test::Texts) holding_.Prefetch(FoldedWord(word));
  }
  Ordinals Holding(const std::string& word) const {
    const Ordinals* holders = holding_.Find(word);
    if (!holders) return {};
    Ordinals out;
    for (std::uint32_t o : *holders)
      if (members_[o].any) out.push_back(o);
    return out;
  }

 private:
  struct Member {
    bool any = false;
    bool hasFirst = false;  // a text node among the children
    std::vector<std::string> words;
  };
  std::vector<Member> members_;  // Texts only
  std::optional<bool> anyWithText_;
  Ordinals& Holders(std::string_view word) { return holding_.At(holding_.Add(word, {}).first); }

  KeyTable<Ordinals> holding_;
};

// PATH[@a=|P|]: the elements with the attribute, by its value (in UTF-8). The elements of
// one value are chained in document order: one entry per distinct value (a value no element
// holds any more keeps its empty chain), and each element knows its entry.
class EqualsIndex final : public Index {
 public:
  EqualsIndex(IXMLDOMDocument2* document, const RuleForm& form) : Index(document, form) {
    Collect(form.attribute, true, [&](std::uint32_t o, const std::string_view* value) {
      auto [entry, added] = chains_.Add(*value, Chain{o, o});
      links_.push_back(Link{kNone, entry});
      if (!added) links_[std::exchange(chains_.At(entry).last, o)].next = o;
    });
    // A rename brings a new value for each element it renames: room for as many again.
    chains_.Reserve(2 * Count());
  }
  Ordinals Find(std::u16string_view value) override {
    Ordinals out;
    if (const Chain* chain = chains_.Find(ToUtf8(value)))
      for (std::uint32_t o = chain->first; o != kNone; o = links_[o].next) out.push_back(o);
    return out;
  }
  void Prefetch(std::u16string_view value) const override { chains_.Prefetch(ToUtf8(value)); }
  void AttributeSet(std::uint32_t o, const std::optional<std::u16string>&, std::u16string_view after) override {
    Unlink(o);
    Relink(ToUtf8(after), o);
  }

 private:
  struct Chain {
    std::uint32_t first = kNone, last = kNone;
  };
  struct Link {
    std::uint32_t next;   // the next element of the same value
    std::uint32_t entry;  // the entry of the element's value; kNone: none
  };
  void Unlink(std::uint32_t o) {
    const std::uint32_t entry = std::exchange(links_[o].entry, kNone);
    if (entry == kNone) return;
    Chain& chain = chains_.At(entry);
    std::uint32_t* at = &chain.first;
    std::uint32_t previous = kNone;
    while (*at != kNone && *at != o) previous = *at, at = &links_[*at].next;
    if (*at != o) return;
    *at = links_[o].next;
    links_[o].next = kNone;
    if (chain.last == o) chain.last = previous;
  }
  void Relink(std::string_view value, std::uint32_t o) {
    auto [entry, added] = chains_.Add(value, Chain{o, o});
    links_[o].entry = entry;
    if (added) return;
    Chain& chain = chains_.At(entry);
    std::uint32_t* at = &chain.first;
    while (*at != kNone && *at < o) at = &links_[*at].next;
    if (*at == o) return;
    links_[o].next = *at;
    *at = o;
    if (links_[o].next == kNone) chain.last = o;
  }

  KeyTable<Chain> chains_;
  std::vector<Link> links_;  // by element
};

// PATH[c/@a=|P|]: every element of the path, by the values of its children's attribute.
class ChildEqualsIndex final : public Index {
 public:
  ChildEqualsIndex(IXMLDOMDocument2* document, const RuleForm& form) : Index(document, form) {
    if (!Collect({}, false, [](std::uint32_t, const std::string_view*) {})) return;
    keys_.resize(Count());
    for (std::uint32_t o = 0; o < Count(); ++o) MemberChanged(o);
  }
  Ordinals Find(std::u16string_view value) override {
    auto it = byValue_.find(std::u16string(value));
    return it == byValue_.end() ? Ordinals() : it->second;
  }
  // A child's attribute or the children changed: the values are read again, by the
  // predicate's own path from the element.
  void MemberChanged(std::uint32_t o) override {
    for (const auto& key : keys_[o]) Erase(byValue_[key], o);
    keys_[o].clear();
    ComPtr<IXMLDOMNodeList> list;
    ComPtr<IXMLDOMNode> member = NodeAt(o);
    if (member && SUCCEEDED(member->selectNodes(Bstr(Form().child + u"/@" + Form().attribute), &list)) && list) {
      ComPtr<IXMLDOMNode> attribute;
      while (list->nextNode(attribute.ReleaseAndGetAddressOf()) == S_OK && attribute) {
        Bstr value;
        attribute->get_nodeValue(&value);
        keys_[o].emplace_back(value.View());
      }
    }
    for (const auto& key : keys_[o]) Insert(byValue_[key], o);
  }

 private:
  std::vector<std::vector<std::u16string>> keys_;
  std::unordered_map<std::u16string, Ordinals> byValue_;
};

// PATH[@a][contains(upper(@a), upper(|P|))], the first predicate optional: the distinct
// values (in UTF-8, where a text holds another exactly when it does in UTF-16), each with
// its elements and found by the three-byte pieces its upper-cased form holds.
class ContainsIndex final : public Index {
 public:
  ContainsIndex(IXMLDOMDocument2* document, const RuleForm& form) : Index(document, form) {
    Collect(form.attribute, form.needsAttribute, [&](std::uint32_t o, const std::string_view* value) {
      valueOf_.push_back(kNone);
      if (!value) return missing_.push_back(o);
      Hold(o, *value);
    });
  }
  Ordinals Find(std::u16string_view value) override {
    Ordinals out;
    for (std::uint32_t id : Matching(value)) out.insert(out.end(), holders_[id].begin(), holders_[id].end());
    if (MissingMatch(value)) out.insert(out.end(), missing_.begin(), missing_.end());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Whether any element is selected for the value; the ordinals of those whose value
  // `changes` accepts.
  bool Changing(std::u16string_view value, const std::function<bool(const std::u16string*)>& changes,
                Ordinals& out) {
    bool any = false;
    auto attached = [&](const Ordinals& list) {
      return std::any_of(list.begin(), list.end(), [&](std::uint32_t o) { return Attached(o); });
    };
    for (std::uint32_t id : Matching(value)) {
      if (!attached(holders_[id])) continue;
      any = true;
      if (changes(&distinct16_[id])) out.insert(out.end(), holders_[id].begin(), holders_[id].end());
    }
    if (MissingMatch(value) && attached(missing_)) {
      any = true;
      if (changes(nullptr)) out.insert(out.end(), missing_.begin(), missing_.end());
    }
    std::sort(out.begin(), out.end());
    return any;
  }
  void AttributeSet(std::uint32_t o, const std::optional<std::u16string>&, std::u16string_view after) override {
    if (valueOf_[o] != kNone)
      Erase(holders_[valueOf_[o]], o);
    else
      Erase(missing_, o);
    Hold(o, ToUtf8(after));
  }

 private:
  static std::uint32_t Piece(std::string_view s, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 | static_cast<unsigned char>(s[at + 2]);
  }
  // The distinct values whose upper-cased form holds the upper-cased value.
  std::vector<std::uint32_t> Matching(std::u16string_view value) const {
    const std::string needle = UpperAscii(ToUtf8(value));
    std::vector<std::uint32_t> ids;
    auto take = [&](std::uint32_t id) {
      if (upper_[id].find(needle) != std::string::npos) ids.push_back(id);
    };
    if (needle.size() >= 3) {
      const Ordinals* fewest = nullptr;
      for (std::size_t i = 0; i + 3 <= needle.size(); ++i) {
        auto it = pieces_.find(Piece(needle, i));
        if (it == pieces_.end()) return ids;
        if (!fewest || it->second.size() < fewest->size()) fewest = &it->second;
      }
      for (std::uint32_t id : *fewest) take(id);
    } else {
      for (std::uint32_t id = 0; id < distinct_.size(); ++id) take(id);
    }
    return ids;
  }
  // contains() of anything with the empty text holds, an element without the attribute too.
  bool MissingMatch(std::u16string_view value) const { return value.empty() && !Form().needsAttribute; }

  void Hold(std::uint32_t o, std::string_view value) {
    auto [it, added] = idOf_.try_emplace(std::string(value), static_cast<std::uint32_t>(distinct_.size()));
    if (added) {
      distinct_.emplace_back(value);
      distinct16_.push_back(FromUtf8(value));
      upper_.push_back(UpperAscii(value));
      holders_.emplace_back();
      const std::string& upper = upper_.back();
      for (std::size_t i = 0; i + 3 <= upper.size(); ++i) {
        Ordinals& ids = pieces_[Piece(upper, i)];
        if (ids.empty() || ids.back() != it->second) ids.push_back(it->second);
      }
    }
    valueOf_[o] = it->second;
    Insert(holders_[it->second], o);
  }

  std::vector<std::uint32_t> valueOf_;  // the distinct value of each element; kNone: none
  std::vector<std::string> distinct_, upper_;
  std::vector<std::u16string> distinct16_;  // as the rename reads them
  std::unordered_map<std::string, std::uint32_t> idOf_;
  std::vector<Ordinals> holders_;  // by distinct value
  std::unordered_map<std::uint32_t, Ordinals> pieces_;
  Ordinals missing_;
};

std::unique_ptr<Index> MakeIndex(IXMLDOMDocument2* document, const RuleForm& form) {
  switch (form.test) {
    case RuleForm::Test::All:
    case RuleForm::Test::Texts: return std::make_unique<AllIndex>(document, form);
    case RuleForm::Test::Equals: return std::make_unique<EqualsIndex>(document, form);
    case RuleForm::Test::ChildEquals: return std::make_unique<ChildEqualsIndex>(document, form);
    case RuleForm::Test::ContainsUpper: return std::make_unique<ContainsIndex>(document, form);
  }
  return nullptr;
}

bool SameIndex(const RuleForm& a, const RuleForm& b) {
  return a.test == b.test && a.path == b.path && a.child == b.child && a.attribute == b.attribute &&
         a.needsAttribute == b.needsAttribute;
}

// Elements whose attribute, once created, makes them new members of an index of the
// elements that have it.
bool SelectsByPresence(const RuleForm& form) {
  return form.test == RuleForm::Test::Equals || (form.test == RuleForm::Test::ContainsUpper && form.needsAttribute);
}

}  // namespace

RuleIndexes::RuleIndexes(IXMLDOMDocument2* document) : document_(document) {}
RuleIndexes::~RuleIndexes() = default;

RuleIndexes::Index* RuleIndexes::IndexFor(const RuleForm& form) {
  std::size_t slot = indexes_.size();
  for (const auto& [known, at] : slotOf_)
    if (known == &form) slot = at;
  if (slot == indexes_.size()) {
    for (slot = 0; slot < indexes_.size() && !SameIndex(indexes_[slot]->Form(), form);) ++slot;
    if (slot == indexes_.size()) indexes_.push_back(MakeIndex(document_, form));
    slotOf_.emplace_back(&form, slot);
  }
  std::unique_ptr<Index>& index = indexes_[slot];
  if (index->Stale()) {
    if (found_.index == index.get()) found_ = {};
    index = MakeIndex(document_, form);
  }
  return index->Usable() ? index.get() : nullptr;
}

void RuleIndexes::Prefetch(const RuleForm& form, std::u16string_view value) const {
  for (const auto& [known, at] : slotOf_)
    if (known == &form && !indexes_[at]->Stale() && indexes_[at]->Usable()) indexes_[at]->Prefetch(value);
}

std::optional<std::uint32_t> RuleIndexes::OrdinalIn(const Index& index, xml::ElementId id) const {
  if (found_.index == &index)
    for (const auto& [known, ordinal] : found_.elements)
      if (known == id) return ordinal;
  return index.OrdinalOf(id);
}

std::optional<std::vector<ComPtr<IXMLDOMNode>>> RuleIndexes::Find(const RuleForm& form, std::u16string_view value) {
  Index* index = IndexFor(form);
  if (!index) return std::nullopt;
  return index->Nodes(FindRemembered(*index, value));
}

std::optional<std::vector<const void*>> RuleIndexes::FindIds(const RuleForm& form, std::u16string_view value) {
  Index* index = IndexFor(form);
  if (!index) return std::nullopt;
  std::vector<const void*> ids;
  for (std::uint32_t o : FindRemembered(*index, value))
    if (index->Attached(o)) ids.push_back(index->IdAt(o));
  return ids;
}

std::vector<std::uint32_t> RuleIndexes::FindRemembered(Index& index, std::u16string_view value) {
  Ordinals found = index.Find(value);
  // The elements found are often changed next: a few are remembered with their places.
  found_.index = nullptr;
  found_.elements.clear();
  if (found.size() <= 4) {
    found_.index = &index;
    for (std::uint32_t o : found) found_.elements.emplace_back(index.IdAt(o), o);
  }
  return found;
}

std::optional<bool> RuleIndexes::SelectChanging(const RuleForm& form, std::u16string_view value,
                                                const std::function<bool(const std::u16string*)>& changes,
                                                std::vector<ComPtr<IXMLDOMNode>>& out) {
  auto* index = form.test == RuleForm::Test::ContainsUpper ? static_cast<ContainsIndex*>(IndexFor(form)) : nullptr;
  if (!index) return std::nullopt;
  Ordinals changing;
  const bool any = index->Changing(value, changes, changing);
  out = index->Nodes(changing);
  return any;
}

std::optional<bool> RuleIndexes::AnyWithText(const RuleForm& form) {
  auto* index = static_cast<AllIndex*>(IndexFor(form));
  if (!index) return std::nullopt;
  return index->AnyWithText();
}

std::vector<ComPtr<IXMLDOMNode>> RuleIndexes::Holding(const RuleForm& form, std::u16string_view word) {
  auto* index = static_cast<AllIndex*>(IndexFor(form));
  if (!index) return {};
  return index->Nodes(index->Holding(FoldedWord(word)));
}

void RuleIndexes::AttributeSet(IXMLDOMNode* element, std::u16string_view attribute,
                               const std::optional<std::u16string>& before, std::u16string_view after) {
  Changed(xml::IdOf(element), [&] { return xml::ParentIdOf(element); }, attribute, before, after);
}

void RuleIndexes::AttributeSetOf(const void* element, const void* parent, std::u16string_view attribute,
                                 const std::optional<std::u16string>& before, std::u16string_view after) {
  Changed(element, [&] { return parent; }, attribute, before, after);
}

void RuleIndexes::Changed(const void* id, const std::function<const void*()>& parentOf, std::u16string_view attribute,
                          const std::optional<std::u16string>& before, std::u16string_view after) {
  xml::ElementId parent = nullptr;
  for (auto& index : indexes_) {
    const RuleForm& form = index->Form();
    if (form.attribute != attribute) continue;
    if (form.test == RuleForm::Test::ChildEquals) {
      if (!parent) parent = parentOf();
      if (auto o = parent ? index->OrdinalOf(parent) : std::nullopt) index->MemberChanged(*o);
      continue;
    }
    if (auto o = OrdinalIn(*index, id))
      index->AttributeSet(*o, before, after);
    else if (!before && SelectsByPresence(form))
      index->MarkStale();  // it may have become one of the path's elements with the attribute
  }
}

void RuleIndexes::TextSet(IXMLDOMNode* element, std::u16string_view text) {
  const xml::ElementId id = xml::IdOf(element);
  for (auto& index : indexes_)
    if (index->Form().test == RuleForm::Test::Texts)
      if (auto o = index->OrdinalOf(id)) static_cast<AllIndex*>(index.get())->Words(*o, text);
}

void RuleIndexes::WordsInserted(IXMLDOMNode* element, std::u16string_view inserted) {
  const xml::ElementId id = xml::IdOf(element);
  for (auto& index : indexes_)
    if (index->Form().test == RuleForm::Test::Texts)
      if (auto o = index->OrdinalOf(id)) static_cast<AllIndex*>(index.get())->AddWords(*o, inserted);
}

void RuleIndexes::Removed(IXMLDOMNode* node, IXMLDOMNode* parent) {
  found_ = {};
  // Every element of the removed subtree leaves the selections; the parent lost a child.
  auto leave = [&](xml::ElementId id) {
    for (auto& index : indexes_)
      if (auto o = index->OrdinalOf(id)) index->Detach(*o);
  };
  std::vector<ComPtr<IXMLDOMNode>> pending;
  if (!xml::VisitElements(node, leave)) pending.emplace_back(node);  // not a node of ours
  while (!pending.empty()) {
    ComPtr<IXMLDOMNode> at = std::move(pending.back());
    pending.pop_back();
    leave(xml::IdOf(at.Get()));
    ComPtr<IXMLDOMNode> child;
    at->get_firstChild(&child);
    while (child) {
      ComPtr<IXMLDOMNode> next;
      child->get_nextSibling(&next);
      pending.push_back(std::move(child));
      child = std::move(next);
    }
  }
  const xml::ElementId parentId = parent ? xml::IdOf(parent) : nullptr;
  for (auto& index : indexes_)
    if (auto o = parentId ? index->OrdinalOf(parentId) : std::nullopt) index->MemberChanged(*o);
}

}  // namespace tessel
