// ISRCImportSource, the import session: the three initialisations, the load with its working
// copy, decryption, wizard and evolution, the root, LoadXML, and the end of an import.
#include <array>

#include "element/element.h"
#include "element/pool.h"
#include "element/query.h"
#include "frame/fault.h"
#include "frame/profile.h"
#include "frame/services_catalogue.h"
#include "frame/settings.h"
#include "platform/com/utf.h"
#include "platform/sys/files.h"
#include "platform/sys/syserror.h"
#include "platform/xml/dom.h"
#include "services/file_kinds.h"
#include "services/services.h"
#include "utilities/session.h"

namespace tessel {

namespace {

constexpr std::u16string_view kTextExtension = u"txt";
constexpr std::u16string_view kPackageExtension = u"ZEF";
constexpr std::u16string_view kWizardChoice = u"INTERNAL";
constexpr ULONG kWizardText = 105;
constexpr ULONG kEndText = 102;
constexpr HRESULT kEndMessage = 101;

// The extensions whose documents are upgraded after the load (compared exactly).
constexpr std::array<std::u16string_view, 16> kEvolvedExtensions = {u"XEF", u"ZEF", u"XDD", u"XBD", u"XSF", u"XIL",
                                                                    u"XST", u"XLD", u"XDB", u"XFM", u"XTB", u"XCR",
                                                                    u"XHW", u"XPG", u"XCM", u"XSY"};

bool IsEvolvedExtension(std::u16string_view extension) {
  for (auto e : kEvolvedExtensions)
    if (e == extension) return true;
  return false;
}

// Runs a step whose failure is reported (by its raise) and does not stop the caller.
template <class Step>
void ReportedStep(Step&& step) {
  try {
    step();
  } catch (const CFaultline&) {
    // already reported where it was raised
  } catch (const ComError& e) {
    Check(e.Error());
  }
}

// The end of an import shared by EndImport and CloseImport: the problems and choices
// emptied, the message shown, the host's output sheet locked, the pools emptied.
template <class ShowEnd>
HRESULT FinishImport(CSRCServices& services, ShowEnd&& showEnd) {
  HRESULT last = S_OK;
  auto keep = [&](HRESULT hr) {
    Check(hr);
    if (FAILED(hr)) last = hr;
  };
  keep(services.RemoveAllImportProblem());
  keep(services.RemoveAllExportChoises());
  showEnd();
  if (ComPtr<ISRCOutgoingSingleton> bridge = services.GetHostBridge()) keep(bridge->OnFire_OnLockOutputSheet());
  ClearUnusedPools();
  return last;
}

void ShowEndMessage() {
  Bstr text(CatalogueText(TESSEL_TEXT_MODULE, kEndText));
  ShowMessage(kEndMessage, text);
}

}  // namespace

// ---- initialisations ----------------------------------------------------------------------

namespace {

// The steps shared by the three initialisations, after the file information was reset.
void BeginImport(CSRCServices& s, std::u16string_view fileName, std::u16string_view schemaDirectory) {
  SessionView session = LookAtSession(fileName);
  if (session.holdsFile && session.loaded && s.TakeFromSession()) return;  // its document is reused

  ReadHostSwitches();
  s.fileInfo_.fileName = fileName;
  s.fileInfo_.dtdFilePath = schemaDirectory;
  s.fileInfo_.dtdFileName.clear();
  std::u16string extension = sys::Extension(fileName);
  if (!extension.empty()) s.fileInfo_.fileExtension = extension;
  if (EqualsNoCase(s.fileInfo_.fileExtension, kPackageExtension)) ReportedStep([&] { s.InitPackageImport(); });
  SetQueryMode(true);
  ReportedStep([&] { s.CreateDocument(s.fileInfo_.document); });
  if (session.open && (session.holdsFile || !session.stored)) s.StoreInSession(session.loaded, session.evolved);
}

}  // namespace

HRESULT CSRCServices::InitImport(BSTR bsFileName, BSTR bsDTDsPath) {
  return TESSEL_METHOD(&lock_, [&] {
    fileInfo_.Reset();
    BeginImport(*this, View(bsFileName), View(bsDTDsPath));
    return S_OK;
  });
}

HRESULT CSRCServices::InitImportWithoutDlg(BSTR bsFileName) {
  return TESSEL_METHOD(&lock_, [&] {
    fileInfo_.Reset();
    std::u16string schemaDirectory = GetSchemaDirectory();
    if (stateDisplayMessage_ == 1 && !LookAtSession(View(bsFileName)).loaded) {
      ShowMessage(code::ImportStarts);
      ShowMessage(code::ImportStartsFile, bsFileName);
    }
    BeginImport(*this, View(bsFileName), schemaDirectory);
    return S_OK;
  });
}

HRESULT CSRCServices::InitImportWithDlg(BSTR bsTagEntry, char bOptionWizard) {
  return TESSEL_METHOD(&lock_, [&] {
    fileInfo_.Reset();
    std::u16string schemaDirectory = GetSchemaDirectory();

    USHORT fileType = 0;
    std::u16string kindText;
    bool offersWizard = false;
    Check(GetFileKind(View(bsTagEntry), &fileType, &kindText, &offersWizard));

    Bstr choice(kWizardChoice);
    bool askWizard = bOptionWizard == 1 && offersWizard;
    if (askWizard) {
      displayImportWizard_ = 0;
      Check(AddExportChoise(choice, Bstr(CatalogueText(TESSEL_TEXT_MODULE, kWizardText)), displayImportWizard_));
    }

    Bstr fileName, extension;
    HRESULT hr = SelectFileThroughHost(SRC_SERVICE_IMPORT, fileType, fileName, extension);
    if (FAILED(hr)) return hr;
    fileInfo_.fileExtension = extension.View();

    if (askWizard) {
      Bstr text;
      char value = 0;
      Check(GetExportChoise(choice, &text, &value));
      displayImportWizard_ = value;
      auto entry = exportChoices_.find(std::u16string(kWizardChoice));
      if (entry != exportChoices_.end()) {
        if (exportChoiceCursor_ == entry) exportChoiceCursor_ = exportChoices_.end();
        exportChoices_.erase(entry);
      }
    }
    BeginImport(*this, fileName.View(), schemaDirectory);
    return S_OK;
  });
}

// ---- the load -----------------------------------------------------------------------------

namespace {

class ImportLoad {
 public:
  explicit ImportLoad(CSRCServices& s) : s_(s), display_(s.stateDisplayMessage_ == 1) {}

