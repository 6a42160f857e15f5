// Loading: what is refused (DOCTYPE, entities), what a parse error reports, white space,
// encodings, large texts, the limits of nesting and attributes, and files that cannot be read.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/sys/syserror.h"
#include "support/test_support.h"
#include "xml_dom_helpers.h"

namespace tessel::test {
namespace {

// A copy of every parse error property, converted to plain values so tests can compare them after
// the document changes.
struct ErrorInfo {
  LONG code = 0, line = 0, linepos = 0, filepos = 0;
  std::string reason, srcText, url;
};

// The return codes of the individual getters are not checked; a getter that fails leaves its
// default of zero or an empty string.
ErrorInfo ErrorOf(IXMLDOMDocument2* doc) {
  ComPtr<IXMLDOMParseError> e;
  EXPECT_EQ(doc->get_parseError(&e), S_OK);
  ErrorInfo info;
  Bstr reason, src, url;
  e->get_errorCode(&info.code);
  e->get_line(&info.line);
  e->get_linepos(&info.linepos);
  e->get_filepos(&info.filepos);
  e->get_reason(&reason);
  e->get_srcText(&src);
  e->get_url(&url);
  info.reason = reason.Utf8();
  info.srcText = src.Utf8();
  info.url = url.Utf8();
  return info;
}

// The out flag starts as true, so a load that fails without clearing it shows up. The flag must be
// true exactly when the HRESULT is S_OK.
HRESULT LoadText(IXMLDOMDocument2* doc, std::string_view xml) {
  VARIANT_BOOL ok = VARIANT_TRUE;
  HRESULT hr = doc->loadXML(Bstr(xml), &ok);
  EXPECT_EQ(ok == VARIANT_TRUE, hr == S_OK);
  return hr;
}

// The same agreement check as LoadText, but for a load from a path.
HRESULT LoadFile(IXMLDOMDocument2* doc, const std::string& path) {
  VARIANT_BOOL ok = VARIANT_TRUE;
  HRESULT hr = doc->load(Bstr(path), &ok);
  EXPECT_EQ(ok == VARIANT_TRUE, hr == S_OK);
  return hr;
}

// Every document with a DOCTYPE is refused with XML_E_DTD_PROHIBITED, whether or not it is
// harmless. This covers a bare one, internal entities, nested entity expansion, an external entity
// naming a local file, an external DTD over HTTP and a public identifier.
TEST(XmlLoad, DoctypeIsRefusedBeforeAnythingOfItIsUsed) {
  TempDir dir;
  std::string secret = dir.Write("secret.txt", "SECRET");
  const std::string cases[] = {
      "<!DOCTYPE r><r/>",
      "<!DOCTYPE r [<!ENTITY e 'x'>]><r>&e;</r>",
      // billion laughs
      "<!DOCTYPE r [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>"
      "<!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'><!ENTITY d '&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;'>]><r>&d;&d;</r>",
      "<!DOCTYPE r [<!ENTITY x SYSTEM 'file://" + secret + "'>]><r>&x;</r>",
      "<!DOCTYPE r SYSTEM 'http://127.0.0.1:9/evil.dtd'><r/>",
      "<?xml version='1.0'?>\n<!DOCTYPE r PUBLIC 'x' '" + secret + "'><r/>",
  };
  for (const auto& xml : cases) {
    SCOPED_TRACE(xml);
    auto doc = NewDoc();
    EXPECT_EQ(LoadText(doc.Get(), xml), S_FALSE);
    ErrorInfo e = ErrorOf(doc.Get());
    EXPECT_EQ(e.code, XML_E_DTD_PROHIBITED);
    EXPECT_NE(e.reason.find("DTD is prohibited"), std::string::npos);
    EXPECT_GE(e.line, 1);
    // A refused load leaves the document with no content at all.
    EXPECT_EQ(Xml(doc.Get()), "");
    // The same from a file.
    EXPECT_EQ(LoadFile(doc.Get(), dir.Write("doctype.xml", xml)), S_FALSE);
    EXPECT_EQ(ErrorOf(doc.Get()).code, XML_E_DTD_PROHIBITED);
  }
  // Without a DTD an entity reference is simply undefined.
  auto doc = NewDoc();
  // Without a DTD, a load fails on an entity reference such as &x; with some nonzero code.
  EXPECT_EQ(LoadText(doc.Get(), "<r>&x;</r>"), S_FALSE);
  EXPECT_NE(ErrorOf(doc.Get()).code, 0);
}

TEST(XmlLoad, ParseErrorTellsWhereAndWhat) {
  TempDir dir;
  std::string path = dir.Write("bad.xml", "<r>\n  <a>\n  </b>\n</r>\n");
  auto doc = NewDoc();
  EXPECT_EQ(LoadFile(doc.Get(), path), S_FALSE);
  ErrorInfo e = ErrorOf(doc.Get());
  EXPECT_EQ(static_cast<std::uint32_t>(e.code), 0xC00CE000u | 76);  // tag mismatch
  EXPECT_EQ(e.line, 3);
  EXPECT_EQ(e.linepos, 7);
  EXPECT_EQ(e.srcText, "  </b>");
  EXPECT_GT(e.filepos, 10);
  EXPECT_EQ(e.url, path);
  EXPECT_NE(e.reason.find("mismatch"), std::string::npos);
  ComPtr<IXMLDOMElement> root;
  EXPECT_EQ(doc->get_documentElement(&root), S_FALSE);  // a failed load leaves the document empty
  LONG state = 0;
  // The ready state is complete even after a failed load.
  EXPECT_EQ(doc->get_readyState(&state), S_OK);
  EXPECT_EQ(state, READYSTATE_COMPLETE);

  // Columns count characters, not bytes.
  EXPECT_EQ(LoadText(doc.Get(), "<r>\xC3\xA9\xC3\xA9<</r>"), S_FALSE);
  EXPECT_EQ(ErrorOf(doc.Get()).line, 1);
  // In "<r>éé<</r>" the second "<" is the seventh character, but it would sit at byte 9, because
  // each é takes two bytes.
  EXPECT_EQ(ErrorOf(doc.Get()).linepos, 7);
  // An undeclared prefix is an error, as in MSXML.
  EXPECT_EQ(LoadText(doc.Get(), "<r><p:a/></r>"), S_FALSE);
  // A lone surrogate in the text does not load as something else.
  std::u16string lone = u"<r>a";
  lone += char16_t(0xD800);
  lone += u"</r>";
  VARIANT_BOOL ok;
  EXPECT_EQ(doc->loadXML(Bstr(std::u16string_view(lone)), &ok), S_FALSE);
  // "<r>a" is four UTF-16 units, so the lone surrogate is reported at position 5.
  EXPECT_EQ(ErrorOf(doc.Get()).linepos, 5);
  // An empty text is refused with a nonzero code.
  EXPECT_EQ(LoadText(doc.Get(), ""), S_FALSE);
  EXPECT_NE(ErrorOf(doc.Get()).code, 0);
}

// Every well-formedness error, in order, with "MultipleErrorMessages"; only the first
// without. Past the kept ones, errors are counted.
TEST(XmlLoad, EveryErrorIsListedWhenAskedFor) {
  const std::string bad = "<r>\n<b x='1' x='2'/>\n<c>&bad;</c>\n<d></e>\n</r>\n";
  auto doc = NewDoc();
  auto all = [&] {
    ComPtr<IXMLDOMParseError> first;
    EXPECT_EQ(doc->get_parseError(&first), S_OK);
    ComPtr<IXMLDOMParseErrorCollection> list;
    EXPECT_EQ(first.As<IXMLDOMParseError2>()->get_allErrors(&list), S_OK);
    LONG length = 0, found = 0;
    list->get_length(&length);
    list->get_found(&found);
    std::vector<LONG> lines;
    ComPtr<IXMLDOMParseError2> item;
    // Walks the collection until get_item stops returning S_OK, and checks that the number of
    // items reached equals the reported length.
    for (LONG i = 0; list->get_item(i, &item) == S_OK; ++i) {
      LONG line = 0;
      item->get_line(&line);
      lines.push_back(line);
    }
    EXPECT_EQ(static_cast<LONG>(lines.size()), length);
    return std::pair{lines, found};
  };
  EXPECT_EQ(LoadText(doc.Get(), bad), S_FALSE);
  EXPECT_EQ(all().first, std::vector<LONG>{2});
  VARIANT_BOOL on = VARIANT_FALSE;
  // The property is set and read back before the second load, which then lists all three errors.
  EXPECT_EQ(doc->setProperty(Bstr(u"MultipleErrorMessages"), VARIANT_TRUE), S_OK);
  EXPECT_EQ(doc->getProperty(Bstr(u"MultipleErrorMessages"), &on), S_OK);
  EXPECT_EQ(on, VARIANT_TRUE);
  EXPECT_EQ(LoadText(doc.Get(), bad), S_FALSE);
  auto [lines, found] = all();
  EXPECT_EQ(lines, (std::vector<LONG>{2, 3, 4}));
  EXPECT_EQ(found, 3);

  std::string many = "<r>";
  // 1500 duplicate-attribute errors: only TESSEL_MAX_KEPT_ERRORS are kept as items, while found
  // still counts all 1500.
  for (int i = 0; i < 1500; ++i) many += "<a x='1' x='2'/>\n";
  EXPECT_EQ(LoadText(doc.Get(), many + "</r>"), S_FALSE);
  std::tie(lines, found) = all();
  EXPECT_EQ(static_cast<LONG>(lines.size()), TESSEL_MAX_KEPT_ERRORS);
  EXPECT_EQ(found, 1500);
  // A good load leaves an empty list.
  EXPECT_EQ(LoadText(doc.Get(), "<r/>"), S_OK);
  // A successful load clears both the kept list and the count.
  EXPECT_EQ(all(), (std::pair{std::vector<LONG>{}, LONG{0}}));
}

TEST(XmlLoad, LineNumbersPast65535AreRight) {
  std::string xml = "<r>\n";
  for (int i = 0; i < 70000; ++i) xml += "<a/>\n";
  xml += "<b></c>\n</r>";
  auto doc = NewDoc();
  EXPECT_EQ(LoadText(doc.Get(), xml), S_FALSE);
  EXPECT_EQ(ErrorOf(doc.Get()).line, 70002);
  EXPECT_EQ(ErrorOf(doc.Get()).srcText, "<b></c>");
}

// By default, text made only of white space is dropped. This covers preserveWhiteSpace, xml:space
// scoping that an inner default can undo, mixed text, CDATA, and the text element of the XSLT
// namespace, whose blanks stay.
TEST(XmlLoad, WhiteSpaceOnlyTextIsDroppedUnlessPreserved) {
  struct Case {
    const char* xml;
    bool preserve;
    const char* expected;
  };
  const Case cases[] = {
      {"<r>\n  <a> </a>\n  <b>x</b>\n</r>", false, "<r><a/><b>x</b></r>"},
      {"<r>\n  <a> </a>\n</r>", true, "<r>\n  <a> </a>\n</r>"},
      {"<r xml:space='preserve'>\n <a> </a></r>", false, "<r xml:space=\"preserve\">\n <a> </a></r>"},
      {"<r>\n <a xml:space='preserve'> <b> </b> </a>\n</r>", false,
       "<r><a xml:space=\"preserve\"> <b> </b> </a></r>"},
      {"<r xml:space='preserve'> <a xml:space='default'> <b/> </a> </r>", false,
       "<r xml:space=\"preserve\"> <a xml:space=\"default\"><b/></a> </r>"},
      {"<r>a <b/> c</r>", false, "<r>a <b/> c</r>"},
      {"<r><![CDATA[ ]]></r>", false, "<r><![CDATA[ ]]></r>"},
      {"<x:stylesheet xmlns:x='http://www.w3.org/1999/XSL/Transform'> <x:text> </x:text> </x:stylesheet>", false,
       "<x:stylesheet xmlns:x=\"http://www.w3.org/1999/XSL/Transform\"><x:text> </x:text></x:stylesheet>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    auto doc = Parse(c.xml, c.preserve);
    EXPECT_EQ(Xml(doc.Get()), std::string(c.expected) + "\n");
  }
  // Text that begins with white space keeps it, however the parser hands it over.
  const std::string blanks(5000, ' ');
  // 5000 blanks are placed before each tail so the text may reach the tree in several pieces. The
  // expected text is blanks+"x", blanks+"A" and blanks+"& ". With CDATA it is only "c", because
  // the blanks form a separate white-space-only node that is dropped.
  for (std::string tail : {"x", "&#65;", "&amp; ", "<![CDATA[c]]>"}) {
    SCOPED_TRACE(tail);
    auto doc = Parse("<r><a/>" + blanks + tail + "</r>");
    std::string expected = tail == "<![CDATA[c]]>" ? "c" : blanks + (tail == "x" ? "x" : tail == "&#65;" ? "A" : "& ");
    EXPECT_EQ(Text(doc.Get()), expected);
  }
  // Once the load is done, preserveWhiteSpace keeps what edits add.
  auto doc = Parse("<r>\n <a/>\n</r>");
  // Turning preserveWhiteSpace on after the load keeps a blank node appended later, while the
  // blanks dropped during the load stay gone.
  ASSERT_EQ(doc->put_preserveWhiteSpace(VARIANT_TRUE), S_OK);
  ComPtr<IXMLDOMNode> blank;
  ASSERT_EQ(doc->createTextNode(Bstr("\n  "), &blank), S_OK);
  Append(Root(doc.Get()).Get(), blank.Get());
  EXPECT_EQ(Xml(doc.Get()), "<r><a/>\n  </r>\n");
}

TEST(XmlLoad, EncodingsOfFilesAndTexts) {
  TempDir dir;
  auto doc = NewDoc();
  // A file in the encoding its declaration names.
  EXPECT_EQ(LoadFile(doc.Get(), dir.Write("latin.xml", "<?xml version='1.0' encoding='ISO-8859-1'?><r>\xE9</r>")),
            S_OK);
  EXPECT_EQ(Text(doc.Get()), "\xC3\xA9");
  EXPECT_EQ(Xml(doc.Get()), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r>\xC3\xA9</r>\n");
  // A text is UTF-16 whatever its declaration says.
  EXPECT_EQ(LoadText(doc.Get(), "<?xml version='1.0' encoding='ISO-8859-1'?><r>\xC3\xA9</r>"), S_OK);
  EXPECT_EQ(Text(doc.Get()), "\xC3\xA9");
  EXPECT_EQ(Xml(doc.Get()), "<?xml version=\"1.0\"?>\n<r>\xC3\xA9</r>\n");
  // A file URL names a local file.
  EXPECT_EQ(LoadFile(doc.Get(), "file://" + dir.Write("u.xml", "<u/>")), S_OK);
  EXPECT_EQ(Xml(doc.Get()), "<u/>\n");
}

TEST(XmlLoad, LargeTexts) {
  std::string big(11 * 1024 * 1024, 'x');
  // Both an attribute value and a text of 11 MiB each must load and read back whole.
  auto doc = Parse("<r a='" + std::string(11 * 1024 * 1024, 'y') + "'>" + big + "</r>");
  Bstr text;
  ASSERT_EQ(doc->get_text(&text), S_OK);
  EXPECT_EQ(text.Length(), big.size());
}

// Each opening tag ends a line, so the element at depth k starts on line k, and one level past the
// limit is reported on line XML_MAX_ELEMENT_DEPTH + 1.
std::string Nested(int levels) {
  std::string xml;
  for (int i = 0; i < levels; ++i) xml += "<d>\n";
  for (int i = 0; i < levels; ++i) xml += "</d>";
  return xml;
}

std::string Attributes(int count, const char* form) {
  std::string xml = "<r>\n<e";
  for (int i = 0; i < count; ++i) xml += " " + std::string(form) + std::to_string(i) + "='v'";
  return xml + "/></r>";
}

// Documents nested deeper than the limit, or elements with more attributes than it, are
// refused as they are read (libxml2 alone recurses on copies and checks attributes in
// quadratic time), from texts and files alike; up to the limits they load.
TEST(XmlLoad, NestingAndAttributesAreLimited) {
  TempDir dir;
  struct Case {
    std::string xml;
    HRESULT code;  // S_OK: loads
    LONG line;
  };
  const Case cases[] = {
      {Nested(XML_MAX_ELEMENT_DEPTH), S_OK, 0},
      {Nested(XML_MAX_ELEMENT_DEPTH + 1), XML_E_TOO_DEEP, XML_MAX_ELEMENT_DEPTH + 1},
      {Nested(100000), XML_E_TOO_DEEP, XML_MAX_ELEMENT_DEPTH + 1},
      {Attributes(XML_MAX_ATTRIBUTES, "a"), S_OK, 0},
      {Attributes(XML_MAX_ATTRIBUTES / 2, "xmlns:p"), S_OK, 0},
      {Attributes(XML_MAX_ATTRIBUTES + 1, "a"), XML_E_TOO_MANY_ATTRIBUTES, 2},
      {Attributes(XML_MAX_ATTRIBUTES + 1, "xmlns:p"), XML_E_TOO_MANY_ATTRIBUTES, 2},
      {Attributes(100000, "a"), XML_E_TOO_MANY_ATTRIBUTES, 2},
      // What only looks like attributes counts for nothing.
      {"<r><!-- <e " + std::string(400, '=') + "> --><?pi " + std::string(400, '=') + "?><![CDATA[<e " +
           std::string(400, '=') + ">]]><e a='" + std::string(400, '=') + "' b=\"" + std::string(400, '=') +
           "\">" + std::string(400, '=') + "</e></r>",
       S_OK, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml.substr(0, 60));
    auto text = NewDoc();
    auto file = NewDoc();
    // Any refusal shows up as S_FALSE from the load itself; the specific code is read from the
    // parse error.
    const HRESULT expected = c.code == S_OK ? S_OK : S_FALSE;
    EXPECT_EQ(LoadText(text.Get(), c.xml), expected);
    EXPECT_EQ(LoadFile(file.Get(), dir.Write("limit.xml", c.xml)), expected);
    for (auto* doc : {text.Get(), file.Get()}) {
      ErrorInfo e = ErrorOf(doc);
      EXPECT_EQ(e.code, c.code == S_OK ? 0 : c.code);
      if (c.code == S_OK) continue;
      EXPECT_EQ(e.line, c.line);
      // The reason text has to name the limit that was crossed.
      EXPECT_NE(e.reason.find(c.code == XML_E_TOO_DEEP ? "deeper than 512 levels" : "more than 256 attributes"),
                std::string::npos)
          << e.reason;
    }
  }
}

TEST(XmlLoad, FilesThatCannotBeReadGiveTheSystemError) {
  TempDir dir;
  auto doc = Parse("<old/>");
  // The last error is cleared first, so the check below sees only what the load sets.
  sys::SetLastError(0);
  // Loading a missing file returns the system error as an HRESULT, sets the same code as the last
  // error, and puts it in the parse error too.
  EXPECT_EQ(LoadFile(doc.Get(), dir.File("missing.xml")), HRESULT_FROM_WIN32(2));
  EXPECT_EQ(sys::LastError(), 2u);
  EXPECT_EQ(ErrorOf(doc.Get()).code, HRESULT_FROM_WIN32(2));
  // The document held <old/> before; the failed load empties it.
  EXPECT_EQ(Xml(doc.Get()), "");
  EXPECT_EQ(LoadFile(doc.Get(), dir.Path()), E_ACCESSDENIED);  // a directory
  auto empty = dir.Write("empty.xml", "");
  // An empty file can be read but does not parse, so the result is S_FALSE rather than a system
  // error, and the ready state is still complete.
  EXPECT_EQ(LoadFile(doc.Get(), empty), S_FALSE);
  LONG state = 0;
  doc->get_readyState(&state);
  EXPECT_EQ(state, READYSTATE_COMPLETE);
}

}  // namespace
}  // namespace tessel::test
