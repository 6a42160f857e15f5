// The component's working area for this process, for hosts and tools that keep temporary
// files of their own beside the component's.
#pragma once

#include <string>

#include "tessel/com.h"

// A private directory of this process below the host's temporary directory (service 113,
// else $TMPDIR or /tmp), made on first use, with a final "/". It is removed with everything
// in it when the process ends; the areas of killed processes are removed when the next
// process makes its own. Empty, with errno set, when none can be made. `base` receives the
// directory the area is made below.
TESSEL_API std::string TesselWorkArea(std::string* base = nullptr);
