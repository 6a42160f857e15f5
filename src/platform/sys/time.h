// 32-bit calendar time: seconds since 1970-01-01 00:00 UTC in a signed 32-bit count, as the
// component's date attributes store it. Times before 1970 and after 2038 are not represented.
#pragma once

#include <cstdint>
#include <ctime>

namespace tessel::sys {

// Local broken-down time of t; false when t is not a representable time (negative).
bool LocalTime32(std::int32_t t, std::tm* out);
// The time of a local broken-down time (mktime; tm is normalised); -1 when it is not
// representable in 32 bits from 1970 on.
std::int32_t MakeTime32(std::tm* tm);

}  // namespace tessel::sys
