#include "services/services.h"

namespace tessel {

HRESULT CSRCServices::InitExportWithDlg(BSTR bsTagEntry) { return E_NOTIMPL; }
HRESULT CSRCServices::CreateElement(BSTR bsTagName, IUnknown** pIElt) { return E_NOTIMPL; }
HRESULT CSRCServices::Save() { return E_NOTIMPL; }
HRESULT CSRCServices::CreateDateElement(LONG Time, IUnknown** pEltDate) { return E_NOTIMPL; }
HRESULT CSRCServices::InitExportWithoutDlg(BSTR bsTagEntry, BSTR bsPath) { return E_NOTIMPL; }
HRESULT CSRCServices::InitExport(BSTR bsTagEntry, BSTR bsFullFileName, BSTR bsDTDFileName, BSTR bsDTDsPath, char bFullDTDsName) { return E_NOTIMPL; }
HRESULT CSRCServices::AddChild(IUnknown* pXMLFather, IUnknown* pXMLChild) { return E_NOTIMPL; }

}  // namespace tessel
