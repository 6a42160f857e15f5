// The host switches read from the settings service (147), section "BUILD": time profiling
// ("XML SRC Profile", any letter case of TRUE) and wrapper pooling ("XML Optimise", exactly
// "TRUE"). Read at module start and at the start of every export and import; without a
// settings service both are off.
#pragma once

#include <optional>
#include <string>

#include "tessel/com.h"

namespace tessel {

void ReadHostSwitches();
bool ProfilingEnabled();
bool PoolingEnabled();
void SetProfilingEnabled(bool on);
void SetPoolingEnabled(bool on);

// A setting of the host's settings service; nullopt when the service is missing or the
// read failed (the failure is reported).
std::optional<std::u16string> ReadHostSetting(std::u16string_view section, std::u16string_view key,
                                              std::u16string_view defaultValue);

}  // namespace tessel
