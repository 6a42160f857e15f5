// The document utilities: style sheets applied to the document, its emptiness and text,
// loading a plain file, and the tag entry of a full export.
#include "export_support.h"
#include "frame/fault.h"

namespace tessel::test {
namespace {

// The document has no whitespace between tags, so the indent test can look for its exact indented
// form and the failure cases can find the text intact.
constexpr std::string_view kDocument = "<STExchangeFile><program><STSource>x := 1;</STSource></program></STExchangeFile>";

// Renames the root element, keeping everything under it.
constexpr std::string_view kRenameRoot =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:template match=\"/*\"><FEFExchangeFile><xsl:copy-of select=\"node()\"/></FEFExchangeFile></xsl:template>"
    "</xsl:stylesheet>";
// A result without document element.
constexpr std::string_view kNothing =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:template match=\"/\"/></xsl:stylesheet>";
// A style sheet whose output method is text, so its result is no document at all.
constexpr std::string_view kTextOutput =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"text\"/><xsl:template match=\"/\">not xml</xsl:template></xsl:stylesheet>";

// The fixture adds nothing; it uses ServicesTest's document and interface helpers.
class Transforms : public ServicesTest {};

TEST_F(Transforms, FullExportTagEntry) {
  struct Case {
    const char* file;
    HRESULT result;
    const char* tagEntry;
  };
  // Lower-case ".zef" gives ZEFExchangeFile and upper-case ".XEF" gives FEFExchangeFile. A ".zef"
  // that names a directory, a name without extension and an empty name each fail with the wrapped
  // LoadSaveFailed and leave tagEntry empty.
  const Case kCases[] = {
      {"/work/app.zef", S_OK, "ZEFExchangeFile"},
      {"line3.XEF", S_OK, "FEFExchangeFile"},
      {"dir.zef/plain.xml", WrapForRaise(code::LoadSaveFailed), ""},
      {"noextension", WrapForRaise(code::LoadSaveFailed), ""},
      {"", WrapForRaise(code::LoadSaveFailed), ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    Bstr tagEntry;
    EXPECT_EQ(Utilities()->GetFullExportTagEntryFromFileName(Bstr(c.file), &tagEntry), c.result);
    EXPECT_EQ(tagEntry.Utf8(), c.tagEntry);
  }
  // A null out pointer gives the wrapped InvalidPointerArg.
  EXPECT_EQ(Utilities()->GetFullExportTagEntryFromFileName(Bstr("a.zef"), nullptr),
            WrapForRaise(code::InvalidPointerArg));
}

TEST_F(Transforms, ApplyXslIndentsFromTheSchemaDirectory) {
  LoadText(kDocument);
  // The bare name is found in the schema directory, and reading back the DTD path afterwards shows
  // that it is that same directory.
  ASSERT_EQ(UtilitiesEx()->ApplyXSL(Bstr("SrcXMLIndent.xsl")), S_OK) << sink_.Dump();
  // Each element sits on its own line, indented two spaces per level.
  EXPECT_NE(Xml().find("<STExchangeFile>\n  <program>\n    <STSource>x := 1;</STSource>\n  </program>\n</STExchangeFile>"),
            std::string::npos)
      << Xml();
  Bstr path;
  Setting()->GetDTDFilePath(&path);
  EXPECT_EQ(path.View(), S().GetSchemaDirectory());
}

TEST_F(Transforms, ApplyXslFailures) {
  struct Case {
    std::string sheet;
    HRESULT result;
    std::string trace;
  };
  std::string empty = dir_.Write("empty.xsl", "");
  std::string nothing = dir_.Write("nothing.xsl", kNothing);
  // A missing sheet gives FileNotFound. An empty sheet gives LoadSaveFailed with a trace of its
  // 0-byte size. A sheet whose result has no document element gives LoadSaveFailed with a trace
  // naming the document's file name, which is why fileInfo_.fileName is set before each call.
  const Case kCases[] = {
      {dir_.File("missing.xsl"), code::FileNotFound, ""},
      {empty, code::LoadSaveFailed, empty + " : invalid size : 0 bytes"},
      {nothing, code::LoadSaveFailed, "DOM  {" + dir_.File("doc.xst") + "} not found"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.sheet);
    LoadText(kDocument);
    S().fileInfo_.fileName = FromUtf8(dir_.File("doc.xst"));
    sink_.Clear();
    EXPECT_EQ(UtilitiesEx()->ApplyXSL(Bstr(c.sheet)), c.result);
    if (!c.trace.empty()) {
      EXPECT_TRUE(sink_.HasTrace(c.trace)) << sink_.Dump();
    }
    // After every failure the original document is still in place.
    EXPECT_NE(Xml().find(kDocument), std::string::npos);  // the document stays
  }
}

// A name without separator is looked for in the DTD path the caller set; it is never
// resolved any further than a file name in that directory.
TEST_F(Transforms, StyleSheetNamesAndPaths) {
  dir_.Write("rename.xsl", kRenameRoot);
  LoadText(kDocument);
  // Once SetDTDFilePath is called, a bare name is looked up only in that directory, so the sheet
  // from the schema directory is no longer found there.
  ASSERT_EQ(Setting()->SetDTDFilePath(Bstr(dir_.Path())), S_OK);
  ASSERT_EQ(UtilitiesEx()->ApplyXSL(Bstr("rename.xsl")), S_OK) << sink_.Dump();
  EXPECT_NE(Xml().find("<FEFExchangeFile><program>"), std::string::npos) << Xml();
  EXPECT_EQ(UtilitiesEx()->ApplyXSL(Bstr("SrcXMLIndent.xsl")), code::FileNotFound);  // not in that directory
}

TEST_F(Transforms, TransformDomReplacesTheDocumentOnlyByADocument) {
  std::string rename = dir_.Write("rename.xsl", kRenameRoot);
  std::string text = dir_.Write("text.xsl", kTextOutput);
  LoadText(kDocument);
  ASSERT_EQ(Utilities()->TransformDOM(Bstr(rename)), S_OK) << sink_.Dump();
  EXPECT_NE(Xml().find("<FEFExchangeFile><program><STSource>x := 1;</STSource></program></FEFExchangeFile>"),
            std::string::npos)
      << Xml();

  // A text result is not a document, so the call fails and the renamed document from the first
  // call is kept.
  EXPECT_TRUE(FAILED(Utilities()->TransformDOM(Bstr(text))));
  EXPECT_NE(Xml().find("<FEFExchangeFile>"), std::string::npos);  // kept

  std::string missing = dir_.File("missing.xsl");
  EXPECT_EQ(Utilities()->TransformDOM(Bstr(missing)), code::FileNotFound);
  // The trace names the full path that was looked for.
  EXPECT_TRUE(sink_.HasTrace("file  {" + missing + "} not found"));
}

TEST_F(Transforms, EmptinessAndText) {
  VARIANT_BOOL empty = VARIANT_FALSE;
  // With no document loaded, IsEmptyDOM reports VARIANT_TRUE, and a null out pointer gives the
  // wrapped InvalidPointerArg.
  EXPECT_EQ(Utilities()->IsEmptyDOM(nullptr), WrapForRaise(code::InvalidPointerArg));
  EXPECT_EQ(Utilities()->IsEmptyDOM(&empty), S_OK);
  EXPECT_EQ(empty, VARIANT_TRUE);  // no document
  Bstr xml;
  // With no document, GetXML returns E_POINTER even though its out pointer is valid.
  EXPECT_EQ(Utilities()->GetXML(&xml), E_POINTER);
  EXPECT_EQ(Utilities()->GetXML(nullptr), WrapForRaise(code::InvalidPointerArg));

  // A root element without children still counts as empty; only content below the root makes the
  // document non-empty.
  LoadText("<STExchangeFile/>");
  EXPECT_EQ(Utilities()->IsEmptyDOM(&empty), S_OK);
  EXPECT_EQ(empty, VARIANT_TRUE);
  LoadText(kDocument);
  EXPECT_EQ(Utilities()->IsEmptyDOM(&empty), S_OK);
  EXPECT_EQ(empty, VARIANT_FALSE);
  EXPECT_EQ(Utilities()->GetXML(&xml), S_OK);
  EXPECT_NE(xml.Utf8().find(kDocument), std::string::npos);
}

TEST_F(Transforms, LoadFile) {
  std::string good = dir_.Write("good.xst", kDocument);
  HRESULT hr = UtilitiesEx()->LoadFile(Bstr(good));
  if (hr == E_NOTIMPL) GTEST_SKIP() << "LoadFile starts an import, which is not built in this tree";
  ASSERT_EQ(hr, S_OK) << sink_.Dump();
  EXPECT_NE(Xml().find(kDocument), std::string::npos);
  // A file that does not load is a failed load.
  std::string bad = dir_.Write("bad.xst", "<STExchangeFile><unclosed></STExchangeFile>");
  // Malformed XML makes LoadFile fail.
  EXPECT_TRUE(FAILED(UtilitiesEx()->LoadFile(Bstr(bad))));
}

}  // namespace
}  // namespace tessel::test
