// Saving: UTF-8 with the document's declaration, whole or not at all (a temporary file put in
// place), so that a save that fails leaves the old file as it was; devices, FIFOs and links
// stay what they are; the bytes are those libxml2's own serialiser writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libxml/entities.h>
#include <libxml/parserInternals.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/sys/files.h"
#include "platform/sys/syserror.h"
#include "platform/xml/document.h"
#include "platform/xml/writer.h"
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

std::string Written(xmlDocPtr doc) {
  struct Collect final : xml::ByteSink {
    std::string text;
    bool Write(const char* data, std::size_t size) override {
      text.append(data, size);
      return true;
    }
  } sink;
  EXPECT_EQ(xml::WriteDocumentContent(doc, xml::Layout::AsIs, sink), xml::WriteResult::Written);
  return sink.text;
}

xmlDocPtr TreeOf(IXMLDOMDocument2* doc) { return xml::AsDomNode(doc)->Owner()->Doc(); }

// The serialiser's bytes are libxml2's, for what documents hold and for what libxml2 can
// make besides (built below with libxml2 itself).
TEST(XmlSave, WritesWhatLibxml2Writes) {
  const std::string kParsed[] = {
      "<a k='&lt;&amp;&quot;&#9;&#10;&#13;&gt;&apos;' e=''>t&#13;&lt;&gt;&amp;\"'</a>",
      "<a xmlns='urn:d' xmlns:p='urn:p'><p:b p:k='1' xml:lang='fr'/><c xmlns=''/></a>",
      "<a><![CDATA[x<&>]]>]]&gt;<![CDATA[a]]]]><![CDATA[>b]]><![CDATA[]]></a>",
      "<?first?><!-- c --><a><?p?><?p d  e ?><!----><b/></a><!--after--><?last x?>",
      "<a k='\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E'>\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E</a>",
      "<a>  <b> x </b>\n<c/>\t</a>",
  };
  for (const std::string& text : kParsed) {
    auto doc = Parse(text, true);
    EXPECT_EQ(Written(TreeOf(doc.Get())), ByLibxml2(TreeOf(doc.Get()))) << text;
  }

  const std::pair<const char*, std::function<void(xmlDocPtr, xmlNodePtr)>> kBuilt[] = {
      {"CDATA holding ]]>", [](xmlDocPtr d, xmlNodePtr r) { xmlAddChild(r, xmlNewCDataBlock(d, BAD_CAST "a]]>b]]>", 8)); }},
      {"empty text and comment without content",
       [](xmlDocPtr d, xmlNodePtr r) {
         xmlAddChild(r, xmlNewDocText(d, BAD_CAST ""));
         xmlNodePtr c = xmlNewDocComment(d, BAD_CAST "x");
         xmlFree(c->content);
         c->content = nullptr;
         xmlAddChild(r, c);
       }},
      {"processing instruction with empty data", [](xmlDocPtr d, xmlNodePtr r) { xmlAddChild(r, xmlNewDocPI(d, BAD_CAST "p", BAD_CAST "")); }},
      {"unescaped text", [](xmlDocPtr d, xmlNodePtr r) {
         xmlNodePtr t = xmlNewDocText(d, BAD_CAST "<raw/>&");
         t->name = xmlStringTextNoenc;
         xmlAddChild(r, t);
       }},
      {"namespaces named with quotes",
       [](xmlDocPtr, xmlNodePtr r) {
         xmlNewNs(r, BAD_CAST "u\"q", BAD_CAST "p");
         xmlNewNs(r, BAD_CAST "u'q", BAD_CAST "q");
         xmlNewNs(r, BAD_CAST "u\"'q\"", nullptr);
         xmlNewNs(r, BAD_CAST XML_XML_NAMESPACE, BAD_CAST "xml");
       }},
      {"entity reference", [](xmlDocPtr d, xmlNodePtr r) { xmlAddChild(r, xmlNewReference(d, BAD_CAST "&amp;")); }},
      {"document type", [](xmlDocPtr d, xmlNodePtr) { xmlCreateIntSubset(d, BAD_CAST "r", nullptr, BAD_CAST "r.dtd"); }},
      {"attribute value in two nodes",
       [](xmlDocPtr d, xmlNodePtr r) {
         xmlAttrPtr a = xmlNewProp(r, BAD_CAST "k", BAD_CAST "v");
         xmlNodePtr more = xmlNewReference(d, BAD_CAST "&lt;");
         a->last->next = more;
         more->prev = a->last;
         more->parent = reinterpret_cast<xmlNodePtr>(a);
         a->last = more;
       }},
      {"deeper than any parse", [](xmlDocPtr d, xmlNodePtr r) {
         for (int i = 0; i < 5000; ++i) r = xmlNewChild(r, nullptr, BAD_CAST(i % 2 ? "o" : "e"), nullptr);
         xmlAddChild(r, xmlNewDocText(d, BAD_CAST "bottom"));
       }},
  };
  for (const auto& [label, build] : kBuilt) {
    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    xmlNodePtr root = xmlNewDocNode(doc, nullptr, BAD_CAST "r", nullptr);
    xmlDocSetRootElement(doc, root);
    build(doc, root);
    EXPECT_EQ(Written(doc), ByLibxml2(doc)) << label;
    xmlFreeDoc(doc);
  }

  for (const std::string& dir : {SourceDir() + "/samples", DataDir() + "/exchange"})
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      std::string ext = entry.path().extension().string();
      if (ext == ".txt" || ext == ".sh" || ext == ".tsv" || ext == ".zef") continue;
      for (bool keepBlanks : {false, true}) {
        auto doc = NewDoc();
        doc->put_preserveWhiteSpace(keepBlanks ? VARIANT_TRUE : VARIANT_FALSE);
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(doc->load(Bstr(entry.path().string()), &ok), S_OK);
        EXPECT_EQ(Written(TreeOf(doc.Get())), ByLibxml2(TreeOf(doc.Get()))) << entry.path();
      }
    }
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

