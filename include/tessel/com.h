// COM basics for Tessel on Linux: the standard names, with Windows widths, so that code
// written against the Windows component reads the same here.
//
// The names coexist with system headers that define some of them: where one is defined
// with the same type (X11's BYTE) both declarations stand; BOOL, which X11's <X11/Xmd.h>
// declares as one byte, is left to that header when it came first, and can be switched off
// with TESSEL_NO_BOOL (define it before including this header when <X11/Xmd.h> comes
// after). The component's declarations use the underlying type, so nothing else changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(TESSEL_BUILDING_LIBRARY)
#define TESSEL_API __attribute__((visibility("default")))
#else
#define TESSEL_API
#endif

#define STDMETHODCALLTYPE
#define STDMETHOD(name) virtual HRESULT name
#define STDMETHOD_(type, name) virtual type name

using HRESULT = std::int32_t;
using LONG = std::int32_t;      // Windows "long" is 32-bit
using ULONG = std::uint32_t;
using DWORD = std::uint32_t;
using USHORT = std::uint16_t;
using WORD = std::uint16_t;
using BYTE = std::uint8_t;
using ULONGLONG = std::uint64_t;
#if !defined(XMD_H) && !defined(TESSEL_NO_BOOL)
using BOOL = std::int32_t;
#endif
using VARIANT_BOOL = std::int16_t;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;  // length-prefixed UTF-16; a null BSTR counts as the empty text

inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005);
inline constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111);
inline constexpr HRESULT CONNECT_E_NOCONNECTION = static_cast<HRESULT>(0x80040200);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = static_cast<HRESULT>(0x80040201);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = static_cast<HRESULT>(0x80040202);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
constexpr HRESULT HRESULT_FROM_WIN32(std::uint32_t err) {
  return err == 0 ? S_OK : static_cast<HRESULT>((err & 0xFFFFu) | 0x80070000u);
}

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using REFGUID = const GUID&;

constexpr bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
constexpr bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
inline bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

// Interface identifiers are bound to their types so that templates (ComPtr::As,
// QueryInterface helpers) find them: TESSEL_DECLARE_IID(ISomething, IID_ISomething).
template <class T>
struct iid_traits;
#define TESSEL_DECLARE_IID(Interface, Iid) \
  template <>                              \
  struct iid_traits<Interface> {           \
    static constexpr const IID& value = Iid; \
  }
template <class T>
constexpr const IID& uuidof() { return iid_traits<T>::value; }

inline constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IUnknown {
  STDMETHOD(QueryInterface)(REFIID riid, void** ppvObject) = 0;
  STDMETHOD_(ULONG, AddRef)() = 0;
  STDMETHOD_(ULONG, Release)() = 0;

  template <class Q>
  HRESULT QueryInterface(Q** pp) { return QueryInterface(uuidof<Q>(), reinterpret_cast<void**>(pp)); }

 protected:
  ~IUnknown() = default;  // objects are destroyed by their own Release
};
TESSEL_DECLARE_IID(IUnknown, IID_IUnknown);

struct IClassFactory : IUnknown {
  STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
  STDMETHOD(LockServer)(std::int32_t fLock) = 0;  // a BOOL
};
TESSEL_DECLARE_IID(IClassFactory, IID_IClassFactory);

extern "C" {
// BSTR allocation: a 32-bit byte length precedes the text, a NUL unit follows it. Given no
// text (a null pch or psz), the length is allocated and left for the caller to fill.
TESSEL_API BSTR SysAllocString(const OLECHAR* psz);
TESSEL_API BSTR SysAllocStringLen(const OLECHAR* pch, unsigned int cch);
TESSEL_API BSTR SysAllocStringByteLen(const char* psz, unsigned int len);
TESSEL_API void SysFreeString(BSTR bstr);
TESSEL_API unsigned int SysStringLen(BSTR bstr);
TESSEL_API unsigned int SysStringByteLen(BSTR bstr);
TESSEL_API int SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, unsigned int len);

// Creation of any class of the component by its class identifier (the in-process
// counterpart of CoCreateInstance); hosts may use DllGetClassObject directly too.
TESSEL_API HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid,
                                    void** ppv);
TESSEL_API HRESULT CoInitialize(void* reserved);
TESSEL_API void CoUninitialize();

// Standard in-process server entry points.
TESSEL_API HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
TESSEL_API HRESULT DllCanUnloadNow();
TESSEL_API HRESULT DllRegisterServer();
TESSEL_API HRESULT DllUnregisterServer();
}

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_ALL = 0x17;
