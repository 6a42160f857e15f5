// Validation against the schema named by xsi:noNamespaceSchemaLocation.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"
#include "xml_dom_helpers.h"

namespace tessel::test {
namespace {

constexpr char kSchema[] =
    "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
    "<xs:include schemaLocation='types.xsd'/>"
    "<xs:element name='r'><xs:complexType><xs:sequence>"
    "<xs:element name='v' type='vtype' maxOccurs='unbounded'/>"
    "</xs:sequence></xs:complexType></xs:element></xs:schema>";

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

ComPtr<IXMLDOMDocument2> LoadFile(const std::string& path) {
  auto doc = NewDoc();
  VARIANT_BOOL ok;
  EXPECT_EQ(doc->load(Bstr(path), &ok), S_OK);
  return doc;
}

TEST(XmlValidate, AgainstTheNamedSchemaNextToTheDocument) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("schemas"));
  dir.Write("schemas/r.xsd", kSchema);
  std::string types = dir.Write("schemas/types.xsd", Types("int"));
  std::filesystem::create_directory(dir.File("data"));

  auto valid = LoadFile(dir.Write("data/valid.xml", Instance("../schemas/r.xsd", "2")));
  Outcome o = Validate(valid.Get());
  EXPECT_EQ(o.hr, S_OK);
  EXPECT_EQ(o.code, 0);

  auto invalid = LoadFile(dir.Write("data/invalid.xml", Instance("../schemas/r.xsd", "abc")));
  o = Validate(invalid.Get());
  EXPECT_EQ(o.hr, S_FALSE);
  EXPECT_EQ(static_cast<std::uint32_t>(o.code) & 0xFFFFF000u, 0xC00CF000u);
  EXPECT_EQ(o.line, 3);
  EXPECT_NE(o.reason.find("abc"), std::string::npos);

  // A changed schema file is compiled again.
  struct stat st;
  ::stat(types.c_str(), &st);
  dir.Write("schemas/types.xsd", Types("string"));
  struct timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec + 2, 0}};
  ::utimensat(AT_FDCWD, types.c_str(), times, 0);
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
  auto doc = LoadFile(dir.Write("big.xml", xml.replace(xml.rfind("<v>1</v>"), 8, "<v>x</v>")));
  Outcome o = Validate(doc.Get());
  EXPECT_EQ(o.hr, S_FALSE);
  EXPECT_EQ(o.line, 70003);
}

TEST(XmlValidate, WithoutDocumentOrSchema) {
  TempDir dir;
  auto empty = NewDoc();
  Outcome o = Validate(empty.Get());
  EXPECT_EQ(o.hr, XML_E_NOT_LOADED);
  EXPECT_EQ(o.code, XML_E_NOT_LOADED);
  auto plain = Parse("<r/>");
  o = Validate(plain.Get());
  EXPECT_EQ(o.hr, XML_E_NO_SCHEMA);
  EXPECT_EQ(o.code, XML_E_NO_SCHEMA);
  auto missing = LoadFile(dir.Write("m.xml", Instance("nowhere.xsd", "1")));
  o = Validate(missing.Get());
  EXPECT_EQ(o.hr, S_FALSE);
  EXPECT_EQ(o.code, HRESULT_FROM_WIN32(2));
}

TEST(XmlValidate, SchemasAreReadSafely) {
  TempDir dir;
  dir.Write("secret.txt", "SECRET");
  dir.Write("evil.xsd", "<!DOCTYPE xs:schema [<!ENTITY e SYSTEM 'secret.txt'>]>" + std::string(kSchema));
  auto doc = LoadFile(dir.Write("e.xml", Instance("evil.xsd", "1")));
  Outcome o = Validate(doc.Get());
  EXPECT_EQ(o.hr, S_FALSE);
  EXPECT_EQ(o.reason.find("SECRET"), std::string::npos);
  auto remote = LoadFile(dir.Write("h.xml", Instance("http://127.0.0.1:9/r.xsd", "1")));
  o = Validate(remote.Get());
  EXPECT_EQ(o.hr, S_FALSE);
  EXPECT_EQ(o.code, E_ACCESSDENIED);
}

}  // namespace
}  // namespace tessel::test
