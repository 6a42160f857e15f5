// Load: the working copy by extension, the failures and their traces, decryption, the wizard
// and the evolution by extension.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "import_fixture.h"
#include "platform/sys/files.h"
#include "platform/sys/syserror.h"
#include "platform/xml/dom.h"

namespace tessel {
namespace {

using test::ConnectedSink;
using test::ImportHost;
using test::NewServices;
using test::RecordingSink;
using test::Select;
using test::U16;

constexpr const char* kSection = R"(<STExchangeFile><fileHeader DTDVersion="1"/>
  <program><identProgram name="Filling"/><STSource>Valve := Level &lt; 80.0;</STSource></program></STExchangeFile>)";

// An evolution file whose only step marks every section.
constexpr const char* kMarkingEvolution =
    R"(<e VNumber="2"><Version VNumber="2"><requests attribut="evolved" NewValue="yes">//identProgram</requests></Version></e>)";

// Members are built in declaration order, so the host, the trace log and the event connection
// exist before the services object s is made, and they are destroyed after it.
struct Loading : ::testing::Test {
  ImportHost host;
  RecordingSink log;
  ConnectedSink bridge;
  ComPtr<CSRCServices> s = NewServices();
  std::string schema = host.temp.Path() + "/schema";

  // Creates the empty schema directory that Import passes to InitImport; tests that need an
  // evolution file write it into this directory through host.temp.
  Loading() { std::filesystem::create_directory(schema); }

  // InitImport with the test's schema directory, then Load.
  HRESULT Import(const std::string& file) {
    // InitImport is expected to succeed even for missing or unreadable paths, as later tests show;
    // the failure only appears in Load's result.
    EXPECT_EQ(s->InitImport(Bstr(file), Bstr(schema + "/")), S_OK);
    return s->Load();
  }
  std::string Write(const std::string& name, std::string_view content) { return host.temp.Write(name, content); }
  // Files left in the private temporary area (working copies are deleted after the load).
  std::vector<std::string> WorkingFiles() {
    std::vector<std::string> names;
    // Reads the value of GetTempFileName(true) as a directory and keeps only entries whose file
    // name begins with "ZR" (rfind at position 0 is a prefix test), so an empty result means no
    // working copy was left behind.
    for (auto& entry : std::filesystem::directory_iterator(ToUtf8(s->GetTempFileName(true))))
      if (entry.path().filename().string().rfind("ZR", 0) == 0) names.push_back(entry.path().string());
    return names;
  }
};

// The start trace names the import file and the stop trace leaves that slot empty (two spaces);
// the empty WorkingFiles list shows that the working copy was deleted after the load.
TEST_F(Loading, LoadsAWorkingCopyWithItsTraces) {
  std::string file = Write("filling.xst", kSection);
  ASSERT_EQ(Import(file), S_OK) << log.Dump();
  EXPECT_EQ(Select(s.Get(), u"//identProgram/@name"), (std::vector<std::string>{"Filling"}));
  EXPECT_TRUE(log.HasTrace(">>> XML Load " + file + " start>>>"));
  EXPECT_TRUE(log.HasTrace(">>> XML Load  stop>>>"));
  EXPECT_TRUE(WorkingFiles().empty());
  EXPECT_EQ(test::TempDir::Read(file), kSection);  // the import file itself is never touched
}

// The first import gives s a document. With the display state on and earlier messages cleared, the
// failed second load must leave that document byte for byte, trace the missing file, and show
// exactly one message carrying FileNotFound.
TEST_F(Loading, AMissingFileLeavesThePreviousDocument) {
  ASSERT_EQ(Import(Write("filling.xst", kSection)), S_OK);
  s->SetStateDisplayMessage(1);
  host.host.ClearShown();
  std::string missing = host.temp.File("gone.xst");
  EXPECT_EQ(s->InitImport(Bstr(missing), Bstr(schema + "/")), S_OK);
  std::string before = test::DocumentXml(s.Get());
  EXPECT_EQ(s->Load(), code::FileNotFound);
  EXPECT_EQ(test::DocumentXml(s.Get()), before);
  EXPECT_TRUE(log.HasTrace("file  {" + missing + "} not found"));
  EXPECT_TRUE(log.HasTrace(" CSRCServices::Load  pb"));
  auto shown = host.host.Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].code, code::FileNotFound);
}