  HRESULT Run() {
    SessionView session = LookAtSession(s_.fileInfo_.fileName);
    sessionFile_ = session.holdsFile;
    HRESULT result = S_OK;
    if (!(sessionFile_ && session.loaded)) result = LoadFile();
    if (FAILED(result)) return Failed(result);

    result = ShowWizard();
    if (!FAILED(result) && ShouldEvolve()) result = Evolve();
    if (FAILED(result)) {
      Show(result);
      return Failed(result);
    }
    return result;
  }

  // Run, where an exception is shown and traced before the boundary turns it into the result.
  HRESULT RunShowingExceptions() {
    try {
      return Run();
    } catch (const CFaultline& f) {
      OnException(f.Code());
      throw;
    } catch (const ComError& e) {
      OnException(e.Error());
      throw;
    } catch (...) {
      OnException(code::CatchAllWide);
      throw;
    }
  }

 private:
  void Show(HRESULT code) {
    if (display_) ShowMessage(code);
  }

  void OnException(HRESULT code) {
    Show(code);
    Trace(" CSRCServices::Load  exception");
  }

  HRESULT Failed(HRESULT result) {
    Trace(" CSRCServices::Load  pb");
    return result;
  }

  // The file itself: a working copy by its extension, loaded and deciphered.
  HRESULT LoadFile() {
    const std::u16string& file = s_.fileInfo_.fileName;
    if (!sys::FileExists(file)) {
      Show(code::FileNotFound);
      Trace("file  {%s} not found", file);
      return code::FileNotFound;
    }
    std::u16string extension = sys::Extension(file);
    s_.sourceWasText_ = EqualsNoCase(extension, kTextExtension);
    std::u16string temp = s_.GetTempFileName(false);

    if (s_.sourceWasText_) {
      if (s_.Txt2Xml(file, temp) == S_OK) return LoadWorkingCopy(temp, "DecryptDOM  failure (%s)");
    } else if (EqualsNoCase(extension, kPackageExtension)) {
      Trace(">>> XML Load %s start>>>", file);
      DeleteTemporary(temp);  // the package's main file is the working copy
      return LoadPackageMainFile();
    } else {
      Trace(">>> XML Load %s start>>>", file);
      if (sys::MakeWorkingCopy(file, temp)) return LoadWorkingCopy(temp, "DecryptDOM  failure (%s)");
    }
    return AfterFailedCopy(temp);
  }

  // The main file of the package that the initialisation unpacked. A package that could
  // not be unpacked, or that holds no main file, fails the load with its own code rather
  // than with the system error of a file that was never there.
  HRESULT LoadPackageMainFile() {
    std::u16string mainFile = s_.PackageMainFile();
    if (mainFile.empty()) {
      Check(code::ImportFailed);
      Show(code::ImportFailed);
      Trace("LOAD  failure (%s)", s_.fileInfo_.fileName);
      return code::ImportFailed;
    }
    if (!sys::FileExists(mainFile)) {
      Show(code::FileNotFound);
      Trace("file  {%s} not found", mainFile);
      return code::FileNotFound;
    }
    return LoadWorkingCopy(mainFile, "DecryptDOM  failure (%s)");
  }

