// Solving import problems: SolveProblems, ISRCConflictMngt, and the rules of
// "SrcConflict.xml" applied to the imported document.
#include "import/conflicts.h"

#include <unicode/uchar.h>

#include <atomic>
#include <map>
#include <optional>
#include <set>

#include "element/element.h"
#include "element/query.h"
#include "frame/fault.h"
#include "frame/profile.h"
#include "frame/services_catalogue.h"
#include "import/rule_index.h"
#include "platform/com/utf.h"
#include "platform/sys/files.h"
#include "platform/xml/dom.h"
#include "services/services.h"

namespace tessel {

namespace {

constexpr std::u16string_view kRulesFile = u"SrcConflict.xml";
constexpr std::u16string_view kRemoveRules = u"remove";
constexpr std::u16string_view kRenameRules = u"rename";
constexpr std::u16string_view kNewValue = u"attributValue";
constexpr std::u16string_view kOldValue = u"OldAttributValue";
constexpr std::u16string_view kTopologicalAddress = u"topologicalAddress";

std::atomic<bool> gIndexes{true};

struct MessageRow {
  SolveMessage kind;
  ULONG text;
};
constexpr MessageRow kMessages[] = {
    {SolveMessage::Remove, 25046}, {SolveMessage::Replace, 25048}, {SolveMessage::Rename, 25049}};
constexpr std::size_t kRenameRow = 2;

std::u16string Folded(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) c = FoldCase(c);
  return out;
}

bool InSet(char16_t c, std::u16string_view set) {
  for (char16_t s : set)
    if (FoldCase(s) == FoldCase(c)) return true;
  return false;
}

// The value of that name, viewed in `values`; empty when missing.
std::u16string_view ValueOf(const NamedValues& values, std::u16string_view name) {
  for (const auto& [n, v] : values)
    if (n == name) return v;
  return {};
}

// The name of a placeholder starting at text[at] ("|name|"), when it is one of the values.
const std::pair<std::u16string, std::u16string>* PlaceholderAt(std::u16string_view text, std::size_t at,
                                                               const NamedValues& values) {
  if (text[at] != u'|') return nullptr;
  for (const auto& entry : values) {
    const auto& name = entry.first;
    if (text.size() >= at + name.size() + 2 && text.substr(at + 1, name.size()) == name &&
        text[at + 1 + name.size()] == u'|')
      return &entry;
  }
  return nullptr;
}

// A quoted literal of the rule whose content holds placeholders: concat of its pieces.
std::u16string RewriteLiteral(std::u16string_view content, const NamedValues& values) {
  std::vector<std::u16string> parts;
  std::u16string plain;
  for (std::size_t i = 0; i < content.size();) {
    if (const auto* entry = PlaceholderAt(content, i, values)) {
      if (!plain.empty()) parts.push_back(XPathLiteral(std::exchange(plain, {})));
      parts.push_back(XPathLiteral(entry->second));
      i += entry->first.size() + 2;
    } else {
      plain.push_back(content[i++]);
    }
  }
  if (!plain.empty() || parts.empty()) parts.push_back(XPathLiteral(plain));
  if (parts.size() == 1) return parts.front();
  std::u16string out = u"concat(";
  for (std::size_t k = 0; k < parts.size(); ++k) out.append(k ? u"," : u"").append(parts[k]);
  return out + u")";
}

}  // namespace

char16_t FoldCase(char16_t c) {
  if (c < 0x80) return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
  return static_cast<char16_t>(u_tolower(c));
}

void SetConflictIndexes(bool on) { gIndexes.store(on, std::memory_order_relaxed); }

void TellUser(SolveMessage kind, std::u16string_view first, std::u16string_view second, bool* flag) {
  UserMessages().Tell(kind, first, second, flag);
}