// No SetStateDisplayMessage call here, so the same FileNotFound failure shows nothing: a fresh
// object starts with messages off.
TEST_F(Loading, MessagesAreShownOnlyWithTheDisplayState) {
  host.host.ClearShown();
  EXPECT_EQ(Import(host.temp.File("gone.xst")), code::FileNotFound);
  EXPECT_TRUE(host.host.Shown().empty());
}

TEST_F(Loading, ACopyThatIsRefusedEndsTheLoad) {
  // Both the ".xst" route and the ".txt" route, which converts text files, must refuse a directory
  // with FileNotAccessible and an "Access denied" trace naming it.
  for (const char* name : {"folder.xst", "folder.txt"}) {  // exist, but cannot be read (access denied)
    std::string directory = host.temp.File(name);
    std::filesystem::create_directory(directory);
    EXPECT_EQ(Import(directory), code::FileNotAccessible) << name;
    EXPECT_TRUE(log.HasTrace("Access denied : (" + directory + ")")) << log.Dump();
  }
  EXPECT_TRUE(WorkingFiles().empty());
}

// A FIFO or a device is refused at once (opening a FIFO to read waits for a writer that may
// never come), with the code of an invalid file.
TEST_F(Loading, FilesThatAreNotRegularAreRefused) {
  // Two FIFOs, one for each extension route, and a symbolic link to /dev/null. All three must fail
  // with the mapped FileInvalid code and a "not a regular file" trace.
  std::string fifo = host.temp.File("pipe.xst"), textFifo = host.temp.File("pipe.txt"), device = host.temp.File("null.xst");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(textFifo.c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/null", device);
  for (const std::string& file : {fifo, textFifo, device}) {
    EXPECT_EQ(Import(file), sys::MapSystemError(sys::err::FileInvalid, 0)) << file;
    EXPECT_TRUE(log.HasTrace("file  {" + file + "} is not a regular file")) << log.Dump();
    ComPtr<IXMLDOMDocument2> doc;
    ASSERT_EQ(CreateDOMDocument(&doc), S_OK);
    VARIANT_BOOL ok;
    // Loading the same path directly into a DOM document returns the Win32 form of FileInvalid, so
    // the DOM gives the same refusal.
    EXPECT_EQ(doc->load(Bstr(file), &ok), HRESULT_FROM_WIN32(sys::err::FileInvalid));
  }
  EXPECT_TRUE(WorkingFiles().empty());
}

// The working copy is a second name of the import file where the file system allows it,
// else a copy; either way the import file keeps its bytes and its only name.
struct OtherFileSystem {
  // Stays empty when no separate file system is available; tests then skip their cross-device
  // part.
  std::string directory;
  explicit OtherFileSystem(const std::string& than) {
    std::string pattern = "/dev/shm/tessel-test-XXXXXX";
    struct stat a, b;
    // A directory is made only when /dev/shm exists and lies on a different device (st_dev) from
    // the given path. On the same device a hard link would succeed, and the copy branch would
    // never run.
    if (::stat("/dev/shm", &a) != 0 || ::stat(than.c_str(), &b) != 0 || a.st_dev == b.st_dev) return;
    // mkdtemp rewrites the XXXXXX in place in pattern's buffer, so on success pattern holds the
    // created path.
    if (::mkdtemp(pattern.data())) directory = pattern;
  }
  ~OtherFileSystem() {
    std::error_code ec;
    // The error_code overload keeps remove_all from throwing out of the destructor.
    if (!directory.empty()) std::filesystem::remove_all(directory, ec);
  }
};

TEST_F(Loading, WorkingCopiesAreLinksOrCopies) {
  OtherFileSystem other(host.temp.Path());
  std::string here = Write("filling.xst", kSection);
  std::string target = ToUtf8(s->GetTempFileName(false));
  struct stat source, copy;
  ASSERT_TRUE(sys::MakeWorkingCopy(U16(here), U16(target)));
  ASSERT_EQ(::stat(here.c_str(), &source), 0);
  ASSERT_EQ(::stat(target.c_str(), &copy), 0);
  // Equal inodes and a link count of 2 prove a hard link. Deleting the target brings the count
  // back to 1 and leaves the bytes unchanged.
  EXPECT_EQ(copy.st_ino, source.st_ino);  // one file system: a link
  EXPECT_EQ(source.st_nlink, 2u);
  ASSERT_TRUE(sys::DeleteFile(U16(target)));
  ASSERT_EQ(::stat(here.c_str(), &source), 0);
  EXPECT_EQ(source.st_nlink, 1u);
  EXPECT_EQ(test::TempDir::Read(here), kSection);
  // What cannot be read is not linked either (a copy would fail the same way).
  std::string folder = host.temp.File("folder.xst");
  std::filesystem::create_directory(folder);
  // A directory source makes MakeWorkingCopy report failure instead of falling back to a copy.
  EXPECT_FALSE(sys::MakeWorkingCopy(U16(folder), U16(target)));

  // The skip comes after the same-device checks, so those checks run on every machine.
  if (other.directory.empty()) GTEST_SKIP() << "no second file system at /dev/shm";
  std::string there = other.directory + "/filling.xst";
  std::ofstream(there) << kSection;
  ASSERT_TRUE(sys::MakeWorkingCopy(U16(there), U16(target)));
  ASSERT_EQ(::stat(there.c_str(), &source), 0);
  ASSERT_EQ(::stat(target.c_str(), &copy), 0);
  EXPECT_NE(copy.st_ino, source.st_ino);  // another file system: a copy
  EXPECT_EQ(test::TempDir::Read(target), kSection);
}

TEST_F(Loading, ImportsThroughALinkOrACopyLeaveTheFileAsItWas) {
  OtherFileSystem other(host.temp.Path());
  std::vector<std::string> files{Write("filling.xst", kSection)};
  if (!other.directory.empty()) {
    files.push_back(other.directory + "/filling.xst");
    std::ofstream(files.back()) << kSection;
  }
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    ASSERT_EQ(Import(file), S_OK) << log.Dump();
    EXPECT_EQ(Select(s.Get(), u"//identProgram/@name"), (std::vector<std::string>{"Filling"}));
    EXPECT_TRUE(log.HasTrace(">>> XML Load  stop>>>"));
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // After a full Import, whether through a link or a copy, the file has its single name again,
    // its original bytes, and no leftover ZR file.
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(test::TempDir::Read(file), kSection);
    EXPECT_TRUE(WorkingFiles().empty());
  }
  // Skipping only at the end lets every available location be checked first, while still reporting
  // that the copy route went untested.
  if (other.directory.empty()) GTEST_SKIP() << "no second file system at /dev/shm";
}

