/*
 * Turns XML text into a split form for the back end and rebuilds it exactly. Splitter scans the
 * input once and sorts it into four places: a token for each tag, text or markup into a structure
 * stream, unusual white space into a layout stream, markup bodies into a markup stream, and every
 * text and attribute value into a container keyed by element and attribute. Result then picks each
 * container's encoding, codes frequent words and lays out the head and streams. Joiner parses that
 * layout and replays the tokens, pulling each value from its container in the order it was stored.
 * JoinsBackTo runs a Joiner against the original in 64 KiB chunks, so a caller can check that a
 * split rebuilds the input byte for byte.
 */
#include "xml_split.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "format.h"

namespace xmill {

namespace {

// ---- the split form ---------------------------------------------------------------------
//
//   head: varint count of names, each name NUL-terminated; varint sizes of the structure,
//         layout and markup streams; varint count of containers, each with its element
//         (name index + 1, 0 for the document level), its attribute (name index + 1, 0 for
//         the element's texts), its encoding and its size
//   then: the structure, the layout, the markup and the containers' bytes, in that order.

// Tokens of the structure between tags.
enum ContentToken : std::uint8_t {
  kEnd = 0,                 // the open element's end tag "</name>"
  kText = 1,                // a text of the open element's container
  // A repeated run of white space costs one token. The non-literal tokens replay the last literal
  // seen at the same depth and of the same kind (before a child or before an end tag). A literal
  // token reads the layout stream and replaces that prediction.
  kSpaceBeforeChild = 2,    // white space as the last at this depth before anything but an end tag
  kSpaceBeforeEnd = 3,      // white space as the last at this depth before an end tag
  kSpaceLiteralBeforeChild = 4,  // white space from the layout stream (it becomes the prediction)
  kSpaceLiteralBeforeEnd = 5,
  kComment = 6,             // "<!--" markup "-->"
  kInstruction = 7,         // "<?" markup "?>"
  kCData = 8,               // "<![CDATA[" markup "]]>"
  kDeclaration = 9,         // "<!" markup ">"
  kEndWithSpace = 10,       // "</name" layout ">"
  kElementEscape = 11,      // an element whose name index follows as a varint
  kFirstElement = 16,       // kFirstElement + name index: a start tag "<name"
};

// Tokens inside a start tag.
enum TagToken : std::uint8_t {
  kClose = 0,            // ">"
  kSelfClose = 1,        // "/>"
  kSpaceBeforeClose = 2, // layout white space, then kClose or kSelfClose
  kAttributeLayout = 3,  // the next attribute's layout from the layout stream
  kAttributeEscape = 4,  // an attribute whose name index follows as a varint
  kFirstAttribute = 16,  // kFirstAttribute + name index: ' name="value"'
};

// A name index below 239 takes one byte: element index 5 is the byte 21. From 239 on, the escape
// token and a varint follow, so 300 is written as 11, then 0xAC and 0x02.
constexpr std::uint32_t kMaxDirectName = 255 - kFirstElement;

// How a container's values are stored.
enum Encoding : std::uint8_t {
  kTexts = 0,       // each value NUL-terminated
  kIntegers = 1,    // canonical decimal integers as zigzag varints of the difference to the previous
  kDictionary = 2,  // varint size of the distinct values (NUL-terminated, in order of first use), then one index byte per value
  kWords = 3,       // as kTexts, with the words of the word list replaced by their codes
};

// Word codes inside texts: two bytes, a lead byte that XML text never holds (a control
// character other than tab, line feed and carriage return) and a second byte from 1 to 255.
constexpr int kWordLeadCount = 28;
// 28 lead bytes times 255 second bytes give 7140 codes.
constexpr std::size_t kMaxWords = kWordLeadCount * 255;
constexpr std::size_t kShortestWord = 3;
constexpr std::size_t kLongestWord = 48;
// A word used less often is left to the back end, which finds the repeats itself.
constexpr std::uint32_t kFewestUses = 20;

// NUL is excluded because it terminates values. Tab, line feed and carriage return are excluded
// because they occur in text.
bool IsWordLead(unsigned char c) { return c != 0 && c < 32 && c != '\t' && c != '\n' && c != '\r'; }
// Folds case by setting bit 0x20, then tests the range in unsigned arithmetic. Only ASCII letters
// pass: '@' and '[' fold to just outside the range, and bytes from 0x80 up land at 0x3F or above.
bool IsLetter(char c) { return static_cast<unsigned char>((c | 0x20) - 'a') < 26; }
// The lead bytes in order: 1-8, 11, 12, 14-31.
int LeadIndex(unsigned char c) { return c <= 8 ? c - 1 : c <= 12 ? c - 3 : c - 4; }
// Inverts LeadIndex: index 8 is byte 11 and index 10 is byte 14. Code 300 becomes LeadByte(300 /
// 255) = 2 and 1 + 300 % 255 = 46, and decoding gives 1 * 255 + 46 - 1 = 300.
unsigned char LeadByte(int index) { return static_cast<unsigned char>(index < 8 ? index + 1 : index < 10 ? index + 3 : index + 4); }

// Calls f(start, length) for each word (a run of ASCII letters of a useful length) of a text.
template <class F>
void ForEachWord(std::string_view text, F&& f) {
  // Runs are maximal, so a word only ever matches whole: in "values" the run is "values", never
  // "value". Runs shorter than 3 or longer than 48 letters are skipped, and since NUL is not a
  // letter, no word crosses from one value into the next.
  std::size_t i = 0;
  while (i < text.size()) {
    if (!IsLetter(text[i])) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && IsLetter(text[i])) ++i;
    if (i - start >= kShortestWord && i - start <= kLongestWord) f(start, i - start);
  }
}

// Separates the fields of an attribute's layout record; the fields hold only white space and a
// quote, so it cannot occur inside them.
constexpr char kLayoutSeparator = '\x01';

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsNameChar(char c) {
  return !IsSpace(c) && c != '/' && c != '>' && c != '=' && c != '<' && c != '"' && c != '\'' && c != '?' && c != '!';
}

// Maps small values of either sign to small codes: 0, -1, 1, -2 become 0, 1, 2, 3, so a difference
// of -1 takes one varint byte.
std::uint64_t Zigzag(std::int64_t v) { return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63); }
std::int64_t Unzigzag(std::uint64_t v) { return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1); }

