// The format evolution: the current version, the steps selected between the document's
// version and the current one, applied in file order, "OnlyOnce", "XSLRequest", a missing
// evolution file, and a version that cannot reshape the selection.
#include <algorithm>

#include "import_fixture.h"

namespace tessel {
namespace {

using test::ImportHost;
using test::NewServices;
using test::Select;
using test::UseDocument;

// An evolution file with the current version 4: step 2 marks @s2, steps 3 and 4 set the
// same attribute (so the later one in the file wins) and mark @s3 / @s4, step 5 lies beyond.
constexpr const char* kEvolution = R"(<SrcEvolution VNumber="4">
  <Version VNumber="2"><requests attribut="s2" NewValue="yes">//x</requests></Version>
  <Version VNumber="3">
    <requests attribut="order" NewValue="3">//x</requests>
    <requests attribut="s3" NewValue="yes">//x</requests>
  </Version>
  <Version VNumber="4">
    <requests attribut="order" NewValue="4">//x</requests>
    <requests attribut="s4" NewValue="yes">//x</requests>
  </Version>
  <Version VNumber="5"><requests attribut="s5" NewValue="yes">//x</requests></Version>
</SrcEvolution>)";

struct Evolution : ::testing::Test {
  ImportHost host;
  ComPtr<CSRCServices> s = NewServices();

  void Prepare(std::string_view document, std::string_view evolution = kEvolution) {
    if (!evolution.empty()) host.temp.Write("SrcEvolution.xsl", evolution);
    UseDocument(s.Get(), document, host.temp.Path());
  }
  // The marks the steps left on the first x.
  std::string Marks() {
    std::string out;
    for (const char* mark : {"s2", "s3", "s4", "s5"})
      if (!Select(s.Get(), u"//x[1]/@" + test::U16(mark)).empty()) out += std::string(mark) + " ";
    auto order = Select(s.Get(), u"//x[1]/@order");
    return out + "order=" + (order.empty() ? "" : order[0]);
  }
};

TEST_F(Evolution, AppliesTheStepsAfterTheDocumentsVersionInFileOrder) {
  struct Row {
    const char* header;
    const char* marks;
  };
  const Row rows[] = {
      {R"(<fileHeader DTDVersion="2"/>)", "s3 s4 order=4"},
      {R"(<fileHeader DTDVersion="3.5"/>)", "s4 order=4"},
      {R"(<fileHeader DTDVersion="1"/>)", "s2 s3 s4 order=4"},
      {R"(<fileHeader DTDVersion=""/>)", "s2 s3 s4 order=4"},  // an empty version counts as 1
      {"", "s2 s3 s4 order=4"},                                // so does a missing header
      {R"(<fileHeader DTDVersion="4"/>)", "order="},
      {R"(<fileHeader DTDVersion="7"/>)", "order="},
      // A version that tries to reshape the selection is only a text that is not a number.
      {R"(<fileHeader DTDVersion="9') or ('1'='1"/>)", "order="},
      {R"(<fileHeader DTDVersion='9") or ("1"="1'/>)", "order="},
  };
  for (const Row& r : rows) {
    Prepare(std::string("<f>") + r.header + "<x/></f>");
    EXPECT_EQ(s->UpdateDom(), S_OK);
    EXPECT_EQ(Marks(), r.marks) << r.header;
  }
}

TEST_F(Evolution, OnlyOnceCountsByItsLowestEightBits) {
  const char* evolution = R"(<e VNumber="2"><Version VNumber="2">
      <requests OnlyOnce="1" attribut="a" NewValue="1">//x</requests>
      <requests OnlyOnce="0" attribut="b" NewValue="1">//x</requests>
      <requests OnlyOnce="256" attribut="c" NewValue="1">//x</requests>
      <requests OnlyOnce="257" attribut="d" NewValue="1">//x</requests>
      <requests attribut="e" NewValue="1">//x</requests>
      <requests attribut="f" NewValue="1">//nothing</requests>
    </Version></e>)";
  Prepare("<f><x/><x/><x/></f>", evolution);
  EXPECT_EQ(s->UpdateDom(), S_OK);
  EXPECT_EQ(Select(s.Get(), u"//x/@a").size(), 1u);
  EXPECT_EQ(Select(s.Get(), u"//x/@b").size(), 3u);
  EXPECT_EQ(Select(s.Get(), u"//x/@c").size(), 3u);
  EXPECT_EQ(Select(s.Get(), u"//x/@d").size(), 1u);
  EXPECT_EQ(Select(s.Get(), u"//x/@e").size(), 3u);
  EXPECT_EQ(Select(s.Get(), u"//*/@f").size(), 0u);
}

