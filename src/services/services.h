// CSRCServices (class SRCServices): the one object through which a caller runs one export or
// one import. One class; its methods are defined in the folder of the subsystem that owns
// them:
//   services/settings.cpp      ISRCSetting, state display, schema directory, temp names, bridge
//   services/pipeline.cpp      document load and save, transforms, parse error report
//   services/file_kinds.cpp    file kinds, export document, file header
//   services/export.cpp        ISRCExportSource
//   services/walk.cpp          ISRCWalkSource(Ex), reference element, recompression
//   import/import.cpp          ISRCImportSource (session), LoadXML, GetRoot
//   import/problems.cpp        import problem list
//   import/conflicts.cpp       SolveProblems, ISRCConflictMngt
//   import/evolution.cpp       UpdateDom, current version
//   utilities/cipher.cpp       EncryptBuffer, DecryptBuffer, EncryptDOM, DecryptDOM
//   utilities/compression.cpp  Zip, Unzip, SaveZippedFile, UnzipFile, LoadZippedFile
//   utilities/transforms.cpp   TransformDOM, IsEmptyDOM, GetXML, LoadFile, ApplyXSL, ...
//   utilities/package.cpp      ISRCZefSource, ISRCZefExportSource, package save and load
//   utilities/session.cpp      ISRCSession and the process session
//   utilities/txt2xml.cpp      text variable conversion
//   host/norvik.cpp            host-driven sessions of ISRCNorvikServices
#pragma once

#include <ctime>
#include <string>

#include "import/problems.h"
#include "platform/com/object.h"
#include "platform/xml/sheet_cache.h"
#include "services/export_choices.h"
#include "services/file_info.h"
#include "tessel/interfaces.h"
#include "tessel/xmldom.h"
#include "utilities/package.h"

