// XSLT: results as text (as xsl:output asks) and as documents, and the security of
// transforms (no file written, nothing fetched, documents parsed safely).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/xml/sheet_cache.h"
#include "support/test_support.h"
#include "xml_dom_helpers.h"

namespace tessel::test {
namespace {

// The body is wrapped in an xsl:stylesheet element. `extra` adds attributes such as namespace
// declarations, and `version` sets the sheet's version.
std::string Sheet(std::string_view body, std::string_view extra = "", std::string_view version = "1.0") {
  return "<xsl:stylesheet version='" + std::string(version) +
         "' xmlns:xsl='http://www.w3.org/1999/XSL/Transform' " + std::string(extra) + ">" + std::string(body) +
         "</xsl:stylesheet>";
}

// The call's HRESULT is checked against `expected`, and whatever text the out string holds is
// returned as UTF-8.
std::string Transform(IXMLDOMNode* source, IXMLDOMNode* sheet, HRESULT expected = S_OK) {
  Bstr out;
  EXPECT_EQ(source->transformNode(sheet, &out), expected);
  return out.Utf8();
}

// A TCP port on the local host that records whether anyone connected.
class Listener {
 public:
  // sin_port is left zero, so bind takes a free port, and getsockname then reads back which one.
  // With listen in place, a client's connect completes in the kernel and waits in the backlog of 4
  // even though nobody accepts it.
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
  }
  ~Listener() { ::close(fd_); }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/x.xml"; }
  // accept is non-blocking, so it returns at once: a queued connection means someone connected,
  // and -1 means nobody did. Each call consumes at most one queued connection.
  bool Contacted() {
    int c = ::accept(fd_, nullptr, nullptr);
    if (c >= 0) ::close(c);
    return c >= 0;
  }

