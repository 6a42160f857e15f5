// ISRCExportSource: the three initialisations of an export, the creation and attachment of
// its elements, and its save. The export choices are in export_choices.cpp.
#include "element/element.h"
#include "element/pool.h"
#include "element/query.h"
#include "frame/fault.h"
#include "frame/profile.h"
#include "frame/settings.h"
#include "platform/com/utf.h"
#include "platform/xml/dom.h"
#include "platform/sys/files.h"
#include "platform/sys/syserror.h"
#include "services/file_kinds.h"
#include "services/services.h"

namespace tessel {

namespace {

constexpr std::u16string_view kIndentSheet = u"SrcXMLIndent.xsl";
constexpr std::u16string_view kTmpSuffix = u".tmp";
// Extensions written as they are built: a text list, and the one kind the indentation
// sheet must not touch.
constexpr std::u16string_view kUnindented[] = {u"TXT", u"XVM"};
constexpr std::u16string_view kPackageExtension = u"ZEF";

bool IsIndented(std::u16string_view extension) {
  for (auto e : kUnindented)
    if (EqualsNoCase(e, extension)) return false;
  return true;
}

// The code that the exception being handled carries (its boundary would return it).
HRESULT CaughtCode(HRESULT otherwise) {
  try {
    throw;
  } catch (const CFaultline& f) {
    return f.Code();
  } catch (const ComError& e) {
    return e.Error();
  } catch (...) {
    return otherwise;
  }
}

}  // namespace

HRESULT CSRCServices::InitExportWithDlg(BSTR bsTagEntry) {
  return TESSEL_METHOD(&lock_, [&] {
    fileInfo_.Reset();
    ReadHostSwitches();
    std::u16string schemaDirectory = GetSchemaDirectory();
    std::u16string tagEntry(View(bsTagEntry));
    USHORT kind = 0;
    std::u16string description;
    bool flag = false;
    Check(GetFileKind(tagEntry, &kind, &description, &flag));

    Bstr fileName, extension;
    HRESULT hr = SelectFileThroughHost(SRC_SERVICE_EXPORT, kind, fileName, extension);
    if (FAILED(hr)) return hr;

    fileInfo_.fileExtension = extension.View();
    if (auto sheet = OutputSheetOfExtension(extension.View()); !sheet.empty())
      fileInfo_.xslFileName = schemaDirectory + std::u16string(sheet);
    if (auto chosen = TagEntryOfExtension(extension.View()); !chosen.empty()) tagEntry = chosen;
    InitExportDocument(tagEntry, fileName.View(), schemaDirectory, tagEntry);
    return S_OK;
  });
}

HRESULT CSRCServices::InitExportWithoutDlg(BSTR bsTagEntry, BSTR bsPath) {
  return TESSEL_METHOD(&lock_, [&] {
    fileInfo_.Reset();
    ReadHostSwitches();
    std::u16string schemaDirectory = GetSchemaDirectory();
    InitExportDocument(View(bsTagEntry), View(bsPath), schemaDirectory, View(bsTagEntry));
    return S_OK;
  });
}

HRESULT CSRCServices::InitExport(BSTR bsTagEntry, BSTR bsFullFileName, BSTR bsDTDFileName, BSTR bsDTDsPath,
                                 char bFullDTDsName) {
  return TESSEL_METHOD(&lock_, [&] {
    fileInfo_.Reset();
    ReadHostSwitches();
    fileInfo_.fullDTDFileNameState = bFullDTDsName != 0;
    InitExportDocument(View(bsTagEntry), View(bsFullFileName), View(bsDTDsPath), View(bsDTDFileName));
    return S_OK;
  });
}

HRESULT CSRCServices::CreateElement(BSTR bsTagName, IUnknown** pIElt) {
  return TESSEL_METHOD(&lock_, [&] {
    CheckPointerArg(pIElt);
    *pIElt = nullptr;  // not released: the caller's pointer may be stale
    IXMLDOMDocument2* document = NotNull(fileInfo_.document.Get());
    ComPtr<IXMLDOMElement> element;
    RaiseIfFailed(document->createElement(bsTagName, &element));
    ComPtr<IXMLDOMNode> node = QueryAs<IXMLDOMNode>(NotNull(element.Get()));
    *pIElt = MakeElement(NotNull(node.Get())).Detach();
    return S_OK;
  });
}

HRESULT CSRCServices::AddChild(IUnknown* pXMLFather, IUnknown* pXMLChild) {
  return TESSEL_METHOD(&lock_, [&] {
    CheckPointerArg(pXMLFather);
    CheckPointerArg(pXMLChild);
    ComPtr<IXMLDOMNode> father = NodeOfElement(pXMLFather);
    ComPtr<IXMLDOMNode> child = NodeOfElement(pXMLChild);
    RaiseIfFailed(father->appendChild(child.Get(), nullptr));
    return S_OK;
  });
}

HRESULT CSRCServices::CreateDateElement(LONG /*Time*/, IUnknown** /*pEltDate*/) {
  return TESSEL_METHOD(&lock_, [&] { return S_OK; });
}

// The save runs its steps in order; a step that fails stops it, and whatever stopped it,
// the export ends the same way: the output sheet locked again, the choices emptied, the
// query mode back on and the pools emptied. A write that failed is returned with its own
// code, so that no editor is told that an export it never wrote succeeded.
HRESULT CSRCServices::Save() {
  return TESSEL_METHOD(&lock_, [&] {
    ComPtr<ISRCOutgoingSingleton> bridge = GetHostBridge();
    CSRCTimeProfile profile(u"Save", fileInfo_.fileName);
    auto endExport = [&] {
      if (bridge) Check(bridge->OnFire_OnLockOutputSheet());
      RemoveAllExportChoises();
      SetQueryMode(true);
      ClearUnusedPools();
    };
    HRESULT written = S_OK;
    try {
      written = WriteExport();
    } catch (...) {
      ShowMessage(CaughtCode(code::ExportNotSaved));
      endExport();
      throw;
    }
    endExport();
    return written;
  });
}

HRESULT CSRCServices::WriteExport() {
  // The component reads no document nested deeper than its limit: it writes none either.
  if (fileInfo_.document && xml::NestsTooDeep(fileInfo_.document.Get())) {
    Trace("Export: elements nested deeper than %d levels", XML_MAX_ELEMENT_DEPTH);
    ShowMessage(code::ExportNotSaved);
    return code::ExportNotSaved;
  }
  // Protected content is enciphered first; nothing is written that could hold it in clear.
  HRESULT hr = EncryptDOM();
  Check(hr);
  if (hr != S_OK) {
    ShowMessage(code::LoadSaveFailed);
    Raise(code::ExportNotSaved);
  }

  const std::u16string extension = fileInfo_.fileExtension;
  const bool package = EqualsNoCase(extension, kPackageExtension);
  auto indentDocument = [&] {
    if (FAILED(ApplyXSL(Bstr(kIndentSheet)))) Trace("Warning: XML Indent not done  ");
  };
  // The shipped indentation is written as the file is, without copying or changing the
  // document; another sheet (a customised installation's), and the package, indent the
  // document itself first.
  const bool indentWhileWriting = IsIndented(extension) && !package && IndentSheetIsShipped();
  if (IsIndented(extension) && !indentWhileWriting) indentDocument();

  const std::u16string file = fileInfo_.fileName;
  if (package) {
    hr = SavePackage(code::ExportNotSaved);
  } else {
    AddProcessingInstruction(fileInfo_.document.Get());
    hr = SaveDocument(fileInfo_.document.Get(), file, code::ExportNotSaved, indentWhileWriting);
    if (hr == S_FALSE) {  // a document that only the sheet indents exactly
      indentDocument();
      AddProcessingInstruction(fileInfo_.document.Get());
      hr = SaveDocument(fileInfo_.document.Get(), file, code::ExportNotSaved);
    }
  }
  Check(hr);
  if (FAILED(hr)) return hr;

  if (!fileInfo_.xslFileName.empty()) {
    // The text form replaces the file only once it is complete.
    const std::u16string temp = file + std::u16string(kTmpSuffix);
    hr = TransformFileToFile(file, fileInfo_.xslFileName, temp);
    Check(hr);
    if (FAILED(hr)) {
      sys::DeleteFile(temp);
      return hr;
    }
    if (!sys::MoveFile(temp, file)) {
      ReportSystemError(code::SystemCallFailed, "MoveFile:File not save");
      return code::SystemCallFailed;
    }
  }
  Trace("==================================\nEnd Export ( %s)\n===================================", file);
  return S_OK;
}

}  // namespace tessel
