// Query building: the worked expressions, case folding, names and quoted values, and what
// the expressions select when libxml2 evaluates them.
#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <memory>
#include <string>
#include <vector>

#include "element/query.h"
#include "frame/fault.h"
#include "platform/com/utf.h"
#include "support/test_support.h"

namespace tessel {
namespace {

// Sets the process-wide query mode for one scope and restores the previous mode when destroyed, so
// one test's mode never reaches another.
class QueryModeScope {
 public:
  explicit QueryModeScope(bool on) : old_(QueryMode()) { SetQueryMode(on); }
  ~QueryModeScope() { SetQueryMode(old_); }

 private:
  bool old_;
};

// Converts built expressions to UTF-8 so they can be compared with raw string literals.
std::string U8(const std::u16string& s) { return ToUtf8(s); }

// The code that building an expression raises (S_OK when it builds).
template <class Build>
HRESULT BuildCode(Build build) {
  // Boundary with CatchAll turns a fault raised while building into its HRESULT; a build that
  // returns normally gives S_OK.
  return Boundary(nullptr, code::CatchAll, Site::Here(), [&] {
    build();
    return S_OK;
  });
}

// The "id" attributes of the elements an expression selects, evaluated on the document
// element as the wrappers and the walking do.
std::vector<std::string> Select(const std::string& xml, const std::u16string& expression) {
  // XML_PARSE_NONET keeps parsing off the network. The unique_ptrs free the result, the context
  // and then the document, the reverse of their declaration order.
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr,
                                                                   "UTF-8", XML_PARSE_NONET),
                                                     xmlFreeDoc);
  EXPECT_TRUE(doc);
  std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> ctx(xmlXPathNewContext(doc.get()),
                                                                       xmlXPathFreeContext);
  // Making the root element the context node is what lets the ./ expressions select its children.
  ctx->node = xmlDocGetRootElement(doc.get());
  std::string expr = ToUtf8(expression);
  std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
      xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expr.c_str()), ctx.get()), xmlXPathFreeObject);
  std::vector<std::string> ids;
  // A null result means libxml2 could not evaluate the expression; the marker tells that apart
  // from an empty selection.
  if (!result) {
    ids.push_back("<invalid>");
    return ids;
  }
  // A result without a node set, such as a number or a string, selects nothing.
  if (!result->nodesetval) return ids;
  for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
    xmlChar* id = xmlGetProp(result->nodesetval->nodeTab[i], reinterpret_cast<const xmlChar*>("id"));
    // Elements without an id give an empty string, so the vector keeps one entry per selected
    // node.
    ids.emplace_back(id ? reinterpret_cast<char*>(id) : "");
    xmlFree(id);
  }
  return ids;
}

TEST(QueryBuilding, WorkedExamplesInQueryMode) {
  QueryModeScope mode(true);
  Bstr element(u"variables"), name(u"name"), motor(u"Motor");
  // translate upper-cases only the value's letters m, o, t and r in the attribute before comparing
  // with MOTOR. So the attribute Motor becomes MOTOR and matches, while motorway becomes MOTORway
  // and does not.
  EXPECT_EQ(U8(AttributePredicate(name, motor)), R"([translate(@name,'motr','MOTR')="MOTOR"])");
  EXPECT_EQ(U8(ElementsWithAttributeExpression(element, name, motor)),
            R"(//variables[translate(@name,'motr','MOTR')="MOTOR"])");
  // Mode 1 tests a prefix: substring takes the first 5 characters, the length of Motor. Mode 2
  // tests containment.
  EXPECT_EQ(U8(FilterExpression(element, name, motor, 1)),
            R"(./variables[substring(translate(@name,'motr','MOTR'),1,5)="MOTOR"])");
  EXPECT_EQ(U8(FilterExpression(element, name, motor, 2)),
            R"(./variables[contains(translate(@name,'motr','MOTR'),"MOTOR")])");
  EXPECT_EQ(U8(ChildrenWithAttributeExpression(element, name, motor)),
            R"(./variables[translate(@name,'motr','MOTR')="MOTOR"])");
  EXPECT_EQ(U8(SingleElementWithAttributeExpression(element, name, motor)),
            R"(//variables[translate(@name,'motr','MOTR')="MOTOR"])");
  // The exact form ignores the query mode and keeps its space before the bracket.
  EXPECT_EQ(U8(ElementsWithAttributeNoTranslateExpression(element, name, motor)), R"(//variables [@name="Motor"])");
  EXPECT_EQ(U8(ElementsWithAttributeNoTranslateExpression(nullptr, name, motor)), R"(//* [@name="Motor"])");
  // A null name and a null value become an empty name and an empty literal.
  EXPECT_EQ(U8(ElementsWithAttributeNoTranslateExpression(element, nullptr, nullptr)), R"(//variables [@=""])");
}

