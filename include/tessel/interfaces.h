// The interfaces of the Tessel type library (TESSELLib 1.0), their identifiers, the class
// identifiers, and the standard connection point interfaces through which a host connects
// its event sink to SRCOutgoingSingleton. Slot order is the type library's.
#pragma once

#include "tessel/com.h"

// ---- identifiers -------------------------------------------------------------------------

inline constexpr GUID LIBID_TESSELLib{0x49EB21C2, 0x1047, 0x11D4, {0xB1, 0xAC, 0x00, 0x10, 0x4B, 0xB0, 0x30, 0x7F}};

// The class identifiers name the objects a host creates. Several differ from an interface
// identifier below only in the first field: CLSID_SRCElement is 0xD78C3876 and IID_ISRCElement is
// 0xD78C3875. Passing one where the other is meant is easy to miss when reading.
inline constexpr CLSID CLSID_SRCServices{0x49EB21D1, 0x1047, 0x11D4, {0xB1, 0xAC, 0x00, 0x10, 0x4B, 0xB0, 0x30, 0x7F}};
inline constexpr CLSID CLSID_SRCElement{0xD78C3876, 0x3C44, 0x11D4, {0xB1, 0xC5, 0x00, 0x10, 0x4B, 0xB0, 0x30, 0x7F}};
inline constexpr CLSID CLSID_SRCElementList{0x41BE381B, 0x8A1B, 0x11D4, {0xB1, 0xED, 0x00, 0x10, 0x4B, 0xB0, 0x30, 0x7F}};
inline constexpr CLSID CLSID_SRCAttributs{0x3F20E31D, 0xCB8F, 0x11D4, {0xB2, 0x3F, 0x00, 0x06, 0x29, 0x5B, 0x75, 0x2B}};
inline constexpr CLSID CLSID_SRCOutgoingSingleton{0xD716E9FA, 0x8752, 0x11D5, {0xB2, 0xA4, 0x00, 0x06, 0x29, 0x5B, 0x75, 0x2B}};

