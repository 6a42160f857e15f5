// A small COM object base for the host's services: reference counting and QueryInterface
// over the interfaces a class derives from. IUnknown identity is the first interface.
#pragma once

#include <atomic>
#include <utility>

#include "tessel/com.h"
#include "tessel/comptr.h"

namespace tessel::hostkit {

template <class First, class... Rest>
class HostObject : public First, public Rest... {
 public:
  HostObject() = default;
  HostObject(const HostObject&) = delete;
  HostObject& operator=(const HostObject&) = delete;
  virtual ~HostObject() = default;

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    void* found = nullptr;
    if (riid == IID_IUnknown || riid == uuidof<First>()) {
      found = static_cast<First*>(this);
    } else {
      (void)((riid == uuidof<Rest>() && (found = static_cast<Rest*>(this))) || ...);
    }
    if (!found) return E_NOINTERFACE;
    AddRef();
    *ppv = found;
    return S_OK;
  }
  ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release() override {
    ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

  IUnknown* Unknown() { return static_cast<First*>(this); }

 private:
  std::atomic<ULONG> refs_{0};
};

// A new object held by the returned pointer (its only reference).
template <class T, class... Args>
ComPtr<T> MakeHostObject(Args&&... args) {
  return ComPtr<T>(new T(std::forward<Args>(args)...));
}

}  // namespace tessel::hostkit