TEST(QueryBuilding, QueryModeOffComparesExactly) {
  QueryModeScope mode(false);
  Bstr element(u"variables"), name(u"name"), motor(u"Motor");
  EXPECT_EQ(U8(AttributePredicate(name, motor)), R"([@name="Motor"])");
  EXPECT_EQ(U8(FilterExpression(element, name, motor, 1)), R"(./variables[substring(@name,1,5)="Motor"])");
  // Mode 7, like mode 2, builds contains.
  EXPECT_EQ(U8(FilterExpression(element, name, motor, 7)), R"(./variables[contains(@name,"Motor")])");
  // With query mode off there are no letters to fold, hence the plain comparisons above.
  EXPECT_EQ(DistinctCaseLetters(u"Motor"), u"");
}

TEST(QueryBuilding, NamesAndNullArguments) {
  QueryModeScope mode(true);
  Bstr element(u"variables"), name(u"name"), digits(u"123");
  // Letters are lowered and each is kept once in first-seen order, so Motor_1a gives motra; the
  // underscore and the digit are dropped.
  EXPECT_EQ(DistinctCaseLetters(u"Motor_1a"), u"motra");
  // A value with no letters needs no translate, so the plain comparison is built even in query
  // mode.
  EXPECT_EQ(U8(AttributePredicate(name, digits)), R"([@name="123"])");
  // A null attribute name drops the predicate; a null element name becomes *.
  EXPECT_EQ(U8(ChildrenWithAttributeExpression(element, nullptr, digits)), "./variables");
  EXPECT_EQ(U8(ChildrenWithAttributeExpression(nullptr, name, digits)), R"(./*[@name="123"])");
  EXPECT_EQ(U8(ElementsExpression(nullptr)), "//*");
  EXPECT_EQ(U8(ElementsExpression(element)), "//variables");
  EXPECT_EQ(U8(ElementsWithAttributeExpression(nullptr, name, digits)), R"(//*[@name="123"])");
  // A null name where the selection has no default leaves an expression that the DOM refuses.
  EXPECT_EQ(U8(SingleElementWithAttributeExpression(nullptr, name, digits)), R"(//[@name="123"])");
  // A null value counts as empty: a prefix of length 0 compared with an empty literal.
  EXPECT_EQ(U8(FilterExpression(nullptr, name, nullptr, 1)), R"(./[substring(@name,1,0)=""])");
}

TEST(QueryBuilding, CaseMappingIsSimpleAndLocaleFree) {
  QueryModeScope mode(true);
  struct Row {
    std::u16string value, letters, upper;
  };
  const Row rows[] = {
      {u"\u00C4rger", u"\u00E4rge", u"\u00C4RGER"},  // Ärger
      {u"istanbul", u"istanbul", u"ISTANBUL"},        // no Turkish dotted I, whatever the locale
      {u"stra\u00DFe", u"strae", u"STRA\u00DFE"},     // ß has no one-unit upper case: kept
      {u"\u01C5x", u"\u01C6x", u"\u01C4X"},           // a title-case letter folds through its lower case
      {u"\u03A3\u03C3", u"\u03C3", u"\u03A3\u03A3"},   // Σσ
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(U8(r.value));
    EXPECT_EQ(DistinctCaseLetters(r.value), r.letters);
    EXPECT_EQ(UpperCase(r.value), r.upper);
    // Upper-casing the letters never changes their length, so each letter in translate's first
    // list has a partner at the same place in the second.
    EXPECT_EQ(UpperCase(r.letters).size(), r.letters.size());
  }
}

