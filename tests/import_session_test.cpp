// The import session around the load: the three initialisations, the root, LoadXML, the
// message dialog, and the end of an import.
#include "element/pool.h"
#include "element/query.h"
#include "frame/settings.h"
#include "import_fixture.h"

namespace tessel {
namespace {

using test::ConnectedSink;
using test::ImportHost;
using test::NewServices;
using test::RecordingSink;

// Members are built in declaration order, so the host, the recording sink and the bridge exist
// before NewServices runs and outlive the services object.
struct Session : ::testing::Test {
  ImportHost host;
  RecordingSink log;
  ConnectedSink bridge;
  ComPtr<CSRCServices> s = NewServices();

  // Export choices are keyed by UTF-16 name, so the name is converted before the lookup; a missing
  // name counts zero.
  bool HasChoice(const char* name) { return s->exportChoices_.count(test::U16(name)) != 0; }
};

TEST_F(Session, InitialisationsSetTheFileInformation) {
  // Query mode is cleared first, so the check after the call shows that InitImport itself turned
  // it on.
  SetQueryMode(false);
  ASSERT_EQ(s->InitImport(Bstr("/data/line3.XEF"), Bstr("/schemas/")), S_OK);
  EXPECT_TRUE(QueryMode());
  EXPECT_EQ(ToUtf8(s->fileInfo_.fileName), "/data/line3.XEF");
  EXPECT_EQ(ToUtf8(s->fileInfo_.dtdFilePath), "/schemas/");
  // The extension is cut from the file name after its last dot, with its case kept:
  // "/data/line3.XEF" gives "XEF".
  EXPECT_EQ(ToUtf8(s->fileInfo_.fileExtension), "XEF");
  EXPECT_TRUE(s->fileInfo_.document);

  ASSERT_EQ(s->InitImportWithoutDlg(Bstr("/data/vars")), S_OK);
  // Without a dialog no schema path is passed in, so it is taken from the schema directory.
  EXPECT_EQ(s->fileInfo_.dtdFilePath, s->GetSchemaDirectory());
  EXPECT_EQ(ToUtf8(s->fileInfo_.fileExtension), "");  // reset, and the name has none
  // No messages are shown until SetStateDisplayMessage(1) is called.
  EXPECT_TRUE(host.host.Shown().empty());

  s->SetStateDisplayMessage(1);
  ASSERT_EQ(s->InitImportWithoutDlg(Bstr("/data/vars.xsy")), S_OK);
  auto shown = host.host.Shown();
  // With state messages on, one initialisation shows two messages: the start, then the start
  // naming the file.
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].code, code::ImportStarts);
  EXPECT_EQ(shown[1].code, code::ImportStartsFile);
  EXPECT_EQ(shown[1].arg1, "/data/vars.xsy");
}

TEST_F(Session, DialogInitialisationAsksTheHostForTheFile) {
  bridge.sink->selectedFile = u"/data/line3.xef";
  bridge.sink->selectedExtension = u"XEF";
  // Without the wizard option the "INTERNAL" choice is never added or removed.
  s->AddExportChoise(Bstr("INTERNAL"), Bstr("mine"), 1);
  ASSERT_EQ(s->InitImportWithDlg(Bstr("FEFExchangeFile"), 0), S_OK);
  EXPECT_TRUE(HasChoice("INTERNAL"));
  EXPECT_EQ(ToUtf8(s->fileInfo_.fileName), "/data/line3.xef");
  // The extension comes from the chosen file name, so it is "xef" even though the host reported
  // "XEF".
  EXPECT_EQ(ToUtf8(s->fileInfo_.fileExtension), "xef");
  EXPECT_EQ(bridge.sink->unlocks, 1);
  s->RemoveAllExportChoises();

  // With it, the host's dialog sees the choice, and its value becomes the wizard flag.
  bool offered = false;
  // The callback runs while the host's file dialog is open, so it sees the choices as they stand
  // at that moment and can change them.
  bridge.sink->duringSelect = [&](IUnknown* session) {
    offered = HasChoice("INTERNAL");
    QueryAs<ISRCExportSource>(session)->SetExportChoise(Bstr("INTERNAL"), 1);
  };
  ASSERT_EQ(s->InitImportWithDlg(Bstr("FEFExchangeFile"), 1), S_OK);
  EXPECT_TRUE(offered);
  EXPECT_FALSE(HasChoice("INTERNAL"));
  // The choice is removed after the dialog, but the value it was set to stays as the wizard flag.
  EXPECT_EQ(s->displayImportWizard_, 1);

  // A kind without the wizard never offers it.
  ASSERT_EQ(s->InitImportWithDlg(Bstr("DDTExchangeFile"), 1), S_OK);
  // The flag still holds true from the previous call, so false here shows the callback ran again
  // and found no choice.
  EXPECT_FALSE(offered);
}

