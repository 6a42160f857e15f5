// CSRCElementList (class SRCElementList): a DOM node list handed out as a sequence of element
// wrappers. The iteration position is the node list's own. Element wrappers are made after
// the object lock is left (see element.cpp).
#include "element/element.h"
#include "element/wrapper.h"
#include "frame/module.h"

namespace tessel {

namespace {

class CSRCElementList final : public CSRCPooled<CSRCElementList, ISRCElementList> {
 public:
  static constexpr PoolKind kPool = PoolKind::ElementList;

  HRESULT GetNext(IUnknown** pISRCElement) override {
    return TESSEL_METHOD(nullptr, [&] {
      ResetOut(pISRCElement);
      ComPtr<IXMLDOMNode> node;
      HRESULT hr = UnderLock(lock_, [&] { return CheckDom(List()->nextNode(&node)); });
      if (node) HandOut(pISRCElement, MakeElement(node.Get()));
      return hr;
    });
  }

  HRESULT Item(LONG index, IUnknown** pISRCElement) override {
    return TESSEL_METHOD(nullptr, [&] {
      ResetOut(pISRCElement);
      ComPtr<IXMLDOMNode> node;
      UnderLock(lock_, [&] { return CheckDom(List()->get_item(index, &node)); });
      HandOut(pISRCElement, MakeElement(node.Get()));  // out of range: no node, 0xA0734003
      return S_OK;
    });
  }

  HRESULT Length(LONG* nbItem) override {
    return TESSEL_METHOD(&lock_, [&] {
      IXMLDOMNodeList* list = List();
      if (!nbItem) Raise(XmlCode(E_POINTER));  // what the DOM answers to a null out pointer
      CheckDom(list->get_length(nbItem));
      return S_OK;
    });
  }

  HRESULT Reset() override {
    return TESSEL_METHOD(&lock_, [&] {
      CheckDom(List()->reset());
      return S_OK;
    });
  }

  HRESULT GetXMLDOMNodeList(IUnknown** pNodeList) override {
    return TESSEL_METHOD(&lock_, [&] {
      if (!IsValidPointer(pNodeList)) Raise(E_POINTER);
      *pNodeList = nullptr;
      return List()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(pNodeList));
    });
  }

  HRESULT SetXMLDOMNodeList(IUnknown* pNodeList) override {
    return TESSEL_METHOD(&lock_, [&] {
      return Rebind(list_, pNodeList, "CSRCElement::SetXMLDOMNodeList ::try to set invalid XMLDOMNodeList ptr");
    });
  }

  HRESULT ClearObject() override {
    return TESSEL_METHOD(&lock_, [&] {
      list_ = nullptr;
      return S_OK;
    });
  }

 private:
  // The held node list (under the lock); a wrapper without one raises E_POINTER.
  IXMLDOMNodeList* List() { return NotNull(list_.Get()); }

  ComPtr<IXMLDOMNodeList> list_;
};

}  // namespace

ComPtr<ISRCElementList> MakeElementList(IXMLDOMNodeList* list) {
  return MakeBound<CSRCElementList, ISRCElementList>(list, &ISRCElementList::SetXMLDOMNodeList);
}

IClassFactory* ElementListClassObject() { return &CSRCFactory<CSRCElementList>::Instance(); }

}  // namespace tessel
