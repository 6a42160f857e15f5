// The installed data of "SrcXmlSchema": the style sheets and the schemas of the exchange
// vocabulary, checked with libxslt and libxml2 on the sample exchange files.
#include <gtest/gtest.h>
#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltutils.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using tessel::test::DataDir;
using tessel::test::SourceDir;
using tessel::test::TempDir;

// These deleters let Doc and Sheet free the libxml2 and libxslt objects when they leave scope.
// unique_ptr does not call a deleter for a null pointer, so failed parses need no special case.
struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct SheetFree {
  void operator()(xsltStylesheet* s) const { xsltFreeStylesheet(s); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;
using Sheet = std::unique_ptr<xsltStylesheet, SheetFree>;

// Sheets and schemas are read from the source tree, and sample exchange files from the test data
// directory.
std::string SchemaFile(const std::string& name) { return SourceDir() + "/schema/SrcXmlSchema/" + name; }
std::string Sample(const std::string& name) { return DataDir() + "/exchange/" + name; }

// There is one sample per exchange-file kind. The list is a function-local static built once on
// first use.
const std::vector<std::string>& Samples() {
  static const std::vector<std::string> samples = {"variables.xsy", "types.xdd",   "ramp.xdb",
                                                   "filling.xst",   "counting.xil", "line3.xef"};
  return samples;
}

Doc Parse(const std::string& text) {
  // XML_PARSE_NONET stops the parser from fetching anything over the network. "memory.xml" is only
  // the base name given to in-memory text. Malformed input gives a null Doc, which callers check.
  return Doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "memory.xml", "UTF-8", XML_PARSE_NONET));
}
Doc ParseFile(const std::string& path) { return Doc(xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET)); }

Sheet LoadSheet(const std::string& name) {
  // The temporary path string lives until the end of the full expression, so its c_str stays valid
  // for the whole parse.
  return Sheet(xsltParseStylesheetFile(reinterpret_cast<const xmlChar*>(SchemaFile(name).c_str())));
}

// A null parameter list means the sheet runs with no xsl:param values. A failed transform gives a
// null Doc.
Doc Apply(xsltStylesheet* sheet, xmlDoc* doc) { return Doc(xsltApplyStylesheet(sheet, doc, nullptr)); }

std::string Serialise(xsltStylesheet* sheet, xmlDoc* result) {
  xmlChar* text = nullptr;
  int size = 0;
  // xsltSaveResultToString applies the sheet's xsl:output settings, such as the declaration and
  // standalone flag, so the text is what the sheet asks for. The buffer comes from libxml2 and is
  // freed with xmlFree after it is copied.
  EXPECT_EQ(xsltSaveResultToString(&text, &size, result, sheet), 0);
  std::string out(reinterpret_cast<char*>(text), static_cast<size_t>(size));
  xmlFree(text);
  return out;
}

// The document in canonical form, comments included: equal texts mean equal trees.
std::string Canonical(xmlDoc* doc) {
  xmlChar* text = nullptr;
  // The null node set selects the whole document and the null list means no inclusive namespaces.
  // The 1 keeps comments, so comments take part in the comparison.
  int size = xmlC14NDocDumpMemory(doc, nullptr, XML_C14N_1_0, nullptr, 1, &text);
  EXPECT_GE(size, 0);
  std::string out(reinterpret_cast<char*>(text), static_cast<size_t>(size));
  xmlFree(text);
  return out;
}

// Only text nodes made entirely of whitespace count as blank. CDATA sections are never blank here.
bool IsBlank(const xmlNode* n) { return (n->type == XML_TEXT_NODE) && xmlIsBlankNode(const_cast<xmlNode*>(n)); }

