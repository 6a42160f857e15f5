// Time profiling and the host switches: the records of nested jobs, silence when profiling
// is off, and the switches read again at the start of every export.
#include <functional>

#include "export_support.h"
#include "frame/profile.h"
#include "frame/settings.h"

namespace tessel::test {
namespace {

class ProfileTest : public ServicesTest {
 protected:
  ProfileTest() : wasProfiling_(ProfilingEnabled()), wasPooling_(PoolingEnabled()) {}
  ~ProfileTest() override {
    SetProfilingEnabled(wasProfiling_);
    SetPoolingEnabled(wasPooling_);
  }

  std::vector<std::string> Records() {
    std::vector<std::string> texts;
    for (const auto& shown : host_.Shown()) texts.push_back(shown.arg1);
    return texts;
  }

 private:
  bool wasProfiling_, wasPooling_;
};

void Nest(int levels) {
  if (levels == 0) return;
  CSRCTimeProfile job(u"Job", FromUtf8(std::to_string(levels)));
  Nest(levels - 1);
}

TEST_F(ProfileTest, SixteenNestedJobsStopIndentingAtDepthFifteen) {
  SetProfilingEnabled(true);
  host_.ClearShown();
  Nest(16);
  auto records = Records();
  ASSERT_EQ(records.size(), 32u);
  auto start = [](int tabs, int info) {
    const std::string indent(tabs, '\t');
    return "\r\n" + indent + "<TimeProfile Component='TESSEL' JobInfo='" + std::to_string(info) + "'>\r\n" + indent +
           "\t<Description>Job</Description>";
  };
  auto endsWithTabs = [](const std::string& record, int tabs) {
    const std::string indent(tabs, '\t');
    return record.starts_with("\r\n" + indent + "\t<Time_Consuming>  ") &&
           record.ends_with(" * 1/1000 s </Time_Consuming>\r\n" + indent + "</TimeProfile>");
  };
  // Job n (counted from the outside) has depth n, indented by n + 3 tabs, up to depth 15.
  for (int n = 1; n <= 15; ++n) EXPECT_EQ(records[n - 1], start(n + 3, 17 - n));
  EXPECT_EQ(records[15], start(18, 1));  // the sixteenth stays at depth 15
  EXPECT_TRUE(endsWithTabs(records[16], 18)) << records[16];
  EXPECT_TRUE(endsWithTabs(records[31], 4)) << records[31];
  EXPECT_EQ(CSRCTimeProfile::CurrentDepth(), 0);
}

TEST_F(ProfileTest, NothingIsShownWhenProfilingIsOff) {
  SetProfilingEnabled(false);
  LoadText("<root/>");
  auto root = Root();
  host_.ClearShown();
  { CSRCTimeProfile job(u"Job", u"info", root.Get()); }
  Nest(3);
  EXPECT_TRUE(host_.Shown().empty());
  EXPECT_EQ(CSRCTimeProfile::CurrentDepth(), 0);
}

// A host that changes its settings sees the change at the next export, whichever way it
// starts; without a settings service both switches are off.
TEST_F(ProfileTest, EveryExportInitialisationReadsTheSwitchesAgain) {
  const std::string file = dir_.File("out.xst");
  const std::pair<const char*, std::function<void()>> inits[] = {
      {"InitExport",
       [&] {
         EXPECT_EQ(Export()->InitExport(Bstr(u"STExchangeFile"), Bstr(file), Bstr(u"STExchangeFile.xsd"),
                                        Bstr(dir_.Path() + "/"), 0),
                   S_OK);
       }},
      {"InitExportWithoutDlg", [&] { StartExport("STExchangeFile", file); }},
      // No host answers the dialog: the initialisation fails after reading the switches.
      {"InitExportWithDlg", [&] { Export()->InitExportWithDlg(Bstr(u"STExchangeFile")); }},
  };
  for (const auto& [name, init] : inits) {
    SCOPED_TRACE(name);
    for (bool on : {true, false}) {
      host_.SetSetting("BUILD", "XML SRC Profile", on ? "true" : "FALSE");
      host_.SetSetting("BUILD", "XML Optimise", on ? "TRUE" : "FALSE");
      SetProfilingEnabled(!on);
      SetPoolingEnabled(!on);
      init();
      EXPECT_EQ(ProfilingEnabled(), on);
      EXPECT_EQ(PoolingEnabled(), on);
    }
    RefshelfRegisterService(REFSHELF_SETTINGS, nullptr);
    SetProfilingEnabled(true);
    SetPoolingEnabled(true);
    init();
    RefshelfRegisterService(REFSHELF_SETTINGS, host_.Settings().Get());
    EXPECT_FALSE(ProfilingEnabled());
    EXPECT_FALSE(PoolingEnabled());
  }
}

}  // namespace
}  // namespace tessel::test
