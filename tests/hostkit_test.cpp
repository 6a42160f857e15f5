// The default host: settings file, texts, message display, directories and package zipping.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <random>
#include <functional>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>

#include "frame/fault.h"
#include "frame/settings.h"
#include "support/test_support.h"
#include "tessel/hostkit.h"

namespace fs = std::filesystem;
using tessel::hostkit::DefaultHost;
using tessel::hostkit::HostOptions;
using tessel::test::DirectoryTree;
using tessel::test::TempDir;

namespace {

// Reads one setting through the host's settings interface, with `fallback` as the default for a
// missing key. It fails the test unless the call returns S_OK, so a missing key is still S_OK with
// the fallback as its value.
Bstr ReadSetting(IRefshelfSettings* settings, const char* section, const char* key, const char* fallback) {
  Bstr value;
  EXPECT_EQ(settings->ReadSetting(2, Bstr(section), Bstr(key), Bstr(fallback), &value), S_OK);
  return value;
}

// Looks up the object registered under `number`, or null when nothing is registered. The tests use
// the result as a truth value to check which services a host has put in place.
ComPtr<IUnknown> Registered(ULONG number) {
  IUnknown* raw = nullptr;
  RefshelfGetService(number, &raw);
  return ComPtr<IUnknown>::Adopt(raw);
}

}  // namespace

// ---- settings (147) -----------------------------------------------------------------------

TEST(HostSettings, IniFileServesAnySectionAndKey) {
  TempDir dir;
  // Covers the file forms the reader must accept: a UTF-8 byte order mark, CRLF and LF line ends,
  // blanks around names and values, ";" and "#" comment lines, a quoted value, and a section
  // ("build") that appears a second time.
  std::string ini = dir.Write("tessel.ini",
                              "\xEF\xBB\xBF; settings of the tests\r\n"
                              "[BUILD]\r\n"
                              "XML SRC Profile = true\r\n"
                              "  xml optimise=TRUE  \n"
                              "# a comment line\n"
                              "[Cipher]\n"
                              "Pass Phrase = \"  a;b#c = d  \"\n"
                              "[build]\n"
                              "Later = 2\n");
  DefaultHost host({.settingsFile = ini});
  auto settings = host.Settings();
  ASSERT_TRUE(settings);

  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {"BUILD", "XML SRC Profile", "true"},
      {"build", "XML OPTIMISE", "TRUE"},           // names fold letter case
      {"Cipher", "Pass Phrase", "  a;b#c = d  "},  // quotes keep blanks, ";" and "#" stay
      {"BUILD", "Later", "2"},                     // a section may be continued
      {"BUILD", "Missing", "fallback"},            // the caller's default
      {"NOSUCH", "XML SRC Profile", "fallback"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReadSetting(settings.Get(), c.section, c.key, "fallback").Utf8(), c.expected) << c.section << "/" << c.key;

  // A value set in memory after the file is read wins over the file's value for the same section
  // and key, as the next read shows.
  host.SetSetting("BUILD", "XML SRC Profile", "FALSE");  // memory overrides the file
  EXPECT_EQ(ReadSetting(settings.Get(), "BUILD", "XML SRC Profile", "x").Utf8(), "FALSE");
  // The host's own lookup folds the letter case of section and key names, as the settings
  // interface does, and gives nullopt rather than a default for a missing key.
  EXPECT_EQ(host.Setting("cipher", "pass phrase"), "  a;b#c = d  ");
  EXPECT_EQ(host.Setting("cipher", "none"), std::nullopt);
}

// The switches are read only when ReadHostSwitches runs, so each change of the settings is
// followed by a new call. Profiling takes "True" and refuses "no", while pooling takes only the
// exact text "TRUE".
TEST(HostSettings, ComponentReadsItsSwitchesThroughTheHost) {
  DefaultHost host;
  host.SetSetting("BUILD", "XML SRC Profile", "True");
  host.SetSetting("BUILD", "XML Optimise", "TRUE");
  tessel::ReadHostSwitches();
  EXPECT_TRUE(tessel::ProfilingEnabled());
  EXPECT_TRUE(tessel::PoolingEnabled());
  host.SetSetting("BUILD", "XML SRC Profile", "no");
  host.SetSetting("BUILD", "XML Optimise", "true");  // pooling wants "TRUE" exactly
  tessel::ReadHostSwitches();
  EXPECT_FALSE(tessel::ProfilingEnabled());
  EXPECT_FALSE(tessel::PoolingEnabled());
}