TEST_F(Evolution, AStyleSheetRequestOnlyTransforms) {
  host.temp.Write("Upgrade.xsl", R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
      <xsl:template match="@*|node()"><xsl:copy><xsl:apply-templates select="@*|node()"/></xsl:copy></xsl:template>
      <xsl:template match="old"><new/></xsl:template>
    </xsl:stylesheet>)x");
  const char* evolution = R"(<e VNumber="2"><Version VNumber="2">
      <requests XSLRequest="Upgrade.xsl" attribut="a" NewValue="1">//*</requests>
      <requests attribut="b" NewValue="1">//new</requests>
    </Version></e>)";
  Prepare("<f><old/></f>", evolution);
  EXPECT_EQ(s->UpdateDom(), S_OK);
  EXPECT_EQ(test::DocumentXml(s.Get()).find("<old"), std::string::npos) << test::DocumentXml(s.Get());
  EXPECT_TRUE(Select(s.Get(), u"//*/@a").empty());
  EXPECT_EQ(Select(s.Get(), u"//new/@b").size(), 1u);  // later requests see the new document
}

// A step that fails stops the upgrade with 0xA8730090: no later step runs (none sets the new
// version on a document that was not upgraded).
TEST_F(Evolution, AFailedStepFailsTheUpgrade) {
  host.temp.Write("Broken.xsl", "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                                "<xsl:template match='/'><xsl:value-of select='no-such-function()'/></xsl:template>"
                                "</xsl:stylesheet>");
  for (const char* step : {R"(<requests XSLRequest="Missing.xsl"/>)", R"(<requests XSLRequest="Broken.xsl"/>)",
                           R"(<requests attribut="a" NewValue="1">//x[</requests>)",
                           R"(<requests attribut="a" NewValue="1" OnlyOnce="1">//x[</requests>)",
                           R"(<requests attribut="1bad name" NewValue="1">//x</requests>)"}) {
    SCOPED_TRACE(step);
    Prepare(R"(<f><fileHeader DTDVersion="1"/><x/></f>)", std::string(R"(<e VNumber="2"><Version VNumber="2">)") +
                                                             step +
                                                             R"(<requests attribut="DTDVersion" NewValue="2">)"
                                                             R"(//fileHeader</requests></Version></e>)");
    EXPECT_EQ(s->UpdateDom(), code::ImportFailed);
    EXPECT_EQ(Select(s.Get(), u"//fileHeader/@DTDVersion"), (std::vector<std::string>{"1"}));
  }
}

TEST_F(Evolution, WithoutEvolutionFileNothingChangesAndTheVersionIsOne) {
  Prepare("<f><x/></f>", "");
  EXPECT_EQ(s->UpdateDom(), code::FileNotFound);
  EXPECT_EQ(ToUtf8(s->CurrentVersion()), "1");
  EXPECT_EQ(test::DocumentXml(s.Get()).find("s2"), std::string::npos);
  host.temp.Write("SrcEvolution.xsl", R"(<e VNumber=""/>)");
  EXPECT_EQ(ToUtf8(s->CurrentVersion()), "1");
  host.temp.Write("SrcEvolution.xsl", "not xml");  // unreadable: reported, nothing applied
  EXPECT_EQ(s->UpdateDom(), S_OK);
  EXPECT_EQ(ToUtf8(s->CurrentVersion()), "1");
}

// ---- the shipped history --------------------------------------------------------------------