// A canonical decimal integer ("0", or an optional minus and up to 18 digits without a
// leading zero) and its value.
bool ParseCanonicalInteger(std::string_view s, std::int64_t& value) {
  bool negative = !s.empty() && s[0] == '-';
  std::string_view digits = negative ? s.substr(1) : s;
  // Only the spelling that printing the value gives back is accepted, so "007", "-0" and "+5" stay
  // text. Eighteen digits keep values within ±(10^18 - 1), so neither a value nor the difference
  // of two can overflow int64.
  if (digits.empty() || digits.size() > 18 || (digits[0] == '0' && (digits.size() > 1 || negative))) return false;
  std::int64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  value = negative ? -v : v;
  return true;
}

struct Container {
  std::uint32_t element = 0;    // name index + 1, 0 for the document level
  std::uint32_t attribute = 0;  // name index + 1, 0 for texts
  // Views into the input, which must outlive the Splitter.
  std::vector<std::string_view> values;
};

class Splitter {
 public:
  explicit Splitter(std::string_view in) : in_(in) {}

  // Result is meaningful only after Run returned true.
  bool Run();
  std::string Result();

 private:
  // scanning
  std::string_view Name();
  std::string_view Spaces();
  bool StartTag();
  bool EndTag();
  bool Markup(ContentToken token, std::string_view open, std::string_view close);
  bool Declaration();
  void Text(std::string_view text, bool beforeEnd);

  // output
  std::uint32_t NameIndex(std::string_view name);
  void NameToken(std::uint32_t name, std::uint8_t first, std::uint8_t escape);
  void Value(std::uint32_t element, std::uint32_t attribute, std::string_view value);
  void Layout(std::string_view text) {
    layout_ += text;
    layout_.push_back('\0');
  }
  // Holds one remembered white-space run per depth and per kind (index 1 before an end tag, 0
  // before anything else), grown on demand; Joiner::Space keeps the same table.
  std::string& Prediction(std::size_t depth, bool beforeEnd) {
    if (predictions_.size() <= depth) predictions_.resize(depth + 1);
    return predictions_[depth][beforeEnd ? 1 : 0];
  }
  std::string EncodeContainer(const Container& c, Encoding& encoding) const;
  std::string CodeWords(std::vector<std::string>& bodies, std::vector<Encoding>& encodings) const;

  std::string_view in_;
  std::size_t pos_ = 0;
  std::vector<std::uint32_t> open_;  // name indexes of the open elements
  std::unordered_map<std::string_view, std::uint32_t> nameIndex_;
  std::vector<std::string_view> names_;
  // Keyed by element << 32 | attribute. Both are already shifted by one, so 0 can mean the
  // document level or the element's texts.
  std::unordered_map<std::uint64_t, std::size_t> containerIndex_;
  std::vector<Container> containers_;
  std::vector<std::array<std::string, 2>> predictions_;
  std::string structure_, layout_, markup_;
};

std::string_view Splitter::Name() {
  std::size_t start = pos_;
  while (pos_ < in_.size() && IsNameChar(in_[pos_])) ++pos_;
  return in_.substr(start, pos_ - start);
}

std::string_view Splitter::Spaces() {
  std::size_t start = pos_;
  while (pos_ < in_.size() && IsSpace(in_[pos_])) ++pos_;
  return in_.substr(start, pos_ - start);
}

std::uint32_t Splitter::NameIndex(std::string_view name) {
  // try_emplace adds a name, with the next index, only if it is new. Indexes therefore follow
  // first appearance, and the names written by Result are in index order.
  auto [it, added] = nameIndex_.try_emplace(name, static_cast<std::uint32_t>(names_.size()));
  if (added) names_.push_back(name);
  return it->second;
}

