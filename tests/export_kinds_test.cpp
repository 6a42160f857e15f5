// Exchange file kinds, the start of a new export document and the file header.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "export_support.h"
#include "services/file_kinds.h"

namespace tessel::test {
namespace {

// Matching is case-sensitive: the lowercase name and the empty entry answer S_FALSE and leave
// kind, text and flag as seeded.
TEST(FileKinds, TableRows) {
  struct Case {
    std::u16string_view tagEntry;
    HRESULT result;
    USHORT kind;
    bool textSet;  // the row has a catalogue text
    bool flag;     // the flag afterwards (it starts false)
  };
  constexpr Case kCases[] = {
      {u"STExchangeFile", S_OK, 6, true, true},
      {u"DDTExchangeFile", S_OK, 2, true, false},
      {u"ZEFExchangeFile", S_OK, 22, true, true},
      {u"XVMExchangeFile", S_OK, 1, true, false},
      {u"SISConfAut", S_OK, 21, true, false},
      {u"section", S_OK, 10, false, true},
      {u"section_with_LDR", S_OK, 19, false, true},
      {u"stexchangefile", S_FALSE, 99, false, false},
      {u"", S_FALSE, 99, false, false},
  };
  // Kept alive over the loop; the row texts come from this host's catalogue, as the last check
  // shows.
  hostkit::DefaultHost host;
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.tagEntry.begin(), c.tagEntry.end()));
    // 99 and "unchanged" are seeds that no matching row produces, so an untouched output shows.
    USHORT kind = 99;
    std::u16string text = u"unchanged";
    bool flag = false;
    EXPECT_EQ(GetFileKind(c.tagEntry, &kind, &text, &flag), c.result);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(text != u"unchanged", c.textSet);
    EXPECT_EQ(flag, c.flag);
  }
  USHORT kind = 0;
  std::u16string text;
  // A null flag pointer is accepted, and the text is still written.
  GetFileKind(u"STExchangeFile", &kind, &text, nullptr);
  EXPECT_EQ(text, u"ST section exchange file");  // the host's catalogue text 120
}

// Extension lookups ignore case: xef and txt match like the upper-case forms. TXT has no tag entry
// but has an output sheet, XEF has the reverse, and XVM gives no full export entry.
TEST(FileKinds, ExtensionsOfAnExport) {
  EXPECT_EQ(TagEntryOfExtension(u"xef"), u"FEFExchangeFile");
  EXPECT_EQ(TagEntryOfExtension(u"XVM"), u"XVMExchangeFile");
  EXPECT_EQ(TagEntryOfExtension(u"ZEF"), u"ZEFExchangeFile");
  EXPECT_TRUE(TagEntryOfExtension(u"TXT").empty());
  EXPECT_EQ(OutputSheetOfExtension(u"txt"), u"XML2TXT.xsl");
  EXPECT_EQ(OutputSheetOfExtension(u"SCY"), u"XML2SCY.xsl");
  EXPECT_TRUE(OutputSheetOfExtension(u"XEF").empty());
  EXPECT_TRUE(FullExportTagEntry(u"XVM").empty());
}

class ExportDocument : public ServicesTest {};

