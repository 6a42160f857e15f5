/*
 * Maps exchange-file root tag entries to a kind number, catalogue text and flag, and maps file
 * extensions to tag entries and output style sheets, all through linear table scans. It also gives
 * every exchange document its XML declaration and schema reference.
 * CSRCServices::InitExportDocument stores the file names in fileInfo_, creates the document and
 * appends a root element named by the tag entry. WriteFileHeader adds the fileHeader and
 * contentHeader elements under a given parent. Query mode is switched off for the build and
 * switched back on only when InitExportDocument fails.
 */
#include "services/file_kinds.h"

#include <ctime>

#include "element/query.h"
#include "frame/fault.h"
#include "frame/module.h"
#include "frame/settings.h"
#include "platform/com/utf.h"
#include "platform/sys/time.h"
#include "services/services.h"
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

// GetFileKind scans this table in order with an exact, case-sensitive comparison. Kind numbers are
// not unique: VariablesExchangeFile and XVMExchangeFile both give kind 1.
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

// Extensions with a meaning of their own in an export.
struct ExtensionRow {
  std::u16string_view extension;
  std::u16string_view tagEntry;  // chosen in the export dialog
  bool fullExport;               // also the tag entry of a full export
  std::u16string_view outputSheet;
};

// Lookups in this table ignore case, so "xef" finds the XEF row. A row has either a tag entry or
// an output sheet, never both.
constexpr ExtensionRow kExtensions[] = {
    {u"XVM", u"XVMExchangeFile", false, {}},
    {u"XEF", u"FEFExchangeFile", true, {}},
    {u"ZEF", u"ZEFExchangeFile", true, {}},
    {u"TXT", {}, false, u"XML2TXT.xsl"},
    {u"SCY", {}, false, u"XML2SCY.xsl"},
};

// Returns the first row whose extension matches, or nullptr. The callers below turn nullptr into
// an empty view.
const ExtensionRow* FindExtension(std::u16string_view extension) {
  for (const auto& row : kExtensions)
    if (EqualsNoCase(row.extension, extension)) return &row;
  return nullptr;
}

// InitExportDocument compares the tag entry with this without regard to case. Only then does it
// run the package initialisation and default an empty extension to "ZEF".
constexpr std::u16string_view kPackageTagEntry = u"ZEFExchangeFile";
constexpr std::u16string_view kPackageExtension = u"ZEF";

constexpr std::u16string_view kFileHeader = u"fileHeader";
constexpr std::u16string_view kContentHeader = u"contentHeader";
constexpr LONG kDateFormat = 1;

constexpr std::u16string_view kXmlTarget = u"xml";
constexpr std::u16string_view kDeclaration = u"version='1.0' encoding='UTF-8' standalone='yes'";
constexpr std::u16string_view kXsiAttribute = u"xmlns:xsi";
constexpr std::u16string_view kXsiNamespace = u"http://www.w3.org/2001/XMLSchema-instance";
constexpr std::u16string_view kSchemaLocation = u"xsi:noNamespaceSchemaLocation";
constexpr std::u16string_view kSchemaExtension = u".xsd";

}  // namespace

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  // Only a–z are folded. Other code units must match exactly, so "zef" equals "ZEF" but "é" does
  // not equal "É".
  auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; };
  // Folding never changes a length, so strings of different sizes cannot be equal.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

std::u16string_view TagEntryOfExtension(std::u16string_view extension) {
  const ExtensionRow* row = FindExtension(extension);
  return row ? row->tagEntry : std::u16string_view();
}

std::u16string_view FullExportTagEntry(std::u16string_view extension) {
  const ExtensionRow* row = FindExtension(extension);
  // "XVM" has a tag entry but no full export, so this returns empty for it while
  // TagEntryOfExtension returns "XVMExchangeFile".
  return row && row->fullExport ? row->tagEntry : std::u16string_view();
}

std::u16string_view OutputSheetOfExtension(std::u16string_view extension) {
  const ExtensionRow* row = FindExtension(extension);
  return row ? row->outputSheet : std::u16string_view();
}

// text must be a valid pointer, otherwise the call raises; kind and flag may be null. flag is only
// ever set to true, never cleared, so the caller must initialise it. Example: "section" gives kind
// 10, sets flag to true and leaves text untouched.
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
  // A document without a root gets no declaration, because there is nothing to insert before.
  if (!pi || !root) return;
  // Inserting before the root puts the declaration ahead of the document element.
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
  // The value is built from the root's tag name and replaces any existing location. Example: root
  // FEFExchangeFile gives "FEFExchangeFile.xsd".
  Bstr value(std::u16string(name.View()) + std::u16string(kSchemaExtension));
  Check(root->setAttribute(location, value));
}