// A name's token: its index after the first direct token, or the escape and a varint.
void Splitter::NameToken(std::uint32_t name, std::uint8_t first, std::uint8_t escape) {
  if (name < kMaxDirectName) {
    structure_.push_back(static_cast<char>(first + name));
  } else {
    structure_.push_back(static_cast<char>(escape));
    PutVarint(structure_, name);
  }
}

void Splitter::Value(std::uint32_t element, std::uint32_t attribute, std::string_view value) {
  std::uint64_t key = (std::uint64_t(element) << 32) | attribute;
  auto [it, added] = containerIndex_.try_emplace(key, containers_.size());
  if (added) containers_.push_back({element, attribute, {}});
  // Values are appended in document order, which is the order Joiner reads them back.
  containers_[it->second].values.push_back(value);
}

// "<name" (space name space? = space? quoted value)* space? ("/>" | ">")
bool Splitter::StartTag() {
  ++pos_;  // '<'
  std::string_view name = Name();
  if (name.empty()) return false;
  const std::uint32_t element = NameIndex(name);
  NameToken(element, kFirstElement, kElementEscape);
  for (;;) {
    // Each pass either closes the tag or reads one attribute. An attribute must follow white
    // space, so "<a b='1'c='2'>" fails and the whole input falls back.
    std::string_view before = Spaces();
    if (pos_ >= in_.size()) return false;
    bool selfClose = in_[pos_] == '/';
    if (selfClose || in_[pos_] == '>') {
      if (selfClose && (pos_ + 1 >= in_.size() || in_[pos_ + 1] != '>')) return false;
      if (!before.empty()) {
        structure_.push_back(static_cast<char>(kSpaceBeforeClose));
        Layout(before);
      }
      structure_.push_back(static_cast<char>(selfClose ? kSelfClose : kClose));
      pos_ += selfClose ? 2 : 1;
      // A self-closing element is never opened, so no end token follows it.
      if (!selfClose) open_.push_back(element);
      return true;
    }
    if (before.empty()) return false;
    std::string_view attributeName = Name();
    if (attributeName.empty()) return false;
    std::string_view beforeEquals = Spaces();
    if (pos_ >= in_.size() || in_[pos_] != '=') return false;
    ++pos_;
    std::string_view afterEquals = Spaces();
    if (pos_ >= in_.size() || (in_[pos_] != '"' && in_[pos_] != '\'')) return false;
    const char quote = in_[pos_++];
    // The value runs to the next matching quote and is stored as is, with entities and any '<' or
    // '>' untouched.
    std::size_t end = in_.find(quote, pos_);
    if (end == std::string_view::npos) return false;
    // The common shape ' name="value"' needs no layout. Other spacing, or a single quote, writes
    // kAttributeLayout and a record of before, beforeEquals, afterEquals and the quote, separated
    // by kLayoutSeparator.
    if (before != " " || !beforeEquals.empty() || !afterEquals.empty() || quote != '"') {
      structure_.push_back(static_cast<char>(kAttributeLayout));
      layout_ += before;
      layout_ += kLayoutSeparator;
      layout_ += beforeEquals;
      layout_ += kLayoutSeparator;
      layout_ += afterEquals;
      layout_ += kLayoutSeparator;
      layout_ += quote;
      layout_.push_back('\0');
    }
    const std::uint32_t attribute = NameIndex(attributeName);
    NameToken(attribute, kFirstAttribute, kAttributeEscape);
    Value(element + 1, attribute + 1, in_.substr(pos_, end - pos_));
    pos_ = end + 1;
  }
}

// "</name" space? ">", closing the open element of that name.
bool Splitter::EndTag() {
  pos_ += 2;
  std::string_view name = Name();
  // An end tag must close the innermost open element. A mismatch makes Run fail, so SplitXml
  // returns nothing rather than a structure that could not be replayed.
  if (open_.empty() || name != names_[open_.back()]) return false;
  std::string_view space = Spaces();
  if (pos_ >= in_.size() || in_[pos_] != '>') return false;
  ++pos_;
  if (space.empty()) {
    structure_.push_back(static_cast<char>(kEnd));
  } else {
    structure_.push_back(static_cast<char>(kEndWithSpace));
    Layout(space);
  }
  open_.pop_back();
  return true;
}

bool Splitter::Markup(ContentToken token, std::string_view open, std::string_view close) {
  // Nothing nests: the body ends at the first close string, so "<!-- a --> b -->" keeps " a " and
  // leaves " b -->" as text.
  std::size_t start = pos_ + open.size();
  std::size_t end = in_.find(close, start);
  if (end == std::string_view::npos) return false;
  structure_.push_back(static_cast<char>(token));
  markup_ += in_.substr(start, end - start);
  markup_.push_back('\0');
  pos_ = end + close.size();
  return true;
}