TEST(HostSettings, BrokenSettingsFileIsRefusedWithItsLine) {
  TempDir dir;
  const std::pair<const char*, const char*> cases[] = {
      {"[BUILD]\nno equals sign\n", ":2: expected"},
      {"key = outside\n", ":1: setting outside a section"},
      {"[BUILD\nk = v\n", ":1: a section line must end"},
      {"[]\n", ":1: empty section name"},
      {"[A]\n = v\n", ":2: empty key"},
  };
  for (const auto& [text, message] : cases) {
    std::string ini = dir.Write("bad.ini", text);
    try {
      DefaultHost host({.settingsFile = ini});
      ADD_FAILURE() << "accepted: " << text;
    } catch (const tessel::hostkit::SettingsError& e) {
      EXPECT_NE(std::string(e.what()).find(ini + message), std::string::npos) << e.what();
    }
  }
  // A settings file that does not exist and a path that names a directory are both refused when
  // the host is built, not later when a setting is read.
  EXPECT_THROW(DefaultHost({.settingsFile = dir.File("missing.ini")}), tessel::hostkit::SettingsError);
  EXPECT_THROW(DefaultHost({.settingsFile = dir.Path()}), tessel::hostkit::SettingsError);  // a directory
  EXPECT_FALSE(Registered(REFSHELF_SETTINGS));  // nothing registered by a failed host
}

TEST(HostSettings, DefaultFileComesFromTheUserConfiguration) {
  TempDir dir;
  fs::create_directories(dir.File("tessel"));
  dir.Write("tessel/tessel.ini", "[INSTALL]\nRoot = /opt/tessel\n");
  // The old value is copied at once because a later setenv may overwrite the text that getenv
  // returned. It is put back, or the variable is removed, when the test ends.
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  std::string previous = saved ? saved : "";
  ::setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
  {
    DefaultHost host;
    EXPECT_EQ(host.SettingsFile(), dir.File("tessel/tessel.ini"));
    Bstr path;
    EXPECT_EQ(host.Settings()->GetInstallPath(&path), S_OK);
    // The file's Root value "/opt/tessel" comes back with a trailing slash added.
    EXPECT_EQ(path.Utf8(), "/opt/tessel/");
  }
  ::setenv("XDG_CONFIG_HOME", dir.File("nothing-here").c_str(), 1);
  {
    DefaultHost host;  // no file: the built-in defaults
    EXPECT_EQ(host.SettingsFile(), "");
  }
  if (saved) ::setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
}

TEST(HostSettings, InstallPathAndProductTexts) {
  TempDir dir;
  DefaultHost bare({.settingsFile = dir.Write("empty.ini", "")});
  Bstr path(u"stale");
  // Without a Root setting the call returns S_FALSE and clears the caller's string, even though it
  // held "stale" before the call.
  EXPECT_EQ(bare.Settings()->GetInstallPath(&path), S_FALSE);  // none: the component searches
  EXPECT_TRUE(path.IsNull());
  Bstr name, version;
  EXPECT_EQ(bare.Settings()->GetProductName(&name), S_OK);
  EXPECT_EQ(bare.Settings()->GetProductVersion(&version), S_OK);
  EXPECT_EQ(name.Utf8(), "Tessel");
  EXPECT_TRUE(std::regex_match(version.Utf8(), std::regex(R"(\d+\.\d+\.\d+)"))) << version.Utf8();
  EXPECT_EQ(bare.Settings()->GetInstallPath(nullptr), E_POINTER);

  std::string ini = dir.Write("root.ini", "[INSTALL]\nRoot = /usr/share/tessel\n[PRODUCT]\nName = Workbench\n");
  DefaultHost fromFile({.settingsFile = ini});
  EXPECT_EQ(fromFile.Settings()->GetInstallPath(&path), S_OK);
  EXPECT_EQ(path.Utf8(), "/usr/share/tessel/");
  EXPECT_EQ(fromFile.Settings()->GetProductName(&name), S_OK);
  EXPECT_EQ(name.Utf8(), "Workbench");

  // The installRoot option wins over the file's Root. Its own trailing slash is kept and not
  // doubled, so "/srv/tessel/" stays as it is.
  DefaultHost overridden({.settingsFile = ini, .installRoot = "/srv/tessel/"});
  EXPECT_EQ(overridden.Settings()->GetInstallPath(&path), S_OK);
  EXPECT_EQ(path.Utf8(), "/srv/tessel/");
}

