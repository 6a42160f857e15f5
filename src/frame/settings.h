// The host switches read from the settings service (147), section "BUILD": time profiling
// ("XML SRC Profile", any letter case of TRUE) and wrapper pooling ("XML Optimise", exactly
// "TRUE"). Read at module start and at the start of every export and import; without a
// settings service both are off.
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "tessel/com.h"

namespace tessel {

void ReadHostSwitches();
bool ProfilingEnabled();
bool PoolingEnabled();
void SetProfilingEnabled(bool on);
void SetPoolingEnabled(bool on);

// The time the component writes as "now" (file headers, the header of enciphered texts):
// $SOURCE_DATE_EPOCH when it holds a count of seconds, for reproducible output, else the
// clock. A value that is not one is traced once as a warning and the clock is used.
std::time_t OutputTime();
// $SOURCE_DATE_EPOCH's time alone (nothing when it is unset or not a time).
std::optional<std::time_t> FixedOutputTime();

// A setting of the host's settings service; nullopt when the service is missing or the
// read failed (the failure is reported).
std::optional<std::u16string> ReadHostSetting(std::u16string_view section, std::u16string_view key,
                                              std::u16string_view defaultValue);

}  // namespace tessel