// Interface identifiers. QueryInterface matches them by value, so each must equal the type
// library's value in every field, including the eight trailing bytes.
inline constexpr IID IID_ISRCWalkSource{0x49EB21D0, 0x1047, 0x11D4, {0xB1, 0xAC, 0x00, 0x10, 0x4B, 0xB0, 0x30, 0x7F}};
inline constexpr IID IID_ISRCImportSource{0xB21C0040, 0x1078, 0x11D4, {0xB1, 0xAC, 0x00, 0x10, 0x4B, 0xB0, 0x30, 0x7F}};
inline constexpr IID IID_ISRCExportSource{0xB21C0041, 0x1078, 0x11D4, {0xB1, 0xAC, 0x00, 0x10, 0x4B, 0xB0, 0x30, 0x7F}};
inline constexpr IID IID_ISRCNorvikServices{0x662C29A0, 0x526E, 0x11D4, {0xB1, 0xD2, 0x00, 0x10, 0x4B, 0xB0, 0x30, 0x7F}};
inline constexpr IID IID_ISRCSetting{0xC677A674, 0xAE63, 0x11D4, {0xB2, 0x22, 0x00, 0x06, 0x29, 0x5B, 0x75, 0x2B}};
inline constexpr IID IID_ISRCUtilities{0x0B2329C4, 0xB412, 0x11D5, {0xB2, 0x25, 0x00, 0x04, 0xAC, 0x65, 0x2B, 0x03}};
inline constexpr IID IID_ISRCUtilitiesEx{0x2921E58F, 0x4AF5, 0x449A, {0x84, 0x1E, 0x63, 0xEB, 0xA9, 0x87, 0x6C, 0x74}};
inline constexpr IID IID_ISRCWalkSourceEx{0x628AC6B5, 0x2716, 0x4D2A, {0x9D, 0xE5, 0x15, 0x7C, 0x3D, 0x21, 0x51, 0xC2}};
inline constexpr IID IID_ISRCSession{0xBFD82D98, 0x6A6B, 0x4730, {0x99, 0xAB, 0xFF, 0x53, 0xE1, 0x9B, 0xA8, 0xBC}};
inline constexpr IID IID_ISRCConflictMngt{0xA7A50689, 0x71A1, 0x4C5F, {0x89, 0x14, 0xC2, 0x06, 0x50, 0x9C, 0x7D, 0x56}};
inline constexpr IID IID_ISRCZefSource{0x7FE76FAF, 0x070A, 0x4A04, {0xBD, 0x3A, 0xE6, 0xC5, 0x50, 0x6E, 0x93, 0xF3}};
inline constexpr IID IID_ISRCZefExportSource{0x28F25963, 0x83A4, 0x4482, {0x99, 0x2D, 0x86, 0x3C, 0xC5, 0x87, 0x1D, 0x95}};
inline constexpr IID IID_ISRCZefImportSource{0x62994F0D, 0x1AD9, 0x4479, {0x97, 0x32, 0xF7, 0xA7, 0x1E, 0x23, 0x30, 0xA5}};
inline constexpr IID IID_ISRCElement{0xD78C3875, 0x3C44, 0x11D4, {0xB1, 0xC5, 0x00, 0x10, 0x4B, 0xB0, 0x30, 0x7F}};
inline constexpr IID IID_ISRCEltEx{0x7628A072, 0xFF33, 0x4D80, {0xAB, 0x18, 0x8F, 0xC8, 0x1E, 0xB7, 0xF4, 0x0D}};
inline constexpr IID IID_ISRCElementList{0x41BE381A, 0x8A1B, 0x11D4, {0xB1, 0xED, 0x00, 0x10, 0x4B, 0xB0, 0x30, 0x7F}};
inline constexpr IID IID_ISRCAttributs{0x3F20E31C, 0xCB8F, 0x11D4, {0xB2, 0x3F, 0x00, 0x06, 0x29, 0x5B, 0x75, 0x2B}};
inline constexpr IID IID_ISRCOutgoingSingleton{0xD716E9F9, 0x8752, 0x11D5, {0xB2, 0xA4, 0x00, 0x06, 0x29, 0x5B, 0x75, 0x2B}};
// The double underscore comes from the interface name, which itself begins with one. This is the
// interface the host's sink implements, so it is the identifier a host hands to
// FindConnectionPoint.
inline constexpr IID IID__ISRCHMISourceEvents{0x49EB21D2, 0x1047, 0x11D4, {0xB1, 0xAC, 0x00, 0x10, 0x4B, 0xB0, 0x30, 0x7F}};

