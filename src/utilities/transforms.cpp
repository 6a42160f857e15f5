// The document utilities of ISRCUtilities and ISRCUtilitiesEx: style sheets applied to the
// services object's document, its emptiness and XML text, loading a plain file, and the tag
// entry of a full export.
#include <vector>

#include "element/wrapper.h"
#include "frame/fault.h"
#include "platform/com/utf.h"
#include "platform/sys/files.h"
#include "platform/xml/comment_upgrade.h"
#include "platform/xml/indent.h"
#include "platform/sys/syserror.h"
#include "services/file_kinds.h"
#include "services/services.h"
#include "utilities/shipped_sheets.h"
#include "utilities/session.h"

namespace tessel {

namespace {

// A name that holds a path separator is the path of the style sheet as the caller gave it;
// any other name is looked for in the style sheet directory.
std::u16string LocateStyleSheet(CSRCServices& services, std::u16string_view name) {
  if (name.find_first_of(u"/\\") != std::u16string_view::npos) return std::u16string(name);
  return services.StyleSheetDirectory() + std::u16string(name);
}

constexpr std::u16string_view kIndentSheet = u"SrcXMLIndent.xsl";

// Temporary files deleted at the end of their scope, whatever stopped the operation.
class TemporaryFiles {
 public:
  TemporaryFiles() = default;
  TemporaryFiles(const TemporaryFiles&) = delete;
  TemporaryFiles& operator=(const TemporaryFiles&) = delete;
  ~TemporaryFiles() {
    for (const auto& f : files_)
      if (!f.empty()) sys::DeleteFile(f);
  }
  std::u16string Add(std::u16string file) { return files_.emplace_back(std::move(file)); }

