// Validation against the schema the component chose: "<root>.xsd" of the schema directory
// set for the document, whatever the document names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/utf.h"
#include "platform/xml/dom.h"
#include "support/test_support.h"
#include "xml_dom_helpers.h"

namespace tessel::test {
namespace {

// The schema pulls the vtype type from types.xsd next to it, so both files must be present. r must
// hold one or more v elements of that type.
constexpr char kSchema[] =
    "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
    "<xs:include schemaLocation='types.xsd'/>"
    "<xs:element name='r'><xs:complexType><xs:sequence>"
    "<xs:element name='v' type='vtype' maxOccurs='unbounded'/>"
    "</xs:sequence></xs:complexType></xs:element></xs:schema>";

// vtype restricts xs:<base>. With "int", "abc" is invalid; with "string", it is accepted.
std::string Types(const char* base) {
  return std::string("<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'><xs:simpleType name='vtype'>"
                     "<xs:restriction base='xs:") +
         base + "'/></xs:simpleType></xs:schema>";
}

std::string Instance(const std::string& schema, const char* value) {
  return "<r xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xsi:noNamespaceSchemaLocation='" + schema +
         "'>\n<v>1</v>\n<v>" + value + "</v>\n</r>";
}

struct Outcome {
  HRESULT hr;
  LONG code = 0, line = 0;
  std::string reason;
};

// The HRESULT of validate is kept. Code, line and reason are then read from the error object,
// which every call is expected to return.
Outcome Validate(IXMLDOMDocument2* doc) {
  ComPtr<IXMLDOMParseError> error;
  Outcome o{doc->validate(&error)};
  EXPECT_TRUE(error);
  if (!error) return o;
  Bstr reason;
  error->get_errorCode(&o.code);
  error->get_line(&o.line);
  error->get_reason(&reason);
  o.reason = reason.Utf8();
  return o;
}

ComPtr<IXMLDOMDocument2> LoadFile(const std::string& path, const std::string& schemaDirectory = {}) {
  auto doc = NewDoc();
  VARIANT_BOOL ok;
  EXPECT_EQ(doc->load(Bstr(path), &ok), S_OK);
  xml::ChooseSchemaDirectory(doc.Get(), FromUtf8(schemaDirectory));
  return doc;
}

TEST(XmlValidate, AgainstTheSchemaOfTheChosenDirectory) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("schemas"));
  dir.Write("schemas/r.xsd", kSchema);
  std::string types = dir.Write("schemas/types.xsd", Types("int"));
  std::filesystem::create_directory(dir.File("data"));
  const std::string schemas = dir.File("schemas");

  // The instance names ../schemas/r.xsd, but what is read is r.xsd of the directory chosen when
  // loading.
  auto valid = LoadFile(dir.Write("data/valid.xml", Instance("../schemas/r.xsd", "2")), schemas);
  Outcome o = Validate(valid.Get());
  EXPECT_EQ(o.hr, S_OK);
  EXPECT_EQ(o.code, 0);

  auto invalid = LoadFile(dir.Write("data/invalid.xml", Instance("../schemas/r.xsd", "abc")), schemas);
  o = Validate(invalid.Get());
  EXPECT_EQ(o.hr, S_FALSE);
  // Only the upper 20 bits are compared, so any code whose low 12 bits vary within that block
  // passes.
  EXPECT_EQ(static_cast<std::uint32_t>(o.code) & 0xFFFFF000u, 0xC00CF000u);
  EXPECT_EQ(o.line, 3);
  EXPECT_NE(o.reason.find("abc"), std::string::npos);

  // A changed schema file is compiled again.
  struct stat st;
  ::stat(types.c_str(), &st);
  dir.Write("schemas/types.xsd", Types("string"));
  // The modification time is set two seconds past the original, so the file's time differs from
  // the one compiled, whatever the clock's resolution.
  struct timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec + 2, 0}};
  ::utimensat(AT_FDCWD, types.c_str(), times, 0);
  // Now that vtype is a string, the same document's "abc" is valid, which shows the changed
  // types.xsd was compiled again.
  EXPECT_EQ(Validate(invalid.Get()).hr, S_OK);
}

TEST(XmlValidate, ErrorLinesPast65535AreRight) {
  TempDir dir;
  dir.Write("r.xsd", kSchema);
  dir.Write("types.xsd", Types("int"));
  std::string xml = Instance("r.xsd", "1");
  std::string many;
  for (int i = 0; i < 70000; ++i) many += "<v>1</v>\n";
  xml.insert(xml.find("<v>"), many);
  auto doc = LoadFile(dir.Write("big.xml", xml.replace(xml.rfind("<v>1</v>"), 8, "<v>x</v>")), dir.Path());
  Outcome o = Validate(doc.Get());
  EXPECT_EQ(o.hr, S_FALSE);
  EXPECT_EQ(o.line, 70003);
}

