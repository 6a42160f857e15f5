// Host-driven sessions of ISRCNorvikServices: imports started by the workbench on a node of
// its project tree, checked against the file's extension.
#include "tessel/about.h"

#include "frame/fault.h"
#include "platform/com/utf.h"
#include "services/services.h"

namespace tessel {

namespace {

struct AcceptedExtension {
  std::u16string_view root;
  std::u16string_view extension;   // empty: never accepted (not even "XML")
  std::u16string_view extension2;  // a second accepted extension, or empty
};

constexpr AcceptedExtension kAcceptedExtensions[] = {
    {u"FEFExchangeFile", u"XEF", u""},        {u"ZEFExchangeFile", u"ZEF", u""},
    {u"DDTExchangeFile", u"XDD", u""},        {u"FBDExchangeFile", u"XBD", u""},
    {u"SFCExchangeFile", u"XSF", u""},        {u"ILExchangeFile", u"XIL", u""},
    {u"STExchangeFile", u"XST", u""},         {u"LDExchangeFile", u"XLD", u""},
    {u"LDRSegmentExchangeFile", u"XKS", u""}, {u"LDRNetworkExchangeFile", u"XKN", u""},
    {u"FBExchangeFile", u"XDB", u""},         {u"FMExchangeFile", u"XFM", u""},
    {u"TABExchangeFile", u"XTB", u""},        {u"SCRExchangeFile", u"XCR", u""},
    {u"IOExchangeFile", u"XHW", u""},         {u"PGMExchangeFile", u"XPG", u""},
    {u"COMExchangeFile", u"XCM", u""},        {u"XVMExchangeFile", u"", u""},
    {u"VariablesExchangeFile", u"XSY", u"TXT"}, {u"DOCExchangeFile", u"XDC", u""},
};
constexpr std::u16string_view kAnyRootExtension = u"XML";

std::u16string UpperAscii(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return out;
}

}  // namespace

// Whether a document whose root is `root` may come from a file with `extension`.
bool ExtensionFitsRoot(std::u16string_view root, std::u16string_view extension) {
  std::u16string ext = UpperAscii(extension);
  for (const auto& row : kAcceptedExtensions) {
    if (row.root != root) continue;
    if (row.extension.empty()) return false;
    return ext == row.extension || (!row.extension2.empty() && ext == row.extension2) || ext == kAnyRootExtension;
  }
  return ext == kAnyRootExtension;
}

// The extension check after a host-driven load: any failure to read counts as refused.
static bool LoadedDocumentFitsExtension(CSRCServices& services) {
  ComPtr<IUnknown> rootUnknown;
  if (services.GetRoot(rootUnknown.ReleaseAndGetUnknownAddress()) != S_OK || !rootUnknown) return false;
  ComPtr<ISRCElement> root = rootUnknown.As<ISRCElement>();
  Bstr name, extension;
  if (!root || FAILED(root->GetElementName(&name)) || FAILED(services.GetFileExtension(&extension))) return false;
  return ExtensionFitsRoot(name.View(), extension.View());
}

static HRESULT LoadAndCheck(CSRCServices& services) {
  HRESULT hr = services.Load();
  if (FAILED(hr)) return hr;
  return LoadedDocumentFitsExtension(services) ? hr : code::LoadSaveFailed;
}

HRESULT CSRCServices::InitNorvikImport(IUnknown* pAsoNode, BSTR bsTagEntry) {
  return TESSEL_METHOD(&lock_, [&] {
    HRESULT hr = InitImportWithDlg(bsTagEntry, 1);
    if (FAILED(hr)) {
      CheckWith(hr, "NORVIK Error");
      return hr;
    }
    return LoadAndCheck(*this);
  });
}

HRESULT CSRCServices::InitNorvikServerImportWithoutDlg(BSTR bsFileName) {
  return TESSEL_METHOD(&lock_, [&] {
    HRESULT hr = InitImportWithoutDlg(bsFileName);
    if (FAILED(hr)) {
      CheckWith(hr, "NORVIK Error");
      return hr;
    }
    return LoadAndCheck(*this);
  });
}

HRESULT CSRCServices::InitNorvikExport(IUnknown* pAsoNode, BSTR bsTagEntry) { return E_NOTIMPL; }
HRESULT CSRCServices::InitNorvikServerExportWithoutDlg(BSTR bsTagEntry, BSTR bsFileName) { return E_NOTIMPL; }

}  // namespace tessel

std::u16string TesselExtensionOfRoot(std::u16string_view root) {
  for (const auto& row : tessel::kAcceptedExtensions)
    if (row.root == root) return std::u16string(row.extension);
  return {};
}

bool TesselExtensionFitsRoot(std::u16string_view root, std::u16string_view extension) {
  return tessel::ExtensionFitsRoot(root, extension);
}
