// The export session: building a document through ISRCExportSource and the element
// wrappers, and its save with encryption, indentation, text output and failure handling.
#include <filesystem>
#include <fstream>

#include "export_support.h"
#include "frame/fault.h"

namespace tessel::test {
namespace {

// The host's side of the export dialog: answers with a file name and an extension.
class DialogSink final : public ComObject<DialogSink, _ISRCHMISourceEvents> {
 public:
  DialogSink(std::string file, std::u16string extension, HRESULT result = S_OK)
      : file_(std::move(file)), extension_(std::move(extension)), result_(result) {}

  HRESULT OnSelectFile(IUnknown*, USHORT service, USHORT kind, BSTR* name, BSTR* extension) override {
    events.push_back("select " + std::to_string(service) + " " + std::to_string(kind));
    SysFreeString(*name);
    *name = Bstr(file_).Detach();
    SysFreeString(*extension);
    *extension = Bstr(extension_).Detach();
    return result_;
  }
  HRESULT OnUnlockOutputSheet(USHORT service) override {
    events.push_back("unlock " + std::to_string(service));
    return S_OK;
  }
  HRESULT OnLockOutputSheet() override {
    events.push_back("lock");
    return S_OK;
  }
  HRESULT OnShowImportProblemDlg(ISRCImportSource*) override { return S_OK; }
  HRESULT OnShowWizard(ISRCImportSource*) override { return S_OK; }
  HRESULT OnShowImportMessageDlg(BSTR, BSTR, int*) override { return S_OK; }

  std::vector<std::string> events;

 private:
  std::string file_;
  std::u16string extension_;
  HRESULT result_;
};

// Connects a sink to the process's event bridge for its lifetime.
class ConnectedSink {
 public:
  explicit ConnectedSink(ComPtr<DialogSink> sink) : sink_(std::move(sink)) {
    ComPtr<IConnectionPointContainer> container;
    EXPECT_EQ(CoCreateInstance(CLSID_SRCOutgoingSingleton, nullptr, CLSCTX_ALL, IID_IConnectionPointContainer,
                               container.ReleaseAndGetVoidAddress()),
              S_OK);
    EXPECT_EQ(container->FindConnectionPoint(IID__ISRCHMISourceEvents, &point_), S_OK);
    EXPECT_EQ(point_->Advise(sink_->Unknown(), &cookie_), S_OK);
  }
  ~ConnectedSink() { point_->Unadvise(cookie_); }
  DialogSink& operator*() { return *sink_; }

 private:
  ComPtr<DialogSink> sink_;
  ComPtr<IConnectionPoint> point_;
  DWORD cookie_ = 0;
};

class ExportSession : public ServicesTest {
 protected:
  ComPtr<ISRCElement> NewElement(std::string_view tag) {
    ComPtr<IUnknown> made;
    EXPECT_EQ(Export()->CreateElement(Bstr(tag), &made), S_OK);
    return AsElement(made.Get());
  }

  // program > identProgram, STSource: a section as an editor exports it, its source
  // protected when asked.
  void AddSection(std::string_view name, std::string_view source, bool protect) {
    auto program = NewElement("program");
    ASSERT_TRUE(program);
    ASSERT_EQ(Export()->AddChild(Root().Get(), program.Get()), S_OK);
    auto ident = Sub(program.Get(), "identProgram");
    SetAttribute(ident.Get(), "name", name);
    SetAttribute(ident.Get(), "type", "section");
    auto holder = protect ? Sub(program.Get(), "crypted") : program;
    auto st = Sub(holder.Get(), "STSource");
    EXPECT_EQ(st->SetText(Bstr(source)), S_OK);
  }

  void AddChoices() {
    Export()->AddExportChoise(Bstr("UCM_SRC_DFB_USED"), Bstr("Export the DFB types used"), 1);
    Export()->AddCommExportChoise(0x2, 0x2);
  }

