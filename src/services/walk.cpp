// ISRCWalkSource and ISRCWalkSourceEx: selections over the whole document by element name
// and attribute value, the reference element, and the recompression operation.
#include "element/element.h"
#include "element/query.h"
#include "element/wrapper.h"
#include "frame/fault.h"
#include "services/services.h"

namespace tessel {

namespace {

// The document element of a document as a node: every selection is evaluated on it.
ComPtr<IXMLDOMNode> DocumentElementNode(IXMLDOMDocument2* document) {
  // A selection made before any document is loaded or created stops here and raises, so the method
  // returns a failure instead of using a null document.
  NotNull(document);
  ComPtr<IXMLDOMElement> root;
  CheckDom(document->get_documentElement(&root));
  ComPtr<IXMLDOMNode> node = QueryAs<IXMLDOMNode>(root.Get());
  NotNull(node.Get());
  return node;
}

ComPtr<ISRCElement> SelectFirstElement(IXMLDOMDocument2* document, std::u16string_view expression) {
  ComPtr<IXMLDOMNode> found;
  // The expression is evaluated from the document element, so expressions built for the whole tree
  // are evaluated relative to that root.
  CheckDom(DocumentElementNode(document)->selectSingleNode(Bstr(expression), &found));
  // No match is no failure: the method hands out a null element and still returns S_OK.
  if (!found) return nullptr;
  ComPtr<ISRCElement> element = MakeElement(found.Get());
  NotNull(element.Get());
  return element;
}

ComPtr<ISRCElementList> SelectElementList(IXMLDOMDocument2* document, std::u16string_view expression) {
  ComPtr<IXMLDOMNodeList> found;
  CheckDom(DocumentElementNode(document)->selectNodes(Bstr(expression), &found));
  ComPtr<ISRCElementList> list = MakeElementList(found.Get());
  NotNull(list.Get());
  return list;
}

// One selection as a method runs it: under the lock, the out pointer checked and cleared,
// the wrapper or list handed out.
template <class Select>
HRESULT Selection(CriticalSection& lock, IUnknown** out, Site site, Select select) {
  return Boundary(&lock, code::CatchAll, site, [&] {
    // The caller's pointer is cleared before the selection runs, so a selection that raises leaves
    // it null and not stale.
    ResetOut(out, site);
    HandOut(out, select());
    return S_OK;
  });
}

}  // namespace

HRESULT CSRCServices::SelectSingleElement(BSTR bsElementName, IUnknown** pISRCElement) {
  // This builds the same expression as SelectElements, so the element handed out is the first item
  // of the list SelectElements would give for that name.
  return Selection(lock_, pISRCElement, Site::Here(), [&] {
    return SelectFirstElement(fileInfo_.document.Get(), ElementsExpression(bsElementName));
  });
}

HRESULT CSRCServices::SelectSingleElementWithAttributeValue(BSTR bsElementName, BSTR bsAttributeName, BSTR bsValue,
                                                            IUnknown** pISRCElement) {
  return Selection(lock_, pISRCElement, Site::Here(), [&] {
    return SelectFirstElement(fileInfo_.document.Get(),
                              SingleElementWithAttributeExpression(bsElementName, bsAttributeName, bsValue));
  });
}

HRESULT CSRCServices::SelectElements(BSTR bsElementName, IUnknown** pISRCElementList) {
  return Selection(lock_, pISRCElementList, Site::Here(), [&] {
    return SelectElementList(fileInfo_.document.Get(), ElementsExpression(bsElementName));
  });
}

HRESULT CSRCServices::SelectElementsWithAttributeValue(BSTR bsElementName, BSTR bsAttributeName, BSTR bsValue,
                                                       IUnknown** pISRCElementList) {
  return Selection(lock_, pISRCElementList, Site::Here(), [&] {
    return SelectElementList(fileInfo_.document.Get(),
                             ElementsWithAttributeExpression(bsElementName, bsAttributeName, bsValue));
  });
}

HRESULT CSRCServices::SelectElementsWithAttributeValueNoTranslate(BSTR bsElementName, BSTR bsAttributeName,
                                                                  BSTR bsValue, IUnknown** pISRCElementList) {
  return Selection(lock_, pISRCElementList, Site::Here(), [&] {
    return SelectElementList(fileInfo_.document.Get(),
                             ElementsWithAttributeNoTranslateExpression(bsElementName, bsAttributeName, bsValue));
  });
}

HRESULT CSRCServices::GetRefElement(IUnknown** pElement) {
  return TESSEL_METHOD(&lock_, [&] {
    // The out pointer is cleared before the reference element is checked, so a call made with no
    // reference element set fails and leaves the caller holding null.
    if (!IsValidPointer(pElement)) Raise(E_POINTER);
    *pElement = nullptr;
    NotNull(refElement_.Get());
    // QueryInterface hands the caller its own reference, which the caller must release.
    return refElement_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(pElement));
  });
}

HRESULT CSRCServices::SetRefElement(IUnknown* pElement) {
  return TESSEL_METHOD(&lock_, [&] {
    // A null argument clears the reference element and succeeds; GetRefElement then fails until a
    // new one is set.
    if (!pElement) {
      refElement_ = nullptr;
      return S_OK;
    }
    // An argument that fails the pointer check returns InvalidNodePtr, and the earlier reference
    // element is kept.
    if (!IsValidPointer(pElement)) {
      Trace("CSRCElement::SetRefElement ::try to set invalid Element ptr");
      return code::InvalidNodePtr;
    }
    refElement_ = QueryAs<ISRCElement>(pElement);
    return S_OK;
  });
}

HRESULT CSRCServices::Recompress(BSTR bsSourceFile, BSTR bsDestinationFile) {
  return TESSEL_METHOD(&lock_, [&] {
    // The source is first read as a plain file; only if that fails is it read as compressed. For
    // example, a compressed source fails LoadFile, LoadZippedFile loads it, and SaveZippedFile
    // writes it compressed.
    HRESULT hr = LoadFile(bsSourceFile);
    if (FAILED(hr)) hr = LoadZippedFile(bsSourceFile);
    // When both loads fail, nothing is written and the compressed load's code is returned.
    if (SUCCEEDED(hr)) hr = SaveZippedFile(bsDestinationFile);
    return hr;
  });
}

}  // namespace tessel