// "<!" ... ">", where brackets nest and quoted strings hide ">" (a DOCTYPE's internal subset).
bool Splitter::Declaration() {
  std::size_t i = pos_ + 2;
  int depth = 0;
  char quote = 0;
  for (; i < in_.size(); ++i) {
    char c = in_[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      ++depth;
    } else if (c == ']') {
      --depth;
    } else if (c == '>' && depth <= 0) {
      break;
    }
  }
  // depth goes negative on a stray ']'. A '>' still ends the scan then, but the declaration is
  // refused unless the brackets balance to 0.
  if (i >= in_.size() || depth != 0) return false;
  structure_.push_back(static_cast<char>(kDeclaration));
  markup_ += in_.substr(pos_ + 2, i - pos_ - 2);
  markup_.push_back('\0');
  pos_ = i + 1;
  return true;
}

void Splitter::Text(std::string_view text, bool beforeEnd) {
  if (std::all_of(text.begin(), text.end(), IsSpace)) {
    std::string& predicted = Prediction(open_.size(), beforeEnd);
    // With each child on its own line indented by two, the first "\n  " at depth 1 is written
    // literally. Every later one before a child is then the single token kSpaceBeforeChild.
    if (predicted == text) {
      structure_.push_back(static_cast<char>(beforeEnd ? kSpaceBeforeEnd : kSpaceBeforeChild));
    } else {
      structure_.push_back(static_cast<char>(beforeEnd ? kSpaceLiteralBeforeEnd : kSpaceLiteralBeforeChild));
      Layout(text);
      predicted.assign(text);
    }
    return;
  }
  structure_.push_back(static_cast<char>(kText));
  Value(open_.empty() ? 0 : open_.back() + 1, 0, text);
}

bool Splitter::Run() {
  // NUL terminates every piece in the split form, so input holding one cannot be split.
  if (std::memchr(in_.data(), 0, in_.size())) return false;  // not XML text (UTF-16, binary)
  while (pos_ < in_.size()) {
    std::size_t lt = in_.find('<', pos_);
    if (lt == std::string_view::npos) lt = in_.size();
    if (lt > pos_) {
      // Looks only at the character after '<'. At the end of the input, the text counts as before
      // a child.
      bool beforeEnd = lt + 1 < in_.size() && in_[lt + 1] == '/';
      Text(in_.substr(pos_, lt - pos_), beforeEnd);
      pos_ = lt;
      if (pos_ >= in_.size()) break;
    }
    std::string_view rest = in_.substr(pos_);
    bool ok;
    if (rest.starts_with("</")) ok = EndTag();
    else if (rest.starts_with("<!--")) ok = Markup(kComment, "<!--", "-->");
    else if (rest.starts_with("<![CDATA[")) ok = Markup(kCData, "<![CDATA[", "]]>");
    else if (rest.starts_with("<!")) ok = Declaration();
    else if (rest.starts_with("<?")) ok = Markup(kInstruction, "<?", "?>");
    else ok = StartTag();
    // Any construct that does not parse ends the split; elements still open at the end of the
    // input are accepted.
    if (!ok) return false;
  }
  return true;
}

std::string Splitter::EncodeContainer(const Container& c, Encoding& encoding) const {
  std::string out;
  // Numbers: the differences between neighbours are small for counters and ordered keys.
  bool integers = c.values.size() >= 2;
  std::vector<std::int64_t> numbers;
  if (integers) {
    numbers.reserve(c.values.size());
    for (auto v : c.values) {
      std::int64_t n;
      if (!ParseCanonicalInteger(v, n)) {
        integers = false;
        break;
      }
      numbers.push_back(n);
    }
  }
  if (integers) {
    encoding = kIntegers;
    // previous starts at 0, so the first value is stored whole. "10", "12", "11" become the
    // differences 10, 2, -1, written as the zigzag varints 20, 4, 1.
    std::int64_t previous = 0;
    for (std::int64_t n : numbers) {
      PutVarint(out, Zigzag(n - previous));
      previous = n;
    }
    return out;
  }
  // Few distinct values: one byte each, and every distinct value once.
  std::unordered_map<std::string_view, std::uint8_t> distinct;
  std::string values, indexes;
  // Needs at least 8 values, and is dropped once a 256th distinct value appears or the distinct
  // values exceed a quarter of all values (8 values allow 2). Indexes 0 to 254 are given in order
  // of first use.
  bool dictionary = c.values.size() >= 8;
  for (auto v : c.values) {
    if (!dictionary) break;
    auto [it, added] = distinct.try_emplace(v, static_cast<std::uint8_t>(distinct.size()));
    if (added) {
      if (distinct.size() > 255 || distinct.size() * 4 > c.values.size()) {
        dictionary = false;
        break;
      }
      values += v;
      values.push_back('\0');
    }
    indexes.push_back(static_cast<char>(it->second));
  }
  if (dictionary) {
    encoding = kDictionary;
    // The size comes first so the reader can separate the distinct values from the index bytes.
    // "a", "b", "a" write "a\0b\0" and then the bytes 0, 1, 0.
    PutVarint(out, values.size());
    out += values;
    out += indexes;
    return out;
  }
  encoding = kTexts;
  for (auto v : c.values) {
    out += v;
    out.push_back('\0');
  }
  return out;
}

