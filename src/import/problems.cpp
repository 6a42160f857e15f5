#include "services/services.h"

namespace tessel {

HRESULT CSRCServices::AddImportProblem(BSTR bsDescription, BSTR bsType, BSTR bsName, DWORD dwOption, DWORD dwDefaultOption, BSTR bsReplaceName, IUnknown** pISRCAttributs) { return E_NOTIMPL; }
HRESULT CSRCServices::RemoveAllImportProblem() { return E_NOTIMPL; }
HRESULT CSRCServices::RemoveImportProblem(BSTR bsDescription, BSTR bsType, BSTR bsName) { return E_NOTIMPL; }
HRESULT CSRCServices::GetImportProblem(BSTR bsDescription, BSTR bsType, BSTR bsName, DWORD* dwOption, DWORD* dwDefaultOption, BSTR* bsReplaceName, IUnknown** ppISRCAttributs) { return E_NOTIMPL; }
HRESULT CSRCServices::SetImportProblem(BSTR bsDescription, BSTR bsType, BSTR bsName, DWORD dwDefaultOption, BSTR bsReplaceName) { return E_NOTIMPL; }
HRESULT CSRCServices::GetFirstImportProblem(BSTR* bsDescription, BSTR* bsType, BSTR* bsName, DWORD* dwOption, DWORD* dwDefaultOption, BSTR* bsReplaceName, IUnknown** pISRCAttributs) { return E_NOTIMPL; }
HRESULT CSRCServices::GetNextImportProblem(BSTR* bsDescription, BSTR* bsType, BSTR* bsName, DWORD* dwOption, DWORD* dwDefaultOption, BSTR* bsReplaceName, IUnknown** pISRCAttributs) { return E_NOTIMPL; }
HRESULT CSRCServices::ShowImportProblemDlg() { return E_NOTIMPL; }
HRESULT CSRCServices::LengthProblem(LONG* nbItem) { return E_NOTIMPL; }

}  // namespace tessel
