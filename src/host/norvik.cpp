// Host-driven sessions of ISRCNorvikServices: exports started by the workbench on a node of
// its project tree, with a file header filled from the node and the workbench's settings,
// and imports checked against the file's extension.
#include "tessel/about.h"

#include <dlfcn.h>

#include <cstdio>

#include "frame/fault.h"
#include "frame/services_catalogue.h"
#include "platform/com/utf.h"
#include "services/file_kinds.h"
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

constexpr std::string_view kNorvikError = "NORVIK Error";

static HRESULT LoadAndCheck(CSRCServices& services) {
  HRESULT hr = services.Load();
  if (FAILED(hr)) {
    CheckWith(hr, kNorvikError);
    return hr;
  }
  if (LoadedDocumentFitsExtension(services)) return hr;
  CheckWith(code::LoadSaveFailed, kNorvikError);
  return code::LoadSaveFailed;
}

HRESULT CSRCServices::InitNorvikImport(IUnknown* pAsoNode, BSTR bsTagEntry) {
  return TESSEL_METHOD(&lock_, [&] {
    HRESULT hr = InitImportWithDlg(bsTagEntry, 1);
    if (FAILED(hr)) {
      CheckWith(hr, kNorvikError);
      return hr;
    }
    return LoadAndCheck(*this);
  });
}

HRESULT CSRCServices::InitNorvikServerImportWithoutDlg(BSTR bsFileName) {
  return TESSEL_METHOD(&lock_, [&] {
    HRESULT hr = InitImportWithoutDlg(bsFileName);
    if (FAILED(hr)) {
      CheckWith(hr, kNorvikError);
      return hr;
    }
    return LoadAndCheck(*this);
  });
}

// ---- exports -------------------------------------------------------------------------------

namespace {

constexpr std::u16string_view kCompany = u"Korvanta Automation";
constexpr std::u16string_view kNoVersion = u"0.0.000";
constexpr std::u16string_view kBuildPrefix = u" - ";
// The workbench's modules that tell its build, asked in this order.
constexpr const char* kHostModules[] = {"WbServer", "WbBasic", "WbBasicB", "WbBasicA", "WbBasicC"};

// What the file header takes from the host's node.
struct NodeHeader {
  ComPtr<IUnknown> object;  // the object behind the node
  std::u16string name;
  std::tm date{};  // all zero when the host has none
  std::u16string version{kNoVersion};
  std::u16string comment;
};

std::u16string VersionText(ULONG version) {
  if (version == 0) return std::u16string(kNoVersion);
  char text[32];
  std::snprintf(text, sizeof text, "%lu.%lu.%lu", (version >> 24) & 0xFFul, (version >> 16) & 0xFFul,
                version & 0xFFFFul);
  return FromUtf8(text);
}

// A host call of the node's name: its failure ends the export's header at once.
HRESULT HostCall(HRESULT hr) {
  if (FAILED(hr)) CheckWith(hr, kNorvikError);
  return hr;
}

template <class T>
HRESULT AskFor(IUnknown* object, ComPtr<T>& out) {
  return HostCall(NotNull(object)->QueryInterface(uuidof<T>(), out.ReleaseAndGetVoidAddress()));
}

// The node's name (its failures are returned), date and version (their failures leave the
// defaults) and comment (its failures are reported).
HRESULT ReadNode(IUnknown* node, NodeHeader& header) {
  ComPtr<IHostNode> hostNode;
  ComPtr<IUnknown>& object = header.object;
  ComPtr<IHostNamedObject> named;
  Bstr name;
  if (HRESULT hr = AskFor(node, hostNode); FAILED(hr)) return hr;
  if (HRESULT hr = HostCall(NotNull(hostNode.Get())->GetObject(&object)); FAILED(hr)) return hr;
  if (HRESULT hr = AskFor(object.Get(), named); FAILED(hr)) return hr;
  if (HRESULT hr = HostCall(NotNull(named.Get())->GetName(&name)); FAILED(hr)) return hr;
  header.name = name.View();

  if (ComPtr<IHostContentInfo> info = QueryAs<IHostContentInfo>(object.Get())) {
    BYTE second = 0, minute = 0, hour = 0, day = 0, month = 0;
    USHORT year = 0;
    if (SUCCEEDED(info->GetDate(1, &second, &minute, &hour, &day, &month, &year))) {
      header.date.tm_sec = second;
      header.date.tm_min = minute;
      header.date.tm_hour = hour;
      header.date.tm_mday = day;
      header.date.tm_mon = month - 1;
      if (year > 1900) header.date.tm_year = year - 1900;
    }
    ULONG version = 0;
    info->GetVersion(0, &version);  // its code is not looked at: 0 means none
    header.version = VersionText(version);
  }
  return S_OK;
}

void ReadComment(NodeHeader& header) {
  ComPtr<IHostCommented> commented;
  HRESULT hr = header.object->QueryInterface(IID_IHostCommented, commented.ReleaseAndGetVoidAddress());
  Check(hr);
  Bstr comment;
  if (SUCCEEDED(hr) && commented) {
    hr = commented->GetComment(&comment);
    Check(hr);
    if (SUCCEEDED(hr)) header.comment = comment.View();
  }
}

// " - " and the build of the running workbench, from the first of its modules that is
// loaded in the process (none is loaded here); empty when none is, or it does not tell.
std::u16string BuildIdentification(std::u16string_view prefix) {
  void* module = nullptr;
  for (const char* name : kHostModules) {
    std::string file = "lib" + std::string(name) + ".so";
    if ((module = ::dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD))) break;
  }
  if (!module) {
    Trace("Wb xxx dll not found : Build Id not defined");
    return {};
  }
  struct Release {  // the look-up took a reference to the module
    void* module;
    ~Release() { ::dlclose(module); }
  } release{module};
  auto function = reinterpret_cast<TesselBuildIdentification>(::dlsym(module, TESSEL_BUILD_IDENTIFICATION));
  if (!function) {
    Trace("BuildIdentification method not found : Build Id not defined");
    return {};
  }
  const char16_t* text = function();
  if (!text || !*text) return {};
  return std::u16string(prefix) + text;
}

