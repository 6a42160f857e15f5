#include "services/services.h"

namespace tessel {

HRESULT CSRCServices::OpenSession() { return E_NOTIMPL; }
HRESULT CSRCServices::CloseSession() { return E_NOTIMPL; }

}  // namespace tessel