TEST_F(Session, ACancelledFileDialogEndsTheInitialisation) {
  bridge.sink->selectResult = static_cast<HRESULT>(0x80004004);
  // The host's failure code is returned unchanged, and no file name is kept.
  EXPECT_EQ(s->InitImportWithDlg(Bstr("STExchangeFile"), 0), static_cast<HRESULT>(0x80004004));
  EXPECT_TRUE(s->fileInfo_.fileName.empty());
}

TEST_F(Session, RootAndLoadXml) {
  ComPtr<IUnknown> root;
  EXPECT_EQ(s->GetRoot(root.ReleaseAndGetAddressOf()), E_POINTER);
  // Before any load, a valid out pointer gives E_POINTER, while a null one gives a different code.
  EXPECT_EQ(s->GetRoot(nullptr), code::InvalidPointerArg);
  EXPECT_EQ(s->LoadXML(Bstr("<STExchangeFile><program/>")), code::LoadSaveFailed);
  // A failed load leaves the session without a root.
  EXPECT_EQ(s->GetRoot(root.ReleaseAndGetAddressOf()), E_POINTER);
  // A document that declares an entity is refused.
  EXPECT_EQ(s->LoadXML(Bstr("<!DOCTYPE x [<!ENTITY e 'boom'>]><x>&e;</x>")), code::LoadSaveFailed);

  ASSERT_EQ(s->LoadXML(Bstr("<STExchangeFile>  <program/></STExchangeFile>")), S_OK);
  ASSERT_EQ(s->GetRoot(root.ReleaseAndGetAddressOf()), S_OK);
  Bstr name;
  QueryAs<ISRCElement>(root.Get())->GetElementName(&name);
  EXPECT_EQ(name.Utf8(), "STExchangeFile");
  VARIANT_BOOL preserve = VARIANT_FALSE;
  s->fileInfo_.document->get_preserveWhiteSpace(&preserve);
  // LoadXML keeps white space, so the blanks before <program/> stay in the tree.
  EXPECT_EQ(preserve, VARIANT_TRUE);
}

TEST_F(Session, EndAndCloseEmptyTheSessionAndTellTheHost) {
  // With pooling on, the problems' attribute lists go to the pool as the list is emptied:
  // the end of the import empties the pools after that.
  const bool wasPooling = PoolingEnabled();
  SetPoolingEnabled(true);
  struct Restore {
    bool on;
    // The destructor restores the pooling setting even when an ASSERT leaves the test early.
    ~Restore() { SetPoolingEnabled(on); }
  } restore{wasPooling};
  // The pools start empty, so the size checked after EndImport counts only what this import left
  // behind.
  ClearUnusedPools();
  ComPtr<IUnknown> attributes;
  s->AddImportProblem(Bstr(""), Bstr("Variable"), Bstr("A"), 5, 4, Bstr("B"), attributes.ReleaseAndGetAddressOf());
  s->AddExportChoise(Bstr("X"), Bstr("x"), 1);
  // The test's own reference is dropped, so ending the import can send the attribute list to the
  // pool.
  attributes = nullptr;
  ASSERT_EQ(s->EndImport(), S_OK);
  EXPECT_EQ(test::ProblemCount(s.Get()), 0);
  EXPECT_TRUE(s->exportChoices_.empty());
  EXPECT_EQ(PoolOf(PoolKind::Attributs).Size(), 0u);
  EXPECT_EQ(bridge.sink->locks, 1);
  auto shown = host.host.Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].code, 101);
  EXPECT_EQ(shown[0].arg1, "The import is finished.");

  host.host.ClearShown();
  s->AddImportProblem(Bstr(""), Bstr("Variable"), Bstr("A"), 5, 4, Bstr("B"), attributes.ReleaseAndGetAddressOf());
  ASSERT_EQ(s->CloseImport(0x80004005, Bstr("the editor failed")), S_OK);
  EXPECT_EQ(test::ProblemCount(s.Get()), 0);
  ASSERT_EQ(s->CloseImport(S_OK, Bstr("ignored")), S_OK);
  shown = host.host.Shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].code, static_cast<HRESULT>(0x80004005));
  EXPECT_EQ(shown[0].arg1, "the editor failed");
  EXPECT_EQ(shown[1].code, 101);
  // EndImport took one lock and each CloseImport took another, so the count is 1 + 2 = 3.
  EXPECT_EQ(bridge.sink->locks, 3);
}

TEST_F(Session, MessageDialogAnswersThroughTheHost) {
  int answer = 0;
  EXPECT_EQ(s->ShowImportMessageDlg(Bstr("Title"), Bstr("Message"), &answer), S_OK);
  EXPECT_EQ(answer, 7);
}

}  // namespace
}  // namespace tessel