void UserMessages::Tell(SolveMessage kind, std::u16string_view first, std::u16string_view second, bool* flag) {
  if (!flag || !*flag) return;
  *flag = false;
  std::size_t row = kRenameRow;
  for (std::size_t r = 0; r < std::size(kMessages); ++r)
    if (kMessages[r].kind == kind) row = r;
  if (!texts_[row]) texts_[row] = CatalogueText(CONFLICT_TEXT_MODULE, kMessages[row].text);
  std::u16string text;
  text.reserve(texts_[row]->size() + first.size() + second.size() + 6);
  text.append(*texts_[row]).append(u" : ").append(first);
  if (!second.empty()) text.append(u" : ").append(second);
  Bstr shown(text);
  if (!displayRead_) {
    displayRead_ = true;
    display_ = GetService<IRefshelfMessageDisplay>(REFSHELF_MESSAGE_DISPLAY);
  }
  if (display_) display_->Show(1, shown, nullptr);
}

namespace {

// Replaces whole-word occurrences of `from` in `text` in place; `folded` is the folded copy
// of the text, kept in step (folding maps each unit to one unit, so positions are the same
// in both), so that a caller replacing several words folds the text once.
void ReplaceWholeWordsIn(std::u16string& out, std::u16string& folded, std::u16string_view from,
                         std::u16string_view to, std::u16string_view before, std::u16string_view after) {
  if (from.empty() || from == to) return;
  const std::u16string foldedFrom = Folded(from), foldedTo = Folded(to);
  std::size_t pos = folded.find(foldedFrom);
  while (pos != std::u16string::npos) {
    bool startsWord = pos == 0 || !InSet(out[pos - 1], before);
    bool endsWord = pos + from.size() >= out.size() || !InSet(out[pos + from.size()], after);
    // After a replacement the search goes on behind the new text (an empty one shortened the
    // text); after an occurrence that does not count, at the next character, so that the
    // search always moves on and a long new text never skips an occurrence close behind.
    std::size_t next = pos + 1;
    if (startsWord && endsWord) {
      out.replace(pos, from.size(), to);
      folded.replace(pos, from.size(), foldedTo);
      next = pos + to.size();
    }
    pos = folded.find(foldedFrom, next);
  }
}

// Whether ReplaceWholeWords would find an occurrence of `word` in `text` to replace.
bool HoldsWholeWord(std::u16string_view text, std::u16string_view word, std::u16string_view before,
                    std::u16string_view after) {
  if (word.empty() || word.size() > text.size()) return false;
  for (std::size_t pos = 0; pos + word.size() <= text.size(); ++pos) {
    std::size_t k = 0;
    while (k < word.size() && FoldCase(text[pos + k]) == FoldCase(word[k])) ++k;
    if (k < word.size()) continue;
    const bool startsWord = pos == 0 || !InSet(text[pos - 1], before);
    const bool endsWord = pos + word.size() >= text.size() || !InSet(text[pos + word.size()], after);
    if (startsWord && endsWord) return true;
  }
  return false;
}

}  // namespace

std::u16string ReplaceWholeWords(std::u16string_view text, std::u16string_view from, std::u16string_view to,
                                 std::u16string_view before, std::u16string_view after) {
  std::u16string out(text);
  if (from.empty() || from == to) return out;
  // Letter case is ignored by searching a folded copy, kept in step with the text.
  std::u16string folded = Folded(out);
  ReplaceWholeWordsIn(out, folded, from, to, before, after);
  return out;
}