// Drops the blank text nodes of element-only content, as the document loader does: those of
// an element that has element children and no other text, outside xml:space="preserve".
void StripBlanks(xmlNode* element) {
  // The first pass only records whether any child is an element and whether any text or CDATA
  // child holds something other than whitespace. The second pass relies on these flags.
  bool elements = false, text = false;
  for (xmlNode* c = element->children; c; c = c->next) {
    elements |= c->type == XML_ELEMENT_NODE;
    text |= (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && !IsBlank(c);
  }
  // A value of 1 means the nearest xml:space says preserve. Returning here keeps the whole subtree
  // as it is, and none of its children are visited.
  if (xmlNodeGetSpacePreserve(element) == 1) return;
  // next is saved before the body runs because the body may unlink and free c.
  for (xmlNode* c = element->children; c;) {
    xmlNode* next = c->next;
    if (c->type == XML_ELEMENT_NODE) {
      StripBlanks(c);
    } else if (elements && !text && IsBlank(c)) {
      xmlUnlinkNode(c);
      xmlFreeNode(c);
    }
    c = next;
  }
}

// Stripped takes the document by value and hands it back. A null document passes through
// untouched.
Doc Stripped(Doc doc) {
  if (doc) StripBlanks(xmlDocGetRootElement(doc.get()));
  return doc;
}

// getline splits on '\n' and drops the separator, so a final newline adds no empty line at the
// end.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

// ---- indentation ----------------------------------------------------------------------------

TEST(SchemaIndent, IndentsElementOnlyContentAndKeepsEveryText) {
  Sheet indent = LoadSheet("SrcXMLIndent.xsl");
  ASSERT_TRUE(indent);
  // The input mixes cases the sheet must treat differently: nodes before the root, a processing
  // instruction, spaces in attribute values, a carriage-return reference, mixed content, a
  // blank-only element, xml:space, source text with tabs and newlines, and CDATA.
  Doc doc = Parse(
      "<?xml version='1.0'?><!--top--><Root a=' x  y '><?pi data?><fileHeader company='K'/><!--c-->"
      "<dataBlock><variables name='a'><comment>  two&#13;\n lines  </comment><variableInit value=' 1 '/></variables>"
      "<p>a <b>x</b> c</p><q><b>x</b> <i>y</i></q><e>   </e><s xml:space='preserve'><k><l/></k></s>"
      "<STSource>\n  IF a THEN\n\tb := 'c';\nEND_IF;\n</STSource><raw><![CDATA[<raw>]]></raw></dataBlock></Root>");
  ASSERT_TRUE(doc);
  Doc result = Apply(indent.get(), doc.get());
  ASSERT_TRUE(result);
  // Newlines and two spaces per level are added only inside element-only content. Every other text
  // is kept. The carriage return stays a character reference, and the CDATA comes out as escaped
  // text.
  EXPECT_EQ(Serialise(indent.get(), result.get()),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<!--top--><Root a=\" x  y \">\n"
            "  <?pi data?>\n"
            "  <fileHeader company=\"K\"/>\n"
            "  <!--c-->\n"
            "  <dataBlock>\n"
            "    <variables name=\"a\">\n"
            "      <comment>  two&#13;\n lines  </comment>\n"
            "      <variableInit value=\" 1 \"/>\n"
            "    </variables>\n"
            "    <p>a <b>x</b> c</p>\n"               // mixed content
            "    <q><b>x</b> <i>y</i></q>\n"          // a blank between elements is content too
            "    <e>   </e>\n"
            "    <s xml:space=\"preserve\"><k><l/></k></s>\n"
            "    <STSource>\n  IF a THEN\n\tb := 'c';\nEND_IF;\n</STSource>\n"
            "    <raw>&lt;raw&gt;</raw>\n"
            "  </dataBlock>\n"
            "</Root>");
}

TEST(SchemaIndent, SamplesParseBackToTheSameTreeAndIndentOnce) {
  Sheet indent = LoadSheet("SrcXMLIndent.xsl");
  ASSERT_TRUE(indent);
  for (const auto& name : Samples()) {
    // Blanks are stripped first so that the input has no indentation of its own. Any whitespace in
    // the output therefore comes from the sheet.
    Doc input = Stripped(ParseFile(Sample(name)));  // as the component holds a document
    ASSERT_TRUE(input) << name;
    Doc result = Apply(indent.get(), input.get());
    ASSERT_TRUE(result) << name;
    std::string text = Serialise(indent.get(), result.get());
    // rfind with position 0 can only match at the start, so this checks that the text begins with
    // the declaration.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n", 0), 0u) << name;
    EXPECT_NE(text.find("\n  <fileHeader "), std::string::npos) << name;

    Doc back = Stripped(Parse(text));
    ASSERT_TRUE(back) << name;
    // Stripping the reparsed text removes exactly the whitespace the sheet added in element-only
    // content. Equal canonical forms then show that the indentation changed no content.
    EXPECT_EQ(Canonical(back.get()), Canonical(input.get())) << name;

    // Here the reparsed text is not stripped, so the sheet must reproduce its own indentation from
    // input that already carries it. The temporary Doc lives until the end of the statement, which
    // outlasts the Apply call.
    Doc again = Apply(indent.get(), Parse(text).get());
    EXPECT_EQ(Serialise(indent.get(), again.get()), text) << name;  // indenting twice changes nothing
  }
}

// ---- short tags -------------------------------------------------------------------------------

namespace {

// The renaming templates of a short-tag sheet: matched name -> produced name ("@" for attributes).
std::map<std::string, std::string> Renames(const std::string& sheetName) {
  // The sheet is read as plain XML, not compiled, and only its top-level template elements are
  // looked at. A file that cannot be parsed gives an empty map, which the caller's ASSERT_FALSE
  // catches.
  Doc sheet = ParseFile(SchemaFile(sheetName));
  std::map<std::string, std::string> renames;
  if (!sheet) return renames;
  for (xmlNode* t = xmlDocGetRootElement(sheet.get())->children; t; t = t->next) {
    // Only local names are compared, so any prefix on the template element matches.
    if (t->type != XML_ELEMENT_NODE || xmlStrcmp(t->name, BAD_CAST "template") != 0) continue;
    // Only the first element child of a template counts as the node it produces. Text and comments
    // before that child are skipped.
    xmlNode* maker = t->children;
    while (maker && maker->type != XML_ELEMENT_NODE) maker = maker->next;
    if (!maker) continue;
    xmlChar* match = xmlGetProp(t, BAD_CAST "match");
    xmlChar* name = xmlGetProp(maker, BAD_CAST "name");
    // Templates that lack a match attribute, or whose first element has no name attribute, are
    // left out of the map.
    if (match && name) {
      // The match string is kept as it is written, so a template matching "@x" whose first element
      // is xsl:attribute named "y" gives the entry "@x" -> "@y".
      std::string prefix = xmlStrcmp(maker->name, BAD_CAST "attribute") == 0 ? "@" : "";
      renames[reinterpret_cast<char*>(match)] = prefix + reinterpret_cast<char*>(name);
    }
    xmlFree(match);
    xmlFree(name);
  }
  return renames;
}

// The walk covers the given node, its siblings and all their descendants. Elements and attributes
// that have a namespace are skipped, so names like xml:space never enter the sets.
void CollectNames(xmlNode* element, std::set<std::string>& elements, std::set<std::string>& attributes) {
  for (xmlNode* c = element; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE || c->ns) continue;
    elements.insert(reinterpret_cast<const char*>(c->name));
    for (xmlAttr* a = c->properties; a; a = a->next)
      if (!a->ns) attributes.insert(reinterpret_cast<const char*>(a->name));
    CollectNames(c->children, elements, attributes);
  }
}

}  // namespace

