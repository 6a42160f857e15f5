/*
 * Converts UTF-16 text to and from the bytes of the cipher's code page, which is UTF-8 or
 * Windows-1252. All-ASCII input skips conversion in both directions. UTF-8 goes through the utf
 * helpers. Windows-1252 is encoded in one iconv pass, with Windows-style replacements for
 * characters it lacks, and decoded through a 256-entry table built on first use.
 */
#include "platform/cipher/code_page.h"

#include <iconv.h>

#include <algorithm>
#include <optional>
#include <atomic>
#include <bit>
#include <cerrno>

#include "platform/com/utf.h"

namespace tessel {

namespace {

std::atomic<ULONG> gCipherCodePage{kUtf8CodePage};

constexpr const char* kWindows1252 = "WINDOWS-1252";
// The native byte order lets iconv read and write char16_t buffers exactly as they lie in memory.
constexpr const char* kUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// Bytes that Windows-1252 leaves undefined; Windows maps each to the character of its value.
constexpr unsigned char kUndefinedBytes[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D};
constexpr bool IsUndefinedByte(unsigned c) {
  return std::find(std::begin(kUndefinedBytes), std::end(kUndefinedBytes), c) != std::end(kUndefinedBytes);
}
constexpr bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (Ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  // iconv_open reports failure as (iconv_t)-1, for example when the system lacks the encoding, so
  // the destructor closes only a descriptor that opened.
  bool Ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // Converts as much as it can; on a sequence it cannot convert, stops there and returns false.
  bool Convert(const char*& in, std::size_t& inLeft, char*& out, std::size_t& outLeft) {
    auto** inPtr = const_cast<char**>(&in);
    return iconv(cd_, inPtr, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1);
  }

 private:
  iconv_t cd_;
};

bool ToWindows1252(std::u16string_view text, std::string& bytes) {
  Converter converter(kWindows1252, kUtf16);
  if (!converter.Ok()) return false;
  // Each unit, or each surrogate pair, yields at most one byte, so this buffer is large enough.
  bytes.assign(text.size(), '\0');  // one byte per character at most
  const char* in = reinterpret_cast<const char*>(text.data());
  std::size_t inLeft = text.size() * sizeof(char16_t);
  char* out = bytes.data();
  std::size_t outLeft = bytes.size();
  // A failure leaves in at the unit iconv stopped on; the loop writes one replacement byte for it
  // and resumes after it.
  while (inLeft > 0 && !converter.Convert(in, inLeft, out, outLeft)) {
    // A character the code page lacks: Windows writes its default character.
    const auto* unit = reinterpret_cast<const char16_t*>(in);
    // A high surrogate followed by a low one is one character and gets one byte; a lone surrogate
    // counts as one unit. Example: U+1F600 (D83D DE00) gives a single '?' and skips 4 input bytes.
    std::size_t units = IsHighSurrogate(unit[0]) && inLeft >= 4 && IsLowSurrogate(unit[1]) ? 2 : 1;
    *out++ = IsUndefinedByte(unit[0]) ? static_cast<char>(unit[0]) : '?';
    --outLeft;
    in += units * sizeof(char16_t);
    inLeft -= units * sizeof(char16_t);
  }
  // Drops the unused room. Example: three units holding one pair give two bytes, so outLeft is 1
  // and the size becomes 2.
  bytes.resize(bytes.size() - outLeft);
  return true;
}

// The characters of the 256 bytes, each converted alone (the code page has one byte per
// character); a byte the converter refuses is the character of its value, as on Windows.
std::optional<Windows1252Table> MakeWindows1252Table() {
  Converter converter(kUtf16, kWindows1252);
  if (!converter.Ok()) return std::nullopt;
  Windows1252Table table;
  for (unsigned byte = 0; byte < 256; ++byte) {
    const char in = static_cast<char>(byte);
    const char* from = &in;
    std::size_t inLeft = 1;
    char16_t c = static_cast<char16_t>(byte);
    char* to = reinterpret_cast<char*>(&c);
    std::size_t outLeft = sizeof c;
    // A byte counts as converted only when it yields exactly one full UTF-16 unit; a failure or a
    // shorter output keeps the byte's own value.
    if (!converter.Convert(from, inLeft, to, outLeft) || outLeft != 0) c = static_cast<char16_t>(byte);
    table[byte] = c;
  }
  return table;
}

bool FromWindows1252(std::string_view bytes, std::u16string& text) {
  const Windows1252Table* table = Windows1252Characters();
  if (!table) return false;
  text.resize(bytes.size());
  // The cast to unsigned char keeps bytes at or above 0x80 from indexing below zero.
  std::transform(bytes.begin(), bytes.end(), text.begin(), [table](char b) { return (*table)[static_cast<unsigned char>(b)]; });
  return true;
}

}  // namespace

const Windows1252Table* Windows1252Characters() {
  // Built once with thread-safe static initialization; a missing converter leaves null for good,
  // with no retry.
  static const std::optional<Windows1252Table> table = MakeWindows1252Table();
  return table ? &*table : nullptr;
}

ULONG CipherCodePage() { return gCipherCodePage.load(std::memory_order_relaxed); }
void SetCipherCodePage(ULONG codePage) { gCipherCodePage.store(codePage, std::memory_order_relaxed); }

bool IsAscii(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
}

bool TextToCodePage(std::u16string_view text, ULONG codePage, std::string& bytes) {
  // This path needs no converter, so ASCII text succeeds even where Windows-1252 is unavailable.
  if (IsAscii(text)) {
    bytes.resize(text.size());
    std::transform(text.begin(), text.end(), bytes.begin(), [](char16_t c) { return static_cast<char>(c); });
    return true;
  }
  if (codePage == kUtf8CodePage) {
    bytes = ToUtf8(text);
    return true;
  }
  // Every code page other than 65001 lands here.
  return ToWindows1252(text, bytes);
}

bool TextFromCodePage(std::string_view bytes, ULONG codePage, std::u16string& text) {
  const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    text.assign(bytes.begin(), bytes.end());
    return true;
  }
  if (codePage == kUtf8CodePage) {
    text = FromUtf8(bytes);
    return true;
  }
  return FromWindows1252(bytes, text);
}

}  // namespace tessel