// The words that pay for their place in the list (those met most, weighed by their length)
// are replaced by two-byte codes in every text container that holds no lead byte; returns
// the list, NUL-terminated words in the order of their codes.
std::string Splitter::CodeWords(std::vector<std::string>& bodies, std::vector<Encoding>& encodings) const {
  std::vector<bool> eligible(bodies.size());
  std::unordered_map<std::string_view, std::uint32_t> counts;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    // Only kTexts containers without any lead byte qualify, so in a kWords body every lead byte
    // starts a code. A container with such a control character stays kTexts.
    eligible[i] = encodings[i] == kTexts &&
                  std::none_of(bodies[i].begin(), bodies[i].end(), [](char c) { return IsWordLead(static_cast<unsigned char>(c)); });
    if (!eligible[i]) continue;
    std::string_view body = bodies[i];
    ForEachWord(body, [&](std::size_t start, std::size_t length) { ++counts[body.substr(start, length)]; });
  }
  struct Candidate {
    std::string_view word;
    std::uint32_t count;
    std::int64_t gain;
  };
  std::vector<Candidate> candidates;
  for (const auto& [word, count] : counts) {
    // Each use saves the word's length less the two code bytes, and the list costs the word plus
    // its NUL. "value" used 20 times gains 20 * 3 - 5 - 1 = 54; a three-letter word used 20 times
    // gains 20 - 4 = 16.
    std::int64_t gain = std::int64_t(count) * std::int64_t(word.size() - 2) - std::int64_t(word.size()) - 1;
    if (count >= kFewestUses && gain > 0) candidates.push_back({word, count, gain});
  }
  if (candidates.empty()) return {};
  if (candidates.size() > kMaxWords) {
    // Keeps the 7140 candidates with the highest gain, in no particular order.
    std::nth_element(candidates.begin(), candidates.begin() + kMaxWords, candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.gain > b.gain; });
    candidates.resize(kMaxWords);
  }
  // Most used first, with ties broken by spelling, so the codes do not depend on the hash map's
  // iteration order.
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.count != b.count ? a.count > b.count : a.word < b.word;
  });
  std::string list;
  for (const auto& c : candidates) {
    list += c.word;
    list.push_back('\0');
  }
  // The bodies change below: the codes are looked up by views into the list.
  std::unordered_map<std::string_view, std::uint32_t> codes;
  for (std::size_t pos = 0, i = 0; pos < list.size(); ++i) {
    std::size_t end = list.find('\0', pos);
    codes.emplace(std::string_view(list).substr(pos, end - pos), static_cast<std::uint32_t>(i));
    pos = end + 1;
  }
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    if (!eligible[i]) continue;
    std::string coded;
    coded.reserve(bodies[i].size());
    std::string_view body = bodies[i];
    std::size_t done = 0;
    // Uses the same word scan as the count, so only whole runs are replaced. The text between
    // replaced words, and the tail after the last one, is copied unchanged.
    ForEachWord(body, [&](std::size_t start, std::size_t length) {
      auto it = codes.find(body.substr(start, length));
      if (it == codes.end()) return;
      coded += body.substr(done, start - done);
      coded.push_back(static_cast<char>(LeadByte(static_cast<int>(it->second / 255))));
      coded.push_back(static_cast<char>(1 + it->second % 255));
      done = start + length;
    });
    coded += body.substr(done);
    bodies[i] = std::move(coded);
    // Marked kWords even if none of its words had a code; the reader then finds no lead byte and
    // copies the text as is.
    encodings[i] = kWords;
  }
  return list;
}

std::string Splitter::Result() {
  std::vector<std::string> bodies(containers_.size());
  std::vector<Encoding> encodings(containers_.size());
  for (std::size_t i = 0; i < containers_.size(); ++i) bodies[i] = EncodeContainer(containers_[i], encodings[i]);
  const std::string words = CodeWords(bodies, encodings);
  // Texts first, then the binary forms: neighbours of one kind share the back end's contexts.
  std::vector<std::size_t> order(containers_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Ranks kWords 0, kTexts 1, kIntegers 2 and kDictionary 3, and the stable sort keeps first-seen
  // order within a rank. Joiner finds containers by key, so this order affects only compression.
  auto rank = [&](std::size_t i) { return encodings[i] == kWords ? 0 : encodings[i] + 1; };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return rank(a) < rank(b); });

  std::string out;
  // The head as written: the name count and names; the sizes of structure, layout, markup and word
  // list; the container count; and for each container its element, attribute, encoding and body
  // size.
  PutVarint(out, names_.size());
  for (auto n : names_) {
    out += n;
    out.push_back('\0');
  }
  PutVarint(out, structure_.size());
  PutVarint(out, layout_.size());
  PutVarint(out, markup_.size());
  PutVarint(out, words.size());
  PutVarint(out, containers_.size());
  for (std::size_t i : order) {
    PutVarint(out, containers_[i].element);
    PutVarint(out, containers_[i].attribute);
    PutVarint(out, encodings[i]);
    PutVarint(out, bodies[i].size());
  }
  std::size_t total = out.size() + structure_.size() + layout_.size() + markup_.size() + words.size();
  for (const auto& body : bodies) total += body.size();
  // Reserving the exact total avoids regrowth while the bodies and the output are both held.
  out.reserve(total);
  out += structure_;
  out += layout_;
  out += markup_;
  out += words;
  for (std::size_t i : order) {  // each body let go once copied: the split is held once
    out += bodies[i];
    std::string().swap(bodies[i]);
  }
  return out;
}