// The service leaves query mode for the export and returns to it once saved; the file holds the
// declaration and an empty root.
TEST_F(ExportDocument, SavedAtOnceIsOneEmptyRootAfterTheDeclaration) {
  std::string file = dir_.File("empty.xst");
  StartExport("STExchangeFile", file);
  EXPECT_FALSE(QueryMode());
  ASSERT_EQ(Export()->Save(), S_OK) << sink_.Dump();
  EXPECT_TRUE(QueryMode());

  std::string text = TempDir::Read(file);
  EXPECT_EQ(text.rfind("<?xml version='1.0' encoding='UTF-8' standalone='yes'?>", 0), 0u) << text;
  // XML_PARSE_NONET keeps libxml2 from fetching anything over the network while it reads the file
  // back.
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, XML_PARSE_NONET);
  ASSERT_NE(doc, nullptr);
  xmlNodePtr root = xmlDocGetRootElement(doc);
  EXPECT_STREQ(reinterpret_cast<const char*>(root->name), "STExchangeFile");
  EXPECT_EQ(root->children, nullptr);
  EXPECT_EQ(root->properties, nullptr);
  xmlFreeDoc(doc);

  // The start and end banners are matched whole, with the file path between the parentheses.
  std::string start = "==================================\nStart Export ( " + file + ")\n=================================";
  std::string end = "==================================\nEnd Export ( " + file + ")\n===================================";
  EXPECT_TRUE(sink_.HasTrace(start)) << sink_.Dump();
  EXPECT_TRUE(sink_.HasTrace(end)) << sink_.Dump();
}

// StartExport stores the tag as the DTD name, with the schema directory as the path. InitExport
// then replaces name and path with its own arguments and stores its last argument as the full-name
// state.
TEST_F(ExportDocument, NamesStoredByEachInitialisation) {
  StartExport("VariablesExchangeFile", dir_.File("v.xsy"));
  Bstr dtdName, dtdPath;
  Setting()->GetDTDFileName(&dtdName);
  Setting()->GetDTDFilePath(&dtdPath);
  EXPECT_EQ(dtdName.Utf8(), "VariablesExchangeFile");
  EXPECT_EQ(dtdPath.View(), S().GetSchemaDirectory());

  ASSERT_EQ(Export()->InitExport(Bstr("DDTExchangeFile"), Bstr(dir_.File("t.xdd")), Bstr("types.xsd"),
                                 Bstr("/opt/schemas/"), 1),
            S_OK);
  Setting()->GetDTDFileName(&dtdName);
  Setting()->GetDTDFilePath(&dtdPath);
  char full = 0;
  Setting()->GetFullDTDFileNameState(&full);
  EXPECT_EQ(dtdName.Utf8(), "types.xsd");
  EXPECT_EQ(dtdPath.Utf8(), "/opt/schemas/");
  EXPECT_EQ(full, 1);
  EXPECT_EQ(Name(Root().Get()), "DDTExchangeFile");

  // The package kind gets its extension when none is set.
  ASSERT_EQ(Export()->InitExportWithoutDlg(Bstr("ZEFExchangeFile"), Bstr(dir_.File("app"))), S_OK);
  Bstr extension;
  Setting()->GetFileExtension(&extension);
  EXPECT_EQ(extension.Utf8(), "ZEF");
}

// Tags that are no XML names fail the initialisation. Each failure must leave query mode on and
// the DOM empty, which also lets the next iteration start clean.
TEST_F(ExportDocument, TagEntryThatIsNoNameStopsTheExport) {
  for (const char* tag : {"", "two words", "<x>"}) {
    SCOPED_TRACE(tag);
    EXPECT_TRUE(FAILED(Export()->InitExportWithoutDlg(Bstr(tag), Bstr(dir_.File("x.xml")))));
    EXPECT_TRUE(QueryMode());
    VARIANT_BOOL empty = VARIANT_FALSE;
    EXPECT_EQ(Utilities()->IsEmptyDOM(&empty), S_OK);
    EXPECT_EQ(empty, VARIANT_TRUE);
  }
}