TEST(HostSettings, ProgramDirectoryFromOptionsOrSettings) {
  TempDir dir;
  std::string ini = dir.Write("programs.ini", "[INSTALL]\nPrograms = /opt/tessel/bin\n");
  Bstr path;
  // As with the install path, "/opt/tessel/bin" gains a trailing slash, and the programDirectory
  // option wins over the file's Programs value.
  EXPECT_EQ(DefaultHost({.settingsFile = ini}).Settings()->GetProgramDirectory(&path), S_OK);
  EXPECT_EQ(path.Utf8(), "/opt/tessel/bin/");
  EXPECT_EQ(DefaultHost({.settingsFile = ini, .programDirectory = "/srv/bin"}).Settings()->GetProgramDirectory(&path), S_OK);
  EXPECT_EQ(path.Utf8(), "/srv/bin/");
  // Without either, none: the component looks beside itself.
  EXPECT_EQ(DefaultHost({.settingsFile = dir.Write("empty.ini", "")}).Settings()->GetProgramDirectory(&path), S_FALSE);
  EXPECT_TRUE(path.IsNull());
  EXPECT_EQ(DefaultHost({.settingsFile = ini}).Settings()->GetProgramDirectory(nullptr), E_POINTER);
}

// ---- registration ----------------------------------------------------------------------------

TEST(HostRegistration, ServicesLiveAsLongAsTheHostAndTheOuterHostComesBack) {
  // No host lives at this point, so no settings service may be registered yet.
  EXPECT_FALSE(Registered(REFSHELF_SETTINGS));
  {
    DefaultHost outer;
    auto outerDisplay = Registered(REFSHELF_MESSAGE_DISPLAY);
    for (ULONG n : {REFSHELF_SETTINGS, REFSHELF_TEXT_CATALOGUE, REFSHELF_MESSAGE_DISPLAY, REFSHELF_HOST_DIRECTORIES})
      EXPECT_TRUE(Registered(n)) << n;
    {
      // A second host replaces the first one's registrations while it lives. ShowMessage reaches
      // only the inner display, and the outer display comes back once the inner host is destroyed.
      DefaultHost inner;
      EXPECT_NE(Registered(REFSHELF_MESSAGE_DISPLAY), outerDisplay);
      tessel::ShowMessage(static_cast<HRESULT>(0xA8730083));
      EXPECT_EQ(inner.Shown().size(), 1u);
      EXPECT_TRUE(outer.Shown().empty());
    }
    EXPECT_EQ(Registered(REFSHELF_MESSAGE_DISPLAY), outerDisplay);
  }
  // Once the outer host is gone, all four services are unregistered again.
  for (ULONG n : {REFSHELF_SETTINGS, REFSHELF_TEXT_CATALOGUE, REFSHELF_MESSAGE_DISPLAY, REFSHELF_HOST_DIRECTORIES})
    EXPECT_FALSE(Registered(n)) << n;
}


// The component is silent without a sink; the default host shows its traces on standard
// error while it lives, and never takes the place of a sink the host installed.
TEST(HostRegistration, TracesGoToStandardErrorUnlessTheHostHasASink) {
  // The expectations below assume the variable is unset, so the test is skipped when it is
  // present.
  if (std::getenv("TESSEL_LOG")) GTEST_SKIP() << "TESSEL_LOG is set";
  auto report = [] { tessel::Trace("host trace %d", 7); };
  {
    DefaultHost host;
    testing::internal::CaptureStderr();
    report();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("host trace 7"), std::string::npos);
    {
      tessel::test::RecordingSink installedAfter;
      report();
      EXPECT_TRUE(installedAfter.HasTrace("host trace 7"));
    }
  }
  // FaultlineSetSink returns the sink it replaced, so an empty result means the host removed its
  // standard error sink on destruction. The call also leaves no sink installed for the next part
  // of the test.
  EXPECT_FALSE(FaultlineSetSink({})) << "the default host left its sink installed";

  tessel::test::RecordingSink installedBefore;
  {
    DefaultHost host;
    report();
  }
  report();
  // Two traces are expected: one while the host lives and one after it. A host built while a sink
  // is installed leaves that sink in place.
  EXPECT_EQ(installedBefore.Find(FaultlineEntry::Kind::Trace, "host trace 7").size(), 2u);

  // A sink installed after the host outlives it.
  FaultlineSink recorderSink = FaultlineSetSink({});
  // The host is held in an optional so that it can be destroyed after the counting sink is
  // installed, not at the end of the scope.
  std::optional<DefaultHost> host;
  host.emplace();
  int seen = 0;
  FaultlineSetSink([&seen](const FaultlineEntry&) { ++seen; });
  host.reset();
  report();
  EXPECT_EQ(seen, 1);
  FaultlineSetSink(recorderSink);
}
// ---- text catalogue (148) ---------------------------------------------------------------------