// ---- joining ------------------------------------------------------------------------------

[[noreturn]] void Corrupt() { throw FormatError("corrupt data (structure)"); }

// A stream of NUL-terminated pieces.
class Pieces {
 public:
  Pieces() = default;
  explicit Pieces(std::string_view s) : s_(s) {}
  std::string_view Next() {
    std::size_t end = s_.find('\0', pos_);
    // A piece without its terminating NUL means the stream was cut or its stated size is wrong.
    if (end == std::string_view::npos) Corrupt();
    std::string_view piece = s_.substr(pos_, end - pos_);
    pos_ = end + 1;
    return piece;
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
};

// A container being read back, value by value.
class ContainerReader {
 public:
  // body must outlive the reader. words refers to Joiner's list, which Parse fills completely
  // before any reader is made.
  ContainerReader(Encoding encoding, std::string_view body, const std::vector<std::string_view>& words)
      : encoding_(encoding), words_(words) {
    if (encoding == kDictionary) {
      std::size_t pos = 0;
      std::uint64_t size = GetVarint(body, pos);
      // Compared with what is left after the varint, so the subtraction cannot wrap.
      if (size > body.size() - pos) Corrupt();
      values_ = Pieces(body.substr(pos, size));
      body_ = body.substr(pos + size);
    } else if (encoding == kTexts || encoding == kIntegers || encoding == kWords) {
      body_ = body;
      texts_ = Pieces(body);
    } else {
      Corrupt();
    }
  }

  void AppendNext(std::string& out) {
    switch (encoding_) {
      case kTexts:
        out += texts_.Next();
        return;
      case kWords: {
        std::string_view text = texts_.Next();
        std::size_t done = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
          unsigned char c = static_cast<unsigned char>(text[i]);
          if (!IsWordLead(c)) continue;
          if (i + 1 >= text.size()) Corrupt();
          // Inverts the coding in CodeWords: lead byte 2 and second byte 46 give 1 * 255 + 46 - 1
          // = 300. The second byte is never NUL, because Pieces stops there.
          std::size_t code = std::size_t(LeadIndex(c)) * 255 + static_cast<unsigned char>(text[i + 1]) - 1;
          if (code >= words_.size()) Corrupt();
          out += text.substr(done, i - done);
          out += words_[code];
          // Skips the second byte too, so done points past the whole code.
          done = ++i + 1;
        }
        out += text.substr(done);
        return;
      }
      case kIntegers: {
        previous_ += Unzigzag(GetVarint(body_, pos_));
        char digits[24];
        // The magnitude is taken in unsigned arithmetic so that INT64_MIN, which has no positive
        // int64, still prints. Digits are built last first into 24 bytes, enough for 20 digits.
        std::uint64_t magnitude = previous_ < 0 ? 0 - static_cast<std::uint64_t>(previous_) : static_cast<std::uint64_t>(previous_);
        int n = 0;
        do {
          digits[n++] = static_cast<char>('0' + magnitude % 10);
          magnitude /= 10;
        } while (magnitude);
        if (previous_ < 0) out.push_back('-');
        while (n) out.push_back(digits[--n]);
        return;
      }
      case kDictionary: {
        if (pos_ >= body_.size()) Corrupt();
        std::size_t index = static_cast<std::uint8_t>(body_[pos_++]);
        // Indexes were given in order of first use, so an index equal to the count seen so far
        // brings the next distinct value; a larger index is corrupt.
        if (index == distinct_.size()) distinct_.push_back(values_.Next());
        if (index >= distinct_.size()) Corrupt();
        out += distinct_[index];
        return;
      }
    }
  }

 private:
  Encoding encoding_;
  const std::vector<std::string_view>& words_;
  std::string_view body_;
  std::size_t pos_ = 0;
  Pieces texts_, values_;
  std::int64_t previous_ = 0;
  std::vector<std::string_view> distinct_;
};

class Joiner {
 public:
  Joiner(std::string_view split, std::uint64_t maxSize, const std::string_view* expected = nullptr)
      : maxSize_(maxSize), expected_(expected) {
    Parse(split);
  }
  std::string Run();
  // After Run with an expected text: whether everything matched it.
  bool Matched() const {
    // Meaningful only with an expected text. A mismatch, or a join that stopped short of the
    // expected length, both count as failure.
    return !mismatch_ && done_ == expected_->size();
  }