TEST(SchemaShortTags, TablesSwapEachPairAndCoverTheVocabulary) {
  auto shortRenames = Renames("SrcShortTag.xsl");
  auto reverseRenames = Renames("SrcReverseShortTag.xsl");
  ASSERT_FALSE(shortRenames.empty());
  // The two tables must be equal, so each sheet holds both directions of every pair.
  EXPECT_EQ(shortRenames, reverseRenames);
  // For each entry A -> B there must also be B -> A, which makes applying the table twice give
  // back the original names.
  for (const auto& [from, to] : shortRenames) {
    auto pair = shortRenames.find(to);  // every rename is undone by its pair
    ASSERT_NE(pair, shortRenames.end()) << from << " -> " << to;
    EXPECT_EQ(pair->second, from) << from << " -> " << to;
  }

  // Every name of the samples has a short form, except the roots and the protected content.
  const std::set<std::string> unchanged = {"VariablesExchangeFile", "DDTExchangeFile", "FBExchangeFile",
                                           "STExchangeFile",        "ILExchangeFile",  "FEFExchangeFile",
                                           "crypted",               "Encoding"};
  for (const auto& name : Samples()) {
    Doc doc = ParseFile(Sample(name));
    std::set<std::string> elements, attributes;
    CollectNames(xmlDocGetRootElement(doc.get()), elements, attributes);
    for (const auto& e : elements)
      EXPECT_TRUE(unchanged.count(e) || shortRenames.count(e)) << name << ": element " << e;
    for (const auto& a : attributes)
      EXPECT_TRUE(unchanged.count(a) || shortRenames.count("@" + a)) << name << ": attribute " << a;
  }
}