TEST(HostTexts, CatalogueHasEveryTextTheComponentShows) {
  DefaultHost host;
  std::vector<std::pair<ULONG, ULONG>> wanted;
  // Numbers 101 to 139 without 108 to 114 give 32 texts, plus the five and three single numbers
  // below.
  for (ULONG n = 101; n <= 139; ++n)
    if (n < 108 || n >= 115) wanted.push_back({TESSEL_TEXT_MODULE, n});
  for (ULONG n : {143u, 150u, 151u, 152u, 193u}) wanted.push_back({TESSEL_TEXT_MODULE, n});
  for (ULONG n : {25046u, 25048u, 25049u}) wanted.push_back({CONFLICT_TEXT_MODULE, n});
  for (auto [module, number] : wanted) {
    Bstr text;
    EXPECT_EQ(host.TextCatalogue()->GetText(module, number, &text), S_OK) << module << "/" << number;
    EXPECT_FALSE(text.Empty()) << module << "/" << number;
  }

  // As the component reads them.
  EXPECT_EQ(tessel::CatalogueText(TESSEL_TEXT_MODULE, 120), u"ST section exchange file");
  EXPECT_EQ(tessel::CatalogueText(TESSEL_TEXT_MODULE, 132), u"Export the DFB types used");
  std::string lineFormat = TesselToUtf8(tessel::CatalogueText(TESSEL_TEXT_MODULE, 106));
  // The catalogue text is a format that FormatText fills with the line and position, which checks
  // that catalogue texts and the formatter agree.
  EXPECT_EQ(tessel::FormatText(lineFormat, {12, 5}), " (line 12, position 5) in ");

  Bstr text(u"stale");
  // An unknown number, or an unknown module such as 777, gives S_FALSE and a null string rather
  // than a failure. Only a null out pointer is an error.
  EXPECT_EQ(host.TextCatalogue()->GetText(TESSEL_TEXT_MODULE, 9999, &text), S_FALSE);
  EXPECT_TRUE(text.IsNull());
  EXPECT_EQ(host.TextCatalogue()->GetText(777, 120, &text), S_FALSE);
  EXPECT_EQ(host.TextCatalogue()->GetText(TESSEL_TEXT_MODULE, 120, nullptr), E_POINTER);
}

// ---- message display (389) and message table ----------------------------------------------------

TEST(HostMessages, DisplayRecordsInOrderAndEchoes) {
  // With echoMessages each Show call is also written to standard error as the code in eight
  // upper-case hex digits, its table text and then the argument after " : ".
  DefaultHost host({.echoMessages = true});
  testing::internal::CaptureStderr();
  auto display = host.MessageDisplay();
  display->Show(static_cast<HRESULT>(0xA8730091), Bstr("file.xst"), nullptr);
  display->Show(1, Bstr("<TimeProfile/>"), nullptr);
  display->Show(101, Bstr("The import is finished."), nullptr);
  // A null first argument with a non-null second one echoes the second one, and the host keeps
  // both arguments in its record.
  display->Show(static_cast<HRESULT>(0xE8730094), nullptr, Bstr("second"));
  std::string echoed = testing::internal::GetCapturedStderr();

  auto shown = host.Shown();
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].code, static_cast<HRESULT>(0xA8730091));
  EXPECT_EQ(shown[0].arg1, "file.xst");
  EXPECT_EQ(shown[3].arg2, "second");
  EXPECT_EQ(echoed,
            "0xA8730091: File not found, or the document could not be transformed : file.xst\n"
            "0x00000001: <TimeProfile/>\n"
            "0x00000065: End of import : The import is finished.\n"
            "0xE8730094: The export could not be saved : second\n");
  host.ClearShown();
  EXPECT_TRUE(host.Shown().empty());
}

TEST(HostMessages, DisplayKeepsTheLastThousand) {
  DefaultHost host;
  auto display = host.MessageDisplay();
  // 1500 messages with a cap of 1000 drop the first 500, so the oldest kept is "500" and the
  // newest "1499".
  for (int i = 0; i < 1500; ++i) display->Show(1, Bstr(std::to_string(i)), nullptr);
  auto shown = host.Shown();
  ASSERT_EQ(shown.size(), 1000u);
  EXPECT_EQ(shown.front().arg1, "500");
  EXPECT_EQ(shown.back().arg1, "1499");
}

