#include "services/services.h"

namespace tessel {

HRESULT CSRCServices::EncryptDOM() { return S_OK; }
HRESULT CSRCServices::DecryptDOM() { return S_OK; }

}  // namespace tessel
