// The character filter for texts that the DOM refused: every UTF-16 unit that XML 1.0 does
// not allow becomes a space (the length stays the same). Allowed: 0x9, 0xA, 0xD, 0x20 to
// 0xD7FF, 0xE000 to 0xFFFD, and a high surrogate immediately followed by a low one.
#pragma once

#include <cstddef>
#include <string>

namespace tessel {

struct CharFilterResult {
  bool replaced = false;       // at least one unit became a space
  char16_t firstUnit = 0;      // the first replaced unit (a later one replaces a NUL)
  std::size_t position = 0;    // its zero-based position
};

// Filters the text in place.
CharFilterResult FilterXmlChars(std::u16string& text);

}  // namespace tessel
