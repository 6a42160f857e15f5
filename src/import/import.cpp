#include "services/services.h"

namespace tessel {

HRESULT CSRCServices::InitImportWithDlg(BSTR bsTagEntry, char bOptionWizard) { return E_NOTIMPL; }
HRESULT CSRCServices::InitImportWithoutDlg(BSTR bsFileName) { return E_NOTIMPL; }
HRESULT CSRCServices::InitImport(BSTR bsFileName, BSTR bsDTDsPath) { return E_NOTIMPL; }
HRESULT CSRCServices::EndImport() { return E_NOTIMPL; }
HRESULT CSRCServices::Load() { return E_NOTIMPL; }
HRESULT CSRCServices::GetRoot(IUnknown** pRoot) { return E_NOTIMPL; }
HRESULT CSRCServices::LoadXML(BSTR bstrXML) { return E_NOTIMPL; }
HRESULT CSRCServices::ShowImportMessageDlg(BSTR bsTitle, BSTR bsMsg, int* iRes) { return E_NOTIMPL; }
HRESULT CSRCServices::CloseImport(ULONG hr, BSTR bsError) { return E_NOTIMPL; }

}  // namespace tessel
