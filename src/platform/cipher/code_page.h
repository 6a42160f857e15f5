// The code pages in which the cipher turns text into the bytes it enciphers, and back:
// 0, the ANSI code page of the workbench's Windows systems (Windows-1252, converted through
// iconv), and 65001, UTF-8. Converting the same way as Windows makes text enciphered on
// either system decipher on the other.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "tessel/com.h"

namespace tessel {

inline constexpr ULONG kAnsiCodePage = 0;
inline constexpr ULONG kUtf8CodePage = 65001;

// The code page of the cipher's texts, module-wide, 65001 at start. Any value other than
// 65001 converts as the ANSI code page.
ULONG CipherCodePage();
void SetCipherCodePage(ULONG codePage);

// True when every character is ASCII: the text has as many bytes in the ANSI code page as
// in UTF-8, and the same bytes.
bool IsAscii(std::u16string_view text);

// Text to bytes. The ANSI code page gives "?" for a character it lacks (one for a
// surrogate pair), UTF-8 gives U+FFFD for a lone surrogate. False when the system has no
// converter for Windows-1252.
bool TextToCodePage(std::u16string_view text, ULONG codePage, std::string& bytes);
// The character of each byte in the ANSI code page, as TextFromCodePage converts it; null
// when the system has no converter for Windows-1252.
using Windows1252Table = std::array<char16_t, 256>;
const Windows1252Table* Windows1252Characters();

// Bytes to text. UTF-8 gives U+FFFD for a malformed sequence; the five bytes that
// Windows-1252 leaves undefined become the characters of the same value, as on Windows.
bool TextFromCodePage(std::string_view bytes, ULONG codePage, std::u16string& text);

}  // namespace tessel
