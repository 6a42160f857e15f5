#include "services/services.h"

namespace tessel {

HRESULT CSRCServices::SelectSingleElement(BSTR bsElementName, IUnknown** pISRCElement) { return E_NOTIMPL; }
HRESULT CSRCServices::SelectSingleElementWithAttributeValue(BSTR bsElementName, BSTR bsAttributeName, BSTR bsValue, IUnknown** pISRCElement) { return E_NOTIMPL; }
HRESULT CSRCServices::SelectElements(BSTR bsElementName, IUnknown** pISRCElementList) { return E_NOTIMPL; }
HRESULT CSRCServices::SelectElementsWithAttributeValue(BSTR bsElementName, BSTR bsAttributeName, BSTR bsValue, IUnknown** pISRCElementList) { return E_NOTIMPL; }
HRESULT CSRCServices::GetRefElement(IUnknown** pElement) { return E_NOTIMPL; }
HRESULT CSRCServices::SetRefElement(IUnknown* pElement) { return E_NOTIMPL; }
HRESULT CSRCServices::SelectElementsWithAttributeValueNoTranslate(BSTR bsElementName, BSTR bsAttributeName, BSTR bsValue, IUnknown** pISRCElementList) { return E_NOTIMPL; }
HRESULT CSRCServices::Recompress(BSTR bsSourceFile, BSTR bsDestinationFile) { return E_NOTIMPL; }

}  // namespace tessel
