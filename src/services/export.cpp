#include "services/services.h"

namespace tessel {

HRESULT CSRCServices::InitExportWithDlg(BSTR bsTagEntry) { return E_NOTIMPL; }
HRESULT CSRCServices::CreateElement(BSTR bsTagName, IUnknown** pIElt) { return E_NOTIMPL; }
HRESULT CSRCServices::Save() { return E_NOTIMPL; }
HRESULT CSRCServices::CreateDateElement(LONG Time, IUnknown** pEltDate) { return E_NOTIMPL; }
HRESULT CSRCServices::InitExportWithoutDlg(BSTR bsTagEntry, BSTR bsPath) { return E_NOTIMPL; }
HRESULT CSRCServices::InitExport(BSTR bsTagEntry, BSTR bsFullFileName, BSTR bsDTDFileName, BSTR bsDTDsPath, char bFullDTDsName) { return E_NOTIMPL; }
HRESULT CSRCServices::AddChild(IUnknown* pXMLFather, IUnknown* pXMLChild) { return E_NOTIMPL; }
HRESULT CSRCServices::AddExportChoise(BSTR bsManagerName, BSTR bsText, char bValue) { return E_NOTIMPL; }
HRESULT CSRCServices::RemoveAllExportChoises() { return E_NOTIMPL; }
HRESULT CSRCServices::GetExportChoise(BSTR bsManagerName, BSTR* bsText, char* bValue) { return E_NOTIMPL; }
HRESULT CSRCServices::SetExportChoise(BSTR bsManagerName, char bValue) { return E_NOTIMPL; }
HRESULT CSRCServices::GetFirstExportChoise(BSTR* bsManagerName, BSTR* bsText, char* bValue) { return E_NOTIMPL; }
HRESULT CSRCServices::GetNextExportChoise(BSTR* bsManagerName, BSTR* bsText, char* bValue) { return E_NOTIMPL; }
HRESULT CSRCServices::AddExportChoiseNotValidForExt(BSTR bsManagerName, BSTR bsText, BSTR bsExtension) { return E_NOTIMPL; }
HRESULT CSRCServices::GetExportChoiseNotValidForExt(BSTR bsManagerName, BSTR bsText, BSTR* pbsExtension) { return E_NOTIMPL; }
HRESULT CSRCServices::AddCommExportChoise(ULONG ulCommExpChoise, ULONG ulDefaultValue) { return E_NOTIMPL; }
HRESULT CSRCServices::GetCommExportChoise(ULONG ulCommExpChoise, BSTR* bsText, char* bValue) { return E_NOTIMPL; }
HRESULT CSRCServices::AddCommExportChoiseNotValidForExt(ULONG ulCommExpChoise, BSTR bsExtension) { return E_NOTIMPL; }
HRESULT CSRCServices::GetCommExportChoiseNotValidForExt(ULONG ulCommExpChoise, BSTR* pbsExtension) { return E_NOTIMPL; }

}  // namespace tessel