 private:
  std::vector<std::u16string> files_;
};

// The shipped indentation and comment upgrade sheets are applied natively, with the same
// result; any other sheet (a customised installation's included) runs through the style
// sheet processor, and so does a document the native form declines.
using NativeForm = bool (*)(IXMLDOMDocument2* source, IXMLDOMDocument2* target);

NativeForm NativeFormOf(std::u16string_view path) {
  auto bytes = sys::ReadFile(path);
  if (!bytes) return nullptr;
  if (*bytes == ShippedIndentSheet()) return xml::IndentDocument;
  if (*bytes == ShippedCommentUpgradeSheet()) return xml::UpgradeCommentsDocument;
  return nullptr;
}

bool IsShippedIndentSheet(std::u16string_view path) { return NativeFormOf(path) == xml::IndentDocument; }

bool HasDocumentElement(IXMLDOMDocument2* document) {
  ComPtr<IXMLDOMElement> root;
  return document && SUCCEEDED(document->get_documentElement(&root)) && root;
}

}  // namespace

std::u16string CSRCServices::StyleSheetDirectory() {
  if (fileInfo_.dtdFilePath.empty()) fileInfo_.dtdFilePath = GetSchemaDirectory();
  return sys::WithSeparator(fileInfo_.dtdFilePath);
}

bool CSRCServices::IndentSheetIsShipped() { return IsShippedIndentSheet(LocateStyleSheet(*this, kIndentSheet)); }

HRESULT CSRCServices::ApplyXSL(BSTR bsXSL) {
  return TESSEL_METHOD_CATCHALL(&lock_, code::CatchAllWide, [&] {
    std::u16string path = LocateStyleSheet(*this, View(bsXSL));
    if (HRESULT hr = CheckFileSize(path, false); FAILED(hr)) return hr;

    ComPtr<IXMLDOMDocument2> result;
    CreateDocument(result);
    Check(result->put_async(VARIANT_FALSE));
    Check(result->put_validateOnParse(VARIANT_FALSE));
    IXMLDOMDocument2* document = NotNull(fileInfo_.document.Get());
    NativeForm native = NativeFormOf(path);
    if (!native || !native(document, result.Get())) {
      StyleSheet sheet = LoadStyleSheet(path);
      if (FAILED(sheet.loaded)) return sheet.loaded;
      HRESULT hr = sheet.compiled ? xml::TransformToDocument(document, *sheet.compiled, result.Get()) : E_FAIL;
      if (FAILED(hr)) {
        ComPtr<IXMLDOMParseError> error;
        if (sheet.document && SUCCEEDED(sheet.document->get_parseError(&error))) ReportParseError(error.Get(), false);
        Raise(hr);
      }
    }
    if (!HasDocumentElement(result.Get())) {
      Trace("DOM  {%s} not found", fileInfo_.fileName);
      return code::LoadSaveFailed;
    }
    fileInfo_.document = result;
    // A later services object of the same full import takes the transformed document over.
    if (SessionView session = LookAtSession(fileInfo_.fileName); session.holdsFile)
      StoreInSession(session.loaded, session.evolved);
    return S_OK;
  });
}

HRESULT CSRCServices::TransformDOM(BSTR bsXSLFileName) {
  return TESSEL_METHOD(&lock_, [&] {
    std::u16string sheet = LocateStyleSheet(*this, View(bsXSLFileName));
    if (!sys::IsRegularFile(sheet)) {
      Trace("file  {%s} not found", sheet);
      return code::FileNotFound;
    }
    TemporaryFiles temporary;
    const std::u16string output = temporary.Add(GetTempFileName(false));
    if (HasDocumentElement(fileInfo_.document.Get())) {
      const std::u16string saved = temporary.Add(GetTempFileName(false));
      Check(SaveDocument(fileInfo_.document.Get(), saved, code::SystemCallFailed));
      RaiseIfFailed(TransformFileToFile(saved, sheet, output));
    } else {
      // Without a document element, the document's file is what there is to transform.
      const std::u16string copy = temporary.Add(GetTempFileName(false));
      if (!sys::CopyFile(fileInfo_.fileName, copy, false))
        ReportSystemError(code::FileNotAccessible, "CopyFile:File not copied");
      RaiseIfFailed(TransformFileToFile(copy, sheet, output));
    }
    // The document is replaced only by a result that loads.
    ComPtr<IXMLDOMDocument2> transformed;
    HRESULT hr = LoadDocument(transformed, output);
    Check(hr);
    if (FAILED(hr)) return hr;
    fileInfo_.document = transformed;
    return S_OK;
  });
}

HRESULT CSRCServices::IsEmptyDOM(VARIANT_BOOL* vbEmpty) {
  return TESSEL_METHOD(&lock_, [&] {
    CheckPointerArg(vbEmpty);
    ComPtr<IXMLDOMElement> root;
    VARIANT_BOOL children = VARIANT_FALSE;
    bool empty = !fileInfo_.document || FAILED(fileInfo_.document->get_documentElement(&root)) || !root ||
                 FAILED(root->hasChildNodes(&children)) || !children;
    *vbEmpty = empty ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
}

HRESULT CSRCServices::GetXML(BSTR* xmlString) {
  return TESSEL_METHOD(&lock_, [&] {
    CheckPointerArg(xmlString);
    ResetOut(xmlString);
    return RaiseIfFailed(NotNull(fileInfo_.document.Get())->get_xml(xmlString));
  });
}

HRESULT CSRCServices::LoadFile(BSTR File) {
  return TESSEL_METHOD(&lock_, [&] {
    fileInfo_.Reset();
    StyleSheetDirectory();
    HRESULT hr = InitImportWithoutDlg(File);
    if (FAILED(hr)) return hr;
    // A file that does not load is a failed load, whatever the import's start said.
    fileInfo_.document = nullptr;
    HRESULT loaded = LoadDocument(fileInfo_.document, View(File));
    return FAILED(loaded) ? loaded : hr;
  });
}

HRESULT CSRCServices::GetFullExportTagEntryFromFileName(BSTR bstrFileName, BSTR* bsTagEntry) {
  return TESSEL_METHOD(&lock_, [&] {
    CheckPointerArg(bsTagEntry);
    ResetOut(bsTagEntry);
    std::u16string_view tagEntry = FullExportTagEntry(sys::Extension(View(bstrFileName)));
    if (tagEntry.empty()) Raise(code::LoadSaveFailed);
    *bsTagEntry = AllocBstr(tagEntry);
    return S_OK;
  });
}

}  // namespace tessel
