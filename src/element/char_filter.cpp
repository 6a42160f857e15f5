/*
 * Scans a UTF-16 text once in place: allowed units and well-formed surrogate pairs stay, every
 * other unit becomes a space, and the first replaced unit and its position are recorded.
 */
#include "element/char_filter.h"

#include "platform/com/utf.h"

namespace tessel {

namespace {

constexpr bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

CharFilterResult FilterXmlChars(std::u16string& text) {
  CharFilterResult result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t unit = text[i];
    if (IsXmlChar(unit)) continue;  // a surrogate alone is none
    // A lone surrogate of either kind is replaced.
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