TEST(ShippedEvolution, UpgradesAVersionOneFileToTheCurrentFormat) {
  ImportHost host;
  auto s = NewServices();
  ASSERT_EQ(s->LoadXML(Bstr(R"(<FEFExchangeFile>
      <fileHeader company="K" DTDVersion="1"/>
      <dataBlock><variables name="A" typeName="INT" comment="first"/>
        <variables name="B" typeName="INT" comment="old"><comment>kept</comment></variables></dataBlock>
      <program><identProgram name="S1"/><STSource>A := 1;</STSource></program>
      <program><identProgram name="S2" type="section" task="FAST"/><STSource/></program>
    </FEFExchangeFile>)")),
            S_OK);
  s->fileInfo_.dtdFilePath = s->GetSchemaDirectory();
  EXPECT_EQ(ToUtf8(s->CurrentVersion()), "4");
  ASSERT_EQ(s->UpdateDom(), S_OK);
  EXPECT_EQ(Select(s.Get(), u"//fileHeader/@DTDVersion"), (std::vector<std::string>{"4"}));
  EXPECT_EQ(Select(s.Get(), u"//identProgram/@type"), (std::vector<std::string>{"section", "section"}));
  EXPECT_EQ(Select(s.Get(), u"//identProgram/@task"), (std::vector<std::string>{"MAST", "FAST"}));
  EXPECT_EQ(Select(s.Get(), u"//variables/comment"), (std::vector<std::string>{"first", "kept"}));
  EXPECT_TRUE(Select(s.Get(), u"//@comment").empty());
  EXPECT_EQ(Select(s.Get(), u"//variables[1]/*[1]"), (std::vector<std::string>{"first"}));

  // Upgraded again, it stays as it is.
  std::string once = test::DocumentXml(s.Get());
  ASSERT_EQ(s->UpdateDom(), S_OK);
  EXPECT_EQ(test::DocumentXml(s.Get()), once);
}

// Documents nested as deep as a load allows are upgraded whole.
TEST(ShippedEvolution, UpgradesDocumentsUpToTheNestingLimit) {
  ImportHost host;
  auto s = NewServices();
  std::string nested = R"(<variables name="A" typeName="INT" comment="deep"/>)";
  for (int level = 4; level <= XML_MAX_ELEMENT_DEPTH; ++level) nested = "<d>" + nested + "</d>";
  ASSERT_EQ(s->LoadXML(Bstr(R"(<FEFExchangeFile><fileHeader DTDVersion="1"/><dataBlock>)" + nested +
                            "</dataBlock></FEFExchangeFile>")),
            S_OK);
  s->fileInfo_.dtdFilePath = s->GetSchemaDirectory();
  ASSERT_EQ(s->UpdateDom(), S_OK);
  EXPECT_EQ(Select(s.Get(), u"//fileHeader/@DTDVersion"), (std::vector<std::string>{"4"}));
  EXPECT_TRUE(Select(s.Get(), u"//@comment").empty());
  EXPECT_EQ(Select(s.Get(), u"//variables/comment"), (std::vector<std::string>{"deep"}));
}


// The upgrade of a version 1 file written in every form the history changed, with what
// surrounds them (namespaces, comments and instructions, CDATA, preserved spaces, nesting):
// its result is the one the upgrade sheets gave when they were first shipped, byte for byte.
// Its CDATA section written as text instead gives the same bytes.
TEST(ShippedEvolution, UpgradesAFormatOneFileAsTheFirstShippedSheetsDid) {
  ImportHost host;
  const std::string file = test::TempDir::Read(test::DataDir() + "/evolution/format1.xef");
  const std::string cdata = "<![CDATA[IF Level < 5.0 THEN Valve := TRUE; END_IF;]]>";
  ASSERT_NE(file.find(cdata), std::string::npos);
  std::string asText = file;
  asText.replace(file.find(cdata), cdata.size(), "IF Level &lt; 5.0 THEN Valve := TRUE; END_IF;");
  for (const std::string& text : {file, asText}) {
    auto s = NewServices();
    ASSERT_EQ(s->LoadDocument(s->fileInfo_.document, test::U16(host.temp.Write("format1.xef", text))), S_OK);
    s->fileInfo_.dtdFilePath = s->GetSchemaDirectory();
    ASSERT_EQ(s->UpdateDom(), S_OK);
    EXPECT_EQ(test::DocumentXml(s.Get()), test::TempDir::Read(test::DataDir() + "/evolution/format1.upgraded.xml"));
  }
}

// An element a caller still holds stays in the document it was taken from, as it does when
// the processor makes a new document.
TEST(ShippedEvolution, HeldElementsKeepTheirDocument) {
  ImportHost host;
  auto s = NewServices();
  ASSERT_EQ(s->LoadXML(Bstr(R"(<FEFExchangeFile><fileHeader DTDVersion="1"/>)"
                            R"(<dataBlock><variables name="A" comment="c"/></dataBlock></FEFExchangeFile>)")),
            S_OK);
  s->fileInfo_.dtdFilePath = s->GetSchemaDirectory();
  ComPtr<IUnknown> held;
  ASSERT_EQ(s->SelectSingleElement(Bstr("dataBlock"), held.GetAddressOf()), S_OK);
  ASSERT_EQ(s->UpdateDom(), S_OK);
  EXPECT_EQ(Select(s.Get(), u"//variables/comment"), (std::vector<std::string>{"c"}));
  Bstr xml;
  ASSERT_EQ(QueryAs<ISRCEltEx>(held.Get())->GetXML(&xml), S_OK);
  EXPECT_EQ(xml.Utf8(), R"(<dataBlock><variables name="A" comment="c"/></dataBlock>)");
}

// An installation whose upgrade sheet is not the shipped one gets its own sheet's result.
TEST(ShippedEvolution, ACustomisedUpgradeSheetIsApplied) {
  ImportHost host;
  const std::string schema = test::SourceDir() + "/schema/SrcXmlSchema/";
  host.temp.Write("SrcEvolution.xsl", test::TempDir::Read(schema + "SrcEvolution.xsl"));
  std::string sheet = test::TempDir::Read(schema + "SrcEvolutionV4.xsl");
  const std::string made = "<comment><xsl:value-of select=\"@comment\"/></comment>";
  ASSERT_NE(sheet.find(made), std::string::npos);
  sheet.replace(sheet.find(made), made.size(), "<note><xsl:value-of select=\"@comment\"/></note>");
  host.temp.Write("SrcEvolutionV4.xsl", sheet);
  auto s = NewServices();
  UseDocument(s.Get(), R"(<FEFExchangeFile><fileHeader DTDVersion="1"/>)"
                       R"(<dataBlock><variables name="A" comment="c"/></dataBlock></FEFExchangeFile>)",
              host.temp.Path());
  ASSERT_EQ(s->UpdateDom(), S_OK);
  EXPECT_EQ(test::DocumentXml(s.Get()),
            R"(<FEFExchangeFile><fileHeader DTDVersion="4"/>)"
            R"(<dataBlock><variables name="A"><note>c</note></variables></dataBlock></FEFExchangeFile>)"
            "\n");
}

}  // namespace
}  // namespace tessel
