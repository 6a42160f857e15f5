/*
 * Reads two host switches from the settings service into process-wide atomics, which the getters
 * read and the setters overwrite, and picks the output time from the source-date hook or the
 * clock. Both switches start false and only take the host's values once ReadHostSwitches has run.
 */
#include "frame/settings.h"

#include <atomic>
#include <mutex>

#include "frame/fault.h"
#include "frame/services_catalogue.h"
#include "platform/sys/time.h"
#include "tessel/about.h"
#include "tessel/comptr.h"

namespace tessel {

namespace {

std::atomic<bool> gProfiling{false};
std::atomic<bool> gPooling{false};

constexpr ULONG kSettingNumber = 2;
constexpr std::u16string_view kSection = u"BUILD";
constexpr std::u16string_view kProfileKey = u"XML SRC Profile";
constexpr std::u16string_view kOptimiseKey = u"XML Optimise";
constexpr std::u16string_view kFalse = u"FALSE";
constexpr std::u16string_view kTrue = u"TRUE";

// Only a to z are raised; other characters, non-ASCII letters included, pass through unchanged.
std::u16string UpperAscii(std::u16string s) {
  for (auto& c : s)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return s;
}

}  // namespace

std::optional<std::u16string> ReadHostSetting(std::u16string_view section, std::u16string_view key,
                                              std::u16string_view defaultValue) {
  auto settings = GetService<IRefshelfSettings>(REFSHELF_SETTINGS);
  if (!settings) return std::nullopt;
  Bstr s(section), k(key), d(defaultValue), value;
  HRESULT hr = settings->ReadSetting(kSettingNumber, s, k, d, &value);
  // A failed read is passed to Check, then yields nullopt just as a missing service does.
  if (FAILED(hr)) {
    Check(hr);
    return std::nullopt;
  }
  return std::u16string(value.View());
}

// Without a settings service, or when a read fails, the switch is off.
void ReadHostSwitches() {
  auto profile = ReadHostSetting(kSection, kProfileKey, kFalse);
  // Profiling accepts TRUE in any letter case, such as "true" or "True"; pooling below compares
  // exactly, so "true" leaves it off.
  gProfiling = profile && UpperAscii(*profile) == kTrue;
  auto optimise = ReadHostSetting(kSection, kOptimiseKey, kFalse);
  gPooling = optimise && *optimise == kTrue;
}

bool ProfilingEnabled() { return gProfiling.load(std::memory_order_relaxed); }
bool PoolingEnabled() { return gPooling.load(std::memory_order_relaxed); }
void SetProfilingEnabled(bool on) { gProfiling = on; }
void SetPoolingEnabled(bool on) { gPooling = on; }

}  // namespace tessel

namespace tessel {

std::optional<std::time_t> FixedOutputTime() {
  std::int64_t seconds = 0;
  switch (TesselSourceDateEpoch(&seconds)) {
    case TesselSourceDate::kTime:
      return static_cast<std::time_t>(seconds);
    case TesselSourceDate::kInvalid: {
      // The once_flag limits the warning to the first invalid value seen in the process; later
      // calls return nullopt without tracing.
      static std::once_flag warned;
      std::call_once(warned, [] {
        Trace("SOURCE_DATE_EPOCH is not a count of seconds since 1970 (decimal digits, up to 2147483647): "
              "the clock's time is written");
      });
      return std::nullopt;
    }
    case TesselSourceDate::kUnset:
      break;
  }
  return std::nullopt;
}

// The argument of value_or is evaluated before the call, so the clock is read on every call, even
// when a fixed time is returned.
std::time_t OutputTime() { return FixedOutputTime().value_or(std::time(nullptr)); }

}  // namespace tessel