  // The copy (or the text conversion) gave no working copy.
  HRESULT AfterFailedCopy(const std::u16string& temp) {
    DWORD error = sys::LastError();
    std::string reason = sys::LastErrorText();
    DeleteTemporary(temp);
    const std::u16string& file = s_.fileInfo_.fileName;
    bool notFound = error == sys::err::FileNotFound || error == sys::err::PathNotFound;
    if (error == sys::err::FileInvalid) {
      // A FIFO or a device would block the import or never end: only files are imported.
      Trace("file  {%s} is not a regular file", file);
      return sys::MapSystemError(error, code::FileNotAccessible);
    }
    if (notFound && GetService<IRefshelfSettings>(REFSHELF_SETTINGS)) {
      s_.CopySchemaFiles();
      std::u16string retry = s_.GetTempFileName(false);
      if (sys::MakeWorkingCopy(file, retry)) return LoadWorkingCopy(retry, "DecryptDOM (%s)");
      error = sys::LastError();
      reason = sys::LastErrorText();
      DeleteTemporary(retry);
    } else if (notFound) {
      return LoadAndDecrypt(file, "DecryptDOM (%s)");  // the import file itself, left in place
    }
    return CopyRefused(error, reason);
  }

  // No working copy could be made. A refused access is told as such; any other cause (a full
  // disk, a failed read) by its own code of the system error table and its text, or, for a
  // cause the table lacks (a file size limit), by the system error itself.
  HRESULT CopyRefused(DWORD error, const std::string& reason) {
    const std::u16string& file = s_.fileInfo_.fileName;
    const bool refused = error == 0 || error == sys::err::AccessDenied || error == sys::err::FileNotFound ||
                         error == sys::err::PathNotFound;
    const HRESULT result = refused ? code::FileNotAccessible : sys::MapSystemError(error, sys::SystemErrorCode(error));
    if (!reason.empty()) ReportSystemText(result, reason);
    if (refused)
      Trace("Access denied : (%s)", file);
    else
      Trace("Working copy of (%s) not made: %s", file, reason);
    return result;
  }

  HRESULT LoadWorkingCopy(const std::u16string& copy, const char* decryptTrace) {
    HRESULT hr = LoadAndDecrypt(copy, decryptTrace);
    DeleteTemporary(copy);
    return hr;
  }

  // Loads a file, then deciphers its protected content.
  HRESULT LoadAndDecrypt(const std::u16string& path, const char* decryptTrace) {
    s_.fileInfo_.document = nullptr;
    HRESULT hr = s_.LoadDocument(s_.fileInfo_.document, path);
    if (hr != S_OK) {
      Show(hr);
      Trace("LOAD  failure (%s)", s_.fileInfo_.fileName);
      return hr;
    }
    // Protected content that could not be restored fails the load, whatever the code: the
    // document would otherwise come in with a section still enciphered, as if all was well.
    HRESULT decrypted = s_.DecryptDOM();
    Check(decrypted);
    if (decrypted == S_FALSE || FAILED(decrypted)) {
      Show(code::LoadSaveFailed);
      Trace(decryptTrace, path);
      return code::ImportFailed;
    }
    if (sessionFile_) s_.StoreInSession(true, false);
    Trace(">>> XML Load  stop>>>");
    return S_OK;
  }

  void DeleteTemporary(const std::u16string& path) {
    if (!path.empty() && sys::FileExists(path)) sys::DeleteFile(path);
  }

  // The wizard, when the caller or the host asks for it.
  HRESULT ShowWizard() {
    ComPtr<ISRCOutgoingSingleton> bridge = s_.GetHostBridge();
    NotNull(bridge.Get());
    if (s_.displayImportWizard_ == 0) Check(bridge->GetCheckWizard(&s_.displayImportWizard_));
    if (s_.displayImportWizard_ != 1) return S_OK;
    HRESULT hr = bridge->OnFire_OnShowWizard(static_cast<ISRCImportSource*>(&s_));
    if (sessionFile_ && !FAILED(hr)) StoreKeepingFlags();
    return hr;
  }

  void StoreKeepingFlags() {
    SessionView view = LookAtSession(s_.fileInfo_.fileName);
    s_.StoreInSession(view.loaded, view.evolved);
  }

