// Schema validation with an arbitrary schema and document: "schema\x01\x01document". The
// schema is the file the component chooses for the document ("<root>.xsd" of its schema
// directory); the document names another one, which must never be read.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "platform/com/utf.h"
#include "platform/xml/dom.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parts = fuzz::Parts(data, size, 2);
  ComPtr<IXMLDOMDocument2> doc;
  if (tessel::CreateDOMDocument(doc.GetAddressOf()) != S_OK) return 0;
  VARIANT_BOOL ok = VARIANT_FALSE;
  if (doc->loadXML(Bstr(parts[1]), &ok) != S_OK) return 0;
  ComPtr<IXMLDOMElement> root;
  Bstr name;
  if (doc->get_documentElement(root.GetAddressOf()) != S_OK || root->get_nodeName(&name) != S_OK) return 0;
  std::string local = name.Utf8();
  local = local.substr(local.find(':') + 1);
  fuzz::WriteFile(local + ".xsd", parts[0]);
  tessel::xml::ChooseSchemaDirectory(doc.Get(), tessel::FromUtf8(fuzz::WorkDirectory()));
  ComPtr<IXMLDOMParseError> error;
  doc->validate(error.GetAddressOf());
  ::unlink((fuzz::WorkDirectory() + local + ".xsd").c_str());
  return 0;
}