// Targets that are no regular file are written into, never replaced: a FIFO (its reader gets
// the bytes) and a character device (here a node like /dev/full, whose writes fail with
// ENOSPC: the save says the disk is full). A dangling link gets the file it names made.
TEST(XmlSave, DevicesFifosAndLinksStayWhatTheyAre) {
  TempDir dir;
  auto doc = Parse("<r>new</r>");
  std::string fifo = dir.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = TempDir::Read(fifo); });
  EXPECT_EQ(doc->save(Bstr(fifo)), S_OK);
  reader.join();
  EXPECT_EQ(received, "<r>new</r>\n");
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));

  std::string full = dir.File("full");
  if (::mknod(full.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) == 0) {
    sys::SetLastError(0);
    EXPECT_EQ(doc->save(Bstr(full)), HRESULT_FROM_WIN32(sys::err::DiskFull));
    EXPECT_EQ(sys::LastErrorText(), "No space left on device");
    EXPECT_TRUE(std::filesystem::is_character_file(full));
  }

  std::string link = dir.File("dangling.xml"), named = dir.File("made.xml");
  ASSERT_EQ(::symlink("made.xml", link.c_str()), 0);
  ASSERT_EQ(doc->save(Bstr(link)), S_OK);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(TempDir::Read(named), "<r>new</r>\n");
}

// A new file's mode is 0666 less the umask of the moment (no umask is changed to learn it).
TEST(XmlSave, NewFilesFollowTheUmask) {
  TempDir dir;
  auto doc = Parse("<r/>");
  for (mode_t mask : {022, 077, 0}) {
    const mode_t previous = ::umask(mask);
    std::string path = dir.File("new" + std::to_string(mask) + ".xml");
    EXPECT_EQ(doc->save(Bstr(path)), S_OK);
    ::umask(previous);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
  }
}

// A save killed while it writes leaves nothing in the directory; temporary files of saves
// killed where unnamed files cannot be had are removed by a later save once their writer is
// gone (unlocked and a minute old), and only then.
TEST(XmlSave, KilledSavesLeaveNothingBehind) {
  TempDir dir;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    sys::AtomicFile file;
    if (file.Open(dir.File("out.xml"))) sys::WriteAll(file.Fd(), "<r>partial", 10);
    ::raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(FilesIn(dir.Path()), 0u);

  auto stale = [&](const std::string& name, time_t age) {
    std::string path = dir.Write(name, "partial");
    struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - age, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    return path;
  };
  std::string old = stale(".tessel-0123456789.tmp", 3600);
  std::string recent = stale(".tessel-abcdefghij.tmp", 0);
  std::string held = stale(".tessel-ABCDEFGHIJ.tmp", 3600);
  std::string other = stale(".tessel-notours.tmp", 3600);
  sys::FileDescriptor lock(::open(held.c_str(), O_RDONLY));
  ASSERT_EQ(::flock(lock.Get(), LOCK_EX), 0);  // its writer is still at work
  auto doc = Parse("<r/>");
  ASSERT_EQ(doc->save(Bstr(dir.File("out.xml"))), S_OK);
  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_TRUE(std::filesystem::exists(recent));
  EXPECT_TRUE(std::filesystem::exists(held));
  EXPECT_TRUE(std::filesystem::exists(other));
}

// Hosts and tools write their own files the same way through the public API.
TEST(XmlSave, PublicWriteOfBytes) {
  TempDir dir;
  std::string target = dir.Write("t.txt", "old"), link = dir.File("l.txt");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(TesselWriteFile(link.c_str(), "new\0bytes", 9), S_OK);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(TempDir::Read(target), std::string("new\0bytes", 9));
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
  EXPECT_EQ(TesselWriteFile(target.c_str(), "x", 1), E_ACCESSDENIED);
  EXPECT_EQ(TesselWriteFile(dir.File("missing/x").c_str(), "x", 1), HRESULT_FROM_WIN32(2));
  EXPECT_EQ(FilesIn(dir.Path()), 2u);
}

}  // namespace
}  // namespace tessel::test