// The second host, with a temporary directory that does not exist, is built after InitImport, and
// the settings service is unregistered. Load must still succeed by reading the file where it is,
// reporting "private directory not available".
TEST_F(Loading, WithoutWorkingCopyAndInstallServiceTheFileIsLoadedInPlace) {
  std::string file = Write("filling.xst", kSection);
  ASSERT_EQ(s->InitImport(Bstr(file), Bstr(schema + "/")), S_OK);
  // No temporary directory can be had (error 2), and service 147 is gone.
  hostkit::DefaultHost other(
      {.installRoot = test::SourceDir() + "/schema", .tempDirectory = host.temp.File("no/such/place")});
  RefshelfRegisterService(REFSHELF_SETTINGS, nullptr);
  EXPECT_EQ(s->Load(), S_OK) << log.Dump();
  EXPECT_FALSE(log.Find(FaultlineEntry::Kind::Report, "private directory not available").empty());
  EXPECT_EQ(Select(s.Get(), u"//identProgram/@name"), (std::vector<std::string>{"Filling"}));
  EXPECT_EQ(test::TempDir::Read(file), kSection);  // loaded where it is, never deleted
}

// A truncated document makes Load fail with whatever code parsing gives. The shown message carries
// that same code, and the evolution transform never starts.
TEST_F(Loading, ABadDocumentFailsWithItsLoadCode) {
  s->SetStateDisplayMessage(1);
  host.host.ClearShown();
  std::string file = Write("broken.xst", "<STExchangeFile><program>");
  HRESULT hr = Import(file);
  EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
  EXPECT_TRUE(log.HasTrace("LOAD  failure (" + file + ")")) << log.Dump();
  EXPECT_TRUE(log.HasTrace(" CSRCServices::Load  pb"));
  EXPECT_FALSE(log.HasTrace(">>> XML Transform start>>>"));
  ASSERT_FALSE(host.host.Shown().empty());
  EXPECT_EQ(host.host.Shown().back().code, hr);
  EXPECT_TRUE(WorkingFiles().empty());
}