TEST(SchemaShortTags, ShortAndReverseAreExactInversesOnAnyDocument) {
  Sheet shortTag = LoadSheet("SrcShortTag.xsl");
  Sheet reverse = LoadSheet("SrcReverseShortTag.xsl");
  ASSERT_TRUE(shortTag && reverse);

  // Each document is kept with a name so that failures say which one broke.
  std::vector<std::pair<std::string, Doc>> documents;
  for (const auto& name : Samples()) documents.emplace_back(name, ParseFile(Sample(name)));
  // Names a table does not know, short names met in a long document, namespaces, comments.
  documents.emplace_back(
      "foreign", Parse("<?xml version='1.0'?><!--c--><Other xmlns:x='urn:x' x:a='1' v='short attr'>"
                       "<v n='already short' name='long'><x:variables name='ns'/></v><unknown keep='1'>"
                       "<?pi variables?>text &amp; more</unknown><dB xmlns='urn:default'/></Other>"));

  for (const auto& [name, doc] : documents) {
    ASSERT_TRUE(doc) << name;
    Doc shortened = Apply(shortTag.get(), doc.get());
    ASSERT_TRUE(shortened) << name;
    Doc restored = Apply(reverse.get(), shortened.get());
    ASSERT_TRUE(restored) << name;
    // The shortening sheet followed by the reverse sheet must give back the same canonical tree,
    // comments and namespaces included.
    EXPECT_EQ(Canonical(restored.get()), Canonical(doc.get())) << name;

    // The sheets must also undo each other in the other order, which holds on the foreign document
    // as well.
    Doc reversedFirst = Apply(reverse.get(), doc.get());
    Doc shortenedBack = Apply(shortTag.get(), reversedFirst.get());
    EXPECT_EQ(Canonical(shortenedBack.get()), Canonical(doc.get())) << name;

    // The foreign document is skipped here because it has no long names to shrink.
    if (name != "foreign") {
      std::string shortText = Canonical(shortened.get());
      EXPECT_LT(shortText.size(), Canonical(doc.get()).size()) << name;
      EXPECT_EQ(shortText.find("<fileHeader"), std::string::npos) << name;
      EXPECT_NE(shortText.find("<fH "), std::string::npos) << name;
    }
  }
}

// ---- text variable list and symbol table ----------------------------------------------------------

namespace {

// The lines of the text that a text-output sheet makes of a sample.
std::vector<std::string> TextLines(const std::string& sheetName, const std::string& sample) {
  // When loading or the transform fails, the result is a single line that names the cause.
  // EXPECT_EQ then prints that line instead of the test crashing on a null document.
  Sheet sheet = LoadSheet(sheetName);
  Doc doc = ParseFile(Sample(sample));
  if (!sheet || !doc) return {"cannot load " + sheetName + " or " + sample};
  Doc result = Apply(sheet.get(), doc.get());
  if (!result) return {"transform failed"};
  return Lines(Serialise(sheet.get(), result.get()));
}

}  // namespace