TEST(HostMessages, TableCoversEveryCodeOfTheComponent) {
  using tessel::hostkit::MessageText;
  std::vector<std::uint32_t> codes = {
      0x00000001, 0x00000065, 0x2873006E, 0x28730093, 0x2873008C, 0x2873008D, 0xA873006F, 0xA8730070, 0xA8730071,
      0xA8730072, 0xA8730083, 0xA8730090, 0xA8730091, 0xA8730094, 0xA873009A, 0xA873009B, 0xA873009C, 0xA873009D,
      0xA873009E, 0xA873009F, 0xA87300A9, 0xA87300C0, 0xE8A92710, 0xA8A9272D, 0xA8A92731, 0xA8A9274E, 0xE8A9274E,
      0xA8A9272E, 0xA8A92AE3, 0xA073006B, 0x6073006B, 0xA0734003, 0xA0734005, 0xE073FFFF, 0xE0000000, 0x80004001,
      0x80004002, 0x80004003, 0x80004004, 0x80004005, 0x8000FFFF, 0x80070005, 0x80070006, 0x8007000E, 0x80070057};
  // Adds the 32 codes 0xA87300A0 to 0xA87300BF to the list.
  for (std::uint32_t c = 0xA87300A0; c <= 0xA87300BF; ++c) codes.push_back(c);
  for (std::uint32_t c : codes) {
    auto text = MessageText(static_cast<HRESULT>(c));
    // Each listed code must have its own table text, neither the unknown-code text nor the generic
    // parse text.
    EXPECT_NE(text, "Unknown result code") << std::hex << c;
    EXPECT_NE(text, "XML parse error") << std::hex << c;
  }

  // Each raised or wrapped form must give the same text as the code it came from, so the table
  // does not need a separate entry for each form.
  const std::pair<std::uint32_t, std::uint32_t> sameText[] = {
      {0xE8730094, 0xA8730094},  // raised form of a component warning
      {0xE8A9272D, 0xA8A9272D},
      {0xE0734003, 0xA0734003},
      {0xE06E0005, 0x80070005},  // a standard code wrapped by the report
      {0x606E4003, 0x80004003},
  };
  for (auto [code, original] : sameText)
    EXPECT_EQ(MessageText(static_cast<HRESULT>(code)), MessageText(static_cast<HRESULT>(original))) << std::hex << code;
  for (std::uint32_t parse : {0xA073000Fu, 0xE0730042u, 0x60730004u})
    EXPECT_EQ(MessageText(static_cast<HRESULT>(parse)), "XML parse error") << std::hex << parse;
  // Codes outside the table that carry a system error number are described by that number, here
  // the low bits 0x20, which is 32.
  EXPECT_EQ(MessageText(static_cast<HRESULT>(0x80070020)), "System error 32");
  EXPECT_EQ(MessageText(static_cast<HRESULT>(0x12345678)), "Unknown result code");
  // DescribeCode adds the code itself in parentheses after its text.
  EXPECT_EQ(tessel::hostkit::DescribeCode(static_cast<HRESULT>(0xA8730090)), "The import failed (0xA8730090)");
}

// ---- directories and packages (113) ----------------------------------------------------------

namespace {

// Each test gets its own temporary directory as the host's working area and reaches the package
// interface by a query on the registered directory service.
struct PackageFixture : testing::Test {
  TempDir temp;
  DefaultHost host{{.tempDirectory = temp.Path()}};
  ComPtr<IRefshelfPackageHost> packages;

  void SetUp() override {
    // The package interface is obtained by querying the directories service rather than through a
    // host accessor, as the comment on the line notes.
    ASSERT_EQ(Registered(REFSHELF_HOST_DIRECTORIES).As(std::addressof(packages)), S_OK);  // QueryInterface from 113
  }

  // Zips `directory` into `file` and passes back the host's error text when the caller asks for
  // it. Unzip below does the same in the other direction.
  HRESULT Zip(const std::string& directory, const std::string& file, std::string* error = nullptr) {
    Bstr text;
    HRESULT hr = packages->ZipDirectory(Bstr(directory), Bstr(file), &text);
    if (error) *error = text.Utf8();
    return hr;
  }
  HRESULT Unzip(const std::string& directory, const std::string& file, std::string* error = nullptr) {
    Bstr text;
    HRESULT hr = packages->UnzipFile(Bstr(directory), Bstr(file), &text);
    if (error) *error = text.Utf8();
    return hr;
  }


  // An archive made by hand, with entries a package host would never write.
  std::string CraftZip(const std::string& entry, mode_t type = S_IFREG) {
    std::string path = temp.File("crafted.zip");
    fs::remove(path);
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    // Static storage keeps the buffer alive until zip_close, which is where libzip reads the data,
    // and 7 is the length of "payload".
    static const char kData[] = "payload";
    // "safe.txt" comes before the entry under test, so finding it after a refused unpack would
    // show that writing began before the checks.
    zip_int64_t safe = zip_file_add(z, "safe.txt", zip_source_buffer(z, kData, 7, 0), 0);
    zip_int64_t index = zip_file_add(z, entry.c_str(), zip_source_buffer(z, kData, 7, 0), ZIP_FL_ENC_RAW);
    EXPECT_GE(safe, 0);
    EXPECT_GE(index, 0) << entry;
    // The upper 16 bits of the external attributes hold the Unix mode, so `type` sets the entry's
    // file kind, for example a link or a fifo.
    zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>(type | 0777) << 16);
    EXPECT_EQ(zip_close(z), 0);
    return path;
  }
};

}  // namespace

