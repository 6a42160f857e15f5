// tessel diff: two exchange files compared as the editors see them. Each file is imported as
// `tessel import` does (protected parts deciphered, older formats upgraded, a package's main
// file, a variable list converted), then the two element trees are compared: children are
// matched by their identifying attribute where their kind has one (a variable by its name),
// else by their position among the siblings of their name. White space between elements
// (indentation) plays no part. Every walk is iterative, whatever the depth.
#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

#include "cli.h"
#include "command.h"
#include "problems_list.h"

namespace tessel::cli {

namespace {

using Id = std::uint32_t;
constexpr Id kNone = UINT32_MAX;

// The names of elements and attributes, shared by both documents, so that names compare as
// numbers.
class Names {
 public:
  Id Of(std::u16string_view name) {
    auto [at, added] = ids_.try_emplace(std::u16string(name), static_cast<Id>(texts_.size()));
    if (added) texts_.push_back(TesselToUtf8(name));
    return at->second;
  }
  const std::string& Text(Id id) const { return texts_[id]; }
  Id Find(std::u16string_view name) const {
    auto at = ids_.find(std::u16string(name));
    return at == ids_.end() ? kNone : at->second;
  }

 private:
  std::unordered_map<std::u16string, Id> ids_;
  std::vector<std::string> texts_;
};

// A document as the comparison sees it: its elements with their attributes and own text.
struct Tree {
  struct Element {
    Id name = kNone;
    Id parent = kNone, firstChild = kNone, nextSibling = kNone;
    std::vector<std::pair<Id, std::string>> attributes;
    std::string text;  // its text and CDATA children; white space alone between elements is none
    // Set when its parent is compared: the how-manieth sibling of its key it is, and whether
    // the key occurs more than once (then its path numbers it).
    Id occurrence = 1;
    bool numbered = false;
  };
  std::vector<Element> elements;  // the root first
  std::string displayName;
};

std::string Utf8Of(const Bstr& text) { return text.Utf8(); }

bool IsBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

void ReadAttributes(IXMLDOMNode* node, Tree::Element& element, Names& names) {
  ComPtr<IXMLDOMNamedNodeMap> map;
  if (node->get_attributes(&map) != S_OK || !map) return;
  LONG count = 0;
  map->get_length(&count);
  element.attributes.reserve(static_cast<std::size_t>(count));
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IXMLDOMNode> attribute;
    if (map->get_item(i, &attribute) != S_OK || !attribute) continue;
    Bstr name, value;
    attribute->get_nodeName(&name);
    attribute->get_nodeValue(&value);
    element.attributes.emplace_back(names.Of(name.View()), Utf8Of(value));
  }
}

// The element tree below `root`, read without recursion.
Tree ReadTree(IXMLDOMNode* root, Names& names) {
  Tree tree;
  std::vector<Id> lastChild;
  auto add = [&](IXMLDOMNode* node, Id parent) {
    const Id id = static_cast<Id>(tree.elements.size());
    Tree::Element element;
    Bstr name;
    node->get_nodeName(&name);
    element.name = names.Of(name.View());
    element.parent = parent;
    ReadAttributes(node, element, names);
    tree.elements.push_back(std::move(element));
    lastChild.push_back(kNone);
    if (parent != kNone) {
      if (lastChild[parent] == kNone)
        tree.elements[parent].firstChild = id;
      else
        tree.elements[lastChild[parent]].nextSibling = id;
      lastChild[parent] = id;
    }
    return id;
  };

  ComPtr<IXMLDOMNode> node(root);
  Id current = add(root, kNone);
  ComPtr<IXMLDOMNode> child;
  node->get_firstChild(&child);
  for (;;) {
    if (child) {
      DOMNodeType type = NODE_INVALID;
      child->get_nodeType(&type);
      if (type == NODE_ELEMENT) {
        current = add(child.Get(), current);
        node = child;
        child.Reset();
        node->get_firstChild(&child);
        continue;
      }
      if (type == NODE_TEXT || type == NODE_CDATA_SECTION) {
        Bstr value;
        child->get_nodeValue(&value);
        tree.elements[current].text += Utf8Of(value);
      }
      ComPtr<IXMLDOMNode> next;
      child->get_nextSibling(&next);
      child = next;
      continue;
    }
    // The end of the current element.
    Tree::Element& done = tree.elements[current];
    if (done.firstChild != kNone && IsBlank(done.text)) done.text.clear();
    if (current == 0) break;
    node->get_nextSibling(&child);
    ComPtr<IXMLDOMNode> parent;
    node->get_parentNode(&parent);
    node = parent;
    current = done.parent;
  }
  return tree;
}

// The document of a file as `tessel import` writes it, read as a tree.
Tree ImportTree(const std::string& file, Names& names) {
  InputFile input(file, "xml");
  std::string original;
  auto services = ImportFile(input, &original);
  WarnAboutChangedInput("diff", input.DisplayName());
  RewrapProtected(FindRestoredParts(original, services.Get()));
  ComPtr<IUnknown> root, node;
  Require(services->GetRoot(root.ReleaseAndGetUnknownAddress()), input.DisplayName());
  Require(root.As<ISRCElement>()->GetXMLDOMNode(node.ReleaseAndGetUnknownAddress()), input.DisplayName());
  Tree read = ReadTree(node.As<IXMLDOMNode>().Get(), names);
  read.displayName = input.DisplayName();
  EndPackage(services.Get());
  services->EndImport();
  return read;
}

// How an element is told apart from its siblings of the same name: an attribute of its own,
// or one of a child element.
struct Identity {
  std::u16string_view child;  // empty: the element's own attribute
  std::u16string_view attribute;
};
constexpr Identity kIdentities[] = {{u"", u"name"}, {u"", u"DDTName"}, {u"", u"nameOfFBType"}, {u"identProgram", u"name"}};

struct Key {
  int identity = -1;  // index in kIdentities, or -1: matched by position
  std::string value;
};

class Comparison {
 public:
  Comparison(Tree& a, Tree& b, Names& names, bool print) : a_(a), b_(b), names_(names), print_(print) {
    for (const auto& identity : kIdentities)
      identities_.push_back({identity.child.empty() ? kNone : names_.Of(identity.child), names_.Of(identity.attribute)});
  }

