#include "services/services.h"

namespace tessel {

HRESULT CSRCServices::SolveProblems() { return E_NOTIMPL; }
HRESULT CSRCServices::SetDefaultConflictOption(DWORD dwOption) { return E_NOTIMPL; }
HRESULT CSRCServices::Solve(LONG* pCount) { return E_NOTIMPL; }

}  // namespace tessel
