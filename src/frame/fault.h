// The one way in which the component reports and returns failures.
//
//  - Check(code): a failing step is reported ("NORVIK  Error") and the operation goes on.
//  - Raise(code): reported, then thrown as CFaultline to the method's boundary handlers.
//  - Boundary(...): every interface method body runs inside it; it takes the object lock,
//    turns a CFaultline or ComError into its code (logged) and anything else into the
//    method's catch-all code. No exception leaves the component.
//  - Trace(fmt, args...): printf-style trace lines (%s, %d, %u, %x, %lu, %10.4f) whose %s
//    arguments may be UTF-16 (BSTR, u16string) or UTF-8 texts.
// Every reporting function records the source file and line of its caller.
#pragma once

#include <cstdint>
#include <exception>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tessel/com.h"
#include "tessel/host.h"

namespace tessel {

// ---- result codes -----------------------------------------------------------------------

namespace code {
inline constexpr HRESULT InvalidPointerArg = static_cast<HRESULT>(0xE8A92710);
inline constexpr HRESULT SystemCallFailed = static_cast<HRESULT>(0xA8A9272D);
inline constexpr HRESULT FileNotAccessible = static_cast<HRESULT>(0xA8A92731);
inline constexpr HRESULT InvalidSize = static_cast<HRESULT>(0xA8A9274E);
inline constexpr HRESULT MemoryFailure = static_cast<HRESULT>(0xE8A9274E);
inline constexpr HRESULT RegistryValueMissing = static_cast<HRESULT>(0xA8A9272E);
inline constexpr HRESULT SaveOutOfMemory = static_cast<HRESULT>(0xA8A92AE3);
inline constexpr HRESULT CatchAll = static_cast<HRESULT>(0xE073FFFF);
inline constexpr HRESULT CatchAllWide = static_cast<HRESULT>(0xE0000000);
inline constexpr HRESULT CatchAllPackage = static_cast<HRESULT>(0xE8730091);
inline constexpr HRESULT InvalidNodePtr = static_cast<HRESULT>(0xA0734003);
inline constexpr HRESULT NoElementInterface = static_cast<HRESULT>(0xA0734005);
inline constexpr HRESULT TextRefused = static_cast<HRESULT>(0xA073006B);
inline constexpr HRESULT TextFiltered = static_cast<HRESULT>(0x6073006B);
inline constexpr HRESULT NotValidSchema = static_cast<HRESULT>(0x2873006E);
inline constexpr HRESULT NotLoadedForValidation = static_cast<HRESULT>(0x28730093);
inline constexpr HRESULT ImportStarts = static_cast<HRESULT>(0x2873008C);
inline constexpr HRESULT ImportStartsFile = static_cast<HRESULT>(0x2873008D);
inline constexpr HRESULT CompressorMissing = static_cast<HRESULT>(0xA873006F);
inline constexpr HRESULT CompressorFailed = static_cast<HRESULT>(0xA8730070);
inline constexpr HRESULT ExpanderMissing = static_cast<HRESULT>(0xA8730071);
inline constexpr HRESULT ExpanderFailed = static_cast<HRESULT>(0xA8730072);
inline constexpr HRESULT LoadSaveFailed = static_cast<HRESULT>(0xA8730083);
inline constexpr HRESULT ImportFailed = static_cast<HRESULT>(0xA8730090);
inline constexpr HRESULT FileNotFound = static_cast<HRESULT>(0xA8730091);
inline constexpr HRESULT ExportNotSaved = static_cast<HRESULT>(0xA8730094);
inline constexpr HRESULT PackageDirNotCreated = static_cast<HRESULT>(0xA873009A);
inline constexpr HRESULT PackageDirNotRemoved = static_cast<HRESULT>(0xA873009B);
inline constexpr HRESULT PackageSubdirNotCreated = static_cast<HRESULT>(0xA873009C);
inline constexpr HRESULT AttributesNotChanged = static_cast<HRESULT>(0xA873009D);
inline constexpr HRESULT PackageFileNotDeleted = static_cast<HRESULT>(0xA873009E);
inline constexpr HRESULT NoPackage = static_cast<HRESULT>(0xA873009F);
inline constexpr HRESULT PackagePathOutside = static_cast<HRESULT>(0xA87300A9);
inline constexpr HRESULT InvalidName = static_cast<HRESULT>(0xA87300A6);
inline constexpr HRESULT FileNotFoundToDelete = static_cast<HRESULT>(0xA87300AA);
inline constexpr HRESULT PackageDirMissing = static_cast<HRESULT>(0xA87300AB);
inline constexpr HRESULT PackageFileNotCopied = static_cast<HRESULT>(0xA87300C0);
}  // namespace code

constexpr bool HasCustomerFlag(HRESULT c) { return (static_cast<std::uint32_t>(c) & 0x20000000u) != 0; }
constexpr bool IsComponentForm(HRESULT c) {  // customer flag set, reserved flag clear
  return (static_cast<std::uint32_t>(c) & 0x30000000u) == 0x20000000u;
}
constexpr unsigned Severity(HRESULT c) { return static_cast<std::uint32_t>(c) >> 30; }

constexpr bool IsError(HRESULT c) {
  if (IsComponentForm(c)) return Severity(c) == 3;
  return c < 0 && c != E_FAIL;
}
constexpr bool IsWarning(HRESULT c) {
  if (IsComponentForm(c)) return Severity(c) == 2;
  return c == E_FAIL;
}
// The code written into the log by a report.
constexpr HRESULT WrapForReport(HRESULT c) {
  return HasCustomerFlag(c) ? c : static_cast<HRESULT>((static_cast<std::uint32_t>(c) & 0xFFFFu) | 0xE06E0000u);
}
// The code a raised failure carries back to the caller. A component code gets bits 29 and
// 30 (0xA8730094 -> 0xE8730094); a standard failure code stays itself (E_POINTER stays
// 0x80004003) so that a failed method never returns a code that SUCCEEDED() accepts.
constexpr HRESULT WrapForRaise(HRESULT c) {
  if (HasCustomerFlag(c)) return static_cast<HRESULT>(static_cast<std::uint32_t>(c) | 0x60000000u);
  if (c < 0) return c;
  return static_cast<HRESULT>((static_cast<std::uint32_t>(c) & 0xFFFFu) | 0xE06E0000u);
}
// A failing DOM call c is raised as an XML code.
constexpr HRESULT XmlCode(HRESULT c) {
  return static_cast<HRESULT>((static_cast<std::uint32_t>(c) & 0xFFFFu) | 0xA0730000u);
}

// A pointer argument is valid unless null or a debug fill pattern.
inline bool IsValidPointer(const void* p) {
  auto v = reinterpret_cast<std::uintptr_t>(p);
  if (v == 0) return false;
  for (std::uint64_t fill : {0xCDCDCDCDull, 0xFDFDFDFDull, 0xDDDDDDDDull}) {
    if (v == fill || v == (fill | (fill << 32))) return false;
  }
  return true;
}

// ---- sites and exceptions ---------------------------------------------------------------

struct Site {
  const char* file = "";
  int line = 0;
  static Site Here(std::source_location l = std::source_location::current()) {
    return Site{l.file_name(), static_cast<int>(l.line())};
  }
};

// The exception that carries a result code from a failing step to the boundary handlers.
class CFaultline {
 public:
  CFaultline(HRESULT code, Site site) : code_(code), site_(site) {}
  CFaultline(const CFaultline& caught, Site site) : code_(caught.code_), site_(site) {}
  HRESULT Code() const { return code_; }
  const Site& Where() const { return site_; }
  void Log() const;  // the error entry of the object
  [[noreturn]] void Raise() const { throw *this; }