TEST_F(ExportDocument, FileHeader) {
  // Runs once with a comment and once with an empty view, to show that the comment element is
  // written only when there is text.
  for (std::u16string_view comment : {std::u16string_view(u"line one"), std::u16string_view()}) {
    StartExport("STExchangeFile", dir_.File("h.xst"));
    std::tm date{};
    // tm_year counts from 1900 and tm_mon from zero, so 2 is written as month 3; fields are not
    // zero-padded, giving 9:7:3 for the time.
    date.tm_year = 124;
    date.tm_mon = 2;
    date.tm_mday = 5;
    date.tm_hour = 9;
    date.tm_min = 7;
    date.tm_sec = 3;
    date.tm_isdst = -1;
    EXPECT_EQ(S().WriteFileHeader(Root().Get(), u"Korvanta", u"Line3", u"2.1", date, u"Workbench", comment,
                                  u"ST sections"),
              S_OK);

    ComPtr<IUnknown> found;
    ASSERT_EQ(Walk()->SelectSingleElement(Bstr("fileHeader"), &found), S_OK);
    auto header = AsElement(found.Get());
    ASSERT_TRUE(header);
    EXPECT_EQ(Attribute(header.Get(), "company"), "Korvanta");
    EXPECT_EQ(Attribute(header.Get(), "product"), "Workbench");
    EXPECT_EQ(Attribute(header.Get(), "content"), "ST sections");
    const std::string version = "4";  // the shipped evolution file's current version
    EXPECT_EQ(Attribute(header.Get(), "DTDVersion"), version);
    // Only the prefix of the file header's time is fixed here; the content header below carries
    // the given date.
    EXPECT_EQ(Attribute(header.Get(), "dateTime").rfind("date_and_time#", 0), 0u);

    ASSERT_EQ(Walk()->SelectSingleElement(Bstr("contentHeader"), &found), S_OK);
    auto content = AsElement(found.Get());
    ASSERT_TRUE(content);
    EXPECT_EQ(Attribute(content.Get(), "name"), "Line3");
    EXPECT_EQ(Attribute(content.Get(), "version"), "2.1");
    EXPECT_EQ(Attribute(content.Get(), "dateTime"), "date_and_time#2024-3-5-9:7:3");

    std::string xml = Xml();
    // Attributes are serialised as company, product, dateTime, and the file header comes before
    // the content header.
    EXPECT_LT(xml.find("<fileHeader company=\"Korvanta\" product=\"Workbench\" dateTime="), xml.find("<contentHeader"));
    EXPECT_NE(xml.find("content=\"ST sections\" DTDVersion=\"" + version + "\""), std::string::npos) << xml;
    EXPECT_EQ(xml.find("<comment>line one</comment>") != std::string::npos, !comment.empty()) << xml;
    // The first <comment in the output is the one holding the text, or there is none when the
    // comment is empty.
    EXPECT_EQ(xml.find("<comment"), comment.empty() ? std::string::npos : xml.find("<comment>line one"));
  }
}

TEST_F(ExportDocument, NewHeadersWriteVersionOneWithoutAnEvolutionFile) {
  StartExport("STExchangeFile", dir_.File("h.xst"));
  S().fileInfo_.dtdFilePath = FromUtf8(dir_.Path());  // holds no evolution file
  std::tm date{};
  date.tm_year = 124;
  date.tm_mday = 1;
  ASSERT_EQ(S().WriteFileHeader(Root().Get(), u"Korvanta", u"Line3", u"2.1", date, u"Workbench", u"", u"ST"), S_OK);
  ComPtr<IUnknown> found;
  ASSERT_EQ(Walk()->SelectSingleElement(Bstr("fileHeader"), &found), S_OK);
  // With no evolution file in the schema path, the header version falls back to 1.
  EXPECT_EQ(Attribute(AsElement(found.Get()).Get(), "DTDVersion"), "1");
}

// CreateDateElement answers S_OK without writing its out pointer; the 0x1234 seed is only
// compared, never dereferenced.
TEST_F(ExportDocument, CreateDateElementLeavesItsOutPointer) {
  StartExport("STExchangeFile", dir_.File("d.xst"));
  IUnknown* untouched = reinterpret_cast<IUnknown*>(0x1234);
  EXPECT_EQ(Export()->CreateDateElement(0, &untouched), S_OK);
  EXPECT_EQ(untouched, reinterpret_cast<IUnknown*>(0x1234));
}

}  // namespace
}  // namespace tessel::test