 private:
  void Parse(std::string_view split);
  std::uint8_t Token() {
    if (spos_ >= structure_.size()) Corrupt();
    return static_cast<std::uint8_t>(structure_[spos_++]);
  }
  std::uint32_t EscapedName() {
    std::uint64_t n = GetVarint(structure_, spos_);
    if (n >= names_.size()) Corrupt();
    return static_cast<std::uint32_t>(n);
  }
  std::uint32_t DirectName(std::uint8_t token, std::uint8_t first) {
    std::uint32_t n = token - first;
    if (n >= names_.size()) Corrupt();
    return n;
  }
  ContainerReader& Container(std::uint32_t element, std::uint32_t attribute) {
    auto it = containers_.find((std::uint64_t(element) << 32) | attribute);
    if (it == containers_.end()) Corrupt();
    return it->second;
  }
  void Check() {
    // Runs after every token. Output beyond maxSize_ is refused at once, and when comparing,
    // output is flushed every 64 KiB, so about one chunk plus one token is held.
    if (done_ + out_.size() > maxSize_) throw FormatError("corrupt data (longer than its stated size)");
    if (expected_ && out_.size() >= kCompareChunk) Flush();
  }
  // Compares what was joined so far with the expected text, and lets it go.
  void Flush() {
    if (!expected_) return;
    // Comparing and then dropping each chunk keeps memory at one chunk, whatever the size of the
    // original.
    if (expected_->substr(done_, out_.size()) != out_) mismatch_ = true;
    done_ += out_.size();
    out_.clear();
  }
  static constexpr std::size_t kCompareChunk = 1u << 16;
  void StartTag(std::uint32_t element);
  void Space(bool beforeEnd, bool literal);
  void MarkupPiece(std::string_view open, std::string_view close) {
    out_ += open;
    out_ += markup_.Next();
    out_ += close;
  }

  std::uint64_t maxSize_;
  const std::string_view* expected_;
  // Bytes already compared and dropped; done_ + out_.size() is the length joined so far.
  std::uint64_t done_ = 0;
  bool mismatch_ = false;
  std::vector<std::string_view> names_;
  std::string_view structure_;
  std::size_t spos_ = 0;
  Pieces layout_, markup_;
  std::vector<std::string_view> words_;
  std::unordered_map<std::uint64_t, ContainerReader> containers_;
  std::vector<std::uint32_t> open_;
  std::vector<std::array<std::string_view, 2>> predictions_;
  std::string out_;
};

void Joiner::Parse(std::string_view split) {
  std::size_t pos = 0;
  std::uint64_t nameCount = GetVarint(split, pos);
  // Each name takes at least its NUL, so a count above the data's size is corrupt.
  if (nameCount > split.size()) Corrupt();
  for (std::uint64_t i = 0; i < nameCount; ++i) {
    std::size_t end = split.find('\0', pos);
    if (end == std::string_view::npos) Corrupt();
    names_.push_back(split.substr(pos, end - pos));
    pos = end + 1;
  }
  std::uint64_t sizes[4];
  for (auto& s : sizes) s = GetVarint(split, pos);
  std::uint64_t containerCount = GetVarint(split, pos);
  // Each entry takes at least four bytes, so a larger count is corrupt. Checking before entries is
  // sized keeps a forged count from requesting a huge vector.
  if (containerCount > split.size()) Corrupt();
  struct Entry {
    std::uint64_t element, attribute, encoding, size;
  };
  std::vector<Entry> entries(containerCount);
  for (auto& e : entries) {
    e.element = GetVarint(split, pos);
    e.attribute = GetVarint(split, pos);
    e.encoding = GetVarint(split, pos);
    e.size = GetVarint(split, pos);
    // element and attribute are index + 1, so names_.size() itself is allowed. An encoding above
    // kWords is refused here, before a ContainerReader sees it.
    if (e.element > names_.size() || e.attribute > names_.size() || e.encoding > kWords) Corrupt();
  }
  auto take = [&](std::uint64_t size) {
    // Compares size with what remains instead of adding it to pos, so a huge size cannot wrap.
    if (size > split.size() - pos) Corrupt();
    std::string_view s = split.substr(pos, size);
    pos += size;
    return s;
  };
  structure_ = take(sizes[0]);
  layout_ = Pieces(take(sizes[1]));
  markup_ = Pieces(take(sizes[2]));
  Pieces words(take(sizes[3]));
  // Each word is followed by its NUL. An empty word is refused, and Pieces stops at the end of the
  // word list.
  for (std::size_t remaining = sizes[3]; remaining > 0;) {
    std::string_view w = words.Next();
    if (w.empty()) Corrupt();
    words_.push_back(w);
    remaining -= w.size() + 1;
  }
  // More than 7140 words could not all have two-byte codes.
  if (words_.size() > kMaxWords) Corrupt();
  for (const auto& e : entries) {
    std::string_view body = take(e.size);
    // Uses the Splitter's key, element << 32 | attribute; a second entry with the same key is
    // corrupt.
    if (!containers_.try_emplace((e.element << 32) | e.attribute, static_cast<Encoding>(e.encoding), body, words_).second) Corrupt();
  }
  // Bytes left over after the last body are refused.
  if (pos != split.size()) Corrupt();
}

