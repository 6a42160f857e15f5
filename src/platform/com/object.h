// The component's COM object machinery: a re-entrant object lock, the module's object count,
// and ComObject<Derived, Interfaces...>, which gives a class reference counting and
// QueryInterface over the interfaces it derives from.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

#include "tessel/com.h"
#include "tessel/comptr.h"

namespace tessel {

// A critical section: re-entrant on the same thread.
class CriticalSection {
 public:
  void lock() { m_.lock(); }
  void unlock() { m_.unlock(); }
  bool try_lock() { return m_.try_lock(); }

 private:
  std::recursive_mutex m_;
};
using Lock = std::lock_guard<CriticalSection>;

// Count of live objects and server locks; DllCanUnloadNow answers from it.
std::atomic<long>& ModuleLockCount();
inline void ModuleLock() { ModuleLockCount().fetch_add(1, std::memory_order_relaxed); }
inline void ModuleUnlock() { ModuleLockCount().fetch_sub(1, std::memory_order_relaxed); }

template <class Interface>
struct Implements {};  // marker for extra interfaces reached through a derived interface

// Reference counting and QueryInterface for Derived, which derives from Interfaces...
// (each with an iid_traits entry). IUnknown identity is the first interface. A class can
// answer further identifiers (for example a base interface of one of its interfaces) by
// defining `void* QueryExtra(REFIID riid)`.
template <class Derived, class First, class... Rest>
class ComObject : public First, public Rest... {
 public:
  ComObject() { ModuleLock(); }
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;
  virtual ~ComObject() { ModuleUnlock(); }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    void* found = Find(riid);
    if (!found) return E_NOINTERFACE;
    AddRef();
    *ppv = found;
    return S_OK;
  }
  ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release() override {
    ULONG r = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (r == 0) delete this;
    return r;
  }

  IUnknown* Unknown() { return static_cast<First*>(this); }
  ULONG RefCount() const { return refs_.load(std::memory_order_relaxed); }

  // A new object with one reference, held by the returned pointer.
  template <class... Args>
  static ComPtr<Derived> Make(Args&&... args) {
    auto* p = new Derived(std::forward<Args>(args)...);
    return ComPtr<Derived>::Adopt(p);  // the count starts at 1
  }

 protected:
  void* QueryExtra(REFIID) { return nullptr; }
  std::atomic<ULONG> refs_{1};

 private:
  void* Find(REFIID riid) {
    if (riid == IID_IUnknown) return static_cast<IUnknown*>(static_cast<First*>(this));
    void* found = nullptr;
    (void)((riid == uuidof<First>() && (found = static_cast<First*>(this))) ||
           ... || (riid == uuidof<Rest>() && (found = static_cast<Rest*>(this))));
    if (!found) found = static_cast<Derived*>(this)->QueryExtra(riid);
    return found;
  }
};

// A COM object that can also be made the inner object of an aggregate: its interfaces then
// delegate QueryInterface, AddRef and Release to the outer object, which holds it through
// its own, non-delegating IUnknown (the inner unknown) whose last release destroys it.
template <class Derived, class First, class... Rest>
class AggregatableComObject : public ComObject<Derived, First, Rest...> {
  using Base = ComObject<Derived, First, Rest...>;

 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return inner_ ? inner_->outer->QueryInterface(riid, ppv) : Base::QueryInterface(riid, ppv);
  }
  ULONG AddRef() override { return inner_ ? inner_->outer->AddRef() : Base::AddRef(); }
  ULONG Release() override { return inner_ ? inner_->outer->Release() : Base::Release(); }

  // Makes this new object (holding the creation's one reference) the inner object of
  // `outer`; returns its inner unknown, which now holds that reference.
  IUnknown* Aggregate(IUnknown* outer) {
    inner_ = std::make_unique<InnerUnknown>(*this, outer);
    return inner_.get();
  }
  IUnknown* Outer() const { return inner_ ? inner_->outer : nullptr; }

 private:
  struct InnerUnknown final : IUnknown {
    InnerUnknown(AggregatableComObject& object, IUnknown* outerObject) : self(object), outer(outerObject) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
      if (!ppv) return E_POINTER;
      if (riid != IID_IUnknown) return self.Base::QueryInterface(riid, ppv);  // counted on the outer object
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    ULONG AddRef() override { return self.refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override {
      ULONG r = self.refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
      if (r == 0) delete &self;  // this inner unknown goes with it
      return r;
    }
    AggregatableComObject& self;
    IUnknown* outer;
  };
  std::unique_ptr<InnerUnknown> inner_;
};

// Asks an IUnknown for an interface; null when it has none.
template <class T>
ComPtr<T> QueryAs(IUnknown* unk) {
  ComPtr<T> out;
  if (unk) unk->QueryInterface(uuidof<T>(), reinterpret_cast<void**>(out.GetAddressOf()));
  return out;
}

}  // namespace tessel