 private:
  int fd_;
  int port_;
};

// A sheet file is compiled once while it stays as it is; a changed file is compiled again.
TEST(XmlTransform, SheetFilesAreKeptWhileUnchanged) {
  TempDir dir;
  const std::string path = dir.Write("s.xsl", Sheet("<xsl:template match='/'>one</xsl:template>", "", "1.0"));
  // Each compile reloads the file into a fresh document and compiles it under the given stamp, so
  // the result reflects the file as it is now.
  auto compile = [&](const xml::SheetStamp& stamp) {
    auto loaded = NewDoc();
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(loaded->load(Bstr(path), &ok), S_OK);
    return xml::CompileSheetFile(stamp, loaded.Get());
  };
  auto source = Parse("<a/>");
  auto text = [&](const xml::CompiledSheet& sheet) {
    Bstr out;
    EXPECT_EQ(xml::TransformToText(source.Get(), sheet, &out), S_OK);
    return out.Utf8();
  };

  auto stamp = xml::StampOf(path);
  ASSERT_TRUE(stamp);
  // Before anything is compiled, the stamp finds no cached sheet.
  EXPECT_FALSE(xml::CachedSheet(*stamp));
  xml::SheetHandle first = compile(*stamp);
  ASSERT_TRUE(first);
  // A fresh stamp of the unchanged file finds the very handle just compiled.
  EXPECT_EQ(xml::CachedSheet(*xml::StampOf(path)), first);
  EXPECT_NE(text(*first).find("one"), std::string::npos);

  dir.Write("s.xsl", Sheet("<xsl:template match='/'>two!</xsl:template>", "", "1.0"));
  stamp = xml::StampOf(path);
  // After the rewrite, the file's new stamp finds nothing cached, so the sheet must be compiled
  // again.
  EXPECT_FALSE(xml::CachedSheet(*stamp));
  xml::SheetHandle second = compile(*stamp);
  ASSERT_TRUE(second);
  EXPECT_NE(text(*second).find("two!"), std::string::npos);
  // The first handle, compiled from the old content, still transforms and still yields "one" after
  // the second compile.
  EXPECT_NE(text(*first).find("one"), std::string::npos);  // a sheet in use stays usable
}

TEST(XmlTransform, TextResultsFollowXslOutput) {
  auto source = Parse("<r><v n='a'>1</v><v n='b'>\xC3\xA9</v></r>");
  auto text = Parse(Sheet("<xsl:output method='text'/><xsl:template match='/'>"
                          "<xsl:for-each select='//v'><xsl:value-of select='@n'/>=<xsl:value-of select='.'/>;"
                          "</xsl:for-each></xsl:template>"));
  // With method='text' no markup or declaration is written. The value-of results and the literal
  // "=" and ";" are concatenated per v.
  EXPECT_EQ(Transform(source.Get(), text.Get()), "a=1;b=\xC3\xA9;");
  auto xmlOut = Parse(Sheet("<xsl:output method='xml' encoding='ISO-8859-1'/>"
                            "<xsl:template match='/'><out><xsl:copy-of select='//v[2]'/></out></xsl:template>"));
  // The result is returned as a string and read back as UTF-8. The declaration names ISO-8859-1,
  // while the character of the second v keeps the same bytes it had in the source.
  EXPECT_EQ(Transform(source.Get(), xmlOut.Get()),
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<out><v n=\"b\">\xC3\xA9</v></out>\n");
  auto bare = Parse(Sheet("<xsl:output omit-xml-declaration='yes' indent='yes'/>"
                          "<xsl:template match='/'><out><i/></out></xsl:template>"));
  // With no declaration and indent='yes', the child i is put on its own line, indented by two
  // spaces.
  EXPECT_EQ(Transform(source.Get(), bare.Get()), "<out>\n  <i/>\n</out>\n");
  // A node's subtree is the source of its transform; msxsl:node-set is there.
  auto v = SelectOne(source.Get(), "//v[2]");
  auto nodeSet = Parse(Sheet("<xsl:output method='text'/><xsl:template match='/'>"
                             "<xsl:variable name='t'><x>1</x><x>2</x></xsl:variable>"
                             "<xsl:value-of select='name(*)'/>:<xsl:value-of select='count(msxsl:node-set($t)/x)'/>"
                             "</xsl:template>",
                             "xmlns:msxsl='urn:schemas-microsoft-com:xslt'"));
  // The source here is v's subtree, so name(*) gives "v". The variable holds two x elements, so
  // counting them through msxsl:node-set gives 2.
  EXPECT_EQ(Transform(v.Get(), nodeSet.Get()), "v:2");
  auto broken = Parse("<nothing/>");
  // A document whose root is not a style sheet cannot be used as one, so the transform fails with
  // E_FAIL.
  Transform(source.Get(), broken.Get(), E_FAIL);
}

TEST(XmlTransform, DocumentResultsReplaceTheOutputContent) {
  auto source = Parse("<r><v>1</v><v>2</v></r>");
  auto sheet = Parse(Sheet("<xsl:template match='/'><list><xsl:for-each select='//v'><item>"
                           "<xsl:value-of select='.'/></item></xsl:for-each></list></xsl:template>"));
  auto output = Parse("<old><kept/></old>");
  // kept is held before the transform, so it can be checked after the output's content is
  // replaced.
  auto kept = SelectOne(output.Get(), "//kept");
  ASSERT_EQ(source->transformNodeToObject(sheet.Get(), output.Get()), S_OK);
  EXPECT_EQ(Xml(output.Get()), "<list><item>1</item><item>2</item></list>\n");
  // The held node outlives the replacement and still serializes on its own.
  EXPECT_EQ(Xml(kept.Get()), "<kept/>");
  EXPECT_EQ(Name(SelectOne(output.Get(), "/list/item[2]").Get()), "item");
  // A source transformed into itself.
  ASSERT_EQ(source->transformNodeToObject(sheet.Get(), source.Get()), S_OK);
  EXPECT_EQ(Xml(source.Get()), "<list><item>1</item><item>2</item></list>\n");
  ComPtr<IXMLDOMNode> text;
  ASSERT_EQ(source->createTextNode(Bstr("t"), &text), S_OK);
  // A text node cannot take a transform's result, and the call is rejected with E_INVALIDARG.
  EXPECT_EQ(source->transformNodeToObject(sheet.Get(), text.Get()), E_INVALIDARG);
}

TEST(XmlTransform, StrippingWhiteSpaceLeavesTheSourceAsItIs) {
  auto source = Parse("<r><a> </a><b>x</b></r>", true);
  auto blank = SelectOne(source.Get(), "//a/text()");
  auto sheet = Parse(Sheet("<xsl:strip-space elements='*'/><xsl:output method='text'/>"
                           "<xsl:template match='/'><xsl:value-of select='count(//text())'/></xsl:template>"));
  // The source has two text nodes, " " and "x". strip-space drops the blank one inside the
  // transform, so count() gives 1.
  EXPECT_EQ(Transform(source.Get(), sheet.Get()), "1");
  // The source is unchanged after the transform: its blank text node is still there, and the held
  // handle still reads " ".
  EXPECT_EQ(Xml(source.Get()), "<r><a> </a><b>x</b></r>\n");
  EXPECT_EQ(Text(blank.Get()), " ");
}

TEST(XmlTransform, SelectionsAfterATransformFollowTheCurrentOrder) {
  // libxslt numbers the source's elements for its own sorting; once nodes move, a later
  // selection must follow the tree, not those numbers.
  auto source = Parse("<r><a/><b/></r>");
  auto sheet = Parse(Sheet("<xsl:output method='text'/><xsl:template match='/'>x</xsl:template>"));
  EXPECT_EQ(Transform(source.Get(), sheet.Get()), "x");
  auto root = Root(source.Get());
  auto a = SelectOne(source.Get(), "//a");
  // Appending an existing child moves it to the end, so a now follows b.
  ASSERT_EQ(root->appendChild(a.Get(), nullptr), S_OK);  // now <r><b/><a/></r>
  ComPtr<IXMLDOMNodeList> both;
  ASSERT_EQ(source->selectNodes(Bstr("//a | //b"), &both), S_OK);
  ComPtr<IXMLDOMNode> first;
  ASSERT_EQ(both->get_item(0, &first), S_OK);
  Bstr name;
  first->get_nodeName(&name);
  // The union comes back in document order. With the tree now r, b, a, the first item is b.
  EXPECT_EQ(name.Utf8(), "b");
}

TEST(XmlTransform, TransformsWriteNothingAndFetchNothing) {
  TempDir dir;
  Listener listener;
  std::string written = dir.File("written.xml");
  std::string local = dir.Write("local.xml", "<l>local</l>");
  std::string withDoctype = dir.Write("doctype.xml", "<!DOCTYPE l [<!ENTITY e 'boom'>]><l>&e;</l>");
  auto source = Parse("<r/>");

  // Both xsl:document and exsl:document name a file in the temporary directory. The test only
  // checks that no file appears.
  auto writes = Parse(Sheet("<xsl:template match='/'><xsl:document href='" + written + "'><w/></xsl:document>"
                            "<exsl:document href='" + written + "'><w/></exsl:document><done/></xsl:template>",
                            "xmlns:exsl='http://exslt.org/common' extension-element-prefixes='exsl'", "1.1"));
  Bstr out;
  source->transformNode(writes.Get(), &out);
  EXPECT_FALSE(std::filesystem::exists(written));

  // document() reads local files, parsed as any document; anything else is refused.
  auto read = [&](const std::string& uri) {
    return Parse(Sheet("<xsl:output method='text'/><xsl:template match='/'>[<xsl:value-of select=\"document('" + uri +
                       "')\"/>]</xsl:template>"));
  };
  EXPECT_EQ(Transform(source.Get(), read(local).Get()), "[local]");
  // An http URI in document() is refused, and the whole transform fails with E_FAIL.
  Transform(source.Get(), read(listener.Url()).Get(), E_FAIL);  // refused by the security preferences
  // The local file carries a DOCTYPE. It is not loaded, so document() yields nothing and value-of
  // gives an empty string between the brackets.
  EXPECT_EQ(Transform(source.Get(), read(withDoctype).Get()), "[]");  // not loaded: no document
  auto imports = Parse("<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                       "<xsl:import href='" + listener.Url() + "'/></xsl:stylesheet>");
  source->transformNode(imports.Get(), &out);
  // The import names the listener's URL. Any connection attempt would sit in its backlog, so
  // finding none shows nothing was fetched.
  EXPECT_FALSE(listener.Contacted());
}

}  // namespace
}  // namespace tessel::test
