// The document pipeline of a services object: loading with the bad-character retry, the
// mapped save failures, the short-tag round trip, and the parse error report.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <tessel/hostkit.h>

#include "frame/fault.h"
#include "platform/com/utf.h"
#include "services/services.h"
#include "support/test_support.h"

namespace tessel {
namespace {

using test::RecordingSink;
using test::TempDir;

// Each test gets a new services object, a temporary directory and a sink that records traces,
// reports and codes.
class Pipeline : public ::testing::Test {
 protected:
  hostkit::DefaultHost host_;
  ComPtr<CSRCServices> services_ = CSRCServices::Make();
  TempDir dir_;
  RecordingSink sink_;

  // Services take UTF-16 paths, so names under dir_ are converted here.
  std::u16string Path(std::string_view name) { return FromUtf8(dir_.File(name)); }
  // Returns "" for a null document or one with no root element, so a failed load can be checked
  // without crashing.
  std::string RootName(IXMLDOMDocument2* doc) {
    ComPtr<IXMLDOMElement> root;
    if (!doc || doc->get_documentElement(&root) != S_OK) return {};
    Bstr name;
    root->get_tagName(&name);
    return name.Utf8();
  }
  // The root element's own serialization, without the XML declaration; the document must have a
  // root.
  std::string Xml(IXMLDOMDocument2* doc) {
    ComPtr<IXMLDOMElement> root;
    doc->get_documentElement(&root);
    Bstr xml;
    root->get_xml(&xml);
    return xml.Utf8();
  }
};

TEST_F(Pipeline, LoadsAWellFormedFile) {
  dir_.Write("a.xst", "<STExchangeFile><program/></STExchangeFile>");
  ComPtr<IXMLDOMDocument2> doc;
  // LoadDocument fills the ComPtr it is passed by reference.
  EXPECT_EQ(services_->LoadDocument(doc, Path("a.xst")), S_OK);
  EXPECT_EQ(RootName(doc.Get()), "STExchangeFile");
  VARIANT_BOOL preserve = VARIANT_FALSE;
  doc->get_preserveWhiteSpace(&preserve);
  EXPECT_EQ(preserve, VARIANT_TRUE);  // later edits keep their white space
}

TEST_F(Pipeline, BadCharactersAreReplacedOnTheSecondAttempt) {
  // The literal is split so that "b" does not continue the \x01 hex escape; \x01 is a control
  // character and \xFF is never valid UTF-8.
  dir_.Write("bad.xst", std::string("<r><STSource>a\x01" "b\xFF" "c</STSource></r>"));
  ComPtr<IXMLDOMDocument2> doc;
  EXPECT_EQ(services_->LoadDocument(doc, Path("bad.xst")), S_OK) << sink_.Dump();
  // Each bad byte is replaced by a space in the retried load.
  EXPECT_EQ(Xml(doc.Get()), "<r><STSource>a b c</STSource></r>");
  // The first attempt fails and triggers the retry on a filtered copy; both steps are traced.
  EXPECT_TRUE(sink_.HasTrace("try to filter bad chars"));
  EXPECT_TRUE(sink_.HasTrace("bad chars removed"));
}

TEST_F(Pipeline, FailedLoadsAndTheirReports) {
  dir_.Write("empty.xst", "");
  dir_.Write("doctype.xst", "<!DOCTYPE r [<!ENTITY e 'x'>]><r>&e;</r>");
  dir_.Write("broken.xst", "<r><a></r>");
  struct Row {
    const char* file;
    HRESULT result;       // the load's result
    const char* trace;    // a trace that must be written
  };
  // The doctype file shows the retry trace yet still fails, so filtering does not save a document
  // with a DTD; the broken file fails when loadXML returns S_FALSE.
  const Row rows[] = {
      {"empty.xst", code::LoadSaveFailed, "invalid size : 0 bytes"},
      {"doctype.xst", code::LoadSaveFailed, "try to filter bad chars"},
      {"broken.xst", code::LoadSaveFailed, "fail(S_FALSE)"},
      {"missing.xst", static_cast<HRESULT>(0x80070002), nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file);
    sink_.Clear();
    ComPtr<IXMLDOMDocument2> doc;
    EXPECT_EQ(services_->LoadDocument(doc, Path(r.file)), r.result) << sink_.Dump();
    // Rows with no trace only check the result.
    if (r.trace) {
      EXPECT_TRUE(sink_.HasTrace(r.trace)) << sink_.Dump();
    }
  }
  // The empty file's size check is reported; the missing file's with the not-found code.
  sink_.Clear();
  ComPtr<IXMLDOMDocument2> doc;
  // A missing file still records the FileNotFound code and an "XML Load fail" report, though the
  // load returns the system's code instead.
  services_->LoadDocument(doc, Path("missing.xst"));
  EXPECT_TRUE(sink_.HasCode(code::FileNotFound)) << sink_.Dump();
  EXPECT_FALSE(sink_.Find(FaultlineEntry::Kind::Report, "XML Load fail").empty()) << sink_.Dump();
}

TEST_F(Pipeline, SaveFailuresAreMapped) {
  ComPtr<IXMLDOMDocument2> doc;
  // A document made by the services, so the save below uses the same settings as the production
  // path.
  services_->CreateDocument(doc);
  VARIANT_BOOL ok;
  ASSERT_EQ(doc->loadXML(Bstr(u"<r><a/></r>"), &ok), S_OK);

  // A directory that does not exist maps to FileNotFound.
  EXPECT_EQ(services_->SaveDocument(doc.Get(), Path("no/such/dir/x.xml"), code::ExportNotSaved), code::FileNotFound);
  // The trace text contains two spaces after "file".
  EXPECT_TRUE(sink_.HasTrace("SAVE : file  {")) << sink_.Dump();

  if (::geteuid() != 0) {  // root writes through permissions
    // A read-only file inside a read-only directory, which cannot be replaced or written.
    std::string readOnly = dir_.Write("ro.xml", "<old/>");
    ::chmod(readOnly.c_str(), 0444);
    ::chmod(dir_.Path().c_str(), 0555);
    // Maps to FileNotAccessible, and the file keeps its old contents.
    EXPECT_EQ(services_->SaveDocument(doc.Get(), Path("ro.xml"), code::ExportNotSaved), code::FileNotAccessible);
    ::chmod(dir_.Path().c_str(), 0755);
    EXPECT_EQ(TempDir::Read(readOnly), "<old/>");
  }
  // Any other failure (here a name too long for the file system) keeps the save's code and
  // reports the system's text, the caller's code and "Xml Save Failure".
  host_.ClearShown();
  sink_.Clear();
  // A 300-character name is longer than the 255 a name may be.
  HRESULT other = services_->SaveDocument(doc.Get(), Path(std::string(300, 'n')), code::ExportNotSaved);
  // The failure is not one of the two mapped codes, so it takes the general path.
  EXPECT_TRUE(FAILED(other));
  EXPECT_NE(other, code::FileNotFound);
  EXPECT_NE(other, code::FileNotAccessible);
  // Exactly one report, carrying the caller's code rather than the save's.
  auto reports = sink_.Find(FaultlineEntry::Kind::Report, "Xml Save Failure");
  ASSERT_EQ(reports.size(), 1u) << sink_.Dump();
  EXPECT_EQ(reports[0].code, code::ExportNotSaved);
  // One system-text entry holding the system's message for a name that is too long.
  auto texts = sink_.Find(FaultlineEntry::Kind::SystemText);
  ASSERT_EQ(texts.size(), 1u) << sink_.Dump();
  EXPECT_NE(texts[0].text.find("too long"), std::string::npos) << texts[0].text;
  // The host is shown the caller's code first and then the save's own code.
  auto shown = host_.Shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].code, code::ExportNotSaved);
  EXPECT_EQ(shown[1].code, other);
  // The services stay usable after a failed save.
  EXPECT_EQ(services_->SaveDocument(doc.Get(), Path("ok.xml"), code::ExportNotSaved), S_OK);
  EXPECT_NE(TempDir::Read(dir_.File("ok.xml")).find("<r><a/></r>"), std::string::npos);
}