TEST(QueryBuilding, ValuesBecomeLiteralsOfTheSameText) {
  // A value without double quotes is wrapped in double quotes.
  EXPECT_EQ(U8(XPathLiteral(u"plain")), R"("plain")");
  EXPECT_EQ(U8(XPathLiteral(u"")), R"("")");
  EXPECT_EQ(U8(XPathLiteral(u"it's")), R"("it's")");
  // A value that holds only double quotes is wrapped in single quotes.
  EXPECT_EQ(U8(XPathLiteral(u"say \"hi\"")), R"('say "hi"')");
  // A value that holds both kinds is built with concat, which joins double-quoted runs and gives
  // each double quote on its own in single quotes.
  EXPECT_EQ(U8(XPathLiteral(u"a\"b'c")), R"(concat("a",'"',"b'c"))");
  EXPECT_EQ(U8(XPathLiteral(u"\"'")), R"(concat('"',"'"))");
}

TEST(QueryBuilding, NamesThatAreNotXmlNamesAreRefused) {
  test::RecordingSink sink;
  Bstr value(u"v"), good(u"name");
  // Each bad name breaks XML name rules: brackets or spaces, a leading digit or @, two colons, a
  // quote, or a bare *.
  for (const char16_t* bad : {u"a]|//*[@x", u"a or 1=1", u"1abc", u"a b", u"@name", u"a:b:c", u"na\"me", u"*"}) {
    SCOPED_TRACE(ToUtf8(bad));
    Bstr badName(bad);
    EXPECT_EQ(BuildCode([&] { AttributePredicate(badName, value); }), E_INVALIDARG);
    EXPECT_EQ(BuildCode([&] { ElementsWithAttributeNoTranslateExpression(nullptr, badName, value); }), E_INVALIDARG);
    // * is accepted as an element name (see the list below), so for it only the attribute-name
    // uses are checked.
    if (std::u16string_view(bad) != u"*") {
      EXPECT_EQ(BuildCode([&] { ElementsExpression(badName); }), E_INVALIDARG);
      EXPECT_EQ(BuildCode([&] { FilterExpression(badName, good, value, 1); }), E_INVALIDARG);
    }
  }
  // The refusal is also reported to the sink, under the code WrapForReport gives for E_INVALIDARG.
  EXPECT_TRUE(sink.HasCode(WrapForReport(E_INVALIDARG))) << sink.Dump();
  // Accepted names include a prefix with one colon, an underscore, a hyphen and a dot, non-ASCII
  // letters, and the * wildcard.
  for (const char16_t* ok : {u"variables", u"xsi:type", u"_a-b.c", u"\u00E9l\u00E9ment", u"*"}) {
    Bstr okName(ok);
    EXPECT_EQ(BuildCode([&] { ElementsExpression(okName); }), S_OK) << ToUtf8(ok);
  }
}

// Element 4's name holds double quotes and an or clause, element 5's holds both quote kinds, and
// element 6's starts with a character outside the Basic Multilingual Plane. Element 7 is not a
// variables element.
const char* const kVariables = R"(<root>
  <variables id="1" name="Motor"/>
  <variables id="2" name="MOTOR"/>
  <variables id="3" name="motorway"/>
  <variables id="4" name="x&quot; or &quot;1&quot;=&quot;1"/>
  <variables id="5" name="it's &quot;odd&quot;"/>
  <variables id="6" name="&#x1D538;bc"/>
  <other id="7" name="Motor"/>
</root>)";

TEST(QueryEvaluation, CaseFoldingAndFilters) {
  Bstr element(u"variables"), name(u"name"), motor(u"motor"), otor(u"OTOR"), math(u"\U0001D538b");
  {
    QueryModeScope mode(true);
    // Case-folded equality matches Motor and MOTOR but not motorway, and only variables children
    // count.
    EXPECT_EQ(Select(kVariables, ChildrenWithAttributeExpression(element, name, motor)),
              (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(Select(kVariables, FilterExpression(element, name, motor, 1)),
              (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(Select(kVariables, FilterExpression(element, name, otor, 2)),
              (std::vector<std::string>{"1", "2", "3"}));
    // With no element name any element matches, so 7 joins 1 and 2.
    EXPECT_EQ(Select(kVariables, ElementsWithAttributeExpression(nullptr, name, motor)),
              (std::vector<std::string>{"1", "2", "7"}));
    // A prefix counts characters as XPath does: a surrogate pair is one.
    EXPECT_EQ(Select(kVariables, FilterExpression(element, name, math, 1)), (std::vector<std::string>{"6"}));
  }
  QueryModeScope mode(false);
  EXPECT_TRUE(Select(kVariables, ChildrenWithAttributeExpression(element, name, motor)).empty());
  // With query mode off, the exact prefix motor matches only motorway.
  EXPECT_EQ(Select(kVariables, FilterExpression(element, name, motor, 1)), (std::vector<std::string>{"3"}));
}

TEST(QueryEvaluation, QuotedValuesMatchOnlyThemselves) {
  // Values whose quotes would end a naive literal must match only the element with that exact
  // text, in both modes.
  Bstr name(u"name"), injection(u"x\" or \"1\"=\"1"), both(u"it's \"odd\"");
  for (bool on : {true, false}) {
    QueryModeScope mode(on);
    SCOPED_TRACE(on);
    EXPECT_EQ(Select(kVariables, ElementsWithAttributeExpression(nullptr, name, injection)),
              (std::vector<std::string>{"4"}));
    EXPECT_EQ(Select(kVariables, ElementsWithAttributeNoTranslateExpression(nullptr, name, injection)),
              (std::vector<std::string>{"4"}));
    EXPECT_EQ(Select(kVariables, ElementsWithAttributeExpression(nullptr, name, both)),
              (std::vector<std::string>{"5"}));
    EXPECT_EQ(Select(kVariables, FilterExpression(Bstr(u"variables"), name, both, 2)),
              (std::vector<std::string>{"5"}));
  }
}

}  // namespace
}  // namespace tessel