TEST_F(PackageFixture, TempAndRootDirectoriesArePrivate) {
  Bstr tempDir;
  ASSERT_EQ(host.Directories()->GetTempDirectory(&tempDir), S_OK);
  EXPECT_EQ(tempDir.Utf8(), temp.Path());

  Bstr root;
  ASSERT_EQ(packages->GetRootDirectory(&root), S_OK);
  // The private directory is named after the user id, inside the host's temporary directory.
  std::string priv = temp.Path() + "/tessel-" + std::to_string(::getuid());
  EXPECT_EQ(root.Utf8().rfind(priv + "/package-", 0), 0u) << root.Utf8();
  struct stat st;
  ASSERT_EQ(::stat(priv.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  Bstr again;
  packages->GetRootDirectory(&again);
  // The root is made once and the same path is returned on each later call while the host lives.
  EXPECT_EQ(again.Utf8(), root.Utf8());  // one root for the host's life

  {
    DefaultHost other({.tempDirectory = temp.Path()});
    Bstr otherRoot;
    ASSERT_EQ(other.PackageHost()->GetRootDirectory(&otherRoot), S_OK);
    EXPECT_NE(otherRoot.Utf8(), root.Utf8());  // two hosts never share a working directory
    EXPECT_TRUE(fs::is_directory(otherRoot.Utf8()));
    fs::create_directories(otherRoot.Utf8() + "/ThirdPartyFullExport");
  }
  // Destroying the other host removes its root together with the subdirectory made in it, which
  // leaves only this host's root.
  EXPECT_EQ(std::distance(fs::directory_iterator(priv), fs::directory_iterator()), 1);  // the other one is gone
}

TEST_F(PackageFixture, PrivateDirectoryThatIsALinkOrOpenIsRefused) {
  std::string priv = temp.Path() + "/tessel-" + std::to_string(::getuid());
  fs::create_directories(temp.File("elsewhere"));
  fs::create_directory_symlink(temp.File("elsewhere"), priv);
  Bstr root;
  // A private directory that is a symbolic link is refused, and nothing is created in the
  // directory it points to.
  EXPECT_EQ(packages->GetRootDirectory(&root), E_ACCESSDENIED);
  EXPECT_TRUE(root.IsNull());
  EXPECT_TRUE(fs::is_empty(temp.File("elsewhere")));

  fs::remove(priv);
  fs::create_directory(priv);
  ::chmod(priv.c_str(), 0777);
  EXPECT_EQ(packages->GetRootDirectory(&root), E_ACCESSDENIED);
}

TEST_F(PackageFixture, ZipAndUnzipRestoreTheDirectory) {
  std::string source = temp.File("source");
  fs::create_directories(source + "/Sub/Deeper");
  fs::create_directories(source + "/Empty");
  temp.Write("source/velora.xef", "<FEFExchangeFile/>");
  // The length argument keeps the embedded zero byte, so the file is 10 bytes of binary data.
  temp.Write("source/Sub/data.bin", std::string("\0\x01\xFF binary", 10));
  temp.Write("source/Sub/Deeper/\xC3\xA9t\xC3\xA9.txt", "accents");
  temp.Write("source/empty.txt", "");
  std::string text;
  // 2000 near-identical lines deflate well, which the check below needs: the compressed size must
  // be under a quarter of the original.
  for (int i = 0; i < 2000; ++i) text += "<variables name=\"v" + std::to_string(i) + "\" typeName=\"INT\"/>\n";
  temp.Write("source/Sub/list.xsy", text);

  std::string package = temp.File("app.zef");
  ASSERT_EQ(Zip(source, package), S_OK);
  {  // files are deflated
    int err = 0;
    zip_t* z = zip_open(package.c_str(), ZIP_RDONLY, &err);
    ASSERT_NE(z, nullptr);
    zip_stat_t st;
    ASSERT_EQ(zip_stat(z, "Sub/list.xsy", 0, &st), 0);
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
    EXPECT_LT(st.comp_size * 4, st.size);
    zip_discard(z);
  }
  // Neither this directory nor its parent exists yet, so Unzip must make the whole path.
  std::string target = temp.File("restored/ThirdPartyFullExport");  // made when missing
  ASSERT_EQ(Unzip(target, package), S_OK);
  // DirectoryTree compares the two trees, which must match, including the empty directory, the
  // empty file and the name with accents.
  EXPECT_EQ(DirectoryTree(target), DirectoryTree(source));

  // Zipping again replaces the package.
  fs::remove(source + "/empty.txt");
  ASSERT_EQ(Zip(source, package), S_OK);
  fs::remove_all(target);
  ASSERT_EQ(Unzip(target, package), S_OK);
  EXPECT_EQ(DirectoryTree(target), DirectoryTree(source));
}

TEST_F(PackageFixture, EmptyDirectoryGivesAnEmptyPackage) {
  fs::create_directories(temp.File("nothing"));
  std::string package = temp.File("empty.zef");
  temp.Write("empty.zef", "old content");
  ASSERT_EQ(Zip(temp.File("nothing"), package), S_OK);
  ASSERT_TRUE(fs::exists(package));
  // 22 bytes is the size of a ZIP archive with no entries, only its end record, so the old content
  // was replaced entirely.
  EXPECT_EQ(fs::file_size(package), 22u);
  ASSERT_EQ(Unzip(temp.File("out"), package), S_OK);
  EXPECT_TRUE(fs::is_empty(temp.File("out")));
}

TEST_F(PackageFixture, FailedZipLeavesTheOldPackageAlone) {
  std::string source = temp.File("source");
  fs::create_directories(source);
  temp.Write("source/velora.xef", "<FEFExchangeFile/>");
  // A link in the source must refuse the whole package, so that no file outside the directory can
  // be packed through it.
  fs::create_symlink("/etc/passwd", source + "/secret");
  fs::create_directories(temp.File("out"));
  std::string package = temp.Write("out/app.zef", "previous package");

  std::string error;
  EXPECT_EQ(Zip(source, package, &error), E_ACCESSDENIED);
  EXPECT_NE(error.find("\"secret\" is a link"), std::string::npos) << error;
  EXPECT_EQ(TempDir::Read(package), "previous package");
  // Only the old package is left in "out", so no temporary file from the failed zip remains.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.File("out")), fs::directory_iterator()), 1);

  EXPECT_EQ(Zip(temp.File("no-such-dir"), package, &error), E_INVALIDARG);
  EXPECT_NE(error.find("is not a directory"), std::string::npos);
  fs::remove(source + "/secret");
  // A destination in a missing directory fails with a negative code, and the error text names the
  // path.
  EXPECT_LT(Zip(source, temp.File("missing-dir/app.zef"), &error), 0);
  EXPECT_NE(error.find("missing-dir/app.zef"), std::string::npos) << error;
}

// Runs `body` in a child process whose files may not grow past `limit` bytes (writes past it
// fail with EFBIG), and gives back the code it returned.
HRESULT UnderFileSizeLimit(rlim_t limit, const std::function<HRESULT()>& body) {
  // The child writes its result code into the pipe. If it ends before writing, the parent's read
  // falls short and gives E_UNEXPECTED.
  int ends[2];
  if (::pipe(ends) != 0) return E_UNEXPECTED;
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit size{limit, limit};
    // _exit ends the child without running destructors or exit handlers, so the parent's temporary
    // directories are not removed by the child.
    HRESULT hr = ::setrlimit(RLIMIT_FSIZE, &size) == 0 ? body() : E_UNEXPECTED;
    ::_exit(::write(ends[1], &hr, sizeof hr) == sizeof hr ? 0 : 1);
  }
  ::close(ends[1]);
  HRESULT hr = E_UNEXPECTED;
  if (::read(ends[0], &hr, sizeof hr) != sizeof hr) hr = E_UNEXPECTED;
  ::close(ends[0]);
  ::waitpid(child, nullptr, 0);
  return hr;
}

// A package that does not fit on the disk fails with the system's cause, as the component's
// own saves do, and leaves the old package as it was.
TEST_F(PackageFixture, APackageThatDoesNotFitFailsWithTheSystemCause) {
  std::string source = temp.File("source");
  fs::create_directories(source);
  std::string noise(256 * 1024, '\0');
  std::mt19937 random(7);
  // The fixed seed gives the same bytes on every run. Random bytes do not shrink, so 256 KiB of
  // them cannot fit under a 64 KiB limit.
  for (char& c : noise) c = static_cast<char>(random());  // does not deflate
  temp.Write("source/velora.xef", noise);
  fs::create_directories(temp.File("out"));
  std::string package = temp.Write("out/app.zef", "previous package");
  // The code the test expects when a write passes the file size limit, the same for zipping and
  // unzipping.
  const HRESULT tooLarge = HRESULT_FROM_WIN32(223);

  std::string error;
  EXPECT_EQ(UnderFileSizeLimit(64 * 1024, [&] { return Zip(source, package, &error); }), tooLarge);
  EXPECT_EQ(TempDir::Read(package), "previous package");
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.File("out")), fs::directory_iterator()), 1);

  std::string whole = temp.File("whole.zef");
  ASSERT_EQ(Zip(source, whole), S_OK);
  // The package is made without the limit. Unpacking it under the limit then fails while writing
  // the 256 KiB file.
  EXPECT_EQ(UnderFileSizeLimit(64 * 1024, [&] { return Unzip(temp.File("unpacked"), whole); }), tooLarge);
}

