// The wrapper pool: up to 50 idle objects of each pooled class (element wrappers, element
// lists, attribute lists) kept for reuse instead of being destroyed, the class factory
// that serves creation requests from it, and the internal creation of pooled objects.
//
// Lock order: the one pool lock is taken before an object lock, never while one is held
// (an idle object's ClearObject runs under the pool lock). Pooled objects therefore make
// and drop other pooled objects only outside their own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include "frame/fault.h"
#include "frame/profile.h"
#include "frame/settings.h"
#include "platform/com/factory.h"
#include "platform/com/object.h"
#include "tessel/com.h"

// Empties a pooled object so that it can be reused (under the object's own lock).
inline constexpr IID IID_ISRCClearObject{0xD1EECDE0, 0xA512, 0x4873, {0xBF, 0x2D, 0x02, 0x01, 0x48, 0xDB, 0x71, 0xE4}};
struct ISRCClearObject : IUnknown {
  STDMETHOD(ClearObject)() = 0;
};
TESSEL_DECLARE_IID(ISRCClearObject, IID_ISRCClearObject);

namespace tessel {

// The pool lock: one critical section for all three pools.
CriticalSection& PoolLock();

// One pool: a stack of idle objects of one class, each held by one reference.
class CSRCPool {
 public:
  static constexpr std::size_t kCapacity = 50;

  // "Use": the last idle object, emptied again, with the pool's reference; null when the
  // pool is empty or being emptied, or its last entry could not be emptied (dropped).
  ComPtr<ISRCClearObject> Take();
  // "Unuse": keeps an object whose count has just reached 0. True when the pool took it
  // (its count is then 1 and the caller must not touch it again).
  bool Give(ISRCClearObject* object);
  // "ClearUnused": releases every idle object; they are destroyed.
  void ClearUnused();
  std::size_t Size() const;

 private:
  std::vector<ISRCClearObject*> entries_;
  bool emptying_ = false;
};

enum class PoolKind { Element, ElementList, Attributs };
CSRCPool& PoolOf(PoolKind kind);

// Times a step of the pool when profiling is on.
class ProfileStep {
 public:
  explicit ProfileStep(std::u16string_view label) {
    if (ProfilingEnabled()) profile_.emplace(label);
  }

 private:
  std::optional<CSRCTimeProfile> profile_;
};

// Empties the three pools: element wrappers, element lists, attribute lists.
void ClearUnusedPools();

// The construction guard: set while an object is being made, so that a release to 0
// during construction destroys it instead of pooling it.
class CProtectConstruct {
 public:
  virtual ~CProtectConstruct() = default;
  std::uint8_t constructing = 0;
};

// Base of the pooled classes: the last release hands the object to its pool.
// Derived declares `static constexpr PoolKind kPool` and implements ClearObject.
template <class Derived, class... Interfaces>
class CSRCPooled : public AggregatableComObject<Derived, Interfaces..., ISRCClearObject> {
 public:
  // An aggregated object is the outer object's: never pooled.
  ULONG Release() override {
    if (IUnknown* outer = this->Outer()) return outer->Release();
    ULONG r = this->refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (r != 0) return r;
    if (!protect_.constructing && PoolOf(Derived::kPool).Give(static_cast<ISRCClearObject*>(this))) return 1;
    delete static_cast<Derived*>(this);
    return 0;
  }

  CProtectConstruct protect_;

 protected:
  CriticalSection lock_;
};

// The standard creation of a new pooled object: a failure to give the requested interface
// destroys it (the guard keeps it out of the pool).
template <class T>
HRESULT CreatePooledNew(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  T* object = new (std::nothrow) T();
  if (!object) return E_OUTOFMEMORY;
  object->protect_.constructing = 1;
  HRESULT hr = object->QueryInterface(riid, ppv);
  if (SUCCEEDED(hr)) object->protect_.constructing = 0;
  object->Release();  // the creation's own reference
  return hr;
}

// Internal creation: an idle object of T's pool when pooling is on and one is there, else a
// new one; asked for I. Null when the object does not offer I; other failures are raised.
template <class T, class I>
ComPtr<I> CreatePooled() {
  ComPtr<I> out;
  if (PoolingEnabled()) {
    if (ComPtr<ISRCClearObject> idle = PoolOf(T::kPool).Take()) {
      // The pool of T holds objects of class T only: the pool's reference passes on.
      if constexpr (std::is_base_of_v<I, T>) return ComPtr<I>::Adopt(static_cast<T*>(idle.Detach()));
      return idle.template As<I>();
    }
  }
  HRESULT hr = CreatePooledNew<T>(uuidof<I>(), out.ReleaseAndGetVoidAddress());
  if (hr != E_NOINTERFACE) RaiseIfFailed(hr);
  return out;
}

// The class object of a pooled class: serves creation requests from the pool when pooling
// is on. The pool path does not look at the outer object.
template <class T>
class CSRCFactory final : public StaticClassFactory<CSRCFactory<T>> {
 public:
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
  static CSRCFactory& Instance() {
    static CSRCFactory f;
    return f;
  }
};

template <class T>
HRESULT CSRCFactory<T>::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (PoolingEnabled()) {
    ProfileStep profile(u"CreateInstance");
    if (ComPtr<ISRCClearObject> idle = PoolOf(T::kPool).Take())
      if (SUCCEEDED(idle->QueryInterface(riid, ppv))) return S_OK;
  }
  if (outer) return CreateAggregated<T>(outer, riid, ppv);
  return CreatePooledNew<T>(riid, ppv);
}

}  // namespace tessel
