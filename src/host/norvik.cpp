#include "services/services.h"

namespace tessel {

HRESULT CSRCServices::InitNorvikExport(IUnknown* pAsoNode, BSTR bsTagEntry) { return E_NOTIMPL; }
HRESULT CSRCServices::InitNorvikImport(IUnknown* pAsoNode, BSTR bsTagEntry) { return E_NOTIMPL; }
HRESULT CSRCServices::InitNorvikServerExportWithoutDlg(BSTR bsTagEntry, BSTR bsFileName) { return E_NOTIMPL; }
HRESULT CSRCServices::InitNorvikServerImportWithoutDlg(BSTR bsFileName) { return E_NOTIMPL; }

}  // namespace tessel
