// The services object: creation through its class object, ISRCSetting, the state display
// flag, and the working directory filled with the schema files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <tessel/hostkit.h>

#include "platform/com/utf.h"
#include "services/services.h"
#include "support/test_support.h"

namespace tessel {
namespace {

// Asks DllGetClassObject for the class object of CLSID_SRCServices, then has it create an object
// with no outer unknown and hands that object back as ISRCSetting. Failures are only recorded with
// EXPECT, so a caller may receive a null pointer and must check it, as the first test does.
ComPtr<ISRCSetting> NewSetting() {
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(DllGetClassObject(CLSID_SRCServices, IID_IClassFactory, factory.ReleaseAndGetVoidAddress()), S_OK);
  ComPtr<ISRCSetting> setting;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_ISRCSetting, setting.ReleaseAndGetVoidAddress()), S_OK);
  return setting;
}

// All twelve interfaces are asked for on the one object reached through ISRCSetting, so each must
// be reachable from any other.
TEST(ServicesObject, OffersEveryInterface) {
  auto setting = NewSetting();
  ASSERT_TRUE(setting);
  for (const IID* iid : {&IID_ISRCWalkSource, &IID_ISRCImportSource, &IID_ISRCExportSource, &IID_ISRCNorvikServices,
                         &IID_ISRCUtilities, &IID_ISRCUtilitiesEx, &IID_ISRCWalkSourceEx, &IID_ISRCSession,
                         &IID_ISRCConflictMngt, &IID_ISRCZefSource, &IID_ISRCZefImportSource, &IID_ISRCZefExportSource}) {
    ComPtr<IUnknown> p;
    EXPECT_EQ(setting->QueryInterface(*iid, p.ReleaseAndGetVoidAddress()), S_OK);
  }
}

TEST(ServicesObject, TextSettings) {
  auto setting = NewSetting();
  // The string starts non-null, so the check that follows proves GetFileName overwrites it with a
  // null string instead of leaving the old value.
  Bstr text(u"stale");
  EXPECT_EQ(setting->GetFileName(&text), S_OK);
  EXPECT_TRUE(text.IsNull());  // a fresh object has no file name
  EXPECT_EQ(setting->SetFileName(Bstr(u"/tmp/a.xst")), S_OK);
  EXPECT_EQ(setting->GetFileName(&text), S_OK);
  EXPECT_EQ(text.Utf8(), "/tmp/a.xst");
  // A null out pointer returns this failure code and does not crash; the cast lets the HRESULT be
  // compared with the unsigned constant.
  EXPECT_EQ(static_cast<std::uint32_t>(setting->GetFileName(nullptr)), 0xE8A92710u);
  // GetDTDFileName, given a non-null pointer built from a fixed bit pattern, returns the same code
  // as the null case above.
  EXPECT_EQ(static_cast<std::uint32_t>(setting->GetDTDFileName(reinterpret_cast<BSTR*>(0xCDCDCDCDCDCDCDCDull))),
            0xE8A92710u);
  // Reset drops the stored file name, so the next read gives a null string again.
  EXPECT_EQ(setting->Reset(), S_OK);
  EXPECT_EQ(setting->GetFileName(&text), S_OK);
  EXPECT_TRUE(text.IsNull());
}

// FullDTDFileName gives only the bare name until fullDTDFileNameState is set, and then the path
// followed by the name. Because the path already ends in "/", no separator is added between them.
TEST(ServicesObject, FullDtdFileName) {
  CXMLDocFileInfo info;
  info.dtdFilePath = u"/opt/tessel/SrcXmlSchema/";
  info.dtdFileName = u"STExchangeFile";
  EXPECT_EQ(ToUtf8(info.FullDTDFileName()), "STExchangeFile");
  info.fullDTDFileNameState = true;
  EXPECT_EQ(ToUtf8(info.FullDTDFileName()), "/opt/tessel/SrcXmlSchema/STExchangeFile");
}

