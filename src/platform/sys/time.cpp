/*
 * Supplies the time to record as now and converts 32-bit times, switching to UTC whenever a source
 * date epoch is set.
 */
#include "platform/sys/time.h"

#include <limits>

#include "tessel/about.h"

namespace tessel::sys {

std::time_t Now() {
  std::int64_t seconds = 0;
  if (TesselSourceDateEpoch(&seconds) == TesselSourceDate::kTime) return static_cast<std::time_t>(seconds);
  return std::time(nullptr);
}

namespace {

bool Reproducible() { return TesselSourceDateEpoch() == TesselSourceDate::kTime; }

}  // namespace

bool LocalTime32(std::int32_t t, std::tm* out) {
  if (t < 0 || !out) return false;
  std::time_t wide = t;
  return (Reproducible() ? gmtime_r(&wide, out) : localtime_r(&wide, out)) != nullptr;
}

std::int32_t MakeTime32(std::tm* tm) {
  // timegm pairs with gmtime_r and mktime with localtime_r, so a time from LocalTime32 converts
  // back to the same count; one second past 2147483647 gives -1.
  std::time_t t = Reproducible() ? timegm(tm) : std::mktime(tm);
  if (t < 0 || t > std::numeric_limits<std::int32_t>::max()) return -1;
  return static_cast<std::int32_t>(t);
}

}  // namespace tessel::sys
