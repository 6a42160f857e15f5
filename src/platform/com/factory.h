// Class objects: the standard class factory (a new object per request) and the singleton
// factory (one object for the whole process).
#pragma once

#include <mutex>

#include "platform/com/object.h"

namespace tessel {

// A class factory object with a static lifetime: its reference count does not free it.
template <class Derived>
class StaticClassFactory : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT LockServer(BOOL fLock) override {
    fLock ? ModuleLock() : ModuleUnlock();
    return S_OK;
  }
};

// Makes a new T (default-constructible ComObject) and asks it for riid.
template <class T>
HRESULT CreateNew(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  T* object = new (std::nothrow) T();
  if (!object) return E_OUTOFMEMORY;
  HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();  // the creation's own reference
  return hr;
}

// Makes a new T (an AggregatableComObject) the inner object of `outer`: the creation may
// ask for IUnknown only, and receives the inner unknown.
template <class T>
HRESULT CreateAggregated(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  T* object = new (std::nothrow) T();
  if (!object) return E_OUTOFMEMORY;
  *ppv = object->Aggregate(outer);
  return S_OK;
}

template <class T>
class ClassFactory final : public StaticClassFactory<ClassFactory<T>> {
 public:
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) {
      if constexpr (requires(T* object) { object->Aggregate(outer); }) return CreateAggregated<T>(outer, riid, ppv);
      return CLASS_E_NOAGGREGATION;
    }
    return CreateNew<T>(riid, ppv);
  }
  static ClassFactory& Instance() {
    static ClassFactory f;
    return f;
  }
};

// The one object of a singleton class: it lives as long as the module and does not keep the
// module loaded by itself; each reference that a caller holds does.
template <class T>
class GlobalObject final : public T {
 public:
  GlobalObject() { ModuleUnlock(); }  // the object's own count
  ULONG AddRef() override {
    ModuleLock();
    return T::AddRef();
  }
  ULONG Release() override {
    ModuleUnlock();
    return T::Release();
  }
};

// The class object of a singleton class: one object for the process, never aggregated.
template <class T>
class SingletonClassFactory final : public StaticClassFactory<SingletonClassFactory<T>> {
 public:
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    T* object = nullptr;
    {
      std::lock_guard<std::mutex> g(mutex_);
      if (!object_) {
        object_ = new (std::nothrow) GlobalObject<T>();  // holds its first reference for the process
        if (!object_) return E_OUTOFMEMORY;
      }
      object = object_;
    }
    return object->QueryInterface(riid, ppv);
  }
  static SingletonClassFactory& Instance() {
    static SingletonClassFactory f;
    return f;
  }

 private:
  std::mutex mutex_;
  T* object_ = nullptr;
};

}  // namespace tessel

namespace tessel {

// A class object for a class that is not built yet: every creation fails.
class UnavailableClassFactory final : public StaticClassFactory<UnavailableClassFactory> {
 public:
  HRESULT CreateInstance(IUnknown*, REFIID, void** ppv) override {
    if (ppv) *ppv = nullptr;
    return E_NOTIMPL;
  }
  static UnavailableClassFactory& Instance() {
    static UnavailableClassFactory f;
    return f;
  }
};

}  // namespace tessel