// These are standard COM values and must match the platform's exactly. Otherwise a host built
// against the platform's own headers cannot reach the connection point objects.
inline constexpr IID IID_IConnectionPointContainer{0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IEnumConnectionPoints{0xB196B285, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IConnectionPoint{0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IEnumConnections{0xB196B287, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

// ---- walking ----------------------------------------------------------------------------

struct ISRCWalkSource : IUnknown {
  // Elements and lists come back as IUnknown. Calling ISRCElement's methods on a result takes a
  // QueryInterface for IID_ISRCElement, and for the list methods below, IID_ISRCElementList.
  STDMETHOD(SelectSingleElement)(BSTR bsElementName, IUnknown** pISRCElement) = 0;
  STDMETHOD(SelectSingleElementWithAttributeValue)(BSTR bsElementName, BSTR bsAttributeName, BSTR bsValue,
                                                   IUnknown** pISRCElement) = 0;
  STDMETHOD(SelectElements)(BSTR bsElementName, IUnknown** pISRCElementList) = 0;
  STDMETHOD(SelectElementsWithAttributeValue)(BSTR bsElementName, BSTR bsAttributeName, BSTR bsValue,
                                              IUnknown** pISRCElementList) = 0;
  // ISRCExportSource declares a pair with the same signatures in its own slots. An object
  // implementing both interfaces serves each pair through a different vtable entry.
  STDMETHOD(GetRefElement)(IUnknown** pElement) = 0;
  STDMETHOD(SetRefElement)(IUnknown* pElement) = 0;
};

// The interfaces with names ending in Ex derive from IUnknown directly, not from the interface
// they extend. An ISRCWalkSource pointer therefore does not reach this method without a
// QueryInterface for IID_ISRCWalkSourceEx. The base interface's slots stay as they are.
struct ISRCWalkSourceEx : IUnknown {
  // Takes the same four parameters, in the same order, as
  // ISRCWalkSource::SelectElementsWithAttributeValue.
  STDMETHOD(SelectElementsWithAttributeValueNoTranslate)(BSTR bsElementName, BSTR bsAttributeName, BSTR bsValue,
                                                         IUnknown** pISRCElementList) = 0;
};

// ---- export -----------------------------------------------------------------------------

struct ISRCExportSource : IUnknown {
  STDMETHOD(InitExportWithDlg)(BSTR bsTagEntry) = 0;
  STDMETHOD(CreateElement)(BSTR bsTagName, IUnknown** pIElt) = 0;
  STDMETHOD(Save)() = 0;
  STDMETHOD(GetRoot)(IUnknown** pRoot) = 0;
  STDMETHOD(GetRefElement)(IUnknown** pElement) = 0;
  STDMETHOD(SetRefElement)(IUnknown* pElement) = 0;
  STDMETHOD(CreateDateElement)(LONG Time, IUnknown** pEltDate) = 0;
  STDMETHOD(InitExportWithoutDlg)(BSTR bsTagEntry, BSTR bsPath) = 0;
  // bFullDTDsName is a char flag, the same type that ISRCSetting's Get and SetFullDTDFileNameState
  // use. A VARIANT_BOOL must not be passed as if it were the same thing.
  STDMETHOD(InitExport)(BSTR bsTagEntry, BSTR bsFullFileName, BSTR bsDTDFileName, BSTR bsDTDsPath,
                        char bFullDTDsName) = 0;
  STDMETHOD(AddChild)(IUnknown* pXMLFather, IUnknown* pXMLChild) = 0;
  // C++ binds a default argument by the static type of the call. This default applies only to
  // calls made through an ISRCExportSource pointer, never to a default an implementing class
  // writes on its override.
  STDMETHOD(AddExportChoise)(BSTR bsManagerName, BSTR bsText, char bValue = 0) = 0;
  STDMETHOD(RemoveAllExportChoises)() = 0;
  STDMETHOD(GetExportChoise)(BSTR bsManagerName, BSTR* bsText, char* bValue) = 0;
  STDMETHOD(SetExportChoise)(BSTR bsManagerName, char bValue) = 0;
  STDMETHOD(GetFirstExportChoise)(BSTR* bsManagerName, BSTR* bsText, char* bValue) = 0;
  STDMETHOD(GetNextExportChoise)(BSTR* bsManagerName, BSTR* bsText, char* bValue) = 0;
  STDMETHOD(AddExportChoiseNotValidForExt)(BSTR bsManagerName, BSTR bsText, BSTR bsExtension) = 0;
  STDMETHOD(GetExportChoiseNotValidForExt)(BSTR bsManagerName, BSTR bsText, BSTR* pbsExtension) = 0;
  // The Comm variants identify a choice by a ULONG number, where the methods above take a manager
  // name and a text.
  STDMETHOD(AddCommExportChoise)(ULONG ulCommExpChoise, ULONG ulDefaultValue) = 0;
  STDMETHOD(GetCommExportChoise)(ULONG ulCommExpChoise, BSTR* bsText, char* bValue) = 0;
  STDMETHOD(AddCommExportChoiseNotValidForExt)(ULONG ulCommExpChoise, BSTR bsExtension) = 0;
  STDMETHOD(GetCommExportChoiseNotValidForExt)(ULONG ulCommExpChoise, BSTR* pbsExtension) = 0;
};

// ---- import -----------------------------------------------------------------------------

// Problem options (bit values): remove, replace, rename; 8 only as default conflict option.
inline constexpr DWORD SRC_OPTION_REMOVE = 1;
// Each option is its own bit, so the option mask of AddImportProblem can offer several at once.
// For example, SRC_OPTION_REMOVE | SRC_OPTION_RENAME is 5, and 5 & SRC_OPTION_REPLACE is 0.
inline constexpr DWORD SRC_OPTION_REPLACE = 2;
inline constexpr DWORD SRC_OPTION_RENAME = 4;
// 8 is the next free bit after the three problem options, so it never overlaps them in a mask.
inline constexpr DWORD SRC_OPTION_KEEP_ALL = 8;

struct ISRCImportSource : IUnknown {
  // As with AddExportChoise, the default applies only to calls made through an ISRCImportSource
  // pointer.
  STDMETHOD(InitImportWithDlg)(BSTR bsTagEntry, char bOptionWizard = 0) = 0;
  STDMETHOD(InitImportWithoutDlg)(BSTR bsFileName) = 0;
  STDMETHOD(InitImport)(BSTR bsFileName, BSTR bsDTDsPath) = 0;
  STDMETHOD(EndImport)() = 0;
  STDMETHOD(Load)() = 0;
  // RemoveImportProblem, GetImportProblem and SetImportProblem identify a problem by the same
  // three texts: description, type and name. AddImportProblem passes both an option mask and a
  // default option. SetImportProblem takes only the default option and the replacement name.
  STDMETHOD(AddImportProblem)(BSTR bsDescription, BSTR bsType, BSTR bsName, DWORD dwOption, DWORD dwDefaultOption,
                              BSTR bsReplaceName, IUnknown** pISRCAttributs) = 0;
  STDMETHOD(RemoveAllImportProblem)() = 0;
  STDMETHOD(RemoveImportProblem)(BSTR bsDescription, BSTR bsType, BSTR bsName) = 0;
  // Here the three identifying texts go in by value and the rest comes out. GetFirstImportProblem
  // and GetNextImportProblem return all seven through pointers.
  STDMETHOD(GetImportProblem)(BSTR bsDescription, BSTR bsType, BSTR bsName, DWORD* dwOption,
                              DWORD* dwDefaultOption, BSTR* bsReplaceName, IUnknown** ppISRCAttributs) = 0;
  STDMETHOD(SetImportProblem)(BSTR bsDescription, BSTR bsType, BSTR bsName, DWORD dwDefaultOption,
                              BSTR bsReplaceName) = 0;
  STDMETHOD(GetFirstImportProblem)(BSTR* bsDescription, BSTR* bsType, BSTR* bsName, DWORD* dwOption,
                                   DWORD* dwDefaultOption, BSTR* bsReplaceName, IUnknown** pISRCAttributs) = 0;
  STDMETHOD(GetNextImportProblem)(BSTR* bsDescription, BSTR* bsType, BSTR* bsName, DWORD* dwOption,
                                  DWORD* dwDefaultOption, BSTR* bsReplaceName, IUnknown** pISRCAttributs) = 0;
  STDMETHOD(ShowImportProblemDlg)() = 0;
  STDMETHOD(LengthProblem)(LONG* nbItem) = 0;
  STDMETHOD(SolveProblems)() = 0;
  STDMETHOD(GetRoot)(IUnknown** pRoot) = 0;
  STDMETHOD(LoadXML)(BSTR bstrXML) = 0;
  STDMETHOD(ShowImportMessageDlg)(BSTR bsTitle, BSTR bsMsg, int* iRes) = 0;
  // The code arrives as ULONG, so an HRESULT passed here is converted. Both types are 32 bits
  // wide, so a failure such as E_FAIL, 0x80004005, keeps its bits and casts back to the same
  // HRESULT.
  STDMETHOD(CloseImport)(ULONG hr, BSTR bsError) = 0;
};

struct ISRCConflictMngt : IUnknown {
  STDMETHOD(SetDefaultConflictOption)(DWORD dwOption) = 0;
  STDMETHOD(Solve)(LONG* pCount) = 0;
};

// ---- settings, host-driven sessions -------------------------------------------------------

struct ISRCSetting : IUnknown {
  // Each Get has a Set of the same type, so a value read from one object can be passed directly to
  // another object's Set. Reset is the only method without a partner.
  STDMETHOD(Reset)() = 0;
  STDMETHOD(GetFileName)(BSTR* bsFileName) = 0;
  STDMETHOD(SetFileName)(BSTR bsFileName) = 0;
  STDMETHOD(GetDTDFilePath)(BSTR* bsDTDFilePath) = 0;
  STDMETHOD(SetDTDFilePath)(BSTR bsDTDFilePath) = 0;
  STDMETHOD(GetDTDFileName)(BSTR* bsDTDFileName) = 0;
  STDMETHOD(SetDTDFileName)(BSTR bsDTDFileName) = 0;
  STDMETHOD(GetFullDTDFileNameState)(char* m_bFullDTDPath) = 0;
  STDMETHOD(SetFullDTDFileNameState)(char m_bFullDTDPath) = 0;
  STDMETHOD(GetXSLFileName)(BSTR* bsXSLFileName) = 0;
  STDMETHOD(SetXSLFileName)(BSTR bsXSLFileName) = 0;
  STDMETHOD(SetFileExtension)(BSTR bsExt) = 0;
  STDMETHOD(GetFileExtension)(BSTR* bsExt) = 0;
  STDMETHOD(SetDisplayImportWizard)(char bWizard) = 0;
  STDMETHOD(GetDisplayImportWizard)(char* bWizard) = 0;
};

struct ISRCNorvikServices : IUnknown {
  // The two Init methods take the host's node as IUnknown. The ServerWithoutDlg methods take no
  // node, only a tag entry and a file name, or a file name alone.
  STDMETHOD(InitNorvikExport)(IUnknown* pAsoNode, BSTR bsTagEntry) = 0;
  STDMETHOD(InitNorvikImport)(IUnknown* pAsoNode, BSTR bsTagEntry) = 0;
  STDMETHOD(SetStateDisplayMessage)(USHORT usState) = 0;
  STDMETHOD(GetStateDisplayMessage)(USHORT* usState) = 0;
  STDMETHOD(InitNorvikServerExportWithoutDlg)(BSTR bsTagEntry, BSTR bsFileName) = 0;
  STDMETHOD(InitNorvikServerImportWithoutDlg)(BSTR bsFileName) = 0;
};

// ---- utilities --------------------------------------------------------------------------

struct ISRCUtilities : IUnknown {
  STDMETHOD(TransformDOM)(BSTR bsXSLFileName) = 0;
  // A VARIANT_BOOL true is VARIANT_TRUE, which is -1, so compare the result with VARIANT_FALSE
  // rather than with 1. The flags of most other interfaces here are plain char.
  STDMETHOD(IsEmptyDOM)(VARIANT_BOOL* vbEmpty) = 0;
  STDMETHOD(GetXML)(BSTR* xmlString) = 0;
  // Zip returns the buffer and its length as two separate outputs, and Unzip takes both back. The
  // length travels beside the BSTR rather than being read from it.
  STDMETHOD(Zip)(BSTR* pbsBuffer, LONG* lBufferSize) = 0;
  STDMETHOD(Unzip)(BSTR bsBuffer, LONG lBufferSize) = 0;
  STDMETHOD(EncryptBuffer)(BSTR bsSource, BSTR* pbsHexaDestination, BSTR bsPublicKey) = 0;
  STDMETHOD(DecryptBuffer)(BSTR bsHexaSource, BSTR* pbsDestination, BSTR bsPublicKey) = 0;
  STDMETHOD(GetFullExportTagEntryFromFileName)(BSTR bstrFileName, BSTR* bsTagEntry) = 0;
};

struct ISRCUtilitiesEx : IUnknown {
  STDMETHOD(SaveZippedFile)(BSTR ZipedFileDestPath) = 0;
  STDMETHOD(UnzipFile)(BSTR FileSourcePath, BSTR FileDestPath) = 0;
  STDMETHOD(LoadZippedFile)(BSTR File) = 0;
  STDMETHOD(LoadFile)(BSTR File) = 0;
  STDMETHOD(ApplyXSL)(BSTR bsXSL) = 0;
};

// ---- full-application package and process session -----------------------------------------

struct ISRCSession : IUnknown {
  // Neither method takes an argument, so the session they open and close belongs to the object
  // they are called on.
  STDMETHOD(OpenSession)() = 0;
  STDMETHOD(CloseSession)() = 0;
};

struct ISRCZefSource : IUnknown {
  STDMETHOD(GetIsFullApplicationImportExport)(VARIANT_BOOL* pvbFullApplication) = 0;
  STDMETHOD(GetFullRootZefPath)(BSTR* pbstrPath, VARIANT_BOOL vbWithSeparator) = 0;
  STDMETHOD(GetRelativeZefPath)(BSTR* pbstrPath, VARIANT_BOOL vbWithSeparator) = 0;
  // The answer comes through the VARIANT_BOOL, not the HRESULT. Read it only when the call
  // succeeded.
  STDMETHOD(IsSourceFileExists)(BSTR bstrFileName, VARIANT_BOOL* pvbFileExists) = 0;
  STDMETHOD(IsSourceDirectoryExists)(BSTR bstrDirectoryName, VARIANT_BOOL* pvbDirectoryExists) = 0;
  STDMETHOD(EndZefSession)() = 0;
};

struct ISRCZefExportSource : IUnknown {
  STDMETHOD(CreateRelativeZefDirectory)(BSTR bstrRelativeDirectory) = 0;
  STDMETHOD(CopyZefFile)(BSTR bstrFullFileNameToCopy, BSTR bstrRelativeDirectory, BSTR bstrFileNameWithExt,
                         VARIANT_BOOL vbOverWrite) = 0;
};

// Declares no methods beyond IUnknown's three. Its use lies in its identifier, which an object can
// answer for in QueryInterface.
struct ISRCZefImportSource : IUnknown {};

// ---- element model ----------------------------------------------------------------------

struct ISRCElement : IUnknown {
  STDMETHOD(AddChild)(IUnknown* pElement) = 0;
  STDMETHOD(CreateSubElement)(BSTR bsTagName, IUnknown** pIElt) = 0;
  STDMETHOD(GetText)(BSTR* bsText) = 0;
  STDMETHOD(GetElementText)(BSTR bsElementName, BSTR* bsElementText) = 0;
  STDMETHOD(GetParent)(IUnknown** pNode) = 0;
  // The DOM node is passed as IUnknown in both directions. Calling IXMLDOMNode's methods on it
  // takes a QueryInterface for IID_IXMLDOMNode.
  STDMETHOD(GetXMLDOMNode)(IUnknown** pNode) = 0;
  STDMETHOD(GetAttributeValue)(BSTR bsTagAttribute, BSTR* bsValue) = 0;
  STDMETHOD(SetAttribute)(BSTR bsTagAttribute, BSTR bsValue) = 0;
  STDMETHOD(SetText)(BSTR bsText) = 0;
  STDMETHOD(SetXMLDOMNode)(IUnknown* pNode) = 0;
  // Dates are LONG values here, as in ISRCExportSource::CreateDateElement. Only the setter takes a
  // format; GetDateAttribute takes none.
  STDMETHOD(SetDateAttribute)(BSTR bsTagAttribute, LONG lStTime, LONG TypeFormat) = 0;
  STDMETHOD(GetDateAttribute)(BSTR bsTagAttribute, LONG* lStTime) = 0;
  STDMETHOD(GetChildElementList)(IUnknown** pISRCElementList) = 0;
  STDMETHOD(GetFirstChildList)(BSTR bsElementName, IUnknown** pISRCElementList) = 0;
  STDMETHOD(GetElementName)(BSTR* bsElementName) = 0;
  STDMETHOD(SetComment)(BSTR bsComment) = 0;
  STDMETHOD(GetComment)(BSTR* pbsComment) = 0;
  STDMETHOD(SelectChildElementsWithAttributeValue)(BSTR bsElementName, BSTR bsAttributeName, BSTR bsValue,
                                                   IUnknown** pISRCElementList) = 0;
  // The new child comes first and the reference child second, the same order as
  // IXMLDOMNode::insertBefore.
  STDMETHOD(InsertChildBefore)(IUnknown* pNewChildElement, IUnknown* pRefChildElement) = 0;
  STDMETHOD(SelectWithFilter)(BSTR bsElementName, BSTR bsAttributeName, BSTR bsValue, USHORT usType,
                              IUnknown** pISRCElementList) = 0;
  STDMETHOD(RemoveChild)(IUnknown* pEltUnk) = 0;
};

struct ISRCEltEx : IUnknown {
  // These two methods are reached from an element only by a QueryInterface for IID_ISRCEltEx, not
  // through an ISRCElement pointer.
  STDMETHOD(GetXML)(BSTR* xmlString) = 0;
  STDMETHOD(AddXMLComment)(BSTR xmlCommentString) = 0;
};

struct ISRCElementList : IUnknown {
  STDMETHOD(GetNext)(IUnknown** pISRCElement) = 0;
  STDMETHOD(Item)(LONG index, IUnknown** pISRCElement) = 0;
  STDMETHOD(Length)(LONG* nbItem) = 0;
  STDMETHOD(Reset)() = 0;
  // The DOM list is passed as IUnknown in both directions. An IXMLDOMNodeList is reached from it
  // by QueryInterface.
  STDMETHOD(GetXMLDOMNodeList)(IUnknown** pNodeList) = 0;
  STDMETHOD(SetXMLDOMNodeList)(IUnknown* pNodeList) = 0;
};

struct ISRCAttributs : IUnknown {
  STDMETHOD(AddAttribut)(BSTR bsAttribName, BSTR bsAttribValue) = 0;
  STDMETHOD(GetAttribut)(BSTR bsAttribName, BSTR* pbsAttribValue) = 0;
  STDMETHOD(GetFirstAttribut)(BSTR* pbsAttribName, BSTR* pbsAttribValue) = 0;
  STDMETHOD(GetNextAttribut)(BSTR* bsAttribName, BSTR* pbsAttribValue) = 0;
  STDMETHOD(RemoveAll)() = 0;
};

// ---- host event bridge ------------------------------------------------------------------

// File dialog service numbers passed to OnSelectFile / OnUnlockOutputSheet.
inline constexpr USHORT SRC_SERVICE_IMPORT = 4;
inline constexpr USHORT SRC_SERVICE_EXPORT = 5;
// Answer of the host's problem dialog that leaves the problems unsolved.
inline constexpr HRESULT SRC_E_PROBLEM_DLG_CANCELLED = static_cast<HRESULT>(0xA0A90001);

struct ISRCOutgoingSingleton : IUnknown {
  // Each OnFire_ method has the parameters of the _ISRCHMISourceEvents method of the same name
  // without the prefix. The one difference is that the import source is IUnknown here but
  // ISRCImportSource in the sink.
  STDMETHOD(OnFire_OnSelectFile)(IUnknown* pIUnknown, USHORT usIdService, USHORT wIdrTypeFile, BSTR* bsFileName,
                                 BSTR* bsFileExtention) = 0;
  STDMETHOD(OnFire_OnUnlockOutputSheet)(USHORT usIdService) = 0;
  STDMETHOD(OnFire_OnLockOutputSheet)() = 0;
  STDMETHOD(OnFire_OnShowImportProblemDlg)(IUnknown* lpISRCImportSource) = 0;
  STDMETHOD(OnFire_OnShowWizard)(IUnknown* lpISRCImportSource) = 0;
  STDMETHOD(OnFire_OnShowImportMessageDlg)(BSTR bsTitle, BSTR bsMsg, int* iRes) = 0;
  STDMETHOD(SRCSetPath)(BSTR* pPath) = 0;
  STDMETHOD(SRCGetPath)(BSTR* pPath) = 0;
  // A char flag, like ISRCSetting's Get and SetDisplayImportWizard.
  STDMETHOD(GetCheckWizard)(char* bWizard) = 0;
  STDMETHOD(SetCheckWizard)(char bWizard) = 0;
};

// Implemented by the host's event sink.
struct _ISRCHMISourceEvents : IUnknown {
  // The host implements these methods. The interface derives from IUnknown rather than being a
  // dispatch interface, so calls go straight through its vtable slots in this order, and the
  // host's class must declare them in the same order.
  STDMETHOD(OnSelectFile)(IUnknown* pIUnknown, USHORT usIdService, USHORT wIdrTypeFile, BSTR* bsFileName,
                          BSTR* bsFileExtention) = 0;
  STDMETHOD(OnUnlockOutputSheet)(USHORT usIdService) = 0;
  STDMETHOD(OnLockOutputSheet)() = 0;
  // The import source arrives already typed as ISRCImportSource, so the sink can call its problem
  // methods without a QueryInterface. Keeping the pointer after the call returns takes an AddRef,
  // by COM's reference rules.
  STDMETHOD(OnShowImportProblemDlg)(ISRCImportSource* lpISRCImportSource) = 0;
  STDMETHOD(OnShowWizard)(ISRCImportSource* lpISRCImportSource) = 0;
  STDMETHOD(OnShowImportMessageDlg)(BSTR bsTitle, BSTR bsMsg, int* iRes) = 0;
};

// ---- connection points (standard COM names and identifiers) ----------------------------

struct IConnectionPoint;
// IConnectionPoint hands back its container, and the container hands out points and their
// enumerator. These forward declarations let the structs name each other before each is defined.
struct IEnumConnections;
struct IEnumConnectionPoints;

// Pairs a connected sink with the cookie Advise gave for it. IEnumConnections::Next fills an array
// of these.
struct CONNECTDATA {
  IUnknown* pUnk;
  DWORD dwCookie;
};

struct IConnectionPointContainer : IUnknown {
  STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** ppEnum) = 0;
  STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** ppCP) = 0;
};

struct IConnectionPoint : IUnknown {
  STDMETHOD(GetConnectionInterface)(IID* pIID) = 0;
  STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** ppCPC) = 0;
  // Advise returns a cookie in *pdwCookie. Unadvise with the same cookie disconnects that sink, so
  // a host keeps the cookie for as long as it stays connected.
  STDMETHOD(Advise)(IUnknown* pUnkSink, DWORD* pdwCookie) = 0;
  STDMETHOD(Unadvise)(DWORD dwCookie) = 0;
  STDMETHOD(EnumConnections)(IEnumConnections** ppEnum) = 0;
};

struct IEnumConnections : IUnknown {
  // In standard COM, Next fills up to cConnections entries of rgcd and reports how many through
  // pcFetched. Fewer than asked means the end was reached. Each pUnk carries a reference that the
  // caller releases.
  STDMETHOD(Next)(ULONG cConnections, CONNECTDATA* rgcd, ULONG* pcFetched) = 0;
  STDMETHOD(Skip)(ULONG cConnections) = 0;
  STDMETHOD(Reset)() = 0;
  STDMETHOD(Clone)(IEnumConnections** ppEnum) = 0;
};

struct IEnumConnectionPoints : IUnknown {
  // Works like IEnumConnections::Next, but fills an array of connection point pointers.
  STDMETHOD(Next)(ULONG cConnections, IConnectionPoint** ppCP, ULONG* pcFetched) = 0;
  STDMETHOD(Skip)(ULONG cConnections) = 0;
  STDMETHOD(Reset)() = 0;
  STDMETHOD(Clone)(IEnumConnectionPoints** ppEnum) = 0;
};

// Each line pairs an interface with its identifier from the top of this file. The lines stand
// after every struct in the file is defined.
TESSEL_DECLARE_IID(ISRCWalkSource, IID_ISRCWalkSource);
TESSEL_DECLARE_IID(ISRCWalkSourceEx, IID_ISRCWalkSourceEx);
TESSEL_DECLARE_IID(ISRCExportSource, IID_ISRCExportSource);
TESSEL_DECLARE_IID(ISRCImportSource, IID_ISRCImportSource);
TESSEL_DECLARE_IID(ISRCConflictMngt, IID_ISRCConflictMngt);
TESSEL_DECLARE_IID(ISRCSetting, IID_ISRCSetting);
TESSEL_DECLARE_IID(ISRCNorvikServices, IID_ISRCNorvikServices);
TESSEL_DECLARE_IID(ISRCUtilities, IID_ISRCUtilities);
TESSEL_DECLARE_IID(ISRCUtilitiesEx, IID_ISRCUtilitiesEx);
TESSEL_DECLARE_IID(ISRCSession, IID_ISRCSession);
TESSEL_DECLARE_IID(ISRCZefSource, IID_ISRCZefSource);
TESSEL_DECLARE_IID(ISRCZefExportSource, IID_ISRCZefExportSource);
TESSEL_DECLARE_IID(ISRCZefImportSource, IID_ISRCZefImportSource);
TESSEL_DECLARE_IID(ISRCElement, IID_ISRCElement);
TESSEL_DECLARE_IID(ISRCEltEx, IID_ISRCEltEx);
TESSEL_DECLARE_IID(ISRCElementList, IID_ISRCElementList);
TESSEL_DECLARE_IID(ISRCAttributs, IID_ISRCAttributs);
TESSEL_DECLARE_IID(ISRCOutgoingSingleton, IID_ISRCOutgoingSingleton);
TESSEL_DECLARE_IID(_ISRCHMISourceEvents, IID__ISRCHMISourceEvents);
TESSEL_DECLARE_IID(IConnectionPointContainer, IID_IConnectionPointContainer);
TESSEL_DECLARE_IID(IConnectionPoint, IID_IConnectionPoint);
TESSEL_DECLARE_IID(IEnumConnections, IID_IEnumConnections);
TESSEL_DECLARE_IID(IEnumConnectionPoints, IID_IEnumConnectionPoints);