  // Compares the two documents; whether they differ.
  bool Run() {
    if (a_.elements[0].name != b_.elements[0].name) {
      Report('-', Path(a_, 0), "");
      Report('+', Path(b_, 0), "");
      return differ_;
    }
    pending_.push_back({Step::kCompare, 0, 0});
    while (!pending_.empty()) {
      Step step = pending_.back();
      pending_.pop_back();
      switch (step.kind) {
        case Step::kCompare:
          Compare(step.a, step.b);
          break;
        case Step::kRemoved:
          Report('-', Path(a_, step.a), "");
          break;
        case Step::kAdded:
          Report('+', Path(b_, step.b), "");
          break;
      }
    }
    return differ_;
  }

 private:
  struct Step {
    enum Kind { kCompare, kRemoved, kAdded } kind;
    Id a, b;
  };

  const std::string* Attribute(const Tree::Element& element, Id name) const {
    for (const auto& [key, value] : element.attributes)
      if (key == name) return &value;
    return nullptr;
  }

  Key KeyOf(const Tree& tree, Id id) const {
    const Tree::Element& element = tree.elements[id];
    for (std::size_t i = 0; i < identities_.size(); ++i) {
      const auto& [child, attribute] = identities_[i];
      const Tree::Element* holder = &element;
      if (child != kNone) {
        holder = nullptr;
        for (Id c = element.firstChild; c != kNone && !holder; c = tree.elements[c].nextSibling)
          if (tree.elements[c].name == child) holder = &tree.elements[c];
        if (!holder) continue;
      }
      if (const std::string* value = Attribute(*holder, attribute)) return {static_cast<int>(i), *value};
    }
    return {};
  }

  // The step of a path to an element: its name, what identifies it, and its number among the
  // siblings of the same key when there are several.
  std::string Segment(const Tree& tree, Id id) const {
    const Tree::Element& element = tree.elements[id];
    std::string segment = names_.Text(element.name);
    Key key = KeyOf(tree, id);
    if (key.identity >= 0) {
      const Identity& identity = kIdentities[key.identity];
      segment += "[";
      if (!identity.child.empty()) segment += TesselToUtf8(identity.child) + "/";
      segment += "@" + TesselToUtf8(identity.attribute) + "=" + XPathLiteral(key.value) + "]";
    }
    if (element.numbered) segment += "[" + std::to_string(element.occurrence) + "]";
    return segment;
  }

  std::string Path(const Tree& tree, Id id) const {
    std::vector<Id> chain;
    for (Id at = id; at != kNone; at = tree.elements[at].parent) chain.push_back(at);
    std::string path;
    for (auto at = chain.rbegin(); at != chain.rend(); ++at) path += "/" + Segment(tree, *at);
    return path;
  }

  void Report(char sign, const std::string& path, const std::string& detail) {
    differ_ = true;
    if (!print_) return;
    std::string line = std::string(1, sign) + " " + path + detail + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
  }

  void Compare(Id a, Id b) {
    CompareAttributes(a, b);
    CompareTexts(a, b);
    MatchChildren(a, b);
  }

