// The export choices that editors offer to the user, keyed and ordered by manager name.
#pragma once

#include <map>
#include <string>

namespace tessel {

struct ExportChoice {
  std::u16string text;
  std::u16string notValidExtensions;  // each extension followed by "|"
  char value = 0;
};

using ExportChoiceMap = std::map<std::u16string, ExportChoice>;

}  // namespace tessel
