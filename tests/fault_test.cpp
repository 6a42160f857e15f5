// Result code classification, wrapping, the check and raise steps, and the boundary handlers.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "frame/fault.h"
#include "platform/com/object.h"
#include "platform/sys/syserror.h"
#include "support/test_support.h"

namespace tessel {
namespace {

using test::RecordingSink;

// The host's message display: keeps the codes shown.
class Display final : public ComObject<Display, IRefshelfMessageDisplay> {
 public:
  HRESULT Show(HRESULT code, BSTR, BSTR) override {
    shown.push_back(code);
    return S_OK;
  }
  std::vector<HRESULT> shown;
};

TEST(ResultCodes, Classification) {
  struct Row {
    std::uint32_t code;
    bool error, warning;
  };
  const Row rows[] = {
      {0x80004005, false, true},   // E_FAIL counts as a warning
      {0x80004003, true, false},   // E_POINTER is an error
      {0x80070005, true, false},
      {0xA8730094, false, true},   // component warning
      {0xE8730094, true, false},   // component error
      {0x2873008C, false, false},  // component information
      {0x00000000, false, false},
      {0x00000001, false, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.code);
    EXPECT_EQ(IsError(static_cast<HRESULT>(r.code)), r.error);
    EXPECT_EQ(IsWarning(static_cast<HRESULT>(r.code)), r.warning);
  }
}

TEST(ResultCodes, Wrapping) {
  EXPECT_EQ(static_cast<std::uint32_t>(WrapForReport(static_cast<HRESULT>(0x80070005))), 0xE06E0005u);
  EXPECT_EQ(static_cast<std::uint32_t>(WrapForReport(static_cast<HRESULT>(0xA8730094))), 0xA8730094u);
  EXPECT_EQ(static_cast<std::uint32_t>(WrapForRaise(static_cast<HRESULT>(0xA8730094))), 0xE8730094u);
  // A raised standard failure stays a failure: it comes back as itself.
  EXPECT_EQ(WrapForRaise(E_POINTER), E_POINTER);
  EXPECT_EQ(WrapForRaise(static_cast<HRESULT>(0x80070005)), static_cast<HRESULT>(0x80070005));
  EXPECT_EQ(static_cast<std::uint32_t>(XmlCode(static_cast<HRESULT>(0xC00CE558))), 0xA073E558u);
}

TEST(ResultCodes, PointerValidity) {
  int x = 0;
  EXPECT_TRUE(IsValidPointer(&x));
  EXPECT_FALSE(IsValidPointer(nullptr));
  for (std::uintptr_t fill : {std::uintptr_t{0xCDCDCDCD}, std::uintptr_t{0xFDFDFDFD}, std::uintptr_t{0xDDDDDDDD},
                              std::uintptr_t{0xCDCDCDCDCDCDCDCD}})
    EXPECT_FALSE(IsValidPointer(reinterpret_cast<void*>(fill)));
}

TEST(Reporting, CheckStepReportsFailuresAndWarningsOnly) {
  RecordingSink sink;
  Check(S_OK);
  Check(S_FALSE);
  Check(static_cast<HRESULT>(0x2873008C));
  EXPECT_TRUE(sink.Entries().empty());
  Check(static_cast<HRESULT>(0x80070005));
  Check(static_cast<HRESULT>(0xA8730094));
  auto reports = sink.Find(FaultlineEntry::Kind::Report, "NORVIK  Error");
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(static_cast<std::uint32_t>(reports[0].code), 0xE06E0005u);
  EXPECT_EQ(static_cast<std::uint32_t>(reports[1].code), 0xA8730094u);
  EXPECT_NE(reports[0].file.find("fault_test.cpp"), std::string::npos);
}

// After a failed system call: the system's text is reported with 0xA8A9272D and the last
// error cleared, 0xA8A9272D is shown, and the site's code is reported with its message.
TEST(Reporting, SystemErrorSteps) {
  auto display = Display::Make();
  RefshelfRegisterService(REFSHELF_MESSAGE_DISPLAY, display->Unknown());
  RecordingSink sink;
  sys::SetLastErrorFromErrno(ENOENT);
  ReportSystemError(code::SystemCallFailed, "DeleteFile : can not delete this file");
  EXPECT_EQ(sys::LastError(), 0u);
  auto texts = sink.Find(FaultlineEntry::Kind::SystemText);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].code, code::SystemCallFailed);
  EXPECT_NE(texts[0].text.find(std::strerror(ENOENT)), std::string::npos) << texts[0].text;
  auto reports = sink.Find(FaultlineEntry::Kind::Report, "DeleteFile : can not delete this file");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].code, code::SystemCallFailed);
  EXPECT_EQ(display->shown, std::vector<HRESULT>{code::SystemCallFailed});

  // Without a last error there is no text; the code is still shown and the message reported.
  sink.Clear();
  display->shown.clear();
  ReportSystemError(code::FileNotAccessible, "CopyFile:File not copied");
  EXPECT_TRUE(sink.Find(FaultlineEntry::Kind::SystemText).empty());
  EXPECT_EQ(sink.Find(FaultlineEntry::Kind::Report, "CopyFile:File not copied").size(), 1u);
  EXPECT_EQ(display->shown, std::vector<HRESULT>{code::SystemCallFailed});
  RefshelfRegisterService(REFSHELF_MESSAGE_DISPLAY, nullptr);
}

TEST(Boundary, ReturnsWhatTheBodyThrew) {
  RecordingSink sink;
  CriticalSection lock;
  auto site = Site::Here();
  EXPECT_EQ(Boundary(&lock, code::CatchAll, site, [] { return S_FALSE; }), S_FALSE);
  EXPECT_EQ(static_cast<std::uint32_t>(
                Boundary(&lock, code::CatchAll, site, [] () -> HRESULT { Raise(static_cast<HRESULT>(0xA8730094)); })),
            0xE8730094u);
  EXPECT_EQ(Boundary(&lock, code::CatchAll, site, []() -> HRESULT { Raise(E_POINTER); }), E_POINTER);
  EXPECT_EQ(Boundary(&lock, code::CatchAll, site, []() -> HRESULT { throw ComError(E_ACCESSDENIED); }),
            E_ACCESSDENIED);
  EXPECT_EQ(static_cast<std::uint32_t>(
                Boundary(&lock, code::CatchAll, site, []() -> HRESULT { throw std::runtime_error("x"); })),
            0xE073FFFFu);
  EXPECT_EQ(static_cast<std::uint32_t>(
                Boundary(nullptr, code::CatchAllWide, site, []() -> HRESULT { throw 42; })),
            0xE0000000u);
  // The CFaultline and ComError cases were logged; the foreign exception was not.
  EXPECT_EQ(sink.Find(FaultlineEntry::Kind::Logged).size(), 3u) << sink.Dump();
}

TEST(Trace, FormatsTypedArguments) {
  EXPECT_EQ(FormatText("%s : invalid chars detected (%x at pos=%d) & removed", {u"a\u00e9", 1, 1}),
            "a\xC3\xA9 : invalid chars detected (1 at pos=1) & removed");
  EXPECT_EQ(FormatText("MSXML4 error: 0x%xL.", {static_cast<HRESULT>(0x80004005)}), "MSXML4 error: 0x80004005L.");
  EXPECT_EQ(FormatText("%10.4f|%lu|%%", {1.5, 7u}), "    1.5000|7|%");
  EXPECT_EQ(FormatText("%s and %s", {"one"}), "one and ");
}

}  // namespace
}  // namespace tessel
