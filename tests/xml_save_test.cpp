// Saving: UTF-8 with the document's declaration, through a temporary file renamed over the
// target, so that a save that fails leaves the old file as it was.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "platform/sys/syserror.h"
#include "support/test_support.h"
#include "xml_dom_helpers.h"

namespace tessel::test {
namespace {

std::size_t FilesIn(const std::string& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

TEST(XmlSave, WritesUtf8WithTheDeclarationAndKeepsPermissions) {
  TempDir dir;
  std::string path = dir.Write("out.xml", "old");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  auto doc = NewDoc();
  VARIANT_BOOL ok;
  ASSERT_EQ(doc->load(Bstr(dir.Write("in.xml", "<?xml version='1.0' encoding='ISO-8859-1'?><r a='\xE9'>\xE9</r>")), &ok),
            S_OK);
  ASSERT_EQ(doc->save(Bstr(path)), S_OK);
  EXPECT_EQ(TempDir::Read(path), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r a=\"\xC3\xA9\">\xC3\xA9</r>\n");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(FilesIn(dir.Path()), 2u);  // no temporary file left

  auto built = NewDoc();
  Append(built.Get(), NewElement(built.Get(), "r").Get());
  std::string fresh = dir.File("fresh.xml");
  ASSERT_EQ(built->save(Bstr(fresh)), S_OK);
  EXPECT_EQ(TempDir::Read(fresh), "<r/>\n");
  // Through a symbolic link the file it names is written; the link stays.
  std::string link = dir.File("link.xml");
  ASSERT_EQ(::symlink(fresh.c_str(), link.c_str()), 0);
  ASSERT_EQ(doc->save(Bstr(link)), S_OK);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(TempDir::Read(fresh), TempDir::Read(path));
}

TEST(XmlSave, FailuresLeaveTheOldFileAndSayWhy) {
  TempDir dir;
  auto doc = Parse("<r>new</r>");
  EXPECT_EQ(doc->save(Bstr(dir.File("missing/out.xml"))), E_INVALIDARG);
  EXPECT_EQ(doc->save(Bstr("")), E_INVALIDARG);
  // A name with a NUL in it names no file (cut at the NUL it would name another one).
  std::u16string withNul(Bstr(dir.File("a")).View());
  withNul += char16_t(0);
  withNul += u"b";
  EXPECT_EQ(doc->save(Bstr(std::u16string_view(withNul))), E_INVALIDARG);
  EXPECT_EQ(doc->load(Bstr(std::u16string_view(withNul)), nullptr), E_INVALIDARG);
  EXPECT_FALSE(std::filesystem::exists(dir.File("a")));
  std::string readOnly = dir.Write("ro.xml", "old");
  ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
  sys::SetLastError(0);
  EXPECT_EQ(doc->save(Bstr(readOnly)), E_ACCESSDENIED);
  EXPECT_EQ(sys::LastError(), 5u);
  EXPECT_EQ(TempDir::Read(readOnly), "old");
  EXPECT_EQ(doc->save(Bstr(dir.Path())), E_ACCESSDENIED);  // a directory
  EXPECT_EQ(FilesIn(dir.Path()), 1u);
}

TEST(XmlSave, FailureMidwayLeavesTheOldFile) {
  TempDir dir;
  std::string path = dir.Write("big.xml", "old");
  std::string xml = "<r>";
  for (int i = 0; i < 20000; ++i) xml += "<v name='" + std::to_string(i) + "'>some text</v>";
  auto doc = Parse(xml + "</r>");
  // A file size limit makes the write fail part of the way through.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  HRESULT hr = doc->save(Bstr(path));
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_EQ(hr, HRESULT_FROM_WIN32(sys::LastError()));
  EXPECT_EQ(TempDir::Read(path), "old");
  EXPECT_EQ(FilesIn(dir.Path()), 1u);
  ASSERT_EQ(doc->save(Bstr(path)), S_OK);
  EXPECT_GT(TempDir::Read(path).size(), 64u * 1024);
}

}  // namespace
}  // namespace tessel::test
