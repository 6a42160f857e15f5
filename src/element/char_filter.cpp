#include "element/char_filter.h"

namespace tessel {

namespace {

constexpr bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
constexpr bool IsAllowedUnit(char16_t u) {
  return u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u <= 0xD7FF) || (u >= 0xE000 && u <= 0xFFFD);
}

}  // namespace

CharFilterResult FilterXmlChars(std::u16string& text) {
  CharFilterResult result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t unit = text[i];
    if (IsAllowedUnit(unit)) continue;
    if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      ++i;  // a well-formed pair
      continue;
    }
    if (result.firstUnit == 0) {
      result.firstUnit = unit;
      result.position = i;
    }
    result.replaced = true;
    text[i] = u' ';
  }
  return result;
}

}  // namespace tessel
