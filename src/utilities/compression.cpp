#include "services/services.h"

namespace tessel {

HRESULT CSRCServices::Zip(BSTR* pbsBuffer, LONG* lBufferSize) { return E_NOTIMPL; }
HRESULT CSRCServices::Unzip(BSTR bsBuffer, LONG lBufferSize) { return E_NOTIMPL; }
HRESULT CSRCServices::SaveZippedFile(BSTR ZipedFileDestPath) { return E_NOTIMPL; }
HRESULT CSRCServices::UnzipFile(BSTR FileSourcePath, BSTR FileDestPath) { return E_NOTIMPL; }
HRESULT CSRCServices::LoadZippedFile(BSTR File) { return E_NOTIMPL; }

}  // namespace tessel
