#include "services/services.h"

namespace tessel {

HRESULT CSRCServices::TransformDOM(BSTR bsXSLFileName) { return E_NOTIMPL; }
HRESULT CSRCServices::IsEmptyDOM(VARIANT_BOOL* vbEmpty) { return E_NOTIMPL; }
HRESULT CSRCServices::GetXML(BSTR* xmlString) { return E_NOTIMPL; }
HRESULT CSRCServices::GetFullExportTagEntryFromFileName(BSTR bstrFileName, BSTR* bsTagEntry) { return E_NOTIMPL; }
HRESULT CSRCServices::LoadFile(BSTR File) { return E_NOTIMPL; }
HRESULT CSRCServices::ApplyXSL(BSTR bsXSL) { return E_NOTIMPL; }

}  // namespace tessel
