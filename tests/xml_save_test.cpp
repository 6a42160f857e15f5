// Saving: UTF-8 with the document's declaration, through a temporary file renamed over the
// target, so that a save that fails leaves the old file as it was; the bytes are those
// libxml2's own serialiser writes.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libxml/entities.h>
#include <libxml/parserInternals.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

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
      if (ext == ".txt" || ext == ".sh" || ext == ".tsv") continue;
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

}  // namespace
}  // namespace tessel::test