void Joiner::StartTag(std::uint32_t element) {
  out_.push_back('<');
  out_ += names_[element];
  for (;;) {
    std::uint8_t t = Token();
    if (t == kClose || t == kSelfClose || t == kSpaceBeforeClose) {
      if (t == kSpaceBeforeClose) {
        out_ += layout_.Next();
        t = Token();
        if (t != kClose && t != kSelfClose) Corrupt();
      }
      if (t == kClose) {
        out_.push_back('>');
        open_.push_back(element);
      } else {
        out_ += "/>";
      }
      return;
    }
    // Without kAttributeLayout, the attribute gets the default ' name="value"' shape.
    std::string_view before = " ", beforeEquals, afterEquals;
    char quote = '"';
    if (t == kAttributeLayout) {
      std::string_view layout = layout_.Next();
      std::size_t a = layout.find(kLayoutSeparator);
      std::size_t b = a == std::string_view::npos ? a : layout.find(kLayoutSeparator, a + 1);
      std::size_t c = b == std::string_view::npos ? b : layout.find(kLayoutSeparator, b + 1);
      // The record must hold exactly three separators and then one quote character. For example,
      // "\t", an empty field, " " and "'" give a tab before the name, nothing before '=', one
      // space after it and a single quote.
      if (c == std::string_view::npos || c + 2 != layout.size()) Corrupt();
      before = layout.substr(0, a);
      beforeEquals = layout.substr(a + 1, b - a - 1);
      afterEquals = layout.substr(b + 1, c - b - 1);
      quote = layout[c + 1];
      t = Token();
    }
    std::uint32_t attribute;
    if (t == kAttributeEscape) attribute = EscapedName();
    else if (t >= kFirstAttribute) attribute = DirectName(t, kFirstAttribute);
    else Corrupt();
    out_ += before;
    out_ += names_[attribute];
    out_ += beforeEquals;
    out_.push_back('=');
    out_ += afterEquals;
    out_.push_back(quote);
    // Values come from the container of this element and attribute, one per occurrence, in the
    // order the Splitter stored them.
    Container(element + 1, attribute + 1).AppendNext(out_);
    out_.push_back(quote);
  }
}

void Joiner::Space(bool beforeEnd, bool literal) {
  // Mirrors Splitter::Prediction. A non-literal token before any literal at that depth emits
  // nothing; the Splitter never writes one there, because its first run at each depth and kind is
  // always literal.
  if (predictions_.size() <= open_.size()) predictions_.resize(open_.size() + 1);
  std::string_view& predicted = predictions_[open_.size()][beforeEnd ? 1 : 0];
  if (literal) predicted = layout_.Next();
  out_ += predicted;
}

std::string Joiner::Run() {
  // Only a plain join reserves: 64 bytes per structure byte plus 1 MiB, capped at maxSize_.
  if (!expected_) out_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(maxSize_, 64 * structure_.size() + (1u << 20))));
  // When comparing, stops at the first mismatch.
  while (spos_ < structure_.size() && !mismatch_) {
    std::uint8_t t = Token();
    switch (t) {
      case kEnd:
      case kEndWithSpace:
        if (open_.empty()) Corrupt();
        out_ += "</";
        out_ += names_[open_.back()];
        if (t == kEndWithSpace) out_ += layout_.Next();
        out_.push_back('>');
        open_.pop_back();
        break;
      case kText:
        // Text at the document level belongs to container element 0.
        Container(open_.empty() ? 0 : open_.back() + 1, 0).AppendNext(out_);
        break;
      case kSpaceBeforeChild:
      case kSpaceBeforeEnd:
      case kSpaceLiteralBeforeChild:
      case kSpaceLiteralBeforeEnd:
        Space(t == kSpaceBeforeEnd || t == kSpaceLiteralBeforeEnd, t >= kSpaceLiteralBeforeChild);
        break;
      case kComment: MarkupPiece("<!--", "-->"); break;
      case kInstruction: MarkupPiece("<?", "?>"); break;
      case kCData: MarkupPiece("<![CDATA[", "]]>"); break;
      case kDeclaration: MarkupPiece("<!", ">"); break;
      case kElementEscape: StartTag(EscapedName()); break;
      default:
        // Tokens 12 to 15 are unassigned and refused.
        if (t < kFirstElement) Corrupt();
        StartTag(DirectName(t, kFirstElement));
    }
    Check();
  }
  Flush();
  return std::move(out_);
}

}  // namespace

// Returns nullopt when the scanner rejects the input, for example text holding NUL or an end tag
// that does not match.
std::optional<std::string> SplitXml(std::string_view input) {
  Splitter splitter(input);
  if (!splitter.Run()) return std::nullopt;
  return splitter.Result();
}

std::string JoinXml(std::string_view split, std::uint64_t maxSize) { return Joiner(split, maxSize).Run(); }

bool JoinsBackTo(std::string_view split, std::string_view original) {
  try {
    // maxSize is the original's length, so a join that grows past it throws and counts as a
    // mismatch, like any other corruption.
    Joiner joiner(split, original.size(), &original);
    joiner.Run();
    return joiner.Matched();
  } catch (const FormatError&) {
    return false;
  }
}

}  // namespace xmill
