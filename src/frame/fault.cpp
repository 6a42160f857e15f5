/*
 * Builds, formats and delivers the component's fault entries. Report, Raise, Check and the
 * system-error helpers all end in Emit, which fills a FaultlineEntry with a shortened source path
 * and hands it to the host's sink, or to DefaultSink when none is set. The sink sits in a
 * shared_ptr slot guarded by its own mutex; FaultlineSetSink swaps it and Emit takes a copy under
 * the mutex and calls it outside. FormatText is a printf-like formatter over typed FormatArg
 * values, sending numbers through snprintf with 64-bit conversions.
 */
#include "frame/fault.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "frame/services_catalogue.h"
#include "platform/com/utf.h"
#include "platform/sys/syserror.h"
#include "tessel/comptr.h"

namespace tessel {

namespace {

// Default text of Check, for reports with no text of their own.
constexpr std::string_view kNorvikError = "NORVIK  Error";

std::mutex& SinkMutex() {
  static std::mutex m;
  return m;
}
// Held as shared_ptr so that a sink replaced while Emit is calling it stays alive until that call
// returns.
std::shared_ptr<FaultlineSink>& SinkSlot() {
  static std::shared_ptr<FaultlineSink> sink;
  return sink;
}

// Without a sink of the host the component is silent, unless TESSEL_LOG names a file to
// append to (standard error when that file cannot be opened).
void DefaultSink(const FaultlineEntry& e) {
  static std::mutex fileMutex;
  // TESSEL_LOG is read once, on first use; later changes to it are not seen, and the file stays
  // open.
  static FILE* log = [] {
    const char* path = std::getenv("TESSEL_LOG");
    if (!path || !*path) return static_cast<FILE*>(nullptr);
    FILE* f = std::fopen(path, "a");
    return f ? f : stderr;
  }();
  // Without TESSEL_LOG every entry is dropped here.
  if (!log) return;
  std::string line = FaultlineFormat(e);
  std::lock_guard<std::mutex> g(fileMutex);
  std::fprintf(log, "%s\n", line.c_str());
  std::fflush(log);
}

std::string_view KindName(FaultlineEntry::Kind k) {
  switch (k) {
    case FaultlineEntry::Kind::Report: return "error";
    case FaultlineEntry::Kind::Trace: return "trace";
    case FaultlineEntry::Kind::SystemText: return "system";
    case FaultlineEntry::Kind::Logged: return "failed";
  }
  return "?";
}

// Source paths are shown from the project's folders down.
std::string_view ShortFile(std::string_view f) {
  // The last occurrence of the first root found wins: "/home/x/src/element/pool.cpp" gives
  // "src/element/pool.cpp", the leading slash dropped.
  for (std::string_view root : {"/src/", "/hostkit/", "/tools/", "/tests/"}) {
    auto pos = f.rfind(root);
    if (pos != std::string_view::npos) return f.substr(pos + 1);
  }
  return f;
}

void AppendArg(std::string& out, std::string_view conversion, const FormatArg& a) {
  // the conversion as written ("%10.4f", "%lu", "%s"); numbers go through snprintf
  // with the length modifiers dropped and our own 64-bit ones added.
  char conv = conversion.back();
  // Everything between '%' and the conversion letter: "%10.4f" gives flags "10.4"; for "%lu" the
  // 'l' is erased, leaving "" before PRIu64 is added.
  std::string flags(conversion.substr(1, conversion.size() - 2));
  std::erase_if(flags, [](char c) { return c == 'l' || c == 'h' || c == 'L' || c == 'z' || c == 'j'; });
  char buf[512];
  switch (conv) {
    case 's': {
      if (a.kind_ == FormatArg::Kind::Text) {
        out += a.text_;
      } else {
        std::snprintf(buf, sizeof buf, "%" PRId64, a.i_);
        out += a.kind_ == FormatArg::Kind::Unsigned ? std::to_string(a.u_) : std::string(buf);
      }
      return;
    }
    case 'd':
    case 'i': {
      // A real value is truncated toward zero; a text argument prints as 0.
      std::int64_t v = a.kind_ == FormatArg::Kind::Signed     ? a.i_
                       : a.kind_ == FormatArg::Kind::Unsigned ? static_cast<std::int64_t>(a.u_)
                       : a.kind_ == FormatArg::Kind::Real     ? static_cast<std::int64_t>(a.d_)
                                                              : 0;
      std::string f = "%" + flags + PRId64;
      std::snprintf(buf, sizeof buf, f.c_str(), v);
      out += buf;
      return;
    }
    case 'u':
    case 'x':
    case 'X': {
      // %x of a negative 32-bit value shows its 32-bit form, as the C library does.
      std::uint64_t v = a.kind_ == FormatArg::Kind::Unsigned ? a.u_
                        : a.kind_ == FormatArg::Kind::Signed
                            ? (a.i_ < 0 && a.i_ >= INT32_MIN ? static_cast<std::uint32_t>(a.i_)
                                                             : static_cast<std::uint64_t>(a.i_))
                            : static_cast<std::uint64_t>(a.d_);
      std::string f = "%" + flags + (conv == 'u' ? PRIu64 : conv == 'x' ? PRIx64 : PRIX64);
      std::snprintf(buf, sizeof buf, f.c_str(), v);
      out += buf;
      return;
    }
    case 'f':
    case 'g':
    case 'e': {
      double v = a.kind_ == FormatArg::Kind::Real       ? a.d_
                 : a.kind_ == FormatArg::Kind::Signed   ? static_cast<double>(a.i_)
                 : a.kind_ == FormatArg::Kind::Unsigned ? static_cast<double>(a.u_)
                                                        : 0.0;
      std::string f = "%" + flags + conv;
      std::snprintf(buf, sizeof buf, f.c_str(), v);
      out += buf;
      return;
    }
    // An unknown conversion such as %c is copied as written and still uses up its argument.
    default: out += conversion;
  }
}

}  // namespace

// A null pointer gives empty text; the length is counted up to the terminating zero.
FormatArg::FormatArg(const char16_t* s) : kind_(Kind::Text) {
  if (s) {
    std::size_t n = 0;
    while (s[n]) ++n;
    text_ = ToUtf8(std::u16string_view(s, n));
  }
}
FormatArg::FormatArg(std::u16string_view s) : kind_(Kind::Text), text_(ToUtf8(s)) {}

std::string FormatText(std::string_view format, const std::vector<FormatArg>& args) {
  std::string out;
  out.reserve(format.size() + 32);
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    // "%%" gives one '%' and uses no argument.
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < format.size() && std::string_view("-+ #0123456789.lhLzj").find(format[j]) != std::string_view::npos) ++j;
    // A specifier cut off by the end of the format is copied as it stands.
    if (j >= format.size()) {
      out.append(format.substr(i));
      break;
    }
    std::string_view conversion = format.substr(i, j - i + 1);
    // A specifier with no argument left adds nothing: "x=%d" with no arguments gives "x=".
    if (next < args.size()) AppendArg(out, conversion, args[next++]);
    i = j;
  }
  return out;
}