TEST_F(PackageFixture, UnsafeEntriesRefuseThePackageBeforeWriting) {
  // The cases cover parent escapes in slash and backslash form, absolute and drive paths, and
  // entries that are links or fifos. Each one must refuse the package.
  const std::pair<std::string, mode_t> cases[] = {
      {"../escaped.txt", S_IFREG},   {"a/../../escaped.txt", S_IFREG}, {"/tmp/absolute.txt", S_IFREG},
      {"..\\escaped.txt", S_IFREG},  {"C:\\escaped.txt", S_IFREG},     {"\\absolute.txt", S_IFREG},
      {"link", S_IFLNK},             {"fifo", S_IFIFO},
  };
  for (const auto& [entry, type] : cases) {
    std::string package = CraftZip(entry, type);
    std::string target = temp.File("unpacked");
    fs::remove_all(target);
    std::string error;
    EXPECT_EQ(Unzip(target, package, &error), E_ACCESSDENIED) << entry;
    EXPECT_NE(error.find("is refused"), std::string::npos) << error;
    // Finding no "safe.txt" shows that the entries are checked before any of them is written.
    EXPECT_FALSE(fs::exists(target + "/safe.txt")) << entry;  // nothing at all was written
    EXPECT_FALSE(fs::exists(temp.File("escaped.txt"))) << entry;
  }
}