TEST_F(Pipeline, CheckFileSize) {
  dir_.Write("one.xml", "x");
  dir_.Write("zero.xml", "");
  // The second argument decides whether the size check traces; with true, the zero-size file fails
  // without the "invalid size" trace the empty.xst load wrote.
  EXPECT_EQ(services_->CheckFileSize(Path("one.xml"), false), S_OK);
  EXPECT_EQ(services_->CheckFileSize(Path("zero.xml"), true), code::LoadSaveFailed);
  EXPECT_FALSE(sink_.HasTrace("invalid size"));  // quiet
  EXPECT_EQ(services_->CheckFileSize(Path("none.xml"), false), code::FileNotFound);
  // A directory counts as not found.
  EXPECT_EQ(services_->CheckFileSize(FromUtf8(dir_.Path()), false), code::FileNotFound);  // a directory
}

TEST_F(Pipeline, BadCharacterCopyStreamsAcrossChunksWithoutSplittingCharacters) {
  // Large enough for several chunks, with multi-byte characters on every boundary.
  std::string text;
  while (text.size() < (9u << 20)) text += "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 abc";
  text += "\x01";
  std::string source = dir_.Write("big.txt", text);
  // Returns true when something was replaced; the trailing \x01 is the only bad byte.
  EXPECT_TRUE(services_->CopyFileWithoutBadChars(Path("big.txt"), Path("copy.txt")));
  std::string copy = TempDir::Read(dir_.File("copy.txt"));
  // A bad byte is replaced one for one, so the size does not change.
  ASSERT_EQ(copy.size(), text.size());
  EXPECT_EQ(copy.substr(0, copy.size() - 1), text.substr(0, text.size() - 1));
  EXPECT_EQ(copy.back(), ' ');
  // A copy with nothing to replace returns false.
  EXPECT_FALSE(services_->CopyFileWithoutBadChars(Path("copy.txt"), Path("again.txt")));
}