// With "MultipleErrorMessages" every schema error is listed, in document order.
TEST(XmlValidate, EverySchemaErrorIsListedWhenAskedFor) {
  TempDir dir;
  dir.Write("r.xsd", kSchema);
  dir.Write("types.xsd", Types("int"));
  std::string xml = Instance("r.xsd", "x");
  xml.replace(xml.find("<v>1</v>"), 8, "<v>y</v>");
  xml.insert(xml.find("</r>"), "<w/>\n");
  auto doc = LoadFile(dir.Write("bad.xml", xml), dir.Path());
  EXPECT_EQ(doc->setProperty(Bstr(u"MultipleErrorMessages"), VARIANT_TRUE), S_OK);
  ComPtr<IXMLDOMParseError> error;
  EXPECT_EQ(doc->validate(&error), S_FALSE);
  ComPtr<IXMLDOMParseErrorCollection> list;
  ASSERT_EQ(error.As<IXMLDOMParseError2>()->get_allErrors(&list), S_OK);
  std::vector<std::pair<LONG, std::string>> found;
  ComPtr<IXMLDOMParseError2> item;
  // Items are read until get_item stops returning S_OK.
  for (LONG i = 0; list->get_item(i, &item) == S_OK; ++i) {
    LONG line = 0;
    Bstr reason;
    item->get_line(&line);
    item->get_reason(&reason);
    found.emplace_back(line, reason.Utf8());
  }
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].first, 2);
  EXPECT_NE(found[0].second.find("'y'"), std::string::npos);
  EXPECT_EQ(found[1].first, 3);
  EXPECT_NE(found[1].second.find("'x'"), std::string::npos);
  EXPECT_EQ(found[2].first, 4);
  EXPECT_NE(found[2].second.find("'w'"), std::string::npos);
}

// Without a schema the document is never valid: the validation fails and names the file it
// looked for.
TEST(XmlValidate, WithoutDocumentOrSchema) {
  TempDir dir;
  // A document with nothing loaded reports XML_E_NOT_LOADED, both as the result and as the error
  // code.
  auto empty = NewDoc();
  xml::ChooseSchemaDirectory(empty.Get(), FromUtf8(dir.Path()));
  Outcome o = Validate(empty.Get());
  EXPECT_EQ(o.hr, XML_E_NOT_LOADED);
  EXPECT_EQ(o.code, XML_E_NOT_LOADED);
  auto plain = Parse("<r/>");  // no schema directory chosen
  o = Validate(plain.Get());
  EXPECT_EQ(o.hr, XML_E_NO_SCHEMA);
  EXPECT_EQ(o.code, XML_E_NO_SCHEMA);
  // The chosen directory has no r.xsd, so the result is Win32 error 2, file not found. The reason
  // names dir/r.xsd, not the nowhere.xsd the document asks for.
  auto missing = LoadFile(dir.Write("m.xml", Instance("nowhere.xsd", "1")), dir.Path());
  o = Validate(missing.Get());
  EXPECT_EQ(o.hr, HRESULT_FROM_WIN32(2));
  EXPECT_EQ(o.code, HRESULT_FROM_WIN32(2));
  EXPECT_NE(o.reason.find("The schema " + dir.File("r.xsd") + " cannot be read"), std::string::npos) << o.reason;
  // With a FIFO named r.xsd in place, validation fails at once, reporting "not a regular file"
  // rather than blocking on it.
  ASSERT_EQ(::mkfifo(dir.File("r.xsd").c_str(), 0600), 0);  // a FIFO is never waited on
  o = Validate(missing.Get());
  EXPECT_TRUE(FAILED(o.hr));
  EXPECT_NE(o.reason.find("not a regular file"), std::string::npos) << o.reason;
}

// The document cannot make the component read a file of its choice: whatever location it
// names (absolute, relative, a FIFO, a remote one), the chosen schema is the only one read.
TEST(XmlValidate, TheDocumentChoosesNoFile) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("schemas"));
  dir.Write("schemas/r.xsd", kSchema);
  dir.Write("schemas/types.xsd", Types("int"));
  // own.xsd would accept any r, so validating against it would give S_OK instead of S_FALSE.
  std::string own = dir.Write("own.xsd", "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
                                         "<xs:element name='r'/></xs:schema>");  // would accept anything
  ASSERT_EQ(::mkfifo(dir.File("fifo.xsd").c_str(), 0600), 0);
  for (const std::string& location : {own, std::string("own.xsd"), std::string("fifo.xsd"), std::string("/etc/shadow"),
                                      std::string("http://127.0.0.1:9/r.xsd")}) {
    SCOPED_TRACE(location);
    // Whatever location the instance names, the "abc" value fails only against schemas/r.xsd with
    // its int type. S_FALSE, with "abc" in the reason, shows which schema was read.
    auto doc = LoadFile(dir.Write("d.xml", Instance(location, "abc")), dir.File("schemas"));
    Outcome o = Validate(doc.Get());
    EXPECT_EQ(o.hr, S_FALSE);  // invalid against schemas/r.xsd
    EXPECT_NE(o.reason.find("abc"), std::string::npos) << o.reason;
  }
}

// A schema is read as every document is: no DTD, no external entity.
TEST(XmlValidate, SchemasAreReadSafely) {
  TempDir dir;
  dir.Write("secret.txt", "SECRET");
  // The schema's DOCTYPE declares an external entity pointing at secret.txt. The validation fails,
  // and the text of that file must not appear in the reason.
  dir.Write("r.xsd", "<!DOCTYPE xs:schema [<!ENTITY e SYSTEM 'secret.txt'>]>" + std::string(kSchema));
  auto doc = LoadFile(dir.Write("e.xml", Instance("r.xsd", "1")), dir.Path());
  Outcome o = Validate(doc.Get());
  EXPECT_TRUE(FAILED(o.hr));
  EXPECT_EQ(o.reason.find("SECRET"), std::string::npos);
}

}  // namespace
}  // namespace tessel::test