 private:
  HRESULT code_;
  Site site_;
};

// The counterpart of _com_error: a failure code thrown by a helper outside the reporting
// steps. The boundary returns its code as it is.
class ComError {
 public:
  explicit ComError(HRESULT hr) : hr_(hr) {}
  HRESULT Error() const { return hr_; }

 private:
  HRESULT hr_;
};

// ---- formatted texts --------------------------------------------------------------------

// One argument of a trace format, converted to UTF-8 or kept as a number.
class FormatArg {
 public:
  enum class Kind { Text, Signed, Unsigned, Real };
  FormatArg(const char* s) : kind_(Kind::Text), text_(s ? s : "") {}
  FormatArg(const std::string& s) : kind_(Kind::Text), text_(s) {}
  FormatArg(std::string_view s) : kind_(Kind::Text), text_(s) {}
  FormatArg(const char16_t* s);
  FormatArg(std::u16string_view s);
  FormatArg(const std::u16string& s) : FormatArg(std::u16string_view(s)) {}
  template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
  FormatArg(T v) : kind_(Kind::Signed), i_(v) {}
  template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T>, int> = 0>
  FormatArg(T v) : kind_(Kind::Unsigned), u_(v) {}
  FormatArg(double v) : kind_(Kind::Real), d_(v) {}

