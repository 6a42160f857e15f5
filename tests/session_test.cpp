// The process session: opened once with its trace, closed, and a loaded (or transformed)
// document reused by a later services object of the same full import.
#include "utilities/session.h"

#include "element/query.h"
#include "import_fixture.h"

namespace tessel {
namespace {

using test::ConnectedSink;
using test::ImportHost;
using test::NewServices;
using test::RecordingSink;
using test::Select;

constexpr std::string_view kOpenTrace = ">>>>>>>>>>>>>>>>> START FULL IMPORT SESSION >>>>>>>>>>>>>>>>>>>>";

TEST(ProcessSession, OpensOnceAndCloses) {
  EXPECT_EQ(kOpenTrace.find_first_not_of('>'), 17u);
  EXPECT_EQ(kOpenTrace.size() - kOpenTrace.find_last_not_of('>') - 1, 20u);
  RecordingSink log;
  auto first = NewServices(), second = NewServices();
  ASSERT_EQ(first->OpenSession(), S_OK);
  ASSERT_EQ(second->OpenSession(), S_OK);  // no second session
  auto traces = log.Find(FaultlineEntry::Kind::Trace, "START FULL IMPORT SESSION");
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_EQ(traces[0].text, kOpenTrace);
  EXPECT_TRUE(LookAtSession(u"").open);

  SetQueryMode(false);
  EXPECT_EQ(second->CloseSession(), S_OK);
  EXPECT_TRUE(QueryMode());
  EXPECT_FALSE(LookAtSession(u"").open);
  EXPECT_EQ(first->CloseSession(), S_OK);  // nothing left to close
}

TEST(ProcessSession, ASecondServicesObjectReusesTheLoadedDocument) {
  ImportHost host;
  RecordingSink log;
  ConnectedSink bridge;
  std::string file = host.temp.Write("line3.XEF", R"(<FEFExchangeFile><fileHeader DTDVersion="1"/>
      <program><identProgram name="Filling"/><STSource/></program></FEFExchangeFile>)");
  host.temp.Write(
      "SrcEvolution.xsl",
      R"(<e VNumber="2"><Version VNumber="2"><requests attribut="n" NewValue="1">//identProgram</requests></Version></e>)");
  std::string schema = host.temp.Path() + "/";

  auto first = NewServices();
  ASSERT_EQ(first->OpenSession(), S_OK);
  ASSERT_EQ(first->InitImport(Bstr(file), Bstr(schema)), S_OK);
  ASSERT_EQ(first->Load(), S_OK) << log.Dump();
  SessionView view = LookAtSession(FromUtf8(file));
  EXPECT_TRUE(view.holdsFile && view.loaded && view.evolved);
  EXPECT_EQ(Select(first.Get(), u"//identProgram/@n"), (std::vector<std::string>{"1"}));

  // The second object takes the document over: no second load, no second upgrade.
  log.Clear();
  auto second = NewServices();
  ASSERT_EQ(second->InitImport(Bstr(file), Bstr(schema)), S_OK);
  EXPECT_EQ(second->fileInfo_.document.Get(), first->fileInfo_.document.Get());
  ASSERT_EQ(second->Load(), S_OK) << log.Dump();
  EXPECT_FALSE(log.HasTrace(">>> XML Load"));
  EXPECT_FALSE(log.HasTrace(">>> XML Transform start>>>"));
  ComPtr<IUnknown> root;
  ASSERT_EQ(second->GetRoot(root.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_TRUE(root);

  // A style sheet applied to the session's document is what the next object takes over.
  host.temp.Write("mark.xsl", R"X(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
      <xsl:template match="@*|node()"><xsl:copy><xsl:apply-templates select="@*|node()"/></xsl:copy></xsl:template>
      <xsl:template match="identProgram"><xsl:copy><xsl:attribute name="marked">yes</xsl:attribute>
        <xsl:apply-templates select="@*|node()"/></xsl:copy></xsl:template></xsl:stylesheet>)X");
  ASSERT_EQ(second->ApplyXSL(Bstr("mark.xsl")), S_OK) << log.Dump();
  auto afterSheet = NewServices();
  ASSERT_EQ(afterSheet->InitImport(Bstr(file), Bstr(schema)), S_OK);
  EXPECT_EQ(afterSheet->fileInfo_.document.Get(), second->fileInfo_.document.Get());
  EXPECT_EQ(Select(afterSheet.Get(), u"//identProgram/@marked"), (std::vector<std::string>{"yes"}));
  view = LookAtSession(FromUtf8(file));
  EXPECT_TRUE(view.loaded && view.evolved);  // the session's flags are kept

  // Another file is not the session's: it is loaded on its own.
  std::string other = host.temp.Write("other.xst", "<STExchangeFile/>");
  auto third = NewServices();
  ASSERT_EQ(third->InitImport(Bstr(other), Bstr(schema)), S_OK);
  ASSERT_EQ(third->Load(), S_OK);
  EXPECT_NE(third->fileInfo_.document.Get(), first->fileInfo_.document.Get());

  ASSERT_EQ(first->CloseSession(), S_OK);
  auto fourth = NewServices();  // without a session the file is loaded again
  ASSERT_EQ(fourth->InitImport(Bstr(file), Bstr(schema)), S_OK);
  ASSERT_EQ(fourth->Load(), S_OK);
  EXPECT_NE(fourth->fileInfo_.document.Get(), first->fileInfo_.document.Get());
}

// The session's document is validated against the schema of the schema directory, never one
// the document names; a schema that is missing makes the document not valid, the trace
// naming where it was looked for.
TEST(ProcessSession, ValidatesAgainstTheSchemaDirectorysSchemaOnly) {
  ImportHost host;
  RecordingSink log;
  ConnectedSink bridge;
  std::string schema = host.temp.Path() + "/";
  host.temp.Write("own.xsd", "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
                             "<xs:element name='FEFExchangeFile'/></xs:schema>");  // accepts anything
  std::string file = host.temp.Write(
      "line3.XEF", "<FEFExchangeFile xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' "
                   "xsi:noNamespaceSchemaLocation='own.xsd'><program/></FEFExchangeFile>");
  auto import = [&] {
    log.Clear();
    host.host.ClearShown();
    auto s = NewServices();
    s->SetStateDisplayMessage(1);
    EXPECT_EQ(s->OpenSession(), S_OK);
    EXPECT_EQ(s->InitImport(Bstr(file), Bstr(schema)), S_OK);
    EXPECT_EQ(s->Load(), S_OK) << log.Dump();
    bool notValid = false;
    for (const auto& shown : host.host.Shown()) notValid |= shown.code == code::NotValidSchema;
    EXPECT_EQ(s->CloseSession(), S_OK);
    return notValid;
  };
  EXPECT_TRUE(import());  // no FEFExchangeFile.xsd in the schema directory
  EXPECT_TRUE(log.HasTrace("The schema " + schema + "FEFExchangeFile.xsd cannot be read")) << log.Dump();
  host.temp.Write("FEFExchangeFile.xsd", "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
                                         "<xs:element name='FEFExchangeFile'><xs:complexType>"
                                         "<xs:attribute name='required' use='required'/></xs:complexType>"
                                         "</xs:element></xs:schema>");
  EXPECT_TRUE(import());  // invalid against it, whatever own.xsd says
  host.temp.Write("FEFExchangeFile.xsd", "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
                                         "<xs:element name='FEFExchangeFile'/></xs:schema>");
  EXPECT_FALSE(import());
}

// The session's document is validated against its schema after the upgrade, when the
// import shows its messages: an invalid one is shown as 0x2873006E and its first error is
// reported as information; the import still succeeds.
TEST(ProcessSession, TheSessionsDocumentIsValidatedAfterTheUpgrade) {
  ImportHost host;
  RecordingSink log;
  ConnectedSink bridge;
  // The schema of the schema directory for the kind; the location the file names is not read.
  const std::string xsd = host.temp.Write("STExchangeFile.xsd", R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
      <xs:element name="STExchangeFile"><xs:complexType><xs:sequence>
        <xs:element name="program" minOccurs="0" maxOccurs="unbounded"/>
      </xs:sequence></xs:complexType></xs:element></xs:schema>)");
  const std::string head = R"(<STExchangeFile xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" )"
                           R"(xsi:noNamespaceSchemaLocation=")" + xsd + R"(">)";
  struct Row {
    const char* body;
    bool valid;
  };
  for (const Row& row : {Row{"<program/>", true}, Row{"<unknown/>", false}}) {
    SCOPED_TRACE(row.body);
    std::string file = host.temp.Write("line3.XST", head + row.body + "</STExchangeFile>");
    auto s = NewServices();
    ASSERT_EQ(s->OpenSession(), S_OK);
    s->SetStateDisplayMessage(1);
    ASSERT_EQ(s->InitImport(Bstr(file), Bstr(host.temp.Path() + "/")), S_OK);
    host.host.ClearShown();
    log.Clear();
    EXPECT_EQ(s->Load(), S_OK) << log.Dump();
    bool shown = false;
    for (const auto& m : host.host.Shown()) shown |= m.code == code::NotValidSchema;
    EXPECT_EQ(shown, !row.valid);
    EXPECT_EQ(log.HasTrace("TESSEL Error="), !row.valid) << log.Dump();
    EXPECT_TRUE(LookAtSession(FromUtf8(file)).evolved);
    ASSERT_EQ(s->CloseSession(), S_OK);
  }
}

}  // namespace
}  // namespace tessel
