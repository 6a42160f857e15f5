// Host-driven exports: the file header from the host's node (name, date, version, comment)
// and from the settings (product and the workbench's build), with the dialog and through
// service 112; and their failures.
#include <dlfcn.h>

#include "import_fixture.h"

namespace tessel::test {
namespace {

using hostkit::HostNodeDescription;

std::tm Date(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return tm;
}

struct NorvikExport : ::testing::Test {
  ImportHost host;
  RecordingSink log;
  ComPtr<CSRCServices> s = NewServices();
  std::string file = host.temp.File("line3.xef");

  NorvikExport() {
    host.host.SetSetting("PRODUCT", "Name", "Workbench");
    host.host.SetSetting("PRODUCT", "Version", "7.1");
  }

  HRESULT ServerExport(HostNodeDescription node) {
    host.host.SetHostNode(std::move(node));
    return s->InitNorvikServerExportWithoutDlg(Bstr("FEFExchangeFile"), Bstr(file));
  }
  std::string One(std::u16string_view query) {
    auto values = Select(s.Get(), query);
    return values.size() == 1 ? values[0] : "(" + std::to_string(values.size()) + " values)";
  }
};

TEST_F(NorvikExport, HeaderComesFromTheNodeAndTheSettings) {
  ASSERT_EQ(ServerExport({"Line3", Date(2024, 3, 5, 14, 30, 15), 0x0203000A, "Filling line"}), S_OK) << log.Dump();
  EXPECT_EQ(One(u"/FEFExchangeFile/fileHeader/@company"), "Korvanta Automation");
  EXPECT_EQ(One(u"/FEFExchangeFile/fileHeader/@product"), "Workbench 7.1");
  EXPECT_EQ(One(u"/FEFExchangeFile/fileHeader/@content"), "Program exchange file");
  EXPECT_EQ(One(u"/FEFExchangeFile/contentHeader/@name"), "Line3");
  EXPECT_EQ(One(u"/FEFExchangeFile/contentHeader/@version"), "2.3.10");
  EXPECT_EQ(One(u"/FEFExchangeFile/contentHeader/@dateTime"), "date_and_time#2024-3-5-14:30:15");
  EXPECT_EQ(One(u"/FEFExchangeFile/contentHeader/comment"), "Filling line");
  EXPECT_TRUE(log.HasTrace("Wb xxx dll not found : Build Id not defined"));
  ASSERT_EQ(s->Save(), S_OK);
  EXPECT_NE(TempDir::Read(file).find("<contentHeader name=\"Line3\" version=\"2.3.10\""), std::string::npos);
}

TEST_F(NorvikExport, VersionAndDateTexts) {
  struct Row {
    std::uint32_t version;
    const char* text;
    std::optional<std::tm> date;
    const char* dateText;  // empty: no dateTime attribute
  };
  const Row rows[] = {
      {0, "0.0.000", Date(2001, 12, 31, 23, 59, 58), "date_and_time#2001-12-31-23:59:58"},
      {0x01020003, "1.2.3", std::nullopt, ""},          // no date from the host: all zero
      {0xFFFFFFFF, "255.255.65535", Date(1900, 6, 1, 8, 0, 0), ""},  // year 1900 or less: year field 0
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    ASSERT_EQ(ServerExport({"Unit", row.date, row.version, ""}), S_OK) << log.Dump();
    EXPECT_EQ(One(u"//contentHeader/@version"), row.text);
    auto date = Select(s.Get(), u"//contentHeader/@dateTime");
    // No date, or one whose year field stayed 0, lies before any time value: no dateTime.
    EXPECT_EQ(date, *row.dateText ? std::vector<std::string>{row.dateText} : std::vector<std::string>{});
    EXPECT_TRUE(Select(s.Get(), u"//contentHeader/comment").empty());  // empty comment: none
  }
}

TEST_F(NorvikExport, ProductTellsTheBuildOfTheFirstLoadedWorkbenchModule) {
  HostNodeDescription node{"Unit", std::nullopt, 1, ""};
  ASSERT_EQ(ServerExport(node), S_OK);
  EXPECT_EQ(One(u"//fileHeader/@product"), "Workbench 7.1");

  void* telling = ::dlopen(BUILD_MODULE_TELLING, RTLD_NOW | RTLD_LOCAL);
  ASSERT_TRUE(telling) << ::dlerror();
  ASSERT_EQ(ServerExport(node), S_OK);
  EXPECT_EQ(One(u"//fileHeader/@product"), "Workbench 7.1 - build 2417");

  // A module asked before it that tells nothing: no build in the product.
  void* silent = ::dlopen(BUILD_MODULE_SILENT, RTLD_NOW | RTLD_LOCAL);
  ASSERT_TRUE(silent) << ::dlerror();
  log.Clear();
  ASSERT_EQ(ServerExport(node), S_OK);
  EXPECT_EQ(One(u"//fileHeader/@product"), "Workbench 7.1");
  EXPECT_TRUE(log.HasTrace("BuildIdentification method not found : Build Id not defined"));
  ::dlclose(silent);
  ::dlclose(telling);

  // Without the settings service the product is empty.
  RefshelfRegisterService(REFSHELF_SETTINGS, nullptr);
  HRESULT hr = ServerExport(node);
  RefshelfRegisterService(REFSHELF_SETTINGS, host.host.Settings().Get());
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(One(u"//fileHeader/@product"), "");
}

TEST_F(NorvikExport, TheDialogExportTakesTheNodeItIsGiven) {
  ConnectedSink bridge;
  bridge.sink->selectedFile = U16(file);
  bridge.sink->selectedExtension = u"XST";
  ComPtr<IUnknown> node = hostkit::MakeHostNode({"Filling", std::nullopt, 0x0100000C, "ST section"});
  ASSERT_EQ(s->InitNorvikExport(node.Get(), Bstr("STExchangeFile")), S_OK) << log.Dump();
  EXPECT_EQ(One(u"/STExchangeFile/contentHeader/@name"), "Filling");
  EXPECT_EQ(One(u"/STExchangeFile/contentHeader/@version"), "1.0.12");
  EXPECT_EQ(One(u"/STExchangeFile/fileHeader/@content"), "ST section exchange file");

  // The host refuses the dialog: its code, and no header.
  bridge.sink->selectResult = E_ABORT;
  EXPECT_EQ(s->InitNorvikExport(node.Get(), Bstr("STExchangeFile")), E_ABORT);
  EXPECT_TRUE(log.HasCode(WrapForReport(E_ABORT))) << log.Dump();
}

// A host object that is no node.
class NotANode final : public ComObject<NotANode, IHostCommented> {
 public:
  HRESULT Reserved3() override { return E_NOTIMPL; }
  HRESULT GetComment(BSTR*) override { return E_NOTIMPL; }
};

TEST_F(NorvikExport, ANodeThatCannotBeReadEndsTheExport) {
  ConnectedSink bridge;
  bridge.sink->selectedFile = U16(file);
  bridge.sink->selectedExtension = u"XST";
  auto notANode = NotANode::Make();
  EXPECT_EQ(s->InitNorvikExport(notANode->Unknown(), Bstr("STExchangeFile")), E_NOINTERFACE);
  EXPECT_TRUE(log.HasCode(WrapForReport(E_NOINTERFACE))) << log.Dump();
  EXPECT_EQ(s->InitNorvikExport(nullptr, Bstr("STExchangeFile")), E_POINTER);
  // A server export without service 112.
  host.host.SetHostNode(std::nullopt);
  EXPECT_EQ(s->InitNorvikServerExportWithoutDlg(Bstr("FEFExchangeFile"), Bstr(file)), E_POINTER);
  EXPECT_TRUE(Select(s.Get(), u"//fileHeader").empty());
}

}  // namespace
}  // namespace tessel::test