  void CompareAttributes(Id a, Id b) {
    const Tree::Element& left = a_.elements[a];
    const Tree::Element& right = b_.elements[b];
    std::string path;
    auto pathOf = [&] {
      if (path.empty()) path = Path(a_, a);
      return path;
    };
    for (const auto& [name, value] : left.attributes) {
      const std::string* other = Attribute(right, name);
      if (!other)
        Report('-', pathOf(), "/@" + names_.Text(name) + ": " + Quoted(value));
      else if (*other != value)
        Report('~', pathOf(), "/@" + names_.Text(name) + ": " + Quoted(value) + " -> " + Quoted(*other));
    }
    for (const auto& [name, value] : right.attributes)
      if (!Attribute(left, name)) Report('+', pathOf(), "/@" + names_.Text(name) + ": " + Quoted(value));
  }

  void CompareTexts(Id a, Id b) {
    const std::string& left = a_.elements[a].text;
    const std::string& right = b_.elements[b].text;
    if (left == right) return;
    const std::string path = Path(a_, a) + "/text()";
    if (left.find('\n') == std::string::npos && right.find('\n') == std::string::npos) {
      Report('~', path, ": " + Quoted(left) + " -> " + Quoted(right));
      return;
    }
    // Texts of several lines (ST and IL code): the lines between what both begin and end with.
    std::vector<std::string_view> old = Lines(left), now = Lines(right);
    std::size_t head = 0;
    while (head < old.size() && head < now.size() && old[head] == now[head]) ++head;
    std::size_t tail = 0;
    while (tail + head < old.size() && tail + head < now.size() && old[old.size() - 1 - tail] == now[now.size() - 1 - tail])
      ++tail;
    std::string detail = ", line " + std::to_string(head + 1) + ":\n";
    for (std::size_t i = head; i < old.size() - tail; ++i) detail += "    - " + Escaped(old[i]) + "\n";
    for (std::size_t i = head; i < now.size() - tail; ++i) detail += "    + " + Escaped(now[i]) + "\n";
    detail.pop_back();
    Report('~', path, detail);
  }

  static std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0;;) {
      std::size_t end = text.find('\n', start);
      lines.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
      if (end == std::string_view::npos) return lines;
      start = end + 1;
    }
  }

  // A text as it can be shown on one line: control characters, quotes and backslashes escaped.
  static std::string Escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
      const auto u = static_cast<unsigned char>(c);
      if (c == '\\' || c == '"') {
        out += '\\';
        out += c;
      } else if (c == '\n') {
        out += "\\n";
      } else if (c == '\t') {
        out += "\\t";
      } else if (c == '\r') {
        out += "\\r";
      } else if (u < 0x20 || u == 0x7F) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", u);
        out += hex;
      } else {
        out += c;
      }
    }
    return out;
  }
  static std::string Quoted(std::string_view text) { return "\"" + Escaped(text) + "\""; }

  // Matches the children of two compared elements by key (the k-th of a key with the k-th),
  // and queues their comparisons, removals and additions in document order.
  void MatchChildren(Id a, Id b) {
    std::vector<Id> left = Children(a_, a), right = Children(b_, b);
    if (left.empty() && right.empty()) return;
    // An element alone of its name on both sides is matched whatever identifies it (a
    // renamed content header is changed, not replaced).
    std::unordered_map<Id, std::pair<int, int>> namesakes;
    for (Id c : left) ++namesakes[a_.elements[c].name].first;
    for (Id c : right) ++namesakes[b_.elements[c].name].second;
    auto keyText = [&](const Tree& tree, Id id) {
      const auto& [inLeft, inRight] = namesakes[tree.elements[id].name];
      return KeyText(tree, id, inLeft > 1 || inRight > 1);
    };
    std::unordered_map<std::string, std::vector<Id>> byKey;  // key -> positions in left
    std::vector<std::string> leftKeys(left.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
      leftKeys[i] = keyText(a_, left[i]);
      auto& same = byKey[leftKeys[i]];
      same.push_back(static_cast<Id>(i));
      a_.elements[left[i]].occurrence = static_cast<Id>(same.size());
    }
    std::unordered_map<std::string, Id> seen;  // key -> how many right children had it so far
    std::vector<Id> partner(left.size(), kNone), match(right.size(), kNone);
    std::vector<std::string> rightKeys(right.size());
    for (std::size_t j = 0; j < right.size(); ++j) {
      rightKeys[j] = keyText(b_, right[j]);
      const Id k = ++seen[rightKeys[j]];
      b_.elements[right[j]].occurrence = k;
      auto same = byKey.find(rightKeys[j]);
      if (same != byKey.end() && k <= same->second.size()) {
        match[j] = same->second[k - 1];
        partner[match[j]] = static_cast<Id>(j);
      }
    }
    for (std::size_t i = 0; i < left.size(); ++i) {
      auto count = seen.find(leftKeys[i]);
      a_.elements[left[i]].numbered = byKey[leftKeys[i]].size() > 1 || (count != seen.end() && count->second > 1);
    }
    for (std::size_t j = 0; j < right.size(); ++j) {
      auto same = byKey.find(rightKeys[j]);
      b_.elements[right[j]].numbered = seen[rightKeys[j]] > 1 || (same != byKey.end() && same->second.size() > 1);
    }

    // In the order of the right document, with the left's removed children where they stood.
    std::vector<Step> steps;
    std::size_t next = 0;  // the first left child not yet passed
    for (std::size_t j = 0; j < right.size(); ++j) {
      if (match[j] == kNone) {
        for (; next < left.size() && partner[next] == kNone; ++next) steps.push_back({Step::kRemoved, left[next], kNone});
        steps.push_back({Step::kAdded, kNone, right[j]});
        continue;
      }
      for (; next <= match[j] && next < left.size(); ++next)
        if (partner[next] == kNone) steps.push_back({Step::kRemoved, left[next], kNone});
      steps.push_back({Step::kCompare, left[match[j]], right[j]});
    }
    for (; next < left.size(); ++next)
      if (partner[next] == kNone) steps.push_back({Step::kRemoved, left[next], kNone});
    pending_.insert(pending_.end(), steps.rbegin(), steps.rend());
  }

  static std::vector<Id> Children(const Tree& tree, Id id) {
    std::vector<Id> children;
    for (Id c = tree.elements[id].firstChild; c != kNone; c = tree.elements[c].nextSibling) children.push_back(c);
    return children;
  }

  std::string KeyText(const Tree& tree, Id id, bool identified) const {
    std::string text = std::to_string(tree.elements[id].name);
    if (!identified) return text;
    Key key = KeyOf(tree, id);
    if (key.identity >= 0) text += "\x1F" + std::to_string(key.identity) + "\x1F" + key.value;
    return text;
  }

  Tree& a_;
  Tree& b_;
  Names& names_;
  bool print_;
  bool differ_ = false;
  std::vector<std::pair<Id, Id>> identities_;  // child name (or kNone), attribute name
  std::vector<Step> pending_;
};

