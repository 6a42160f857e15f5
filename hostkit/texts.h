// The texts of the host's catalogue that the component shows, by module and number.
#pragma once

#include <optional>
#include <string_view>

#include "tessel/com.h"

namespace tessel::hostkit {

std::optional<std::string_view> CatalogueText(ULONG module, ULONG number);

}  // namespace tessel::hostkit