  Kind kind_;
  std::string text_;
  std::int64_t i_ = 0;
  std::uint64_t u_ = 0;
  double d_ = 0;
};

// printf-style formatting of typed arguments; a missing argument formats as nothing.
std::string FormatText(std::string_view format, const std::vector<FormatArg>& args);

// A format string with the site of the call that gave it.
struct FormatAt {
  const char* format;
  Site site;
  FormatAt(const char* f, std::source_location l = std::source_location::current())
      : format(f), site{l.file_name(), static_cast<int>(l.line())} {}
};

// ---- reporting steps --------------------------------------------------------------------

void Emit(FaultlineEntry::Kind kind, HRESULT code, std::string text, Site site);

// Writes an error entry with the code and the text.
void Report(HRESULT code, std::string_view text, Site site = Site::Here());
// The check step: reports a failing or warning code with "NORVIK  Error".
void Check(HRESULT code, Site site = Site::Here());
// The check step with another text ("NORVIK Error" at the cipher and host-driven sites).
void CheckWith(HRESULT code, std::string_view text, Site site = Site::Here());
// The raise step: the check step, then throws the code wrapped for raising.
[[noreturn]] void Raise(HRESULT code, Site site = Site::Here());
// Raises when code is a failure, and passes it on otherwise.
inline HRESULT RaiseIfFailed(HRESULT code, Site site = Site::Here()) {
  if (FAILED(code)) Raise(code, site);
  return code;
}
// Raises E_POINTER when p is null.
template <class T>
T* NotNull(T* p, Site site = Site::Here()) {
  if (!p) Raise(E_POINTER, site);
  return p;
}
// The pointer check of an interface method's argument: raises 0xE8A92710.
inline void CheckPointerArg(const void* p, Site site = Site::Here()) {
  if (!IsValidPointer(p)) Raise(code::InvalidPointerArg, site);
}

template <class... Args>
void Trace(FormatAt f, const Args&... args) {
  Emit(FaultlineEntry::Kind::Trace, 0, FormatText(f.format, {FormatArg(args)...}), f.site);
}

void ReportSystemText(HRESULT code, std::string_view text, Site site = Site::Here());

// The system error steps after a failed system call: the last system error's text is
// written with 0xA8A9272D, that code is shown, and `code` is reported with `message`.
void ReportSystemError(HRESULT code, std::string_view message, Site site = Site::Here());

// Shows the host's message for a code (service 389); a missing display is not an error.
void ShowMessage(HRESULT code, BSTR arg1 = nullptr, BSTR arg2 = nullptr);
// A text of the host's catalogue (service 148); empty when the catalogue or text is missing.
std::u16string CatalogueText(ULONG module, ULONG number);

// ---- handlers ---------------------------------------------------------------------------

// The boundary handlers of an interface method: the body's code, or the code of what it
// threw. Takes `lock` (may be null) for the whole call.
template <class Lockable, class Body>
HRESULT Boundary(Lockable* lock, HRESULT catchAll, Site site, Body&& body) noexcept {
  try {
    if (lock) {
      std::lock_guard<Lockable> guard(*lock);
      return body();
    }
    return body();
  } catch (const CFaultline& f) {
    CFaultline here(f, site);
    here.Log();
    return here.Code();
  } catch (const ComError& e) {
    CFaultline here(e.Error(), site);
    here.Log();
    return here.Code();
  } catch (...) {
    return catchAll;
  }
}

struct NoLock {
  void lock() {}
  void unlock() {}
};
template <class Body>
HRESULT Boundary(std::nullptr_t, HRESULT catchAll, Site site, Body&& body) noexcept {
  return Boundary(static_cast<NoLock*>(nullptr), catchAll, site, static_cast<Body&&>(body));
}

// The handlers of an internal operation: a CFaultline is logged and thrown on, a ComError
// becomes a CFaultline of this site, anything else is thrown on unchanged.
template <class Body>
auto Internal(Site site, Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const CFaultline& f) {
    CFaultline(f, site).Log();
    throw;
  } catch (const ComError& e) {
    CFaultline(e.Error(), site).Raise();
  }
}

}  // namespace tessel

// Runs an interface method body under the object's lock with the standard handlers:
//   HRESULT CSRCServices::Reset() { return TESSEL_METHOD(&lock_, [&] { ...; return S_OK; }); }
// (Variadic so that commas inside the body need no extra parentheses.)
#define TESSEL_METHOD(lock, ...) ::tessel::Boundary((lock), ::tessel::code::CatchAll, ::tessel::Site::Here(), __VA_ARGS__)
#define TESSEL_METHOD_CATCHALL(lock, catchAll, ...) \
  ::tessel::Boundary((lock), (catchAll), ::tessel::Site::Here(), __VA_ARGS__)
