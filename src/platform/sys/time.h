// 32-bit calendar time: seconds since 1970-01-01 00:00 UTC in a signed 32-bit count, as the
// component's date attributes store it. Times before 1970 and after 2038 are not represented.
//
// Reproducible output: when $SOURCE_DATE_EPOCH holds a time, it is the time the component
// writes as "now", and broken-down times are in UTC, so that the same input gives the same
// bytes wherever and whenever it is converted.
#pragma once

#include <cstdint>
#include <ctime>

namespace tessel::sys {

// The time to write as "now": $SOURCE_DATE_EPOCH when it holds one (TesselSourceDateEpoch), else the clock
// (-1 when the clock cannot be read).
std::time_t Now();

// Broken-down time of t (local, or UTC for reproducible output); false when t is not a
// representable time (negative).
bool LocalTime32(std::int32_t t, std::tm* out);
// The time of a broken-down time as LocalTime32 gives it (tm is normalised); -1 when it is
// not representable in 32 bits from 1970 on.
std::int32_t MakeTime32(std::tm* tm);

}  // namespace tessel::sys