  bool ChoicesEmpty() {
    Bstr name, text;
    char value = 0;
    return Export()->GetFirstExportChoise(&name, &text, &value) == S_FALSE;
  }
};

// The same file whether the editor still holds wrappers or not; the document itself is
// neither indented nor copied: what the editor holds stays where it was.
TEST_F(ExportSession, BuiltDocumentIsSavedIndented) {
  for (bool held : {false, true}) {
    SCOPED_TRACE(held ? "wrappers held" : "wrappers released");
    std::string file = dir_.File(held ? "held.xst" : "line3.xst");
    StartExport("STExchangeFile", file);
    AddSection("Filling", "Level := Level + 1;", false);
    AddSection("Draining", "Level := 0;", false);
    AddChoices();
    ComPtr<ISRCElement> root = held ? Root() : nullptr;
    ComPtr<IUnknown> program;
    if (held) ASSERT_EQ(Walk()->SelectSingleElement(Bstr("program"), &program), S_OK);
    IXMLDOMDocument2* document = S().fileInfo_.document.Get();
    ASSERT_EQ(Export()->Save(), S_OK) << sink_.Dump();
    EXPECT_TRUE(ChoicesEmpty());
    EXPECT_EQ(S().fileInfo_.document.Get(), document);
    if (held) {
      Bstr xml;
      ASSERT_EQ(QueryAs<ISRCEltEx>(program.Get())->GetXML(&xml), S_OK);
      EXPECT_EQ(xml.Utf8(), "<program><identProgram name=\"Filling\" type=\"section\"/><STSource>Level := Level + 1;</STSource></program>");
    }

    EXPECT_EQ(TempDir::Read(file),
              "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\n"
              "<STExchangeFile>\n"
              "  <program>\n"
              "    <identProgram name=\"Filling\" type=\"section\"/>\n"
              "    <STSource>Level := Level + 1;</STSource>\n"
              "  </program>\n"
              "  <program>\n"
              "    <identProgram name=\"Draining\" type=\"section\"/>\n"
              "    <STSource>Level := 0;</STSource>\n"
              "  </program>\n"
              "</STExchangeFile>\n");
  }
}

// A document whose indentation only the style sheet processor gives exactly (a namespace
// declared below the document element) is indented by the sheet before it is written.
TEST_F(ExportSession, DocumentsOnlyTheSheetIndentsAreIndentedFirst) {
  std::string file = dir_.File("ns.xst");
  StartExport("STExchangeFile", file);
  auto program = Sub(Root().Get(), "program");
  SetAttribute(program.Get(), "xmlns:p", "urn:p");
  Sub(Sub(program.Get(), "identProgram").Get(), "p:x");
  ASSERT_EQ(Export()->Save(), S_OK) << sink_.Dump();
  EXPECT_EQ(TempDir::Read(file),
            "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\n"
            "<STExchangeFile>\n"
            "  <program xmlns:p=\"urn:p\">\n"
            "    <identProgram>\n"
            "      <p:x/>\n"
            "    </identProgram>\n"
            "  </program>\n"
            "</STExchangeFile>\n");
}

TEST_F(ExportSession, ElementArgumentsAreChecked) {
  ComPtr<IUnknown> made;
  EXPECT_EQ(Export()->CreateElement(Bstr("x"), &made), E_POINTER);  // no document yet
  StartExport("STExchangeFile", dir_.File("a.xst"));
  EXPECT_EQ(Export()->CreateElement(Bstr("x"), nullptr), WrapForRaise(code::InvalidPointerArg));
  EXPECT_TRUE(FAILED(Export()->CreateElement(Bstr("not a name"), &made)));

  auto element = NewElement("program");
  EXPECT_EQ(Export()->AddChild(nullptr, element.Get()), WrapForRaise(code::InvalidPointerArg));
  EXPECT_EQ(Export()->AddChild(Root().Get(), nullptr), WrapForRaise(code::InvalidPointerArg));
  // An object that is no element wrapper.
  EXPECT_EQ(Export()->AddChild(Root().Get(), Export()), WrapForRaise(code::InvalidPointerArg));
  EXPECT_EQ(Export()->AddChild(Root().Get(), element.Get()), S_OK);
  EXPECT_NE(Xml().find("<STExchangeFile><program/></STExchangeFile>"), std::string::npos) << Xml();
}

TEST_F(ExportSession, SaveWithoutDocumentEndsTheExport) {
  AddChoices();
  SetQueryMode(false);
  EXPECT_EQ(Export()->Save(), WrapForRaise(code::ExportNotSaved));
  EXPECT_TRUE(QueryMode());
  EXPECT_TRUE(ChoicesEmpty());
  auto shown = host_.Shown();
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[0].code, code::LoadSaveFailed);
  EXPECT_EQ(shown.back().code, WrapForRaise(code::ExportNotSaved));
  EXPECT_FALSE(sink_.HasTrace("End Export"));
}

// A write that fails is the save's result: the export is not reported as done.
TEST_F(ExportSession, FailedWriteIsReturned) {
  std::string file = dir_.File("missing/out.xst");
  StartExport("STExchangeFile", file);
  AddChoices();
  EXPECT_EQ(Export()->Save(), code::FileNotFound);
  EXPECT_TRUE(sink_.HasTrace("SAVE : file  {" + file + "} not found")) << sink_.Dump();
  EXPECT_FALSE(sink_.HasTrace("End Export"));
  EXPECT_TRUE(QueryMode());
  EXPECT_TRUE(ChoicesEmpty());
}

// A built document is written as deep as a load reads it back, protected parts included;
// one level more is refused before anything is written (a deep chain of handles also
// goes in time that grows with its length).
TEST_F(ExportSession, NestingIsWrittenUpToWhatALoadReads) {
  for (int levels : {XML_MAX_ELEMENT_DEPTH, XML_MAX_ELEMENT_DEPTH + 1, 20000}) {
    SCOPED_TRACE(levels);
    std::string file = dir_.File("deep" + std::to_string(levels) + ".xst");
    StartExport("STExchangeFile", file);
    ComPtr<ISRCElement> element = Sub(Sub(Root().Get(), "program").Get(), "crypted");  // levels 2 and 3
    for (int level = 4; level <= levels; ++level) element = Sub(element.Get(), "d");
    sink_.Clear();
    if (levels > XML_MAX_ELEMENT_DEPTH) {
      EXPECT_EQ(Export()->Save(), code::ExportNotSaved);
      EXPECT_TRUE(sink_.HasTrace("Export: elements nested deeper than 512 levels")) << sink_.Dump();
      EXPECT_FALSE(std::filesystem::exists(file));
      continue;
    }
    ASSERT_EQ(Export()->Save(), S_OK) << sink_.Dump();
    auto import = CSRCServices::Make();
    ASSERT_EQ(import->InitImportWithoutDlg(Bstr(file)), S_OK);
    ASSERT_EQ(import->Load(), S_OK);
    ComPtr<IXMLDOMNode> deepest;
    ASSERT_EQ(import->fileInfo_.document->selectSingleNode(Bstr(u"//d[not(*)]"), &deepest), S_OK);
    ComPtr<IXMLDOMNodeList> path;
    ASSERT_EQ(deepest->selectNodes(Bstr(u"ancestor-or-self::*"), &path), S_OK);
    LONG depth = 0;
    path->get_length(&depth);
    EXPECT_EQ(depth, levels - 1);  // the `crypted` wrapper is gone
    import->EndImport();
  }
}

TEST_F(ExportSession, DialogExportTakesTheHostsChoice) {
  std::string file = dir_.File("line3.xef");
  ConnectedSink host(DialogSink::Make(file, u"XEF"));
  ASSERT_EQ(Export()->InitExportWithDlg(Bstr("STExchangeFile")), S_OK) << sink_.Dump();
  Bstr dtdName;
  Setting()->GetDTDFileName(&dtdName);
  EXPECT_EQ(dtdName.Utf8(), "FEFExchangeFile");
  EXPECT_EQ(Name(Root().Get()), "FEFExchangeFile");
  ASSERT_EQ(Export()->Save(), S_OK) << sink_.Dump();
  EXPECT_NE(TempDir::Read(file).find("<FEFExchangeFile/>"), std::string::npos);
  EXPECT_EQ((*host).events, (std::vector<std::string>{"unlock 5", "select 5 6", "lock"}));
}

TEST_F(ExportSession, DialogRefusedEndsTheInitialisation) {
  ConnectedSink host(DialogSink::Make(dir_.File("x.xef"), u"XEF", E_ABORT));
  EXPECT_EQ(Export()->InitExportWithDlg(Bstr("STExchangeFile")), E_ABORT);
  Bstr name;
  Setting()->GetFileName(&name);
  EXPECT_TRUE(name.IsNull());
  EXPECT_FALSE(Root());
}

// A text variable list: the document is saved, then replaced by its text form; it is not
// indented first.
TEST_F(ExportSession, TextExportIsTransformedNotIndented) {
  std::string file = dir_.File("vars.txt");
  ConnectedSink host(DialogSink::Make(file, u"TXT"));
  ASSERT_EQ(Export()->InitExportWithDlg(Bstr("VariablesExchangeFile")), S_OK);
  Bstr sheet;
  Setting()->GetXSLFileName(&sheet);
  EXPECT_EQ(sheet.View(), S().GetSchemaDirectory() + u"XML2TXT.xsl");
  auto block = Sub(Root().Get(), "dataBlock");
  auto variable = Sub(block.Get(), "variables");
  SetAttribute(variable.Get(), "name", "Level");
  SetAttribute(variable.Get(), "typeName", "INT");
  SetAttribute(variable.Get(), "topologicalAddress", "%MW10");
  auto init = Sub(variable.Get(), "variableInit");
  SetAttribute(init.Get(), "value", "5");

  ASSERT_EQ(Export()->Save(), S_OK) << sink_.Dump();
  EXPECT_EQ(TempDir::Read(file), "Level\t%MW10\tINT\t\"\"\t5\n");
  EXPECT_EQ(Xml().find("\n  <"), std::string::npos) << Xml();
  EXPECT_FALSE(std::ifstream(file + ".tmp").good());
}

TEST_F(ExportSession, XvmExportKeepsItsLayoutAndDeclaration) {
  std::string file = dir_.File("m.xvm");
  StartExport("XVMExchangeFile", file);
  ASSERT_EQ(Setting()->SetFileExtension(Bstr("xvm")), S_OK);
  Sub(Sub(Root().Get(), "dataBlock").Get(), "variables");
  ASSERT_EQ(Export()->Save(), S_OK) << sink_.Dump();
  std::string text = TempDir::Read(file);
  EXPECT_EQ(text.rfind("<?xml version='1.0' encoding='UTF-8' standalone='yes'?>", 0), 0u) << text;
  EXPECT_NE(text.find("<XVMExchangeFile><dataBlock><variables/></dataBlock></XVMExchangeFile>"), std::string::npos)
      << text;
}

// The whole way of protected content: built, enciphered at the save, written indented, and
// nowhere in clear in the file.
TEST_F(ExportSession, ProtectedContentIsWrittenEnciphered) {
  std::string file = dir_.File("protected.xst");
  StartExport("STExchangeFile", file);
  AddSection("Open", "Valve := TRUE;", false);
  AddSection("Recipe", "Secret := 42; (* Sécurité *)", true);
  AddSection("Plain", "Hidden := 7;", true);
  ASSERT_EQ(Export()->Save(), S_OK) << sink_.Dump();

  std::string text = TempDir::Read(file);
  EXPECT_EQ(text.rfind("<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\n<STExchangeFile>\n  <program>", 0),
            0u)
      << text;
  EXPECT_NE(text.find("Valve := TRUE;"), std::string::npos);
  for (const char* secret : {"Secret", "Sécurité", "Hidden"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << "\n" << text;
  // One enciphered section was UTF-8, the other ASCII.
  auto first = text.find("<crypted Encoding=\"65001\">");
  ASSERT_NE(first, std::string::npos) << text;
  auto second = text.find("<crypted>", first);
  ASSERT_NE(second, std::string::npos) << text;
  std::string hex = text.substr(second + 9, text.find("</crypted>", second) - second - 9);
  EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;

  // The enciphered text holds the protected elements.
  Bstr plain;
  ASSERT_EQ(Utilities()->DecryptBuffer(Bstr(hex), &plain, Bstr("KESTR-Anchor")), S_OK);
  EXPECT_NE(plain.Utf8().find("<crypted><STSource>Hidden := 7;</STSource></crypted>"), std::string::npos)
      << plain.Utf8();
}

}  // namespace
}  // namespace tessel::test