std::u16string SubstitutePlaceholders(std::u16string_view query, const NamedValues& values) {
  std::u16string out;
  out.reserve(query.size());
  for (std::size_t i = 0; i < query.size();) {
    char16_t c = query[i];
    if (c == u'"' || c == u'\'') {  // a literal of the rule: XPath literals have no escapes
      std::size_t end = query.find(c, i + 1);
      if (end == std::u16string_view::npos) {
        out.append(query.substr(i));
        break;
      }
      std::u16string_view content = query.substr(i + 1, end - i - 1);
      bool hasPlaceholder = false;
      for (std::size_t k = 0; k < content.size() && !hasPlaceholder; ++k)
        hasPlaceholder = PlaceholderAt(content, k, values);
      if (hasPlaceholder)
        out.append(RewriteLiteral(content, values));
      else
        out.append(query.substr(i, end - i + 1));
      i = end + 1;
    } else if (const auto* entry = PlaceholderAt(query, i, values)) {
      out.append(XPathLiteral(entry->second));
      i += entry->first.size() + 2;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

void ReadValues(ISRCAttributs* attributes, NamedValues& values) {
  std::size_t count = 0;
  auto take = [&](std::u16string_view name, std::u16string_view value) {
    if (count == values.size()) values.emplace_back();
    values[count].first.assign(name);
    values[count].second.assign(value);
    ++count;
  };
  if (attributes && !ReadAttributs(attributes, take)) {
    Bstr name, value;
    for (HRESULT hr = attributes->GetFirstAttribut(&name, &value); hr == S_OK;
         hr = attributes->GetNextAttribut(&name, &value))
      take(name.View(), value.View());
  }
  values.resize(count);
}

// ---- applying the rules -----------------------------------------------------------------

namespace {

// The value of the attribute whose name is that BSTR.
std::optional<std::u16string> AttributeOfName(IXMLDOMElement* element, BSTR name) {
  Bstr value;
  if (!element || element->getAttribute(name, &value) != S_OK) return std::nullopt;
  return std::u16string(value.View());
}
std::optional<std::u16string> AttributeOf(IXMLDOMElement* element, std::u16string_view name) {
  return AttributeOfName(element, Bstr(name));
}

enum class Action { None, Remove, Replace, Rename, ReplaceInText };

Action ActionNamed(std::u16string_view name) {
  if (name == u"remove") return Action::Remove;
  if (name == u"replace") return Action::Replace;
  if (name == u"rename") return Action::Rename;
  if (name == u"replaceInText") return Action::ReplaceInText;
  return Action::None;
}

// One `requests` element of the rules file, read once.
struct Rule {
  explicit Rule(IXMLDOMElement* element) {
    Bstr text;
    Check(element->get_text(&text));
    query = text.View();
    form = AsRuleForm(query);
    action = ActionNamed(AttributeOf(element, u"action").value_or(u""));
    attribute = AttributeOf(element, u"attribut");
    if (attribute) attributeName = Bstr(*attribute);
    newValueName = AttributeOf(element, u"attributValue");
    prefix = AttributeOf(element, u"attributPrefixValue").value_or(u"");
    suffix = AttributeOf(element, u"attributSuffixValue").value_or(u"");
    forbiddenBefore = AttributeOf(element, u"forbiddenPrefix").value_or(u"");
    forbiddenAfter = AttributeOf(element, u"forbiddenSufix").value_or(u"");
    auto coversWords = [](std::u16string_view set) {
      for (char16_t c : std::u16string_view(u"abcdefghijklmnopqrstuvwxyz0123456789_"))
        if (!InSet(c, set)) return false;
      return true;
    };
    byWords = form && form->test == RuleForm::Test::Texts && prefix.empty() && suffix.empty() &&
              coversWords(forbiddenBefore) && coversWords(forbiddenAfter);
  }

  std::u16string query;
  std::optional<RuleForm> form;
  Action action = Action::None;
  std::optional<std::u16string> attribute, newValueName;
  Bstr attributeName;  // the attribute, as the DOM is asked for it
  std::u16string prefix, suffix, forbiddenBefore, forbiddenAfter;
  // A replacement in texts that the words of the texts answer: no affixes, and neither side
  // of a replaced occurrence may be a word character.
  bool byWords = false;
};

// Applies the rules of the rules file to the services object's document, problem after
// problem. The rules file is read once, on first need; the rules of each type and option
// are read once; keyed rules are answered from an index of the document.
class RuleSolver {
 public:
  explicit RuleSolver(CSRCServices& services) : s_(services) {
    if (gIndexes.load(std::memory_order_relaxed) && s_.fileInfo_.document)
      indexes_ = std::make_unique<RuleIndexes>(s_.fileInfo_.document.Get());
  }

  // The rules of one problem type and option word, in the rules file's order. False when
  // the rules file cannot be read: the problem cannot be solved.
  bool Apply(std::u16string_view type, std::u16string_view option, ISRCAttributs* attributes, bool* flag) {
    if (!RulesFile()) return false;
    IXMLDOMDocument2* document = s_.fileInfo_.document.Get();
    if (!document) return true;
    const std::vector<Rule>& rules = RulesFor(type, option);
    if (rules.empty()) return true;
    NamedValues& values = values_;
    ReadValues(attributes, values);
    for (const Rule& rule : rules) Prefetch(rule, values);
    for (const Rule& rule : rules) Execute(document, rule, values, flag);
    return true;
  }

  // S_OK, or why the rules file could not be read.
  HRESULT RulesFailure() const { return rulesFailure_; }

  UserMessages& Messages() { return messages_; }

 private:
  const std::vector<Rule>& RulesFor(std::u16string_view type, std::u16string_view option) {
    if (auto byType = rules_.find(type); byType != rules_.end())
      if (auto cached = byType->second.find(option); cached != byType->second.end()) return cached->second;
    std::vector<Rule>& rules = rules_[std::u16string(type)][std::u16string(option)];
    // The type comes from the caller: a type that is not an XML name is refused (reported by
    // the checked builder, whose wildcard is refused here too) and its problem solved without
    // rules, instead of reshaping the query or running the rules of other types.
    if (type.empty() || type == u"*" || option.empty()) return rules;
    std::u16string byType;
    try {
      byType = ElementsExpression(Bstr(type));
    } catch (const CFaultline&) {
      return rules;
    }
    IXMLDOMDocument2* file = RulesFile();
    if (!file) return rules;
    ComPtr<IXMLDOMNodeList> requests;
    HRESULT hr = file->selectNodes(Bstr(byType + u"/" + std::u16string(option) + u"/requests"), &requests);
    if (FAILED(hr)) {
      Check(XmlCode(hr));
      return rules;
    }
    ComPtr<IXMLDOMNode> request;
    while (requests && requests->nextNode(&request) == S_OK && request)
      if (auto element = QueryAs<IXMLDOMElement>(request.Get())) rules.emplace_back(element.Get());
    return rules;
  }

  // The rules file, read on first need; null when it cannot be read, which is traced and
  // shown to the user once.
  IXMLDOMDocument2* RulesFile() {
    if (std::exchange(rulesRead_, true)) return rulesFile_.Get();
    std::u16string path = s_.fileInfo_.SchemaFile(kRulesFile);
    HRESULT hr = s_.LoadDocument(rulesFile_, path);
    Check(hr);
    ComPtr<IXMLDOMElement> root;
    if (SUCCEEDED(hr) && hr != S_FALSE && rulesFile_) rulesFile_->get_documentElement(&root);
    if (!root) {
      rulesFile_ = nullptr;
      rulesFailure_ = sys::FileExists(path) ? code::LoadSaveFailed : code::FileNotFound;
      Trace("conflict rules {%s} can not be read: the problems are kept", path);
      ShowMessage(rulesFailure_, Bstr(path));
    }
    return rulesFile_.Get();
  }

  // The problem's value for the placeholder of the rule's form; null when it has none.
  static const std::u16string* PlaceholderValue(const Rule& rule, const NamedValues& values) {
    const std::u16string* value = nullptr;
    for (const auto& [name, v] : values)
      if (name == rule.form->placeholder) value = &v;
    return value;
  }

  // The nodes a rule selects with the problem's values: from an index for the forms they
  // answer, else by the query with its placeholders substituted (a rule selected that way
  // is traced once per solving call).
  // `keyedBy` is set to the value when an Equals index answered: every element found then
  // holds exactly that value in the rule's attribute.
  std::vector<ComPtr<IXMLDOMNode>> Select(IXMLDOMDocument2* document, const Rule& rule, const NamedValues& values,
                                          const std::u16string** keyedBy) {
    *keyedBy = nullptr;
    if (indexes_ && rule.form) {
      const std::u16string* value = PlaceholderValue(rule, values);
      if (value || rule.form->placeholder.empty())
        if (auto found = indexes_->Find(*rule.form, value ? *value : std::u16string_view())) {
          if (rule.form->test == RuleForm::Test::Equals) *keyedBy = value;
          return std::move(*found);
        }
    }
    if (indexes_ && scanned_.insert(rule.query).second)
      Trace("conflict rule {%s} selects by a scan of the document", rule.query);
    std::vector<ComPtr<IXMLDOMNode>> found;
    ComPtr<IXMLDOMNodeList> list;
    HRESULT hr = document->selectNodes(Bstr(SubstitutePlaceholders(rule.query, values)), &list);
    if (FAILED(hr)) {
      Check(XmlCode(hr));
      return found;
    }
    ComPtr<IXMLDOMNode> node;
    while (list && list->nextNode(&node) == S_OK && node) found.push_back(node);
    return found;
  }

  // The indexes the rule will look the problem's value up in start fetching it.
  void Prefetch(const Rule& rule, const NamedValues& values) const {
    if (!indexes_ || !rule.form) return;
    if (rule.form->test == RuleForm::Test::Equals) {
      if (const std::u16string* value = PlaceholderValue(rule, values)) indexes_->Prefetch(*rule.form, *value);
    } else if (rule.action == Action::ReplaceInText && rule.attribute) {
      if (auto word = WordToFind(rule, ValueOf(values, *rule.attribute))) indexes_->Prefetch(*rule.form, *word);
    }
  }

  // For a rule that the words of the texts answer, every occurrence replaced holds each run
  // of word characters of the old text as a whole word of the text: the longest of them
  // (nothing when the old text has none).
  static std::optional<std::u16string_view> WordToFind(const Rule& rule, std::u16string_view oldText) {
    if (!rule.byWords) return std::nullopt;
    std::u16string_view longest;
    for (std::size_t at = 0; at < oldText.size();) {
      std::size_t end = at;
      while (end < oldText.size() && IsWordCharacter(oldText[end])) ++end;
      if (end - at > longest.size()) longest = oldText.substr(at, end - at);
      at = end + 1;
    }
    if (longest.empty()) return std::nullopt;
    return longest;
  }

  // The replacement in texts from the words of the texts: the user is told as the first
  // text of the selection would tell, then only the texts that hold a word of the old text
  // are visited.
  bool ReplaceInTextsByWords(const Rule& rule, const NamedValues& values, bool* flag) {
    if (!indexes_ || !rule.attribute || !rule.newValueName) return false;
    const std::u16string_view oldText = ValueOf(values, *rule.attribute);
    std::optional<std::u16string_view> word = WordToFind(rule, oldText);
    if (!word) return false;
    const std::u16string_view newText = ValueOf(values, *rule.newValueName);
    std::optional<bool> anyText = indexes_->AnyWithText(*rule.form);
    if (!anyText) return false;
    if (!*anyText) return true;
    messages_.Tell(SolveMessage::Rename, oldText, newText, flag);
    for (const ComPtr<IXMLDOMNode>& node : indexes_->Holding(*rule.form, *word))
      ReplaceInText(node.Get(), rule, values, flag, true);
    return true;
  }

  void Execute(IXMLDOMDocument2* document, const Rule& rule, const NamedValues& values, bool* flag) {
    CSRCTimeProfile profile(u"ExecuteQuery");
    if (rule.action == Action::ReplaceInText && ReplaceInTextsByWords(rule, values, flag)) return;
    if (RenameByValues(rule, values, flag)) return;
    if (RenameByKey(document, rule, values, flag)) return;
    const std::u16string_view oldName = ValueOf(values, kOldValue);
    const std::u16string* keyedBy = nullptr;
    for (const ComPtr<IXMLDOMNode>& node : Select(document, rule, values, &keyedBy)) {
      if (rule.action == Action::Remove) {
        messages_.Tell(SolveMessage::Remove, oldName, {}, flag);
        ComPtr<IXMLDOMNode> parent;
        if (node->get_parentNode(&parent) != S_OK || !parent) continue;
        HRESULT hr = parent->removeChild(node.Get(), nullptr);
        Check(hr);
        if (SUCCEEDED(hr) && indexes_) indexes_->Removed(node.Get(), parent.Get());
      } else if (rule.action == Action::Replace) {
        messages_.Tell(SolveMessage::Replace, oldName, {}, flag);
      } else if (rule.action == Action::Rename) {
        // The index holds the attribute's value exactly: it needs no reading.
        const bool known = keyedBy && rule.attribute == rule.form->attribute;
        RenameIn(node.Get(), rule, values, flag, known ? keyedBy : nullptr);
      } else if (rule.action == Action::ReplaceInText) {
        ReplaceInText(node.Get(), rule, values, flag, false);
      }
    }
  }

  // The rename action on a found element: its attribute named by the rule receives the new
  // name (whole, or by whole-word replacement of the old name).
  void RenameIn(IXMLDOMNode* node, const Rule& rule, const NamedValues& values, bool* flag,
                const std::u16string* knownValue = nullptr) {
    ComPtr<IXMLDOMElement> element = QueryAs<IXMLDOMElement>(node);
    if (!element || !rule.attribute || !rule.newValueName) return;
    const std::u16string_view newName = ValueOf(values, *rule.newValueName);
    const std::u16string_view oldName = ValueOf(values, kOldValue);
    if (newName == oldName) return;
    messages_.Tell(SolveMessage::Rename, oldName, newName, flag);
    std::optional<std::u16string> before =
        knownValue ? std::optional<std::u16string>(*knownValue) : AttributeOfName(element.Get(), rule.attributeName);
    std::optional<std::u16string> renamed = Renamed(rule, oldName, newName, before);
    if (!renamed || before == renamed) return;
    HRESULT hr = element->setAttribute(rule.attributeName, Bstr(*renamed));
    Check(hr);
    if (SUCCEEDED(hr) && indexes_) indexes_->AttributeSet(node, *rule.attribute, before, *renamed);
  }

  // Whether the rename action gives an attribute of that value the new name whole (else it
  // replaces the old name in it as a whole word).
  static bool WholeValueRenamed(const Rule& rule, std::u16string_view oldName, std::u16string_view current) {
    return *rule.attribute == kTopologicalAddress || current.size() == oldName.size();
  }

  // The rename action for a rule that selects by exactly the value of the attribute it
  // renames, answered by an index: every element found holds that value, and is renamed
  // without a DOM object for it.
  bool RenameByKey(IXMLDOMDocument2* document, const Rule& rule, const NamedValues& values, bool* flag) {
    if (!indexes_ || rule.action != Action::Rename || !rule.form || rule.form->test != RuleForm::Test::Equals ||
        rule.attribute != rule.form->attribute || !rule.newValueName)
      return false;
    const std::u16string* value = PlaceholderValue(rule, values);
    if (!value) return false;
    std::optional<std::vector<const void*>> found = indexes_->FindIds(*rule.form, *value);
    if (!found) return false;
    const std::u16string_view newName = ValueOf(values, *rule.newValueName), oldName = ValueOf(values, kOldValue);
    if (newName == oldName) return true;
    const std::optional<std::u16string> before(*value);
    for (const void* element : *found) {
      messages_.Tell(SolveMessage::Rename, oldName, newName, flag);
      std::optional<std::u16string> renamed = Renamed(rule, oldName, newName, before);
      if (!renamed || before == renamed) continue;
      const void* parent = nullptr;
      HRESULT hr = xml::SetAttributeOf(document, element, *rule.attribute, *renamed, &parent);
      Check(hr);
      if (SUCCEEDED(hr)) indexes_->AttributeSetOf(element, parent, *rule.attribute, before, *renamed);
    }
    return true;
  }

  // The value that the rename action gives an attribute (nothing: it is left as it is).
  static std::optional<std::u16string> Renamed(const Rule& rule, std::u16string_view oldName, std::u16string_view newName,
                                               const std::optional<std::u16string>& current) {
    std::u16string whole = rule.prefix + std::u16string(newName) + rule.suffix;
    if (whole.empty()) return std::nullopt;
    if (!current || WholeValueRenamed(rule, oldName, *current)) return whole;
    return ReplaceWholeWords(*current, oldName, whole, kRenameBefore, kRenameAfter);
  }

  // The rename action for a rule that selects by the value of the attribute it renames,
  // from the distinct values the index holds: the elements of a value that keeps as it is
  // are never visited (a type name selects every type whose name holds it).
  bool RenameByValues(const Rule& rule, const NamedValues& values, bool* flag) {
    if (!indexes_ || rule.action != Action::Rename || !rule.form || rule.form->test != RuleForm::Test::ContainsUpper ||
        !rule.attribute || *rule.attribute != rule.form->attribute || !rule.newValueName)
      return false;
    const std::u16string* value = PlaceholderValue(rule, values);
    if (!value) return false;
    const std::u16string_view newName = ValueOf(values, *rule.newValueName), oldName = ValueOf(values, kOldValue);
    std::vector<ComPtr<IXMLDOMNode>> changing;
    auto changes = [&](const std::u16string* current) {
      // A value without the old name as a whole word keeps as it is: told without a copy.
      if (current && !WholeValueRenamed(rule, oldName, *current) &&
          !HoldsWholeWord(*current, oldName, kRenameBefore, kRenameAfter))
        return false;
      std::optional<std::u16string> before = current ? std::optional<std::u16string>(*current) : std::nullopt;
      std::optional<std::u16string> renamed = Renamed(rule, oldName, newName, before);
      return renamed && before != renamed;
    };
    std::optional<bool> any = indexes_->SelectChanging(*rule.form, *value, changes, changing);
    if (!any) return false;
    if (!*any || newName == oldName) return true;
    messages_.Tell(SolveMessage::Rename, oldName, newName, flag);
    for (const ComPtr<IXMLDOMNode>& node : changing) RenameIn(node.Get(), rule, values, flag);
    return true;
  }

  // The replaceInText action: the first text child of the found element, with old + suffix,
  // prefix + old and old replaced as whole words in that order. `byWords`: a rule that the
  // words of the texts answer, whose replacements only bring in the words of the new text.
  void ReplaceInText(IXMLDOMNode* node, const Rule& rule, const NamedValues& values, bool* flag, bool byWords) {
    ComPtr<IXMLDOMNode> textNode;
    node->get_firstChild(&textNode);
    while (textNode) {
      DOMNodeType type = NODE_INVALID;
      textNode->get_nodeType(&type);
      if (type == NODE_TEXT) break;
      ComPtr<IXMLDOMNode> next;
      textNode->get_nextSibling(&next);
      textNode = next;
    }
    if (!textNode || !rule.attribute || !rule.newValueName) return;
    const std::u16string_view oldText = ValueOf(values, *rule.attribute);
    const std::u16string_view newText = ValueOf(values, *rule.newValueName);
    messages_.Tell(SolveMessage::Rename, oldText, newText, flag);

    // The text is folded once for the three replacements; the buffers serve every text.
    std::u16string& text = text_;
    std::u16string& folded = folded_;
    if (!ReadValue(textNode.Get(), original_)) return;
    text.assign(original_);
    folded.assign(text);
    for (char16_t& c : folded) c = FoldCase(c);
    const std::u16string &before = rule.forbiddenBefore, &after = rule.forbiddenAfter;
    if (!rule.suffix.empty())
      ReplaceWholeWordsIn(text, folded, std::u16string(oldText) + rule.suffix, std::u16string(newText) + rule.suffix,
                          before, after);
    if (!rule.prefix.empty())
      ReplaceWholeWordsIn(text, folded, rule.prefix + std::u16string(oldText), rule.prefix + std::u16string(newText),
                          before, after);
    ReplaceWholeWordsIn(text, folded, oldText, newText, before, after);
    if (text == original_) return;
    HRESULT hr = xml::PutValue(textNode.Get(), text);
    if (hr == E_NOINTERFACE) hr = textNode->put_nodeValue(Bstr(text));
    Check(hr);
    if (FAILED(hr) || !indexes_) return;
    if (byWords)
      indexes_->WordsInserted(node, newText);
    else
      indexes_->TextSet(node, text);
  }

  // The value of a text node into `out` (its buffer reused); false when it cannot be read.
  static bool ReadValue(IXMLDOMNode* node, std::u16string& out) {
    out.clear();
    HRESULT hr = xml::LendText(node, [&](std::string_view utf8) { AppendUtf16(out, utf8); });
    if (hr == E_INVALIDARG) {  // not a node of ours
      Bstr value;
      hr = node->get_nodeValue(&value);
      out.assign(value.View());
    }
    Check(hr);
    return SUCCEEDED(hr);
  }

  CSRCServices& s_;
  ComPtr<IXMLDOMDocument2> rulesFile_;
  bool rulesRead_ = false;
  HRESULT rulesFailure_ = S_OK;
  // By type, then option word; each vector is made whole once and never changes (the
  // indexes know the rules' forms by their addresses).
  std::map<std::u16string, std::map<std::u16string, std::vector<Rule>, std::less<>>, std::less<>> rules_;
  std::unique_ptr<RuleIndexes> indexes_;
  UserMessages messages_;
  NamedValues values_;  // the values of the problem being solved, their room reused
  std::u16string original_, text_, folded_;  // a text as read, as replaced in, and folded
  std::set<std::u16string> scanned_;  // rules traced as selecting by a scan
};

}  // namespace

HRESULT CSRCServices::SolveProblems() {
  return TESSEL_METHOD(&lock_, [&] {
    CSRCTimeProfile profile(u"SolveProblems");
    RuleSolver solver(*this);
    for (auto it = importProblems_.begin(); it != importProblems_.end();) {
      bool flag = true;
      ISRCAttributs* attributes = it->attributes.Get();
      if (it->defaultOption == SRC_OPTION_REPLACE) {
        Bstr old;
        if (attributes) Check(attributes->GetAttribut(Bstr(kOldValue), &old));
        solver.Messages().Tell(SolveMessage::Replace, old.View(), {}, &flag);
        ++it;
        continue;
      }
      auto option = it->defaultOption == SRC_OPTION_REMOVE ? kRemoveRules : kRenameRules;
      if (!solver.Apply(it->type, option, attributes, &flag)) {
        ++it;  // kept as it is: there are no rules to solve it with
        continue;
      }
      if (attributes) Check(attributes->RemoveAll());
      if (importProblemCursor_ == it) importProblemCursor_ = importProblems_.end();
      it = importProblems_.erase(it);
    }
    return solver.RulesFailure();
  });
}

HRESULT CSRCServices::SetDefaultConflictOption(DWORD dwOption) {
  return TESSEL_METHOD(&lock_, [&] {
    bool accepted = dwOption == 0 || dwOption == 1 || dwOption == 2 || dwOption == 4 || dwOption == 8;
    defaultConflictOption_ = accepted ? dwOption : 0;
    return accepted ? S_OK : S_FALSE;
  });
}

HRESULT CSRCServices::Solve(LONG* pCount) {
  return TESSEL_METHOD(&lock_, [&] {
    CheckPointerArg(pCount);
    RaiseIfFailed(LengthProblem(pCount));
    if (defaultConflictOption_ == SRC_OPTION_KEEP_ALL && *pCount != 0) return code::ImportFailed;
    if (*pCount == 0) return S_OK;
    HRESULT hr = SolveProblems();
    RaiseIfFailed(LengthProblem(pCount));
    return hr;
  });
}

}  // namespace tessel