namespace tessel {

class CSRCServices final
    : public AggregatableComObject<CSRCServices, ISRCWalkSource, ISRCImportSource, ISRCExportSource, ISRCNorvikServices,
                       ISRCSetting, ISRCUtilities, ISRCUtilitiesEx, ISRCWalkSourceEx, ISRCSession, ISRCConflictMngt,
                       ISRCZefSource, ISRCZefImportSource, ISRCZefExportSource> {
 public:
  CSRCServices();
  ~CSRCServices() override;

  // ---- ISRCWalkSource / ISRCWalkSourceEx (services/walk.cpp)
  HRESULT SelectSingleElement(BSTR bsElementName, IUnknown** pISRCElement) override;
  HRESULT SelectSingleElementWithAttributeValue(BSTR bsElementName, BSTR bsAttributeName, BSTR bsValue,
                                                IUnknown** pISRCElement) override;
  HRESULT SelectElements(BSTR bsElementName, IUnknown** pISRCElementList) override;
  HRESULT SelectElementsWithAttributeValue(BSTR bsElementName, BSTR bsAttributeName, BSTR bsValue,
                                           IUnknown** pISRCElementList) override;
  HRESULT GetRefElement(IUnknown** pElement) override;  // also ISRCExportSource
  HRESULT SetRefElement(IUnknown* pElement) override;   // also ISRCExportSource
  HRESULT SelectElementsWithAttributeValueNoTranslate(BSTR bsElementName, BSTR bsAttributeName, BSTR bsValue,
                                                      IUnknown** pISRCElementList) override;
  // The recompression operation: load (plain, else compressed) and save compressed.
  virtual HRESULT Recompress(BSTR bsSourceFile, BSTR bsDestinationFile);

  // ---- ISRCExportSource (services/export.cpp)
  HRESULT InitExportWithDlg(BSTR bsTagEntry) override;
  HRESULT CreateElement(BSTR bsTagName, IUnknown** pIElt) override;
  HRESULT Save() override;
  HRESULT CreateDateElement(LONG Time, IUnknown** pEltDate) override;
  HRESULT InitExportWithoutDlg(BSTR bsTagEntry, BSTR bsPath) override;
  HRESULT InitExport(BSTR bsTagEntry, BSTR bsFullFileName, BSTR bsDTDFileName, BSTR bsDTDsPath,
                     char bFullDTDsName) override;
  HRESULT AddChild(IUnknown* pXMLFather, IUnknown* pXMLChild) override;
  HRESULT AddExportChoise(BSTR bsManagerName, BSTR bsText, char bValue = 0) override;
  HRESULT RemoveAllExportChoises() override;
  HRESULT GetExportChoise(BSTR bsManagerName, BSTR* bsText, char* bValue) override;
  HRESULT SetExportChoise(BSTR bsManagerName, char bValue) override;
  HRESULT GetFirstExportChoise(BSTR* bsManagerName, BSTR* bsText, char* bValue) override;
  HRESULT GetNextExportChoise(BSTR* bsManagerName, BSTR* bsText, char* bValue) override;
  HRESULT AddExportChoiseNotValidForExt(BSTR bsManagerName, BSTR bsText, BSTR bsExtension) override;
  HRESULT GetExportChoiseNotValidForExt(BSTR bsManagerName, BSTR bsText, BSTR* pbsExtension) override;
  HRESULT AddCommExportChoise(ULONG ulCommExpChoise, ULONG ulDefaultValue) override;
  HRESULT GetCommExportChoise(ULONG ulCommExpChoise, BSTR* bsText, char* bValue) override;
  HRESULT AddCommExportChoiseNotValidForExt(ULONG ulCommExpChoise, BSTR bsExtension) override;
  HRESULT GetCommExportChoiseNotValidForExt(ULONG ulCommExpChoise, BSTR* pbsExtension) override;

  // ---- ISRCImportSource (import/import.cpp, import/problems.cpp, import/conflicts.cpp)
  HRESULT InitImportWithDlg(BSTR bsTagEntry, char bOptionWizard = 0) override;
  HRESULT InitImportWithoutDlg(BSTR bsFileName) override;
  HRESULT InitImport(BSTR bsFileName, BSTR bsDTDsPath) override;
  HRESULT EndImport() override;
  HRESULT Load() override;
  HRESULT AddImportProblem(BSTR bsDescription, BSTR bsType, BSTR bsName, DWORD dwOption, DWORD dwDefaultOption,
                           BSTR bsReplaceName, IUnknown** pISRCAttributs) override;
  HRESULT RemoveAllImportProblem() override;
  HRESULT RemoveImportProblem(BSTR bsDescription, BSTR bsType, BSTR bsName) override;
  HRESULT GetImportProblem(BSTR bsDescription, BSTR bsType, BSTR bsName, DWORD* dwOption, DWORD* dwDefaultOption,
                           BSTR* bsReplaceName, IUnknown** ppISRCAttributs) override;
  HRESULT SetImportProblem(BSTR bsDescription, BSTR bsType, BSTR bsName, DWORD dwDefaultOption,
                           BSTR bsReplaceName) override;
  HRESULT GetFirstImportProblem(BSTR* bsDescription, BSTR* bsType, BSTR* bsName, DWORD* dwOption,
                                DWORD* dwDefaultOption, BSTR* bsReplaceName, IUnknown** pISRCAttributs) override;
  HRESULT GetNextImportProblem(BSTR* bsDescription, BSTR* bsType, BSTR* bsName, DWORD* dwOption,
                               DWORD* dwDefaultOption, BSTR* bsReplaceName, IUnknown** pISRCAttributs) override;
  HRESULT ShowImportProblemDlg() override;
  HRESULT LengthProblem(LONG* nbItem) override;
  HRESULT SolveProblems() override;
  HRESULT GetRoot(IUnknown** pRoot) override;  // also ISRCExportSource
  HRESULT LoadXML(BSTR bstrXML) override;
  HRESULT ShowImportMessageDlg(BSTR bsTitle, BSTR bsMsg, int* iRes) override;
  HRESULT CloseImport(ULONG hr, BSTR bsError) override;

  // ---- ISRCConflictMngt (import/conflicts.cpp)
  HRESULT SetDefaultConflictOption(DWORD dwOption) override;
  HRESULT Solve(LONG* pCount) override;

  // ---- ISRCNorvikServices (services/settings.cpp: state display; host/norvik.cpp: the rest)
  HRESULT InitNorvikExport(IUnknown* pAsoNode, BSTR bsTagEntry) override;
  HRESULT InitNorvikImport(IUnknown* pAsoNode, BSTR bsTagEntry) override;
  HRESULT SetStateDisplayMessage(USHORT usState) override;
  HRESULT GetStateDisplayMessage(USHORT* usState) override;
  HRESULT InitNorvikServerExportWithoutDlg(BSTR bsTagEntry, BSTR bsFileName) override;
  HRESULT InitNorvikServerImportWithoutDlg(BSTR bsFileName) override;

  // ---- ISRCSetting (services/settings.cpp)
  HRESULT Reset() override;
  HRESULT GetFileName(BSTR* bsFileName) override;
  HRESULT SetFileName(BSTR bsFileName) override;
  HRESULT GetDTDFilePath(BSTR* bsDTDFilePath) override;
  HRESULT SetDTDFilePath(BSTR bsDTDFilePath) override;
  HRESULT GetDTDFileName(BSTR* bsDTDFileName) override;
  HRESULT SetDTDFileName(BSTR bsDTDFileName) override;
  HRESULT GetFullDTDFileNameState(char* m_bFullDTDPath) override;
  HRESULT SetFullDTDFileNameState(char m_bFullDTDPath) override;
  HRESULT GetXSLFileName(BSTR* bsXSLFileName) override;
  HRESULT SetXSLFileName(BSTR bsXSLFileName) override;
  HRESULT SetFileExtension(BSTR bsExt) override;
  HRESULT GetFileExtension(BSTR* bsExt) override;
  HRESULT SetDisplayImportWizard(char bWizard) override;
  HRESULT GetDisplayImportWizard(char* bWizard) override;

  // ---- ISRCUtilities / ISRCUtilitiesEx (utilities/*.cpp)
  HRESULT TransformDOM(BSTR bsXSLFileName) override;
  HRESULT IsEmptyDOM(VARIANT_BOOL* vbEmpty) override;
  HRESULT GetXML(BSTR* xmlString) override;
  HRESULT Zip(BSTR* pbsBuffer, LONG* lBufferSize) override;
  HRESULT Unzip(BSTR bsBuffer, LONG lBufferSize) override;
  HRESULT EncryptBuffer(BSTR bsSource, BSTR* pbsHexaDestination, BSTR bsPublicKey) override;
  HRESULT DecryptBuffer(BSTR bsHexaSource, BSTR* pbsDestination, BSTR bsPublicKey) override;
  HRESULT GetFullExportTagEntryFromFileName(BSTR bstrFileName, BSTR* bsTagEntry) override;
  HRESULT SaveZippedFile(BSTR ZipedFileDestPath) override;
  HRESULT UnzipFile(BSTR FileSourcePath, BSTR FileDestPath) override;
  HRESULT LoadZippedFile(BSTR File) override;
  HRESULT LoadFile(BSTR File) override;
  HRESULT ApplyXSL(BSTR bsXSL) override;

  // ---- ISRCSession (utilities/session.cpp)
  HRESULT OpenSession() override;
  HRESULT CloseSession() override;

  // ---- ISRCZefSource / ISRCZefExportSource (utilities/package.cpp)
  HRESULT GetIsFullApplicationImportExport(VARIANT_BOOL* pvbFullApplication) override;
  HRESULT GetFullRootZefPath(BSTR* pbstrPath, VARIANT_BOOL vbWithSeparator) override;
  HRESULT GetRelativeZefPath(BSTR* pbstrPath, VARIANT_BOOL vbWithSeparator) override;
  HRESULT IsSourceFileExists(BSTR bstrFileName, VARIANT_BOOL* pvbFileExists) override;
  HRESULT IsSourceDirectoryExists(BSTR bstrDirectoryName, VARIANT_BOOL* pvbDirectoryExists) override;
  HRESULT EndZefSession() override;
  HRESULT CreateRelativeZefDirectory(BSTR bstrRelativeDirectory) override;
  HRESULT CopyZefFile(BSTR bstrFullFileNameToCopy, BSTR bstrRelativeDirectory, BSTR bstrFileNameWithExt,
                      VARIANT_BOOL vbOverWrite) override;

  // ---- internal operations (run under the caller's lock; failures raise) ----------------

  // services/settings.cpp
  std::u16string GetSchemaDirectory();  // fills the working directory on first need
  void CopySchemaFiles();
  // A new, exclusively created temporary file in the working directory's temporary area,
  // or the directory alone (ending with a separator). Empty when none could be made.
  std::u16string GetTempFileName(bool directoryOnly);
  ComPtr<ISRCOutgoingSingleton> GetHostBridge();  // null when it cannot be created (reported)
  // The host's file dialog through the bridge, for an import (service 4) or an export (5):
  // the output sheet is unlocked, then the host names the file. Returns the dialog's code.
  HRESULT SelectFileThroughHost(USHORT service, USHORT fileKind, Bstr& fileName, Bstr& extension);

  // services/pipeline.cpp
  void CreateDocument(ComPtr<IXMLDOMDocument2>& document);  // makes it when null
  void SetParserProperties(IXMLDOMDocument2* document);
  HRESULT LoadDocument(ComPtr<IXMLDOMDocument2>& document, std::u16string_view file);
  // Indented: written as the shipped indentation sheet indents, the document unchanged;
  // S_FALSE, nothing written, for a document whose indentation only the sheet gives.
  HRESULT SaveDocument(IXMLDOMDocument2* document, std::u16string_view file, HRESULT failureCode,
                       bool indented = false);
  HRESULT CheckFileSize(std::u16string_view file, bool quiet);
  bool CopyFileWithoutBadChars(std::u16string_view source, std::u16string_view target);
  HRESULT ApplyXslFileToFile(std::u16string_view input, std::u16string_view xslFileName,
                             std::u16string_view output);
  HRESULT SaveShortTagged();
  HRESULT LoadReverseShortTagged(std::u16string_view file);
  HRESULT TransformFileToFile(std::u16string_view data, std::u16string_view xsl, std::u16string_view output);
  // A style sheet file compiled: kept from an earlier transform while the file is unchanged,
  // else loaded with LoadDocument (its checks, traces and codes) and compiled. Null when it
  // does not load (then `loaded` is the load's code) or does not compile.
  struct StyleSheet {
    xml::SheetHandle compiled;
    ComPtr<IXMLDOMDocument2> document;  // the document loaded now; null for a kept sheet
    HRESULT loaded = S_OK;
  };
  StyleSheet LoadStyleSheet(std::u16string_view path);
  // The report of an XML parse error; returns its code (0 and nothing reported for null).
  HRESULT ReportParseError(IXMLDOMParseError* error, bool informationOnly, const char* file = nullptr,
                           int line = 0);

  // services/export.cpp
  HRESULT WriteExport();  // the steps of Save that write the file

  // utilities/transforms.cpp
  // Whether the indentation sheet of the style sheet directory is the shipped one.
  bool IndentSheetIsShipped();

  // services/file_kinds.cpp
  void InitExportDocument(std::u16string_view tagEntry, std::u16string_view fileName,
                          std::u16string_view dtdFilePath, std::u16string_view dtdFileName);
  // Appends fileHeader and contentHeader to the parent; each failed step is reported and the
  // next one runs. Returns the first failure, else S_OK.
  HRESULT WriteFileHeader(ISRCElement* parent, std::u16string_view company, std::u16string_view name,
                          std::u16string_view version, const std::tm& contentDate, std::u16string_view product,
                          std::u16string_view comment, std::u16string_view content);

  // utilities/transforms.cpp
  // The directory of style sheets: the DTD path, filled with the schema directory when empty.
  std::u16string StyleSheetDirectory();

  // utilities/cipher.cpp
  HRESULT EncryptDOM();
  HRESULT DecryptDOM();

  // import/evolution.cpp
  HRESULT UpdateDom();
  std::u16string CurrentVersion();

  // utilities/txt2xml.cpp
  HRESULT Txt2Xml(std::u16string_view textFile, std::u16string_view xmlFile);

  // utilities/package.cpp
  void InitPackageExport();
  void InitPackageImport();
  HRESULT SavePackage(HRESULT failureCode);
  std::u16string PackageMainFile() const;

  // utilities/session.cpp
  bool IsSessionFile() const;
  void StoreInSession(bool loaded, bool evolved);
  bool TakeFromSession();

  // ---- state ----------------------------------------------------------------------------
  CriticalSection lock_;
  CXMLDocFileInfo fileInfo_;
  char displayImportWizard_ = 0;
  ExportChoiceMap exportChoices_;
  ExportChoiceMap::iterator exportChoiceCursor_;
  ImportProblemList importProblems_;
  ImportProblemList::iterator importProblemCursor_;
  ComPtr<ISRCElement> refElement_;
  DWORD defaultConflictOption_ = 0;
  CSRCZefInfo zefInfo_;
  std::u16string workingDirectory_;
  BYTE stateDisplayMessage_ = 0;
  ComPtr<ISRCOutgoingSingleton> hostBridge_;
  bool sourceWasText_ = false;
};

}  // namespace tessel