  bool ShouldEvolve() const {
    if (!sessionFile_) return IsEvolvedExtension(s_.fileInfo_.fileExtension);
    SessionView view = LookAtSession(s_.fileInfo_.fileName);
    return view.loaded && !view.evolved;
  }

  // The upgrade, and the check of the process session's document.
  HRESULT Evolve() {
    Trace(">>> XML Transform start>>>");
    HRESULT hr = s_.UpdateDom();
    Trace(">>> XML Transform stop>>>");
    if (hr == code::FileNotFound) hr = S_OK;
    if (sessionFile_) {
      if (!s_.sourceWasText_ && display_) Validate();
      s_.StoreInSession(!FAILED(hr), !FAILED(hr));
    }
    return hr;
  }

  void Validate() {
    IXMLDOMDocument2* document = s_.fileInfo_.document.Get();
    if (!document) return;
    LONG state = READYSTATE_UNINITIALIZED;
    Check(document->get_readyState(&state));
    if (state != READYSTATE_COMPLETE) {
      Show(code::NotLoadedForValidation);
      return;
    }
    xml::ChooseSchemaDirectory(document, s_.fileInfo_.dtdFilePath.empty() ? s_.GetSchemaDirectory()
                                                                            : s_.fileInfo_.dtdFilePath);
    ComPtr<IXMLDOMParseError> error;
    if (document->validate(&error) == S_OK || !error) return;
    LONG errorCode = 0;
    error->get_errorCode(&errorCode);
    HRESULT parseCode = static_cast<HRESULT>(errorCode);
    if (parseCode == 0 || parseCode == XML_E_NOT_LOADED || parseCode == XML_E_NO_SCHEMA) return;
    Show(code::NotValidSchema);
    s_.ReportParseError(error.Get(), true);
  }

  CSRCServices& s_;
  bool display_;
  bool sessionFile_ = false;
};

}  // namespace

HRESULT CSRCServices::Load() {
  return TESSEL_METHOD_CATCHALL(&lock_, code::CatchAllWide, [&] { return ImportLoad(*this).RunShowingExceptions(); });
}

// ---- the document ------------------------------------------------------------------------

HRESULT CSRCServices::GetRoot(IUnknown** pRoot) {
  return TESSEL_METHOD(&lock_, [&] {
    CheckPointerArg(pRoot);
    *pRoot = nullptr;
    ComPtr<IXMLDOMElement> root;
    if (fileInfo_.document) Check(fileInfo_.document->get_documentElement(&root));
    NotNull(root.Get());
    ComPtr<ISRCElement> element = MakeElement(root.Get());
    NotNull(element.Get());
    return element->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(pRoot));
  });
}

HRESULT CSRCServices::LoadXML(BSTR bstrXML) {
  return TESSEL_METHOD(&lock_, [&] {
    CSRCTimeProfile profile(u"LoadXML");
    fileInfo_.document = nullptr;
    CreateDocument(fileInfo_.document);
    IXMLDOMDocument2* document = NotNull(fileInfo_.document.Get());
    Check(document->put_async(VARIANT_FALSE));
    Check(document->put_resolveExternals(VARIANT_FALSE));
    Check(document->put_validateOnParse(VARIANT_FALSE));
    VARIANT_BOOL ok = VARIANT_FALSE;
    HRESULT hr = document->loadXML(bstrXML, &ok);
    if (FAILED(hr) || !ok) {
      Check(code::LoadSaveFailed);
      hr = code::LoadSaveFailed;
    } else {
      hr = S_OK;
    }
    Check(document->put_preserveWhiteSpace(VARIANT_TRUE));
    return hr;
  });
}

// ---- dialogs and the end -------------------------------------------------------------------

HRESULT CSRCServices::ShowImportMessageDlg(BSTR bsTitle, BSTR bsMsg, int* iRes) {
  return TESSEL_METHOD(&lock_, [&] {
    ComPtr<ISRCOutgoingSingleton> bridge = GetHostBridge();
    NotNull(bridge.Get());
    HRESULT hr = bridge->OnFire_OnShowImportMessageDlg(bsTitle, bsMsg, iRes);
    Check(hr);
    return hr;
  });
}

HRESULT CSRCServices::EndImport() {
  return TESSEL_METHOD(&lock_, [&] { return FinishImport(*this, ShowEndMessage); });
}

HRESULT CSRCServices::CloseImport(ULONG hr, BSTR bsError) {
  return TESSEL_METHOD(&lock_, [&] {
    return FinishImport(*this, [&] {
      HRESULT outcome = static_cast<HRESULT>(hr);
      if (outcome < 0)
        ShowMessage(outcome, bsError);
      else
        ShowEndMessage();
    });
  });
}

}  // namespace tessel
