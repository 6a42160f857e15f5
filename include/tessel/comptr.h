// RAII holders for callers: ComPtr<T> for interface references and Bstr for texts, so that
// host and test code never call Release or SysFreeString by hand.
#pragma once

#include <string>
#include <string_view>
#include <memory>
#include <utility>

#include "tessel/com.h"

template <class T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ComPtr(std::nullptr_t) noexcept {}
  ComPtr(T* p) noexcept : p_(p) {  // adds a reference
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& o) noexcept : ComPtr(o.p_) {}
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U>
  ComPtr(const ComPtr<U>& o) noexcept : ComPtr(static_cast<T*>(o.Get())) {}
  ~ComPtr() { Reset(); }

  ComPtr& operator=(const ComPtr& o) noexcept {
    ComPtr(o).Swap(*this);
    return *this;
  }
  ComPtr& operator=(ComPtr&& o) noexcept {
    ComPtr(std::move(o)).Swap(*this);
    return *this;
  }
  ComPtr& operator=(T* p) noexcept {
    ComPtr(p).Swap(*this);
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) noexcept {
    Reset();
    return *this;
  }

  // Takes over a reference the caller already owns (no AddRef).
  static ComPtr Adopt(T* p) noexcept {
    ComPtr c;
    c.p_ = p;
    return c;
  }

  T* Get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  // For out parameters: releases what is held and gives the address to fill.
  T** operator&() noexcept {
    Reset();
    return &p_;
  }
  T** GetAddressOf() noexcept { return &p_; }
  T** ReleaseAndGetAddressOf() noexcept {
    Reset();
    return &p_;
  }
  void** ReleaseAndGetVoidAddress() noexcept {
    Reset();
    return reinterpret_cast<void**>(&p_);
  }
  IUnknown** ReleaseAndGetUnknownAddress() noexcept {
    Reset();
    return reinterpret_cast<IUnknown**>(&p_);
  }

  // Gives the held reference away (no Release).
  T* Detach() noexcept { return std::exchange(p_, nullptr); }
  void Reset() noexcept {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  void Swap(ComPtr& o) noexcept { std::swap(p_, o.p_); }

  // QueryInterface into another holder: S_OK and a reference, or a failure and null.
  template <class U>
  HRESULT As(ComPtr<U>* out) const noexcept {
    if (!out) return E_POINTER;
    out->Reset();
    if (!p_) return E_POINTER;
    return p_->QueryInterface(uuidof<U>(), reinterpret_cast<void**>(out->GetAddressOf()));
  }
  template <class U>
  ComPtr<U> As() const noexcept {
    ComPtr<U> out;
    (void)As(std::addressof(out));
    return out;
  }
  // Copies the reference into a raw out pointer (AddRef).
  HRESULT CopyTo(T** out) const noexcept {
    if (!out) return E_POINTER;
    *out = p_;
    if (p_) p_->AddRef();
    return S_OK;
  }

  friend bool operator==(const ComPtr& a, const ComPtr& b) noexcept { return a.p_ == b.p_; }
  friend bool operator==(const ComPtr& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

 private:
  T* p_ = nullptr;
};

// Owns one BSTR. Converts from and to UTF-8 for convenience.
class Bstr {
 public:
  Bstr() noexcept = default;
  Bstr(std::nullptr_t) noexcept {}
  explicit Bstr(std::u16string_view s) : b_(SysAllocStringLen(s.data(), static_cast<unsigned>(s.size()))) {}
  Bstr(const char16_t* s) : b_(s ? SysAllocString(s) : nullptr) {}
  // UTF-8 text.
  explicit Bstr(std::string_view utf8);
  explicit Bstr(const char* utf8) : Bstr(std::string_view(utf8 ? utf8 : "")) {}
  Bstr(const Bstr& o) : b_(o.b_ ? SysAllocStringLen(o.b_, SysStringLen(o.b_)) : nullptr) {}
  Bstr(Bstr&& o) noexcept : b_(std::exchange(o.b_, nullptr)) {}
  ~Bstr() { SysFreeString(b_); }
  Bstr& operator=(Bstr o) noexcept {
    std::swap(b_, o.b_);
    return *this;
  }

  // Takes over a BSTR the caller owns.
  static Bstr Adopt(BSTR b) noexcept {
    Bstr r;
    r.b_ = b;
    return r;
  }

  BSTR Get() const noexcept { return b_; }
  operator BSTR() const noexcept { return b_; }
  // For out parameters: frees what is held and gives the address to fill.
  BSTR* operator&() noexcept {
    Reset();
    return &b_;
  }
  BSTR* GetAddressOf() noexcept { return &b_; }
  BSTR Detach() noexcept { return std::exchange(b_, nullptr); }
  void Reset() noexcept { SysFreeString(std::exchange(b_, nullptr)); }

  bool IsNull() const noexcept { return b_ == nullptr; }
  bool Empty() const noexcept { return Length() == 0; }
  unsigned Length() const noexcept { return SysStringLen(b_); }
  std::u16string_view View() const noexcept { return b_ ? std::u16string_view(b_, Length()) : std::u16string_view(); }
  std::string Utf8() const;

  friend bool operator==(const Bstr& a, std::u16string_view b) noexcept { return a.View() == b; }

 private:
  BSTR b_ = nullptr;
};

// UTF-8 <-> UTF-16 conversion used by Bstr (unpaired surrogates become U+FFFD in UTF-8).
TESSEL_API std::string TesselToUtf8(std::u16string_view s);
TESSEL_API std::u16string TesselFromUtf8(std::string_view s);

inline Bstr::Bstr(std::string_view utf8) {
  std::u16string w = TesselFromUtf8(utf8);
  b_ = SysAllocStringLen(w.data(), static_cast<unsigned>(w.size()));
}
inline std::string Bstr::Utf8() const { return TesselToUtf8(View()); }