TEST_F(PackageFixture, UnzipNeverWritesThroughALinkInTheDirectory) {
  std::string package = CraftZip("sub/file.txt");
  std::string target = temp.File("unpacked");
  fs::create_directories(target);
  fs::create_directories(temp.File("outside"));
  // A link already present in the target directory must not be followed when an entry's path goes
  // through it.
  fs::create_directory_symlink(temp.File("outside"), target + "/sub");
  std::string error;
  EXPECT_LT(Unzip(target, package, &error), 0);
  EXPECT_NE(error.find("sub/file.txt"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_empty(temp.File("outside")));
}

TEST_F(PackageFixture, NotAPackageIsAClearError) {
  std::string error;
  // A file that is not a ZIP and a file that does not exist both give E_INVALIDARG, with an error
  // text that names the fault or the file.
  EXPECT_EQ(Unzip(temp.File("out"), temp.Write("plain.zef", "not a zip at all"), &error), E_INVALIDARG);
  EXPECT_NE(error.find("cannot open the package"), std::string::npos) << error;
  EXPECT_EQ(Unzip(temp.File("out"), temp.File("missing.zef"), &error), E_INVALIDARG);
  EXPECT_NE(error.find("missing.zef"), std::string::npos) << error;
}

TEST_F(PackageFixture, PackagesPastTheLimitsAreRefusedBeforeWriting) {
  // 70 MiB of zeros: a few kilobytes of package.
  std::string bomb = temp.File("bomb.zef");
  // 70 << 20 is 73,400,320 bytes of zeros. Deflated they take very little room, which gives a
  // package with a very large unpack ratio.
  std::vector<char> zeros(70u << 20, 0);
  int err = 0;
  zip_t* z = zip_open(bomb.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  // The vector is still alive when zip_close reads it two lines below.
  zip_file_add(z, "velora.xef", zip_source_buffer(z, zeros.data(), zeros.size(), 0), 0);
  zip_file_add(z, "small.txt", zip_source_buffer(z, "small", 5, 0), 0);
  ASSERT_EQ(zip_close(z), 0);
  ASSERT_LT(fs::file_size(bomb), 1u << 20);

  struct Row {
    const char* why;
    tessel::hostkit::UnpackLimits limits;
    const char* error;
  };
  // The default ratio limit of 200 refuses the package. So do a 1 MiB size limit, against 70 MiB
  // of content, and a limit of one entry against two.
  const Row rows[] = {
      {"defaults", {}, "more than 200 times its own size"},
      {"size", {.maxSize = 1u << 20}, "more than the limit of 1 MiB"},
      {"entries", {.maxEntries = 1}, "it has 2 entries, more than the limit of 1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    DefaultHost limited({.tempDirectory = temp.Path(), .unpackLimits = row.limits});
    std::string target = temp.File("unpacked");
    Bstr error;
    EXPECT_EQ(limited.PackageHost()->UnzipFile(Bstr(target), Bstr(bomb), &error), E_ACCESSDENIED);
    EXPECT_NE(error.Utf8().find(row.error), std::string::npos) << error.Utf8();
    EXPECT_FALSE(fs::exists(target + "/small.txt"));
  }
  // Within the limits it unpacks.
  DefaultHost generous({.tempDirectory = temp.Path(), .unpackLimits = {.maxRatio = 100'000}});
  Bstr error;
  EXPECT_EQ(generous.PackageHost()->UnzipFile(Bstr(temp.File("unpacked")), Bstr(bomb), &error), S_OK) << error.Utf8();
  EXPECT_EQ(fs::file_size(temp.File("unpacked/velora.xef")), zeros.size());
}