// The settings service's product name and version, and the build identification.
std::u16string ProductText() {
  auto settings = GetService<IRefshelfSettings>(REFSHELF_SETTINGS);
  if (!settings) return {};
  Bstr name, version;
  settings->GetProductName(&name);
  settings->GetProductVersion(&version);
  return std::u16string(name.View()) + u" " + std::u16string(version.View()) + BuildIdentification(kBuildPrefix);
}

// The steps after the export began: the file header from the node and the settings.
HRESULT WriteNodeHeader(CSRCServices& services, IUnknown* node, std::u16string_view tagEntry) {
  NodeHeader header;
  if (HRESULT hr = ReadNode(node, header); FAILED(hr)) return hr;
  std::u16string product = ProductText();
  ReadComment(header);

  ComPtr<IUnknown> root;
  Check(services.GetRoot(root.ReleaseAndGetUnknownAddress()));
  USHORT kind = 0;
  std::u16string content;
  bool flag = false;
  Check(GetFileKind(tagEntry, &kind, &content, &flag));
  return services.WriteFileHeader(QueryAs<ISRCElement>(root.Get()).Get(), kCompany, header.name, header.version,
                                  header.date, product, header.comment, content);
}

// A begun export: a failure is traced, and anything but S_OK ends the operation.
bool ExportBegun(HRESULT hr) {
  if (FAILED(hr)) CheckWith(hr, kNorvikError);
  return hr == S_OK;
}

}  // namespace

HRESULT CSRCServices::InitNorvikExport(IUnknown* pAsoNode, BSTR bsTagEntry) {
  return TESSEL_METHOD(&lock_, [&] {
    HRESULT hr = InitExportWithDlg(bsTagEntry);
    if (!ExportBegun(hr)) return hr;
    return WriteNodeHeader(*this, pAsoNode, View(bsTagEntry));
  });
}

HRESULT CSRCServices::InitNorvikServerExportWithoutDlg(BSTR bsTagEntry, BSTR bsFileName) {
  return TESSEL_METHOD(&lock_, [&] {
    HRESULT hr = InitExportWithoutDlg(bsTagEntry, bsFileName);
    if (!ExportBegun(hr)) return hr;
    ComPtr<IUnknown> node = GetService<IUnknown>(REFSHELF_HOST_NODE);
    return WriteNodeHeader(*this, node.Get(), View(bsTagEntry));
  });
}

}  // namespace tessel

std::u16string TesselExtensionOfRoot(std::u16string_view root) {
  for (const auto& row : tessel::kAcceptedExtensions)
    if (row.root == root) return std::u16string(row.extension);
  return {};
}

bool TesselExtensionFitsRoot(std::u16string_view root, std::u16string_view extension) {
  return tessel::ExtensionFitsRoot(root, extension);
}
