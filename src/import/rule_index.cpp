#include "import/rule_index.h"

#include <algorithm>

#include "platform/com/object.h"
#include "tessel/interfaces.h"

namespace tessel {

namespace {

bool IsNameStart(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; }
bool IsNameChar(char16_t c) { return IsNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.'; }

// An NCName starting at `at`; its length (0 when there is none).
std::size_t NameAt(std::u16string_view s, std::size_t at) {
  if (at >= s.size() || !IsNameStart(s[at])) return 0;
  std::size_t end = at + 1;
  while (end < s.size() && IsNameChar(s[end])) ++end;
  return end - at;
}

// Steps of names or "*", each after "/" or "//".
bool IsPlainPath(std::u16string_view path) {
  std::size_t at = 0;
  if (path.empty()) return false;
  while (at < path.size()) {
    if (path[at] != u'/') return false;
    ++at;
    if (at < path.size() && path[at] == u'/') ++at;
    if (at < path.size() && path[at] == u'*') {
      ++at;
    } else {
      std::size_t name = NameAt(path, at);
      if (name == 0) return false;
      at += name;
    }
  }
  return true;
}

// "|name|", "'|name|'" or "\"|name|\"": the name.
std::optional<std::u16string> PlaceholderOf(std::u16string_view operand) {
  if (operand.size() >= 2 && (operand.front() == u'\'' || operand.front() == u'"') && operand.back() == operand.front())
    operand = operand.substr(1, operand.size() - 2);
  if (operand.size() < 3 || operand.front() != u'|' || operand.back() != u'|') return std::nullopt;
  std::u16string_view name = operand.substr(1, operand.size() - 2);
  if (name.find_first_of(u"|'\"") != std::u16string_view::npos) return std::nullopt;
  return std::u16string(name);
}

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && (s.front() == u' ' || s.front() == u'\t' || s.front() == u'\n' || s.front() == u'\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == u' ' || s.back() == u'\t' || s.back() == u'\n' || s.back() == u'\r'))
    s.remove_suffix(1);
  return s;
}

// Whether the node is still in its document's tree (not in a removed subtree).
bool IsAttached(IXMLDOMNode* node) {
  ComPtr<IXMLDOMNode> current(node);
  for (;;) {
    DOMNodeType type = NODE_INVALID;
    current->get_nodeType(&type);
    if (type == NODE_DOCUMENT) return true;
    ComPtr<IXMLDOMNode> parent;
    if (current->get_parentNode(parent.ReleaseAndGetAddressOf()) != S_OK || !parent) return false;
    current = std::move(parent);
  }
}

}  // namespace

std::optional<KeyedRule> AsKeyedRule(std::u16string_view query) {
  query = Trim(query);
  if (query.empty() || query.back() != u']') return std::nullopt;
  std::size_t open = query.find(u'[');
  if (open == std::u16string_view::npos || query.find(u'[', open + 1) != std::u16string_view::npos) return std::nullopt;
  std::u16string_view path = query.substr(0, open);
  std::u16string_view predicate = Trim(query.substr(open + 1, query.size() - open - 2));
  if (!IsPlainPath(path) || predicate.empty() || predicate.front() != u'@') return std::nullopt;
  std::size_t name = NameAt(predicate, 1);
  if (name == 0) return std::nullopt;
  std::u16string_view rest = Trim(predicate.substr(1 + name));
  if (rest.empty() || rest.front() != u'=') return std::nullopt;
  auto placeholder = PlaceholderOf(Trim(rest.substr(1)));
  if (!placeholder) return std::nullopt;
  return KeyedRule{std::u16string(path), std::u16string(predicate.substr(1, name)), std::move(*placeholder)};
}

AttributeIndex::Table* AttributeIndex::TableFor(IXMLDOMDocument2* document, const KeyedRule& rule) {
  auto key = std::make_pair(rule.path, rule.attribute);
  if (auto it = tables_.find(key); it != tables_.end()) return &it->second;
  if (std::find(unusable_.begin(), unusable_.end(), key) != unusable_.end()) return nullptr;

  ComPtr<IXMLDOMNodeList> list;
  if (FAILED(document->selectNodes(Bstr(rule.path), list.ReleaseAndGetAddressOf())) || !list) {
    unusable_.push_back(key);
    return nullptr;
  }
  Table& table = tables_[key];
  table.attribute = rule.attribute;
  Bstr attribute(rule.attribute);
  ComPtr<IXMLDOMNode> node;
  for (std::size_t order = 0; list->nextNode(node.ReleaseAndGetAddressOf()) == S_OK && node; ++order) {
    ComPtr<IXMLDOMElement> element = QueryAs<IXMLDOMElement>(node.Get());
    if (!element) continue;
    ComPtr<IXMLDOMNode> identity = QueryAs<IXMLDOMNode>(node.Get());
    table.members.emplace(identity.Get(), order);
    table.held.push_back(identity);
    Bstr value;
    if (element->getAttribute(attribute, &value) == S_OK)
      table.byValue[std::u16string(value.View())].push_back(Entry{order, identity});
  }
  return &table;
}

std::optional<std::vector<ComPtr<IXMLDOMNode>>> AttributeIndex::Find(IXMLDOMDocument2* document, const KeyedRule& rule,
                                                                     std::u16string_view value) {
  Table* table = TableFor(document, rule);
  if (!table) return std::nullopt;
  std::vector<ComPtr<IXMLDOMNode>> found;
  auto it = table->byValue.find(std::u16string(value));
  if (it == table->byValue.end()) return found;
  for (const Entry& entry : it->second)
    if (IsAttached(entry.node.Get())) found.push_back(entry.node);
  return found;
}

void AttributeIndex::Changed(IXMLDOMNode* element, std::u16string_view attribute,
                             const std::optional<std::u16string>& before, std::u16string_view after) {
  ComPtr<IXMLDOMNode> identity = QueryAs<IXMLDOMNode>(element);
  for (auto& [key, table] : tables_) {
    if (table.attribute != attribute) continue;
    auto member = table.members.find(identity.Get());
    if (member == table.members.end()) continue;
    if (before) {
      auto& old = table.byValue[*before];
      old.erase(std::remove_if(old.begin(), old.end(), [&](const Entry& e) { return e.node.Get() == identity.Get(); }),
                old.end());
    }
    auto& now = table.byValue[std::u16string(after)];
    Entry entry{member->second, identity};
    now.insert(std::upper_bound(now.begin(), now.end(), entry,
                                [](const Entry& a, const Entry& b) { return a.order < b.order; }),
               entry);
  }
}

}  // namespace tessel