TEST(SchemaTextLists, VariablesBecomeFiveFieldLinesReadableBack) {
  // Each line has five tab-separated fields: name, address, type, comment and initial value. The
  // comment is wrapped in quotes, and quotes inside it are doubled, so "green" becomes ""green"".
  // An empty field still keeps its tabs.
  const std::vector<std::string> expected = {
      "Start\t%I0.1.0\tBOOL\t\"Start button, \"\"green\"\"\"\tFALSE",
      "Speed\t\tINT\t\"\"\t16#00FF",
      "Label\t\tSTRING\t\"Shown on the panel\"\t'Line, 3'",  // a line break of a comment becomes a blank
      "Motor\t\tMotorType\t\"Main motor\"\t(Speed := 1500, Setup := (Ramp := T#2s, Name := 'M1'))",
      "Table\t\tARRAY[0..2] OF INT\t\"\"\t([0] := 1, [2] := 3)",
      "Counter\t%MD100\tDINT\t\"\"\t",
  };
  auto lines = TextLines("XML2TXT.xsl", "variables.xsy");
  EXPECT_EQ(lines, expected);
  // Every line, empty fields included, has exactly four tabs, so a reader can always split it into
  // five fields.
  for (const auto& line : lines) EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 4) << line;

  // A whole program lists the variables of its data block, not the parameters of its types.
  EXPECT_EQ(TextLines("XML2TXT.xsl", "line3.xef"),
            (std::vector<std::string>{"Level\t%MW10\tREAL\t\"\"\t", "Valve\t\tBOOL\t\"\"\tFALSE"}));
}

TEST(SchemaTextLists, SymbolTableHasOneLinePerVariable) {
  // The symbol table puts the address first and leaves the comment unquoted. A variable with no
  // address gives a line that begins with a tab.
  EXPECT_EQ(TextLines("XML2SCY.xsl", "variables.xsy"),
            (std::vector<std::string>{
                "%I0.1.0\tStart\tBOOL\tStart button, \"green\"",
                "\tSpeed\tINT\t",
                "\tLabel\tSTRING\tShown on the panel",
                "\tMotor\tMotorType\tMain motor",
                "\tTable\tARRAY[0..2] OF INT\t",
                "%MD100\tCounter\tDINT\t",
            }));
}

// ---- schemas ----------------------------------------------------------------------------------------

namespace {

struct SchemaFree {
  void operator()(xmlSchema* s) const { xmlSchemaFree(s); }
};

// The schema file is named after the root element. The parser context is freed once the schema is
// compiled, and a schema that fails to compile gives a null pointer.
std::unique_ptr<xmlSchema, SchemaFree> CompileSchema(const std::string& root) {
  xmlSchemaParserCtxt* parser = xmlSchemaNewParserCtxt(SchemaFile(root + ".xsd").c_str());
  std::unique_ptr<xmlSchema, SchemaFree> schema(xmlSchemaParse(parser));
  xmlSchemaFreeParserCtxt(parser);
  return schema;
}

// Quiet drops every structured error report, so cases that are meant to be rejected do not flood
// the test output.
void Quiet(void*, xmlError*) {}

bool Valid(xmlSchema* schema, xmlDoc* doc) {
  xmlSchemaValidCtxt* context = xmlSchemaNewValidCtxt(schema);
  xmlSchemaSetValidStructuredErrors(context, Quiet, nullptr);
  // xmlSchemaValidateDoc returns 0 for a valid document, a positive code for an invalid one and a
  // negative code for an internal error. Only 0 counts as valid here.
  int result = xmlSchemaValidateDoc(context, doc);
  xmlSchemaFreeValidCtxt(context);
  return result == 0;
}

}  // namespace

