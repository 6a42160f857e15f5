// A program exported by an editor and imported again by another, through the public
// interfaces only: protected content enciphered on disk and restored, a variable renamed by
// the shipped rules in its declaration and in every reference.
#include "import_fixture.h"

namespace tessel {
namespace {

using test::ConnectedSink;
using test::ImportHost;
using test::RecordingSink;
using test::Select;

ComPtr<ISRCElement> Sub(ISRCElement* parent, const char* tag) {
  ComPtr<IUnknown> made;
  EXPECT_EQ(parent->CreateSubElement(Bstr(tag), made.ReleaseAndGetAddressOf()), S_OK);
  return QueryAs<ISRCElement>(made.Get());
}

void Set(ISRCElement* element, const char* name, const char* value) {
  EXPECT_EQ(element->SetAttribute(Bstr(name), Bstr(value)), S_OK);
}

void Section(ISRCElement* root, const char* name, const char* source, bool protect) {
  auto program = Sub(root, "program");
  auto ident = Sub(program.Get(), "identProgram");
  Set(ident.Get(), "name", name);
  Set(ident.Get(), "type", "section");
  Set(ident.Get(), "task", "MAST");
  auto holder = protect ? Sub(program.Get(), "crypted") : program;
  EXPECT_EQ(Sub(holder.Get(), "STSource")->SetText(Bstr(source)), S_OK);
}

// The editor's export of line 3: two variables, an open and a protected ST section, and a
// graphical section whose block pin names the variable.
void ExportProgram(const std::string& file) {
  ComPtr<ISRCExportSource> exporter;
  ASSERT_EQ(CoCreateInstance(CLSID_SRCServices, nullptr, CLSCTX_ALL, IID_ISRCExportSource,
                             exporter.ReleaseAndGetVoidAddress()),
            S_OK);
  ASSERT_EQ(exporter->InitExportWithoutDlg(Bstr("FEFExchangeFile"), Bstr(file)), S_OK);
  ComPtr<IUnknown> rootUnknown;
  ASSERT_EQ(exporter->GetRoot(rootUnknown.ReleaseAndGetAddressOf()), S_OK);
  auto root = QueryAs<ISRCElement>(rootUnknown.Get());
  auto data = Sub(root.Get(), "dataBlock");
  for (const char* name : {"Motor", "MotorX"}) {
    auto variable = Sub(data.Get(), "variables");
    Set(variable.Get(), "name", name);
    Set(variable.Get(), "typeName", "INT");
  }
  Section(root.Get(), "Open", "Motor := Motor + 1; MotorX := Drive.Motor;", false);
  Section(root.Get(), "Recipe", "IF Motor > 100 THEN Motor := 0; END_IF;", true);
  auto graphical = Sub(root.Get(), "program");
  Set(Sub(graphical.Get(), "identProgram").Get(), "name", "Drive");
  Set(Sub(Sub(graphical.Get(), "FBDSource").Get(), "block").Get(), "effectiveParameter",
      "Motor.Speed + MotorX + Drive.Motor");
  ASSERT_EQ(exporter->Save(), S_OK);
}

TEST(ImportEndToEnd, ExportImportAndRenameAVariable) {
  ImportHost host;
  RecordingSink log;
  ConnectedSink bridge;
  std::string file = host.temp.File("line3.XEF");
  ExportProgram(file);
  std::string written = test::TempDir::Read(file);
  ASSERT_NE(written.find("<crypted"), std::string::npos) << written;
  EXPECT_EQ(written.find("Motor > 100"), std::string::npos) << written;  // enciphered on disk

  ComPtr<ISRCImportSource> importer;
  ASSERT_EQ(CoCreateInstance(CLSID_SRCServices, nullptr, CLSCTX_ALL, IID_ISRCImportSource,
                             importer.ReleaseAndGetVoidAddress()),
            S_OK);
  ASSERT_EQ(importer->InitImportWithoutDlg(Bstr(file)), S_OK);
  ASSERT_EQ(importer->Load(), S_OK) << log.Dump();

  ComPtr<IUnknown> attributes;
  ASSERT_EQ(importer->AddImportProblem(Bstr("Motor exists in the project"), Bstr("Variable"), Bstr("Motor"), 5, 4,
                                       Bstr("Motor_2"), attributes.ReleaseAndGetAddressOf()),
            S_OK);
  ComPtr<ISRCConflictMngt> conflicts = QueryAs<ISRCConflictMngt>(importer.Get());
  LONG left = -1;
  ASSERT_EQ(conflicts->Solve(&left), S_OK);
  EXPECT_EQ(left, 0);

  auto* services = static_cast<CSRCServices*>(importer.Get());
  EXPECT_EQ(Select(services, u"//dataBlock/variables/@name"), (std::vector<std::string>{"Motor_2", "MotorX"}));
  EXPECT_EQ(Select(services, u"//program[identProgram/@name='Open']/STSource"),
            (std::vector<std::string>{"Motor_2 := Motor_2 + 1; MotorX := Drive.Motor;"}));
  // The protected section came back as elements (deciphered, unwrapped), renamed like the
  // open one.
  EXPECT_TRUE(Select(services, u"//crypted").empty());
  EXPECT_EQ(Select(services, u"//program[identProgram/@name='Recipe']/STSource"),
            (std::vector<std::string>{"IF Motor_2 > 100 THEN Motor_2 := 0; END_IF;"}));
  EXPECT_EQ(Select(services, u"//block/@effectiveParameter"),
            (std::vector<std::string>{"Motor_2.Speed + MotorX + Drive.Motor"}));
  EXPECT_EQ(host.host.Shown().size(), 1u);  // one message for the one problem

  ASSERT_EQ(importer->EndImport(), S_OK);
  LONG count = -1;
  importer->LengthProblem(&count);
  EXPECT_EQ(count, 0);
}

// Texts and attribute values an editor exports come back exactly, open or protected: line
// ends (CR LF, lone CR), tabs, markup characters, "]]>", leading and trailing blanks,
// characters beyond the BMP. A text of blanks alone is dropped on load, as the DOM drops
// every white-space-only text when it does not preserve white space.
TEST(ImportEndToEnd, TextsAndAttributeValuesComeBackExactly) {
  ImportHost host;
  RecordingSink log;
  const std::string file = host.temp.File("texts.XST");
  const std::u16string texts[] = {
      u"  IF a < b & c THEN\r\n\tx := ']]>';\r\nEND_IF;  ",
      u"\n\nfirst\n  second\n",
      u"caf\u00e9 \U0001F600 \u2028 \u00a0x\u00a0",
      u"a\r b\rc",
      u"   ",
  };
  const std::u16string values[] = {u"a\tb\nc\r\nd", u"  lead and trail  ", u"\"quoted\" & 'apos' <x>"};
  {
    ComPtr<ISRCExportSource> exporter;
    ASSERT_EQ(CoCreateInstance(CLSID_SRCServices, nullptr, CLSCTX_ALL, IID_ISRCExportSource,
                               exporter.ReleaseAndGetVoidAddress()),
              S_OK);
    ASSERT_EQ(exporter->InitExportWithoutDlg(Bstr("STExchangeFile"), Bstr(file)), S_OK);
    ComPtr<IUnknown> rootUnknown;
    ASSERT_EQ(exporter->GetRoot(rootUnknown.ReleaseAndGetAddressOf()), S_OK);
    auto root = QueryAs<ISRCElement>(rootUnknown.Get());
    for (bool protect : {false, true}) {
      auto program = Sub(root.Get(), "program");
      auto holder = protect ? Sub(program.Get(), "crypted") : program;
      for (const auto& text : texts) EXPECT_EQ(Sub(holder.Get(), "STSource")->SetText(Bstr(text)), S_OK);
      for (const auto& value : values)
        EXPECT_EQ(Sub(holder.Get(), "variables")->SetAttribute(Bstr(u"name"), Bstr(value)), S_OK);
    }
    ASSERT_EQ(exporter->Save(), S_OK);
  }

  ComPtr<ISRCImportSource> importer;
  ASSERT_EQ(CoCreateInstance(CLSID_SRCServices, nullptr, CLSCTX_ALL, IID_ISRCImportSource,
                             importer.ReleaseAndGetVoidAddress()),
            S_OK);
  ASSERT_EQ(importer->InitImportWithoutDlg(Bstr(file)), S_OK);
  ASSERT_EQ(importer->Load(), S_OK);
  auto* services = static_cast<CSRCServices*>(importer.Get());
  std::vector<std::string> expectedTexts, expectedValues;
  for (const auto& text : texts) expectedTexts.push_back(text == u"   " ? "" : ToUtf8(text));
  for (const auto& value : values) expectedValues.push_back(ToUtf8(value));
  for (const char16_t* program : {u"//program[1]", u"//program[2]"}) {
    SCOPED_TRACE(ToUtf8(program));
    EXPECT_EQ(Select(services, std::u16string(program) + u"/STSource"), expectedTexts);
    EXPECT_EQ(Select(services, std::u16string(program) + u"/variables/@name"), expectedValues);
  }
  importer->EndImport();
}

}  // namespace
}  // namespace tessel