TEST(ServicesObject, StateDisplayFlag) {
  auto norvik = NewSetting().As<ISRCNorvikServices>();
  // The value starts at 7, so a getter that left it untouched would fail the check.
  USHORT state = 7;
  // 0x0102 reads back as 1 and 0 reads back as 0, so the getter reports the flag as 0 or 1, not as
  // the raw value that was set.
  EXPECT_EQ(norvik->SetStateDisplayMessage(0x0102), S_OK);
  EXPECT_EQ(norvik->GetStateDisplayMessage(&state), S_OK);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(norvik->SetStateDisplayMessage(0), S_OK);
  EXPECT_EQ(norvik->GetStateDisplayMessage(&state), S_OK);
  EXPECT_EQ(state, 0);
  // Here a null out pointer gives E_INVALIDARG, unlike the failure code the ISRCSetting getters
  // return.
  EXPECT_EQ(norvik->GetStateDisplayMessage(nullptr), E_INVALIDARG);
}

TEST(ServicesObject, SchemaFilesAreCopiedOnceIntoAPrivateDirectory) {
  hostkit::DefaultHost host;
  auto services = CSRCServices::Make();
  std::string dir = ToUtf8(services->GetSchemaDirectory());
  ASSERT_FALSE(dir.empty());
  EXPECT_TRUE(std::filesystem::exists(dir + "SrcXMLIndent.xsl"));
  // Since dir ends in a separator, the first parent_path only strips that separator, and the
  // second gives the directory that holds the schema directory. That directory must grant others
  // no permission at all.
  auto perms = std::filesystem::status(std::filesystem::path(dir).parent_path().parent_path()).permissions();
  EXPECT_EQ(perms & std::filesystem::perms::others_all, std::filesystem::perms::none);

  // A file already present is not overwritten by a later copy.
  test::TempDir scratch;
  std::string marker = dir + "SrcXMLIndent.xsl";
  // The original content is saved aside so that the end of the test can put it back for any later
  // object in the process.
  std::filesystem::copy_file(marker, scratch.File("keep"));
  { std::ofstream(marker, std::ios::trunc) << "<!-- changed -->"; }
  // A second object resolves to the same directory and finds the file already there, so the
  // changed text written above survives.
  auto second = CSRCServices::Make();
  EXPECT_EQ(ToUtf8(second->GetSchemaDirectory()), dir);
  EXPECT_EQ(test::TempDir::Read(marker), "<!-- changed -->");
  std::filesystem::copy_file(scratch.File("keep"), marker, std::filesystem::copy_options::overwrite_existing);
}

TEST(ServicesObject, CopiesOfReadOnlySchemaFilesAreWritableByTheirOwner) {
  test::TempDir install, temp;
  std::filesystem::create_directories(install.File("SrcXmlSchema"));
  std::string installed = install.Write("SrcXmlSchema/SrcConflict.xml", "<SrcConflict/>");
  // The installed file is readable only by owner and group. Its copy must still be writable by its
  // owner and give others nothing.
  std::filesystem::permissions(installed, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  // The host's install root and temporary directory point into the two scratch directories, so the
  // copy comes from the file just written.
  hostkit::DefaultHost host({.installRoot = install.Path(), .tempDirectory = temp.Path()});
  auto services = CSRCServices::Make();
  std::string copy = ToUtf8(services->GetSchemaDirectory()) + "SrcConflict.xml";
  ASSERT_EQ(test::TempDir::Read(copy), "<SrcConflict/>");
  auto perms = std::filesystem::status(copy).permissions();
  EXPECT_NE(perms & std::filesystem::perms::owner_write, std::filesystem::perms::none);
  EXPECT_EQ(perms & std::filesystem::perms::others_all, std::filesystem::perms::none);
}

TEST(ServicesObject, TemporaryFilesAreMadeExclusively) {
  auto services = CSRCServices::Make();
  // Two names from GetTempFileName(false) must differ, and the first must already exist as a file
  // when it is returned.
  std::u16string a = services->GetTempFileName(false), b = services->GetTempFileName(false);
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  EXPECT_TRUE(std::filesystem::exists(ToUtf8(a)));
  // Nothing else deletes the two files, so the test removes both.
  std::filesystem::remove(ToUtf8(a));
  std::filesystem::remove(ToUtf8(b));
}

}  // namespace
}  // namespace tessel
