// Steps shared by the element wrapper and the element list wrapper.
#pragma once

#include "element/pool.h"
#include "frame/fault.h"
#include "tessel/comptr.h"

namespace tessel {

// A failing DOM call c is raised as (c AND 0xFFFF) OR 0xA0730000; other codes pass.
inline HRESULT CheckDom(HRESULT hr, Site site = Site::Here()) {
  if (FAILED(hr)) Raise(XmlCode(hr), site);
  return hr;
}

// Frees a caller's out text and sets it to null.
inline void ResetOut(BSTR* out) {
  SysFreeString(*out);
  *out = nullptr;
}

// The pointer check of an [out] interface pointer (0xE8A92710), which is then set to null.
inline void ResetOut(IUnknown** out, Site site = Site::Here()) {
  CheckPointerArg(out, site);
  *out = nullptr;
}

// Runs body under the lock and gives back what it returns.
template <class Body>
auto UnderLock(CriticalSection& lock, Body&& body) {
  Lock guard(lock);
  return body();
}

// Hands a new reference out as the caller's IUnknown*.
template <class T>
void HandOut(IUnknown** out, ComPtr<T> object) {
  *out = object.Detach();
}

// SetXMLDOMNode / SetXMLDOMNodeList: null drops the held node (list) and gives 0xA0734003;
// an invalid pointer, or an object that is no node (list), is refused with the trace and
// 0xA0734003, the held one kept.
template <class Node>
HRESULT Rebind(ComPtr<Node>& held, IUnknown* given, FormatAt refusedTrace) {
  if (!given) {
    held = nullptr;
    return code::InvalidNodePtr;
  }
  ComPtr<Node> node = IsValidPointer(given) ? QueryAs<Node>(given) : nullptr;
  if (!node) {
    Trace(refusedTrace);
    return code::InvalidNodePtr;
  }
  held = std::move(node);
  return S_OK;
}

// A pooled object of class T asked for I and bound with its bind operation; a made object
// without I raises 0xA0734005, a failed binding raises its code.
template <class T, class I>
ComPtr<I> MakeBound(IUnknown* node, HRESULT (I::*bind)(IUnknown*), Site site = Site::Here()) {
  ComPtr<I> made = CreatePooled<T, I>();
  if (!made) Raise(code::NoElementInterface, site);
  HRESULT hr = (made.Get()->*bind)(node);
  if (FAILED(hr)) Raise(hr, site);
  return made;
}

}  // namespace tessel