void Emit(FaultlineEntry::Kind kind, HRESULT code, std::string text, Site site) {
  FaultlineEntry e;
  e.kind = kind;
  e.code = code;
  e.text = std::move(text);
  e.file = std::string(ShortFile(site.file ? site.file : ""));
  e.line = site.line;
  // The sink is copied under the mutex and called outside it, so a sink that calls
  // FaultlineSetSink does not block on the same mutex.
  std::shared_ptr<FaultlineSink> sink;
  {
    std::lock_guard<std::mutex> g(SinkMutex());
    sink = SinkSlot();
  }
  if (sink && *sink)
    (*sink)(e);
  else
    DefaultSink(e);
}

void CFaultline::Log() const { Emit(FaultlineEntry::Kind::Logged, code_, {}, site_); }

void Report(HRESULT code, std::string_view text, Site site) {
  Emit(FaultlineEntry::Kind::Report, code, std::string(text), site);
}

void CheckWith(HRESULT code, std::string_view text, Site site) {
  // Only error and warning codes are reported; other codes leave no entry.
  if ((code < 0 && IsError(code)) || IsWarning(code)) Report(WrapForReport(code), text, site);
}

void Check(HRESULT code, Site site) { CheckWith(code, kNorvikError, site); }

// The code is reported as given, then thrown in its WrapForRaise form.
void Raise(HRESULT code, Site site) {
  Check(code, site);
  throw CFaultline(WrapForRaise(code), site);
}

void ReportSystemText(HRESULT code, std::string_view text, Site site) {
  Emit(FaultlineEntry::Kind::SystemText, code, std::string(text), site);
}

// The system error text is read and cleared first, so a later report does not show it again.
void ReportSystemError(HRESULT code, std::string_view message, Site site) {
  if (sys::LastError() != 0) {
    std::string text = sys::LastErrorText();
    sys::SetLastError(0);
    if (!text.empty()) ReportSystemText(code::SystemCallFailed, text, site);
  }
  ShowMessage(code::SystemCallFailed);
  Report(code, message, site);
}

void ShowMessage(HRESULT code, BSTR arg1, BSTR arg2) {
  if (auto display = GetService<IRefshelfMessageDisplay>(REFSHELF_MESSAGE_DISPLAY)) display->Show(code, arg1, arg2);
}

std::u16string CatalogueText(ULONG module, ULONG number) {
  auto catalogue = GetService<IRefshelfTextCatalogue>(REFSHELF_TEXT_CATALOGUE);
  if (!catalogue) return {};
  Bstr text;
  if (FAILED(catalogue->GetText(module, number, &text))) return {};
  return std::u16string(text.View());
}

}  // namespace tessel

FaultlineSink FaultlineSetSink(FaultlineSink sink) {
  // An empty sink is stored as null, which sends entries back to DefaultSink.
  auto fresh = sink ? std::make_shared<FaultlineSink>(std::move(sink)) : nullptr;
  std::lock_guard<std::mutex> g(tessel::SinkMutex());
  auto old = std::exchange(tessel::SinkSlot(), fresh);
  // The previous sink is returned so that the caller can put it back.
  return old ? *old : FaultlineSink{};
}

std::string FaultlineFormat(const FaultlineEntry& e) {
  char code[16];
  // Eight upper-case hex digits; trace entries leave the code out.
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(e.code));
  std::string line(tessel::KindName(e.kind));
  if (e.kind != FaultlineEntry::Kind::Trace) line.append(" ").append(code);
  if (!e.text.empty()) line.append(" ").append(e.text);
  if (!e.file.empty()) line.append(" (").append(e.file).append(":").append(std::to_string(e.line)).append(")");
  return line;
}