// A crypted element whose content cannot be deciphered makes Load return ImportFailed, while the
// shown message carries LoadSaveFailed. The stop trace is never written.
TEST_F(Loading, ProtectedContentThatCannotBeRestoredFailsTheLoad) {
  s->SetStateDisplayMessage(1);
  host.host.ClearShown();
  std::string file =
      Write("secret.xst", "<STExchangeFile><program><crypted>0123abcd</crypted></program></STExchangeFile>");
  EXPECT_EQ(Import(file), code::ImportFailed);
  EXPECT_FALSE(log.Find(FaultlineEntry::Kind::Trace, "DecryptDOM  failure (").empty()) << log.Dump();
  EXPECT_FALSE(log.HasTrace(">>> XML Load  stop>>>"));
  ASSERT_FALSE(host.host.Shown().empty());
  EXPECT_EQ(host.host.Shown().front().code, code::LoadSaveFailed);
  EXPECT_TRUE(WorkingFiles().empty());
}

// The ".txt" test ignores letter case, unlike the evolution test below. Each tab-separated line
// becomes one variables element under VariablesExchangeFile/dataBlock, and sourceWasText_ records
// that route.
TEST_F(Loading, TextFilesAreConvertedInAnyLetterCase) {
  for (const char* name : {"vars.txt", "vars.TXT", "vars.Txt"}) {
    std::string file = Write(name, "Start\t%I0.1.0\tBOOL\t\"Start button\"\tFALSE\n");
    ASSERT_EQ(Import(file), S_OK) << name << log.Dump();
    EXPECT_EQ(Select(s.Get(), u"/VariablesExchangeFile/dataBlock/variables/@name"), (std::vector<std::string>{"Start"}))
        << name;
    EXPECT_TRUE(s->sourceWasText_);
  }
  EXPECT_TRUE(WorkingFiles().empty());
}