TEST(SchemaValidation, EachKindAcceptsItsSampleAndOlderAttributes) {
  const std::pair<const char*, const char*> kinds[] = {
      {"VariablesExchangeFile", "variables.xsy"}, {"DDTExchangeFile", "types.xdd"},
      {"FBExchangeFile", "ramp.xdb"},             {"STExchangeFile", "filling.xst"},
      {"ILExchangeFile", "counting.xil"},         {"FEFExchangeFile", "line3.xef"},
  };
  for (const auto& [root, sample] : kinds) {
    auto schema = CompileSchema(root);
    ASSERT_TRUE(schema) << root;
    Doc doc = ParseFile(Sample(sample));
    EXPECT_TRUE(Valid(schema.get(), doc.get())) << sample;
    // A bare root with no children must pass, so every child element of the root is optional.
    Doc empty = Parse("<" + std::string(root) + "/>");  // a new export saved at once
    EXPECT_TRUE(Valid(schema.get(), empty.get())) << root;
  }

  auto variables = CompileSchema("VariablesExchangeFile");
  // The attributes release, legacy, isConstant and unit must be accepted next to the current ones.
  Doc older = Parse(
      "<VariablesExchangeFile release='3'><fileHeader company='K' legacy='x'/><dataBlock>"
      "<variables name='a' typeName='INT' isConstant='true'><variableInit value='1' unit='rpm'/></variables>"
      "</dataBlock></VariablesExchangeFile>");
  EXPECT_TRUE(Valid(variables.get(), older.get()));
}

TEST(SchemaValidation, MisplacedElementsAreRejected) {
  struct Case {
    const char* root;
    const char* body;
    const char* fault;
  };
  // Each case is a body that is well formed but breaks one rule of the schema for its root. The
  // text of the case names that rule in the failure message.
  const Case cases[] = {
      {"VariablesExchangeFile", "<contentHeader/><fileHeader/>", "headers swapped"},
      {"VariablesExchangeFile", "<dataBlock><variableInit value='1'/></dataBlock>", "value outside a variable"},
      {"VariablesExchangeFile", "<dataBlock><variables typeName='INT'/></dataBlock>", "variable without name"},
      {"VariablesExchangeFile",
       "<dataBlock><variables name='a' typeName='INT'><comment/><variableInit value='1'/><comment/></variables>"
       "</dataBlock>",
       "two comments"},
      {"VariablesExchangeFile",
       "<dataBlock><variables name='a' typeName='T'><variableInit value='1'/><instanceElementDesc name='b'/>"
       "</variables></dataBlock>",
       "elementary and structured value"},
      {"VariablesExchangeFile", "<program/>", "a section in a variables file"},
      {"DDTExchangeFile", "<DDTSource DDTName='T'><structure/><array dimensions='[0..1]' typeName='INT'/></DDTSource>",
       "structure and array"},
      {"DDTExchangeFile", "<DDTSource DDTName='T'><structure/><comment>late</comment></DDTSource>", "comment last"},
      {"FBExchangeFile", "<FBSource nameOfFBType='F'><FBProgram name='b'><STSource/></FBProgram><inputParameters/>"
                         "</FBSource>",
       "program before parameters"},
      {"FBExchangeFile", "<FBSource nameOfFBType='F'><FBProgram name='b'/></FBSource>", "program without source"},
      {"STExchangeFile", "<program><identProgram name='s'/><ILSource/></program>", "IL in an ST file"},
      {"STExchangeFile", "<program><STSource/><identProgram name='s'/></program>", "source before identification"},
      {"ILExchangeFile", "<program><identProgram name='s'/><STSource/></program>", "ST in an IL file"},
      {"FEFExchangeFile", "<program><identProgram name='s'/><STSource/></program><dataBlock/>", "data after sections"},
      {"FEFExchangeFile", "<IOConf/>", "unknown element"},
  };
  std::map<std::string, std::unique_ptr<xmlSchema, SchemaFree>> schemas;
  for (const auto& c : cases) {
    // Using operator[] inserts a null schema the first time a root is seen, so each schema is
    // compiled only once.
    auto& schema = schemas[c.root];
    if (!schema) schema = CompileSchema(c.root);
    ASSERT_TRUE(schema) << c.root;
    Doc doc = Parse("<" + std::string(c.root) + ">" + c.body + "</" + c.root + ">");
    ASSERT_TRUE(doc) << c.fault;
    EXPECT_FALSE(Valid(schema.get(), doc.get())) << c.root << ": " << c.fault;
  }

  auto st = CompileSchema("STExchangeFile");
  Doc other = ParseFile(Sample("counting.xil"));
  // An IL sample is rejected by the ST schema because its root element belongs to the other kind.
  EXPECT_FALSE(Valid(st.get(), other.get())) << "another kind's root";
}