TEST_F(Pipeline, ShortTagRoundTrip) {
  std::string sample = test::DataDir() + "/exchange/line3.xef";
  ComPtr<IXMLDOMDocument2> original;
  ASSERT_EQ(services_->LoadDocument(original, FromUtf8(sample)), S_OK);
  std::string before = Xml(original.Get());

  // fileInfo_ is set directly because SaveShortTagged and LoadReverseShortTagged work on it.
  services_->fileInfo_.document = original;
  services_->fileInfo_.fileName = Path("short.xef");
  EXPECT_EQ(services_->SaveShortTagged(), S_OK) << sink_.Dump();
  std::string shortened = TempDir::Read(dir_.File("short.xef"));
  // The short-tagged file is smaller than the sample it was made from.
  EXPECT_LT(shortened.size(), TempDir::Read(sample).size());

  // Reads the short file back and expands it into fileInfo_.document.
  EXPECT_EQ(services_->LoadReverseShortTagged(Path("short.xef")), S_OK) << sink_.Dump();
  // The same document; each transform gives its root the schema reference of its kind.
  std::string after = Xml(services_->fileInfo_.document.Get());
  const std::string reference =
      " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:noNamespaceSchemaLocation=\"FEFExchangeFile.xsd\"";
  auto at = after.find(reference);
  ASSERT_NE(at, std::string::npos) << after;
  // Once the schema reference is removed, the round trip gives the original serialization.
  EXPECT_EQ(after.erase(at, reference.size()), before);
}

// A short-tag conversion that fails (here a sheet that stops the transform) is reported, and
// the file steps still run: the file keeps what was saved, and the load reads it as it is.
TEST_F(Pipeline, FailingShortTagConversionsStillRunTheFileSteps) {
  // The directory ends in a separator: sheet names are appended to it directly.
  const std::string schema = ToUtf8(services_->GetSchemaDirectory());
  const char* stop = R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
      <xsl:template match="/"><xsl:message terminate="yes">stop</xsl:message></xsl:template></xsl:stylesheet>)";
  for (const char* sheet : {"SrcShortTag.xsl", "SrcReverseShortTag.xsl"}) {
    // The shipped sheet is copied aside so it can be put back at the end of the iteration.
    const std::string shipped = TempDir::Read(schema + sheet);
    dir_.Write("saved.xsl", shipped);
    { std::ofstream(schema + sheet, std::ios::trunc) << stop; }
    // Cleared so LoadDocument fills in a new document.
    services_->fileInfo_.document = nullptr;
    ASSERT_EQ(services_->LoadDocument(services_->fileInfo_.document, FromUtf8(test::DataDir() + "/exchange/line3.xef")),
              S_OK);
    services_->fileInfo_.fileName = Path("long.xef");
    sink_.Clear();
    if (std::string_view(sheet) == "SrcShortTag.xsl") {
      // The save reports failure, but the check after this branch shows long.xef still got the
      // untransformed document.
      EXPECT_TRUE(FAILED(services_->SaveShortTagged()));
    } else {
      // For the reverse sheet, a plain save first writes the file the load will read.
      ASSERT_EQ(services_->SaveDocument(services_->fileInfo_.document.Get(), Path("long.xef"), code::ExportNotSaved),
                S_OK);
      // The load succeeds despite the stopped transform and keeps the long-tag document as it is.
      EXPECT_EQ(services_->LoadReverseShortTagged(Path("long.xef")), S_OK);
      EXPECT_EQ(RootName(services_->fileInfo_.document.Get()), "FEFExchangeFile");
    }
    EXPECT_NE(TempDir::Read(dir_.File("long.xef")).find("<FEFExchangeFile"), std::string::npos) << sheet;
    // Both failing conversions leave this trace.
    EXPECT_NE(sink_.Dump().find("MoveFile:File not save"), std::string::npos) << sink_.Dump();
    // Puts the shipped sheet back for the next sheet and later tests.
    std::filesystem::copy_file(dir_.File("saved.xsl"), schema + sheet, std::filesystem::copy_options::overwrite_existing);
  }
}

