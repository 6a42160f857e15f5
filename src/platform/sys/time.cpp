#include "platform/sys/time.h"

#include <cstdlib>
#include <limits>
#include <string_view>

namespace tessel::sys {

SourceDate ReadSourceDateEpoch(std::int64_t* seconds) {
  const char* value = std::getenv("SOURCE_DATE_EPOCH");
  if (!value || !*value) return SourceDate::kUnset;
  constexpr std::int64_t kLast = std::numeric_limits<std::int32_t>::max();
  std::int64_t count = 0;
  for (char c : std::string_view(value)) {
    if (c < '0' || c > '9') return SourceDate::kInvalid;
    count = count * 10 + (c - '0');
    if (count > kLast) return SourceDate::kInvalid;
  }
  if (seconds) *seconds = count;
  return SourceDate::kTime;
}

std::time_t Now() {
  std::int64_t seconds = 0;
  if (ReadSourceDateEpoch(&seconds) == SourceDate::kTime) return static_cast<std::time_t>(seconds);
  return std::time(nullptr);
}

namespace {

bool Reproducible() { return ReadSourceDateEpoch() == SourceDate::kTime; }

}  // namespace

bool LocalTime32(std::int32_t t, std::tm* out) {
  if (t < 0 || !out) return false;
  std::time_t wide = t;
  return (Reproducible() ? gmtime_r(&wide, out) : localtime_r(&wide, out)) != nullptr;
}

std::int32_t MakeTime32(std::tm* tm) {
  std::time_t t = Reproducible() ? timegm(tm) : std::mktime(tm);
  if (t < 0 || t > std::numeric_limits<std::int32_t>::max()) return -1;
  return static_cast<std::int32_t>(t);
}

}  // namespace tessel::sys
