// Txt2Xml: a text variable file into a variables exchange document (root
// `VariablesExchangeFile`, the file header, `dataBlock` with one `variables` per line).
#include "utilities/txt2xml.h"

#include <algorithm>
#include <ctime>

#include "element/element.h"
#include "frame/fault.h"
#include "frame/profile.h"
#include "frame/services_catalogue.h"
#include "frame/settings.h"
#include "platform/com/utf.h"
#include "platform/sys/time.h"
#include "services/file_kinds.h"
#include "services/services.h"
#include "utilities/txt_reader.h"

namespace tessel {

// ---- lines ------------------------------------------------------------------------------

namespace {

// The names IsElementaryType accepts, compared exactly and case-sensitively.
constexpr std::u16string_view kElementaryTypes[] = {u"BOOL", u"BYTE",  u"DATE", u"DINT",   u"DT",     u"EBOOL",
                                                    u"WORD", u"DWORD", u"INT",  u"REAL",   u"STRING", u"TIME",
                                                    u"TOD",  u"UDINT", u"UINT", u"GRAFCET"};

constexpr std::u16string_view kBlanks = u" \t";

bool IsHexDigit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f'); }

bool IsNameChar(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
}

// Strips spaces and tabs at both ends; "  ab \t" gives "ab", and an all-blank text gives an empty
// view.
std::u16string_view Trim(std::u16string_view s) {
  auto first = s.find_first_not_of(kBlanks);
  if (first == std::u16string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

// Where "OF" stands as a word in a type name; npos when it does not.
std::size_t FindOf(std::u16string_view type) {
  // Each search restarts one character after the last hit, so in "OFFSET OF INT" the "OF" of
  // OFFSET is rejected (followed by 'F') and the standalone one at index 7 is returned.
  for (std::size_t at = type.find(u"OF"); at != std::u16string_view::npos; at = type.find(u"OF", at + 1)) {
    bool starts = at == 0 || !IsNameChar(type[at - 1]);
    bool ends = at + 2 == type.size() || !IsNameChar(type[at + 2]);
    if (starts && ends) return at;
  }
  return std::u16string_view::npos;
}

// The deepest list nesting ValueReader accepts before refusing the value.
constexpr int kMaxNesting = 64;

// Reads the initial value syntax: lists "(" item {"," item} ")", items `name := value`,
// texts in quotes ('...' or "...", with $ escaping the next character).
class ValueReader {
 public:
  explicit ValueReader(std::u16string_view text) : text_(text) {}

  // The whole text as one list; nothing when it is not one.
  std::optional<InitialValue> WholeList() {
    // Text left over after the closing parenthesis refuses the whole value, e.g. "(a:=1) x".
    auto list = List();
    SkipBlanks();
    if (!list || at_ != text_.size()) return std::nullopt;
    return list;
  }

 private:
  std::optional<InitialValue> List() {
    SkipBlanks();
    if (!Take(u'(')) return std::nullopt;
    // Nesting deeper than any structured type is refused: the reader and the writing of the
    // value recurse once per level, and the exchange file must still load.
    if (depth_ == kMaxNesting) return std::nullopt;
    ++depth_;
    auto list = Items();
    --depth_;
    return list;
  }

  // "()" yields an empty list; after each item only ")" or "," may follow, so "(a:=1 b:=2)" fails.
  std::optional<InitialValue> Items() {
    InitialValue list;
    list.isList = true;
    SkipBlanks();
    if (Take(u')')) return list;
    for (;;) {
      auto item = Item();
      if (!item) return std::nullopt;
      list.items.push_back(std::move(*item));
      SkipBlanks();
      if (Take(u')')) return list;
      if (!Take(u',')) return std::nullopt;
    }
  }

  std::optional<InitialValue::Item> Item() {
    // The name is everything up to the next ":=", so in "(a, b:=1)" the name would be "a, b",
    // which is refused for holding a comma.
    auto assign = text_.find(u":=", at_);
    if (assign == std::u16string_view::npos) return std::nullopt;
    std::u16string_view name = Trim(text_.substr(at_, assign - at_));
    if (name.empty() || name.find_first_of(u"(),") != std::u16string_view::npos) return std::nullopt;
    at_ = assign + 2;
    SkipBlanks();
    // A value starting with "(" is read as a nested list, one depth level deeper; anything else is
    // a scalar.
    if (at_ < text_.size() && text_[at_] == u'(') {
      auto nested = List();
      if (!nested) return std::nullopt;
      return InitialValue::Item{std::u16string(name), std::move(*nested)};
    }
    auto scalar = Scalar();
    if (!scalar) return std::nullopt;
    InitialValue value;
    value.scalar = std::move(*scalar);
    return InitialValue::Item{std::u16string(name), std::move(value)};
  }

  // A scalar of a list: up to the next "," or ")" outside quotes.
  std::optional<std::u16string> Scalar() {
    std::size_t start = at_;
    char16_t quote = 0;
    for (; at_ < text_.size(); ++at_) {
      char16_t c = text_[at_];
      if (quote) {
        // Inside quotes "$" makes the loop skip the next character, so 'it$'s' keeps its inner
        // quote; a "$" as the last character pushes at_ past the end, refused below.
        if (c == u'$')
          ++at_;
        else if (c == quote)
          quote = 0;
      } else if (c == u'\'' || c == u'"') {
        quote = c;
      } else if (c == u',' || c == u')') {
        break;
      }
    }
    // An unclosed quote or a dangling "$" refuses the scalar, and so does an empty one such as
    // "a:=,".
    if (quote || at_ > text_.size()) return std::nullopt;
    std::u16string_view scalar = Trim(text_.substr(start, std::min(at_, text_.size()) - start));
    if (scalar.empty()) return std::nullopt;
    return std::u16string(scalar);
  }

  void SkipBlanks() {
    while (at_ < text_.size() && kBlanks.find(text_[at_]) != std::u16string_view::npos) ++at_;
  }
  bool Take(char16_t c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  std::u16string_view text_;
  std::size_t at_ = 0;
  int depth_ = 0;
};

// The base of a based literal starting at `at` ("2#", "8#" or "16#" and a digit), or empty.
std::u16string_view BaseAt(std::u16string_view text, std::size_t at) {
  // A base right after a name character is no literal start, so "X16#F" yields nothing at the "1".
  if (at > 0 && IsNameChar(text[at - 1])) return {};
  // "16" is tried first; a base counts only when "#" and then a hex digit or "_" follow it.
  for (std::u16string_view base : {u"16", u"2", u"8"}) {
    std::size_t hash = at + base.size();
    if (text.substr(at, base.size()) == base && hash + 1 < text.size() && text[hash] == u'#' &&
        (IsHexDigit(text[hash + 1]) || text[hash + 1] == u'_'))
      return base;
  }
  return {};
}

}  // namespace

// Splits a line at tabs into name, address, type, comment and value; fields the line does not
// reach stay empty, and the field where no tab follows ends at the first CR or LF.
std::optional<TextVariable> SplitFields(std::u16string_view line) {
  std::u16string* fields[5];
  TextVariable v;
  fields[0] = &v.name;
  fields[1] = &v.address;
  fields[2] = &v.type;
  fields[3] = &v.comment;
  fields[4] = &v.value;
  std::size_t at = 0;
  for (int f = 0; f < 5 && at < line.size(); ++f) {
    // A comment starting with a quote runs to the next lone quote, with "" standing for one quote;
    // text after the closing quote up to the next tab is dropped. For X, %MW1, INT, "a ""b""", 5
    // the comment becomes a "b".
    if (f == 3 && line[at] == u'"') {
      std::size_t i = at + 1;
      for (;; ++i) {
        if (i >= line.size()) return std::nullopt;  // the quote is never closed
        if (line[i] != u'"') {
          fields[f]->push_back(line[i]);
        } else if (i + 1 < line.size() && line[i + 1] == u'"') {
          fields[f]->push_back(u'"');
          ++i;
        } else {
          break;
        }
      }
      auto tab = line.find(u'\t', i + 1);
      at = tab == std::u16string_view::npos ? line.size() : tab + 1;
      continue;
    }
    auto tab = line.find(u'\t', at);
    if (tab == std::u16string_view::npos) {
      auto end = line.find_first_of(u"\r\n", at);
      fields[f]->assign(line.substr(at, end == std::u16string_view::npos ? line.size() - at : end - at));
      break;
    }
    // The value field also stops at a tab, so anything after a sixth tab is ignored.
    fields[f]->assign(line.substr(at, tab - at));
    at = tab + 1;
  }
  return v;
}

bool IsElementaryType(std::u16string_view type) {
  auto of = FindOf(type);
  // For a type holding the word OF only the part after it is checked, so "ARRAY[0..3] OF REAL"
  // counts as elementary through REAL.
  if (of != std::u16string_view::npos) type = Trim(type.substr(of + 2));
  return std::find(std::begin(kElementaryTypes), std::end(kElementaryTypes), type) != std::end(kElementaryTypes);
}

std::optional<InitialValue> ParseInitialValue(std::u16string_view type, std::u16string_view value) {
  std::u16string_view text = Trim(value);
  // Only a non-elementary type whose value starts with "(" is parsed as a list, and only that
  // parse can fail; any other value, empty included, is kept whole as a trimmed scalar.
  if (!IsElementaryType(type) && !text.empty() && text.front() == u'(') return ValueReader(text).WholeList();
  InitialValue scalar;
  scalar.scalar = text;
  return scalar;
}

std::pair<std::u16string, std::u16string> DisplayBases(std::u16string_view scalar) {
  std::u16string bases[2];
  // A value starting with a quote is a text and gets no display base.
  if (!scalar.empty() && (scalar.front() == u'\'' || scalar.front() == u'"')) return {};  // a text
  int found = 0;
  for (std::size_t at = 0; at < scalar.size() && found < 2; ++at) {
    std::u16string_view base = BaseAt(scalar, at);
    if (base.empty()) continue;
    bases[found++] = base;
    // After a base the scan jumps past the "#" and its digits, so "16#FF..8#7" yields "16" and
    // then "8", never a base inside the digits; at most two are collected.
    at = scalar.find(u'#', at);  // past this literal's base
    while (at + 1 < scalar.size() && (IsHexDigit(scalar[at + 1]) || scalar[at + 1] == u'_')) ++at;
  }
  return {bases[0], bases[1]};
}

// ---- the document -----------------------------------------------------------------------

namespace {

constexpr std::u16string_view kRootName = u"VariablesExchangeFile";
constexpr std::u16string_view kCompany = u"Korvanta Automation";
constexpr std::u16string_view kNoVersion = u"0.0.000";

ComPtr<ISRCElement> SubElement(ISRCElement* parent, std::u16string_view name) {
  ComPtr<IUnknown> child;
  RaiseIfFailed(parent->CreateSubElement(Bstr(name), child.ReleaseAndGetAddressOf()));
  ComPtr<ISRCElement> element = QueryAs<ISRCElement>(child.Get());
  NotNull(element.Get());
  return element;
}

void SetAttribute(ISRCElement* element, std::u16string_view name, std::u16string_view value) {
  RaiseIfFailed(element->SetAttribute(Bstr(name), Bstr(value)));
}

std::u16string ProductText() {
  auto settings = GetService<IRefshelfSettings>(REFSHELF_SETTINGS);
  if (!settings) return {};
  Bstr name, version;
  Check(settings->GetProductName(&name));
  Check(settings->GetProductVersion(&version));
  return std::u16string(name.View()) + u" " + std::u16string(version.View());
}

// The file header of the converted document: the text file's name as content name, no
// content version, and the time of the conversion as content date.
void WriteHeader(CSRCServices& s, ISRCElement* root, std::u16string_view textFile) {
  // The content name is the text between the last "/" and the last "."; "C:/data/vars.txt" gives
  // "vars", and a name without either character is kept whole on that side.
  std::u16string name(textFile.substr(textFile.find_last_of(u'/') + 1));
  name = name.substr(0, name.find_last_of(u'.'));
  std::tm date{};
  sys::LocalTime32(static_cast<std::int32_t>(OutputTime()), &date);
  std::u16string content;
  // The content kind is the one that GetFileKind gives for the root element name.
  Check(GetFileKind(kRootName, nullptr, &content, nullptr));
  Check(s.WriteFileHeader(root, kCompany, name, kNoVersion, date, ProductText(), u"", content));
}

void WriteValue(ISRCElement* parent, const InitialValue& value) {
  if (!value.isList) {
    // An empty scalar writes no variableInit element at all.
    if (value.scalar.empty()) return;
    ComPtr<ISRCElement> init = SubElement(parent, u"variableInit");
    SetAttribute(init.Get(), u"value", value.scalar);
    auto [base, base1] = DisplayBases(value.scalar);
    if (!base.empty()) SetAttribute(init.Get(), u"displayBase", base);
    if (!base1.empty()) SetAttribute(init.Get(), u"displayBase1", base1);
    return;
  }
  // Each list item becomes an instanceElementDesc named after it, holding its value in turn, so
  // the recursion depth follows the nesting that ValueReader allowed.
  for (const auto& [name, item] : value.items) {
    ComPtr<ISRCElement> element = SubElement(parent, u"instanceElementDesc");
    SetAttribute(element.Get(), u"name", name);
    WriteValue(element.Get(), item);
  }
}

// One line as a `variables` element of the data block; false when the line cannot be
// converted (nothing of it is left in the document).
bool AddVariable(ISRCElement* dataBlock, std::u16string_view line) {
  auto fields = SplitFields(line);
  // Lines without a name or type, or with an unclosed quoted comment, are refused before anything
  // is written.
  if (!fields || fields->name.empty() || fields->type.empty()) return false;
  auto value = ParseInitialValue(fields->type, fields->value);
  if (!value) return false;

  ComPtr<ISRCElement> variable;
  try {
    variable = SubElement(dataBlock, u"variables");
    SetAttribute(variable.Get(), u"name", fields->name);
    SetAttribute(variable.Get(), u"topologicalAddress", fields->address);
    SetAttribute(variable.Get(), u"typeName", fields->type);
    if (!fields->comment.empty()) RaiseIfFailed(variable->SetComment(Bstr(fields->comment)));
    WriteValue(variable.Get(), *value);
    return true;
  } catch (const CFaultline&) {
    // A fault while filling the element removes the partly written variables element, so the
    // document keeps nothing of a failed line.
    if (variable) Check(dataBlock->RemoveChild(variable.Get()));
    return false;
  }
}

}  // namespace

HRESULT CSRCServices::Txt2Xml(std::u16string_view textFile, std::u16string_view xmlFile) {
  CSRCTimeProfile profile(u"Txt2Xml", textFile);
  CSRCTxtFileReader reader{std::u16string(textFile)};
  HRESULT hr = reader.Open();
  // Any code other than S_OK from Open is returned as it is, before the document is touched.
  if (hr != S_OK) return hr;

  // The previous document of this services object is replaced by the converted one.
  fileInfo_.document = nullptr;
  CreateDocument(fileInfo_.document);
  IXMLDOMDocument2* document = NotNull(fileInfo_.document.Get());
  ComPtr<IXMLDOMElement> rootNode;
  RaiseIfFailed(document->createElement(Bstr(kRootName), &rootNode));
  RaiseIfFailed(document->appendChild(NotNull(rootNode.Get()), nullptr));
  ComPtr<ISRCElement> root = MakeElement(rootNode.Get());
  WriteHeader(*this, root.Get(), textFile);
  ComPtr<ISRCElement> dataBlock = SubElement(root.Get(), u"dataBlock");

  while (reader.ReadLine()) {
    const std::u16string& line = reader.Line();
    // Empty lines are skipped silently; a line that fails to convert is only traced, and the
    // conversion goes on with the next.
    if (line.empty()) continue;
    if (!AddVariable(dataBlock.Get(), line))
      Trace(" error when converting:\n%s\nfrom TXT to XML. String ignored", line);
  }
  reader.Close();
  // The result of the save is the result of the whole conversion.
  hr = SaveDocument(document, xmlFile, code::SystemCallFailed);
  Check(hr);
  return hr;
}

}  // namespace tessel
