// loadXML of arbitrary input, then the document's xml and a few selections. The first byte
// chooses how the rest becomes the UTF-16 text (as UTF-8, or as raw UTF-16 units, which
// reaches lone surrogates) and whether white space is preserved.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/xml/dom.h"
#include "tessel/comptr.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  Bstr text;
  if (mode & 1) {
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
      units[i] = static_cast<char16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                       (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
    text = Bstr(std::u16string_view(units));
  } else {
    text = Bstr(bytes);
  }
  ComPtr<IXMLDOMDocument2> doc;
  if (tessel::CreateDOMDocument(doc.GetAddressOf()) != S_OK) return 0;
  doc->put_preserveWhiteSpace((mode & 2) ? VARIANT_TRUE : VARIANT_FALSE);
  VARIANT_BOOL ok = VARIANT_FALSE;
  doc->loadXML(text, &ok);
  Bstr xml;
  doc->get_xml(&xml);
  ComPtr<IXMLDOMNodeList> list;
  if (doc->selectNodes(Bstr("//*"), list.GetAddressOf()) == S_OK) {
    ComPtr<IXMLDOMNode> node;
    if (list->nextNode(node.GetAddressOf()) == S_OK) {
      Bstr nodeXml, nodeText;
      node->get_xml(&nodeXml);
      node->get_text(&nodeText);
      ComPtr<IXMLDOMNodeList> children;
      node->selectNodes(Bstr(".//*[@name=\"x\"]"), children.GetAddressOf());
    }
  }
  ComPtr<IXMLDOMNode> single;
  doc->selectSingleNode(Bstr("//*[translate(@name,'abc','ABC')=\"ABC\"]"), single.GetAddressOf());
  return 0;
}