// Without its style sheet, a file transform copies its input unchanged, with a trace.
TEST_F(Pipeline, FileTransformWithoutItsSheetCopiesTheInput) {
  // Newlines and indentation check that the copy is byte for byte, not re-serialized.
  const std::string input = dir_.Write("in.xml", "<r>\n  <a/>\n</r>\n");
  dir_.Write("out.xml", "<old/>");
  // The sheet name is looked up in the schema directory, where no such sheet exists.
  EXPECT_EQ(services_->ApplyXslFileToFile(FromUtf8(input), u"NoSuchSheet.xsl", Path("out.xml")), S_OK);
  // The old contents of out.xml are replaced by the input unchanged.
  EXPECT_EQ(TempDir::Read(dir_.File("out.xml")), TempDir::Read(input));
  const std::string sheet = ToUtf8(services_->GetSchemaDirectory()) + "NoSuchSheet.xsl";
  // The trace names the sheet's full path and ends with a space.
  EXPECT_TRUE(sink_.HasTrace("xsl (" + sheet + ") can not be applied ")) << sink_.Dump();
}

TEST_F(Pipeline, ParseErrorReport) {
  ComPtr<IXMLDOMDocument2> doc;
  services_->CreateDocument(doc);
  VARIANT_BOOL ok;
  // loadXML answers S_FALSE for malformed markup.
  EXPECT_EQ(doc->loadXML(Bstr(u"<r>\n  <a></r>"), &ok), S_FALSE);
  ComPtr<IXMLDOMParseError> error;
  ASSERT_EQ(doc->get_parseError(&error), S_OK);
  LONG parserCode = 0;
  error->get_errorCode(&parserCode);
  services_->fileInfo_.fileName = u"file.xst";

  // The reported code keeps the parser code's low 16 bits with 0xA073 above them; 0xC00CE558 gives
  // 0xA073E558.
  HRESULT reported = services_->ReportParseError(error.Get(), false);
  EXPECT_EQ(static_cast<std::uint32_t>(reported), (static_cast<std::uint32_t>(parserCode) & 0xFFFFu) | 0xA0730000u);
  auto traces = sink_.Find(FaultlineEntry::Kind::Trace, "TESSEL Error=");
  ASSERT_EQ(traces.size(), 1u);
  // The message names the error's line and the file from fileInfo_.
  EXPECT_NE(traces[0].text.find("line 2"), std::string::npos) << traces[0].text;
  EXPECT_NE(traces[0].text.find("file.xst"), std::string::npos) << traces[0].text;
  // With true, the high half of the code is 0x6073 instead of 0xA073.
  EXPECT_EQ(static_cast<std::uint32_t>(services_->ReportParseError(error.Get(), true)) >> 16, 0x6073u);

  // No error object gives 0.
  EXPECT_EQ(services_->ReportParseError(nullptr, false), 0);
}

// A parse error without a position: the message is the reason alone, without the line text
// and without the file name.
class ErrorWithoutLine final : public IXMLDOMParseError {
 public:
  // A stack object: reference counting is fixed at 1, and nothing else is queried.
  HRESULT QueryInterface(REFIID, void** ppv) override { return *ppv = nullptr, E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT get_errorCode(LONG* code) override { return *code = static_cast<LONG>(0xC00CE558), S_OK; }
  HRESULT get_url(BSTR* url) override { return *url = nullptr, S_OK; }
  HRESULT get_reason(BSTR* reason) override { return *reason = SysAllocString(u"no root element"), S_OK; }
  HRESULT get_srcText(BSTR* text) override { return *text = nullptr, S_OK; }
  // Line and positions are zero, and url and source text are null, as for an error with no
  // position.
  HRESULT get_line(LONG* line) override { return *line = 0, S_OK; }
  HRESULT get_linepos(LONG* column) override { return *column = 0, S_OK; }
  HRESULT get_filepos(LONG* position) override { return *position = 0, S_OK; }
};

TEST_F(Pipeline, ParseErrorReportWithoutLine) {
  ErrorWithoutLine error;
  services_->fileInfo_.fileName = u"file.xst";
  // The low half of 0xC00CE558 is E558, so the reported code is 0xA073E558.
  EXPECT_EQ(static_cast<std::uint32_t>(services_->ReportParseError(&error, false)), 0xA073E558u);
  auto traces = sink_.Find(FaultlineEntry::Kind::Trace, "TESSEL Error=");
  ASSERT_EQ(traces.size(), 1u);
  // Only the reason appears, with no line text and no file name.
  EXPECT_EQ(traces[0].text, "TESSEL Error=no root element");
}

}  // namespace
}  // namespace tessel