int RunDiff(const std::string& first, const std::string& second) {
  if (first == "-" && second == "-") throw UsageError("standard input can be only one of the two files");
  RequireSchemaFiles({"SrcEvolution.xsl"});
  // One time for both loads, so that two variable lists converted a second apart get the
  // same file header.
  ::setenv("SOURCE_DATE_EPOCH", std::to_string(std::time(nullptr)).c_str(), 1);
  Names names;
  Tree a = ImportTree(first, names);
  Tree b = ImportTree(second, names);
  const bool differ = Comparison(a, b, names, Options().verbosity >= 0).Run();
  std::fflush(stdout);
  return differ ? 1 : 0;
}

struct DiffArguments {
  std::string first, second;
};

const RegisterCommand kDiff{
    {"diff", 45, "Compare two exchange files as the editors see them, element by element",
     "  tessel diff samples/line3.xef line3.xef\n"
     "  tessel diff samples/old-format.xst upgraded.xst     # after the upgrade of the older file\n"
     "  tessel -q diff a.xsy b.xsy && echo same",
     [](CLI::App& command) -> Action {
       auto a = std::make_shared<DiffArguments>();
       command.add_option("FILE1", a->first, "exchange file, package or variable list (\"-\": standard input)")->required();
       command.add_option("FILE2", a->second, "the file to compare it with")->required();
       command.footer(
           "Both files are loaded as `tessel import` loads them: protected parts deciphered (shown in\n"
           "`crypted` elements), older formats upgraded, white space between elements ignored.\n"
           "Children are matched by their name (name, DDTName, nameOfFBType, a program's\n"
           "identProgram/@name), other elements by their position among the siblings of their name.\n"
           "Each difference is one line (a text of several lines: the lines that differ):\n"
           "  - PATH                    element only in FILE1\n"
           "  + PATH                    element only in FILE2\n"
           "  - PATH/@attr: \"value\"     attribute only in FILE1 (+: only in FILE2)\n"
           "  ~ PATH/@attr: \"a\" -> \"b\"  attribute changed\n"
           "  ~ PATH/text(): \"a\" -> \"b\" text changed\n"
           "PATH names elements as XPath does: /FEFExchangeFile/dataBlock/variables[@name='Level'].\n"
           "Exit status: 0 the same, 1 different, 2 trouble (-q: the status alone).\n\n" +
           command.get_footer());
       return [a] { return RunDiff(a->first, a->second); };
     },
     2}};

}  // namespace

}  // namespace tessel::cli