void CSRCServices::InitExportDocument(std::u16string_view tagEntry, std::u16string_view fileName,
                                      std::u16string_view dtdFilePath, std::u16string_view dtdFileName) {
  SetQueryMode(false);
  try {
    bool package = EqualsNoCase(tagEntry, kPackageTagEntry);
    // An extension already set is kept even for a package.
    if (fileInfo_.fileExtension.empty() && package) fileInfo_.fileExtension = kPackageExtension;
    fileInfo_.fileName = fileName;
    // This must be stored before CreateDocument, which picks the document's schema directory from
    // fileInfo_.dtdFilePath.
    fileInfo_.dtdFilePath = dtdFilePath;
    fileInfo_.dtdFileName = dtdFileName;
    if (package) {
      try {
        InitPackageExport();
      } catch (const CFaultline& f) {
        Check(f.Code());
      }
    }
    Trace("==================================\nStart Export ( %s)\n=================================", fileName);
    // CreateDocument does nothing if a document already exists, so an existing document is reused.
    CreateDocument(fileInfo_.document);

    // The root cannot be made from a tag entry that is no element name: the export stops.
    ComPtr<IUnknown> root;
    // The root is built from the tag entry, its DOM node is taken, and that node is appended as
    // the document element.
    RaiseIfFailed(CreateElement(Bstr(tagEntry), root.ReleaseAndGetUnknownAddress()));
    ComPtr<IUnknown> node;
    RaiseIfFailed(QueryAs<ISRCElement>(root.Get())->GetXMLDOMNode(node.ReleaseAndGetUnknownAddress()));
    ComPtr<IXMLDOMNode> rootNode = QueryAs<IXMLDOMNode>(node.Get());
    RaiseIfFailed(fileInfo_.document->appendChild(NotNull(rootNode.Get()), nullptr));
  } catch (...) {
    // Any failure turns query mode back on and drops the partly built document before rethrowing.
    // On success, query mode stays off.
    SetQueryMode(true);
    fileInfo_.document = nullptr;
    throw;
  }
}

// Returns E_POINTER for a null parent. Otherwise every step is attempted even after failures, and
// the first failing HRESULT (or S_OK) is returned.
HRESULT CSRCServices::WriteFileHeader(ISRCElement* parent, std::u16string_view company, std::u16string_view name,
                                      std::u16string_view version, const std::tm& contentDate,
                                      std::u16string_view product, std::u16string_view comment,
                                      std::u16string_view content) {
  if (!parent) return E_POINTER;
  HRESULT first = S_OK;
  // Passes each result to Check and records the first failure. The result tells the caller whether
  // the step succeeded.
  auto step = [&first](HRESULT hr, Site site = Site::Here()) {
    Check(hr, site);
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    return SUCCEEDED(hr);
  };
  auto subElement = [&](ISRCElement* under, std::u16string_view tag) {
    ComPtr<IUnknown> made;
    // A failed sub-element yields an empty pointer, so the if below skips all of that header's
    // attributes.
    if (!step(under->CreateSubElement(Bstr(tag), made.ReleaseAndGetUnknownAddress()))) return ComPtr<ISRCElement>();
    return QueryAs<ISRCElement>(made.Get());
  };
  auto attribute = [&](ISRCElement* element, const char16_t* key, std::u16string_view value) {
    step(element->SetAttribute(Bstr(key), Bstr(value)));
  };

  if (ComPtr<ISRCElement> header = subElement(parent, kFileHeader)) {
    attribute(header.Get(), u"company", company);
    attribute(header.Get(), u"product", product);
    std::time_t now = OutputTime();
    // A time of -1 means no time is available, so dateTime is left out of the file header.
    if (now != static_cast<std::time_t>(-1))
      step(header->SetDateAttribute(Bstr(u"dateTime"), static_cast<LONG>(now), kDateFormat));
    attribute(header.Get(), u"content", content);
    attribute(header.Get(), u"DTDVersion", CurrentVersion());
  }
  if (ComPtr<ISRCElement> header = subElement(parent, kContentHeader)) {
    attribute(header.Get(), u"name", name);
    attribute(header.Get(), u"version", version);
    // The date is copied because MakeTime32 takes a non-const pointer, which leaves the caller's
    // contentDate untouched.
    std::tm date = contentDate;
    std::int32_t time = sys::MakeTime32(&date);
    if (time != -1) step(header->SetDateAttribute(Bstr(u"dateTime"), time, kDateFormat));
    // An empty comment is not written.
    if (!comment.empty()) step(header->SetComment(Bstr(comment)));
  }
  return first;
}

}  // namespace tessel