// The package is a zip of a directory. Load reads velora.xef from inside it, yet the start trace
// names the package path. EndZefSession closes each package session before the next import.
TEST_F(Loading, PackagesLoadTheirMainFileInsteadOfTheNamedFile) {
  std::string application = host.temp.File("application");
  std::filesystem::create_directories(application);
  Write("application/velora.xef", R"(<ZEFExchangeFile><program><identProgram name="FromPackage"/></program></ZEFExchangeFile>)");
  for (const char* name : {"app.ZEF", "app.zef"}) {
    log.Clear();
    std::string file = host.temp.File(name);
    Bstr error;
    ASSERT_EQ(host.host.PackageHost()->ZipDirectory(Bstr(application), Bstr(file), &error), S_OK) << error.Utf8();
    ASSERT_EQ(Import(file), S_OK) << name << log.Dump();
    EXPECT_TRUE(log.HasTrace(">>> XML Load " + file + " start>>>")) << name;
    EXPECT_EQ(Select(s.Get(), u"//identProgram/@name"), (std::vector<std::string>{"FromPackage"})) << name;
    EXPECT_EQ(s->EndZefSession(), S_OK);
  }
  // An XML text named as a package is no package: nothing is loaded.
  log.Clear();
  std::string file = Write("text.zef", kSection);
  // A plain XML file with a ".zef" name fails with ImportFailed and leaves no program in the
  // document.
  EXPECT_EQ(Import(file), code::ImportFailed);
  EXPECT_TRUE(log.HasCode(code::ImportFailed)) << log.Dump();
  EXPECT_TRUE(Select(s.Get(), u"//identProgram").empty());
}

// Only the exact upper-case extensions XST, XEF and XSY are evolved; lower-case and mixed-case
// names are not. The start and stop transform traces appear only when evolution runs.
TEST_F(Loading, EvolvesOnlyTheListedExtensionsExactly) {
  host.temp.Write("schema/SrcEvolution.xsl", kMarkingEvolution);
  struct Row {
    const char* name;
    bool evolved;
  };
  for (Row r : {Row{"a.XST", true}, Row{"a.xst", false}, Row{"a.XEF", true}, Row{"a.XSY", true}, Row{"a.xml", false},
                Row{"a.Xst", false}}) {
    log.Clear();
    ASSERT_EQ(Import(Write(r.name, kSection)), S_OK) << r.name;
    EXPECT_EQ(Select(s.Get(), u"//identProgram/@evolved").size(), r.evolved ? 1u : 0u) << r.name;
    EXPECT_EQ(log.HasTrace(">>> XML Transform start>>>"), r.evolved) << r.name;
    EXPECT_EQ(log.HasTrace(">>> XML Transform stop>>>"), r.evolved) << r.name;
  }
}

// With no SrcEvolution.xsl in the schema directory, an XST import still writes the transform stop
// trace and no Load problem trace.
TEST_F(Loading, NoEvolutionFileStillSucceeds) {
  EXPECT_EQ(Import(Write("a.XST", kSection)), S_OK);
  EXPECT_TRUE(log.HasTrace(">>> XML Transform stop>>>"));
  EXPECT_FALSE(log.HasTrace(" CSRCServices::Load  pb"));
}

TEST_F(Loading, ShowsTheWizardWhenAskedFor) {
  std::string file = Write("a.xst", kSection);
  LONG seen = -1;
  // seen starts at -1, so the later value of 0 proves the callback ran during the wizard and could
  // read the session's empty problem list.
  bridge.sink->during = [&] { s->LengthProblem(&seen); };  // the wizard works on the session
  ASSERT_EQ(Import(file), S_OK);
  EXPECT_EQ(bridge.sink->wizards, 0);

  ComPtr<ISRCOutgoingSingleton> events;
  ASSERT_EQ(CoCreateInstance(CLSID_SRCOutgoingSingleton, nullptr, CLSCTX_ALL, IID_ISRCOutgoingSingleton,
                             events.ReleaseAndGetVoidAddress()),
            S_OK);
  // The setting is made through a separately created outgoing object, yet it changes what s->Load
  // does on the next import.
  events->SetCheckWizard(1);
  ASSERT_EQ(Import(file), S_OK);
  EXPECT_EQ(bridge.sink->wizards, 1);
  EXPECT_EQ(seen, 0);
}

