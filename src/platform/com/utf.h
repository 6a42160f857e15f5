// UTF-8 <-> UTF-16 conversion for the component's own use.
#pragma once

#include <string>
#include <string_view>

#include "tessel/com.h"

namespace tessel {

// Unpaired surrogates become U+FFFD.
std::string ToUtf8(std::u16string_view s);
void AppendUtf8(std::string& out, std::u16string_view s);
// The bytes of ToUtf8(s) without making it: its length, and its bytes written to out (which
// returns the end of what it wrote).
std::size_t Utf8Length(std::u16string_view s);
// The same for the part of s before its first NUL: its units, and its UTF-8 bytes (as many
// as its units exactly when it is all ASCII).
struct Utf8Measure {
  std::size_t units;
  std::size_t bytes;
};
Utf8Measure Utf8LengthUpToNul(std::u16string_view s);
char* WriteUtf8(std::u16string_view s, char* out);
// Where a piece of s that ends near `units` must end so that it does not split a surrogate
// pair: pieces cut there convert to exactly the bytes of the whole.
std::size_t Utf8ChunkEnd(std::u16string_view s, std::size_t units);
// Malformed sequences become U+FFFD.
std::u16string FromUtf8(std::string_view s);
// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values beyond
// U+10FFFF).
bool IsWellFormedUtf8(std::string_view s);
void AppendUtf16(std::u16string& out, std::string_view s);
// UTF-8 to UTF-16 a piece at a time, with the units that FromUtf8 gives for the whole: the
// units of `s` are written at `out` (room for one unit per byte). Unless `last`, a character
// that the end of the piece cuts (at most 3 bytes) is left for the next piece.
struct Utf16Piece {
  std::size_t consumed;  // bytes of s converted
  char16_t* end;         // after the last unit written
  bool wellFormed;       // no malformed sequence was met
};
Utf16Piece WriteUtf16(std::string_view s, char16_t* out, bool last);

inline std::u16string_view View(BSTR b) { return b ? std::u16string_view(b, SysStringLen(b)) : std::u16string_view(); }
// A new BSTR copy of a view (null for nothing to copy is never returned: empty gives "").
BSTR AllocBstr(std::u16string_view s);
BSTR AllocBstrUtf8(std::string_view s);
// A BSTR cut to its first `units` units (it may move: use the one returned), so that a text
// written into a BSTR of its largest possible length gives back what it did not use.
BSTR ShortenBstr(BSTR bstr, unsigned int units);

}  // namespace tessel

namespace tessel {

// The XML 1.0 Char production: what a document may hold.
constexpr bool IsXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace tessel
