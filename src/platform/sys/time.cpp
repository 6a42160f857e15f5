#include "platform/sys/time.h"

#include <limits>

namespace tessel::sys {

bool LocalTime32(std::int32_t t, std::tm* out) {
  if (t < 0 || !out) return false;
  std::time_t wide = t;
  return localtime_r(&wide, out) != nullptr;
}

std::int32_t MakeTime32(std::tm* tm) {
  std::time_t t = std::mktime(tm);
  if (t < 0 || t > std::numeric_limits<std::int32_t>::max()) return -1;
  return static_cast<std::int32_t>(t);
}

}  // namespace tessel::sys