// The host's temporary directory: a place that cannot hold a working area on the first
// request, a usable one afterwards.
class FirstAskFails final : public ComObject<FirstAskFails, IRefshelfHostDirectories> {
 public:
  explicit FirstAskFails(std::string usable) : usable_(std::move(usable)) {}
  HRESULT GetTempDirectory(BSTR* directory) override {
    *directory = Bstr(asked_++ == 0 ? usable_ + "/no/such/place" : usable_).Detach();
    return S_OK;
  }

 private:
  std::string usable_;
  int asked_ = 0;
};

// A working copy that cannot be made because its place is missing is tried again, with the
// settings service present, after the schema files were copied.
TEST_F(Loading, AFailedWorkingCopyIsTriedAgainThroughTheSettingsService) {
  std::string file = Write("filling.xst", kSection);
  ASSERT_EQ(s->InitImport(Bstr(file), Bstr(schema + "/")), S_OK);
  test::TempDir later;
  auto directories = FirstAskFails::Make(later.Path());
  RefshelfRegisterService(REFSHELF_HOST_DIRECTORIES, directories->Unknown());
  // Load must recover from the first, unusable directory: it reports the private-directory
  // problem, makes no "Access denied" trace, and leaves SrcConflict.xml in the schema directory
  // that s reports.
  HRESULT hr = s->Load();
  // The host's own provider is restored right after Load and before any check, so the fake one
  // does not stay registered.
  RefshelfRegisterService(REFSHELF_HOST_DIRECTORIES, host.host.Directories().Get());
  EXPECT_EQ(hr, S_OK) << log.Dump();
  EXPECT_FALSE(log.Find(FaultlineEntry::Kind::Report, "private directory not available").empty());
  EXPECT_FALSE(log.HasTrace("Access denied"));
  EXPECT_EQ(Select(s.Get(), u"//identProgram/@name"), (std::vector<std::string>{"Filling"}));
  EXPECT_TRUE(std::filesystem::exists(ToUtf8(s->GetSchemaDirectory()) + "SrcConflict.xml"));
  EXPECT_EQ(test::TempDir::Read(file), kSection);
}

// A settings service whose product name throws: an exception that is not the component's own.
class ThrowingSettings final : public ComObject<ThrowingSettings, IRefshelfSettings> {
 public:
  HRESULT GetInstallPath(BSTR*) override { return E_FAIL; }
  HRESULT ReadSetting(ULONG, BSTR, BSTR, BSTR, BSTR*) override { return E_FAIL; }
  // Only GetProductName throws; every other method fails with E_FAIL.
  HRESULT GetProductName(BSTR*) override { throw std::runtime_error("host failure"); }
  HRESULT GetProductVersion(BSTR*) override { return E_FAIL; }
  HRESULT GetProgramDirectory(BSTR*) override { return E_FAIL; }
};

TEST_F(Loading, AnUnknownExceptionGivesTheWideCatchAllCode) {
  std::string file = Write("vars.txt", "A\t\tINT\n");
  ASSERT_EQ(s->InitImport(Bstr(file), Bstr(schema + "/")), S_OK);
  s->SetStateDisplayMessage(1);
  host.host.ClearShown();
  auto throwing = ThrowingSettings::Make();
  RefshelfRegisterService(REFSHELF_SETTINGS, throwing->Unknown());
  // The runtime_error thrown by the host is not passed on: Load maps it to CatchAllWide, writes
  // the exception trace, and shows that same code.
  EXPECT_EQ(s->Load(), code::CatchAllWide);
  // The settings service is unregistered again so the throwing object does not reach later tests.
  RefshelfRegisterService(REFSHELF_SETTINGS, nullptr);
  EXPECT_TRUE(log.HasTrace(" CSRCServices::Load  exception"));
  ASSERT_FALSE(host.host.Shown().empty());
  EXPECT_EQ(host.host.Shown().back().code, code::CatchAllWide);
}

}  // namespace
}  // namespace tessel
