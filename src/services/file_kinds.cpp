#include "services/file_kinds.h"

#include "frame/fault.h"
#include "platform/com/utf.h"
#include "tessel/comptr.h"
#include "tessel/host.h"

namespace tessel {

namespace {

struct FileKindRow {
  std::u16string_view tagEntry;
  USHORT kind;
  ULONG text;  // 0: no catalogue text (the section rows)
  bool flag;
};

constexpr FileKindRow kFileKinds[] = {
    {u"ZEFExchangeFile", 22, 152, true},       {u"FEFExchangeFile", 0, 115, true},
    {u"DDTExchangeFile", 2, 116, false},       {u"FBDExchangeFile", 3, 117, true},
    {u"SFCExchangeFile", 4, 118, true},        {u"ILExchangeFile", 5, 119, true},
    {u"STExchangeFile", 6, 120, true},         {u"LDExchangeFile", 7, 121, true},
    {u"LDRSegmentExchangeFile", 8, 151, true}, {u"LDRNetworkExchangeFile", 9, 150, true},
    {u"FBExchangeFile", 11, 122, false},       {u"FMExchangeFile", 12, 123, true},
    {u"TABExchangeFile", 13, 124, false},      {u"SCRExchangeFile", 15, 125, false},
    {u"VariablesExchangeFile", 1, 126, false}, {u"IOExchangeFile", 14, 127, false},
    {u"section", 10, 0, true},                 {u"PGMExchangeFile", 16, 128, true},
    {u"COMExchangeFile", 17, 129, false},      {u"section1", 18, 0, true},
    {u"section_with_LDR", 19, 0, true},        {u"XVMExchangeFile", 1, 130, false},
    {u"DOCExchangeFile", 20, 193, false},      {u"SISConfAut", 21, 143, false},
};

constexpr std::u16string_view kXmlTarget = u"xml";
constexpr std::u16string_view kDeclaration = u"version='1.0' encoding='UTF-8' standalone='yes'";
constexpr std::u16string_view kXsiAttribute = u"xmlns:xsi";
constexpr std::u16string_view kXsiNamespace = u"http://www.w3.org/2001/XMLSchema-instance";
constexpr std::u16string_view kSchemaLocation = u"xsi:noNamespaceSchemaLocation";
constexpr std::u16string_view kSchemaExtension = u".xsd";

}  // namespace

HRESULT GetFileKind(std::u16string_view tagEntry, USHORT* kind, std::u16string* text, bool* flag) {
  if (!IsValidPointer(text)) Raise(code::InvalidPointerArg);
  for (const auto& row : kFileKinds) {
    if (row.tagEntry != tagEntry) continue;
    if (kind) *kind = row.kind;
    if (row.text != 0) *text = CatalogueText(TESSEL_TEXT_MODULE, row.text);
    if (row.flag && flag) *flag = true;
    return S_OK;
  }
  return S_FALSE;
}

void AddProcessingInstruction(IXMLDOMDocument2* document) {
  if (!document) return;
  ComPtr<IXMLDOMNode> pi;
  Bstr target(kXmlTarget), data(kDeclaration);
  HRESULT hr = document->createProcessingInstruction(target, data, &pi);
  Check(hr);
  ComPtr<IXMLDOMElement> root;
  Check(document->get_documentElement(&root));
  if (!pi || !root) return;
  Check(document->insertBefore(pi.Get(), root.Get(), nullptr));
}

void SetSchemaReference(IXMLDOMDocument2* document) {
  if (!document) return;
  ComPtr<IXMLDOMElement> root;
  HRESULT hr = document->get_documentElement(&root);
  Check(hr);
  if (!root) return;
  Bstr xsi(kXsiAttribute), ns(kXsiNamespace), location(kSchemaLocation), name, current;
  Check(root->setAttribute(xsi, ns));
  root->getAttribute(location, &current);
  Check(root->get_tagName(&name));
  Bstr value(std::u16string(name.View()) + std::u16string(kSchemaExtension));
  Check(root->setAttribute(location, value));
}

}  // namespace tessel
