#include "services/services.h"

namespace tessel {

HRESULT CSRCServices::EncryptBuffer(BSTR bsSource, BSTR* pbsHexaDestination, BSTR bsPublicKey) { return E_NOTIMPL; }
HRESULT CSRCServices::DecryptBuffer(BSTR bsHexaSource, BSTR* pbsDestination, BSTR bsPublicKey) { return E_NOTIMPL; }

}  // namespace tessel
