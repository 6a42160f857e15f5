#include "platform/com/utf.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "tessel/comptr.h"

namespace tessel {

namespace {

constexpr bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
constexpr bool PairAt(std::u16string_view s, std::size_t i) { return IsHigh(s[i]) && i + 1 < s.size() && IsLow(s[i + 1]); }

// Texts are mostly ASCII: blocks of it are measured and narrowed whole, in loops that
// vectorise.
constexpr std::size_t kBlock = 16;
inline char16_t BlockBits(const char16_t* p) {
  char16_t bits = 0;
  for (std::size_t k = 0; k < kBlock; ++k) bits |= p[k];
  return bits;
}

}  // namespace

namespace {

// The UTF-8 length of s, or of its part before the first NUL when `upToNul`. One byte per
// unit, one more from U+0080 and another from U+0800 on: exact for every unit but
// surrogates, which are rare enough to be counted again one by one when present. Counted in
// 16-bit arithmetic without comparisons, in runs whose sums fit 16 bits, so that the loop
// vectorises (GCC 12 at -O3 miscompiles the sum of the comparisons).
template <bool upToNul>
Utf8Measure Measure(std::u16string_view s) {
  auto atLeastOne = [](unsigned small) { return static_cast<std::uint16_t>((small + 0x7FFFu) >> 15); };  // small < 0x8000
  constexpr std::size_t kRun = 1024;
  std::size_t bytes = 0, units = 0;
  std::uint16_t surrogates = 0;
  for (; units < s.size(); units += kRun) {
    std::u16string_view run = s.substr(units, kRun);
    if constexpr (upToNul) {
      std::uint16_t nul = 0;
      for (const char16_t c : run) nul |= static_cast<std::uint16_t>(c == 0);
      if (nul) {
        run = run.substr(0, run.find(u'\0'));
        s = s.substr(0, units + run.size());
      }
    }
    std::uint16_t extra = 0, found = 0;
    for (const char16_t c : run) {
      extra += atLeastOne(c >> 7) + atLeastOne(c >> 11);
      found |= atLeastOne((c >> 11) ^ 0x1Bu) ^ 1u;  // 0x1B: the top five bits of a surrogate
    }
    bytes += run.size() + extra;
    surrogates |= found;
  }
  units = s.size();
  if (surrogates) {
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
      if (PairAt(s, i)) {
        bytes -= 2;  // four bytes for two units, not six
        ++i;
      }  // a lone surrogate is written as U+FFFD: three bytes, as counted
    }
  }
  return {units, bytes};
}

}  // namespace

std::size_t Utf8Length(std::u16string_view s) { return Measure<false>(s).bytes; }

Utf8Measure Utf8LengthUpToNul(std::u16string_view s) { return Measure<true>(s); }

char* WriteUtf8(std::u16string_view s, char* out) {
  auto put = [&out](unsigned value) { *out++ = static_cast<char>(value); };
  std::size_t i = 0;
  while (i < s.size()) {
    if (i + kBlock <= s.size()) {
      const char16_t bits = BlockBits(s.data() + i);
      if (bits < 0x80) {
        for (std::size_t k = 0; k < kBlock; ++k) out[k] = static_cast<char>(s[i + k]);
        out += kBlock;
        i += kBlock;
        continue;
      }
      // Latin, Greek, Cyrillic and the like: one or two bytes a unit, without branches. The
      // second byte of a one-byte unit is written over by the units that follow the block.
      if (bits < 0x800 && i + kBlock < s.size()) {
        for (std::size_t k = 0; k < kBlock; ++k) {
          const unsigned c = s[i + k], two = c >= 0x80;
          out[0] = static_cast<char>(two ? 0xC0 | (c >> 6) : c);
          out[1] = static_cast<char>(0x80 | (c & 0x3F));
          out += 1 + two;
        }
        i += kBlock;
        continue;
      }
    }
    // A block with other characters is written unit by unit (a pair may end past it).
    for (const std::size_t end = std::min(s.size(), i + kBlock); i < end; ++i) {
      char32_t c = s[i];
      if (c < 0x80) {
        put(c);
        continue;
      }
      if (PairAt(s, i)) {
        c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        c = 0xFFFD;
      }
      if (c < 0x800) {
        put(0xC0 | (c >> 6));
      } else if (c < 0x10000) {
        put(0xE0 | (c >> 12));
        put(0x80 | ((c >> 6) & 0x3F));
      } else {
        put(0xF0 | (c >> 18));
        put(0x80 | ((c >> 12) & 0x3F));
        put(0x80 | ((c >> 6) & 0x3F));
      }
      put(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::size_t Utf8ChunkEnd(std::u16string_view s, std::size_t units) {
  if (units >= s.size()) return s.size();
  return units > 0 && IsHigh(s[units - 1]) && IsLow(s[units]) ? units + 1 : units;
}

void AppendUtf8(std::string& out, std::u16string_view s) {
  const std::size_t start = out.size();
  out.resize(start + Utf8Length(s));
  WriteUtf8(s, out.data() + start);
}

std::string ToUtf8(std::u16string_view s) {
  std::string out;
  AppendUtf8(out, s);
  return out;
}

Utf16Piece WriteUtf16(std::string_view s, char16_t* out, bool last) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  bool wellFormed = true;
  std::size_t i = 0;
  while (i < n) {
    if (i + kBlock <= n) {
      unsigned char bits = 0;
      for (std::size_t k = 0; k < kBlock; ++k) bits |= p[i + k];
      if (bits < 0x80) {
        for (std::size_t k = 0; k < kBlock; ++k) out[k] = p[i + k];
        out += kBlock;
        i += kBlock;
        continue;
      }
    }
    const unsigned char b = p[i];
    if (b < 0x80) {
      *out++ = b;
      ++i;
      continue;
    }
    const int len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (len != 0 && i + len > n && !last) break;  // the rest of the character comes with the next piece
    char32_t c = len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = len != 0 && i + len <= n;
    for (int k = 1; ok && k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80)
        ok = false;
      else
        c = (c << 6) | (p[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are malformed.
    if (ok && ((len == 2 && c < 0x80) || (len == 3 && c < 0x800) || (len == 4 && c < 0x10000) || c > 0x10FFFF ||
               (c >= 0xD800 && c <= 0xDFFF)))
      ok = false;
    if (!ok) {
      *out++ = 0xFFFD;
      wellFormed = false;
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      *out++ = static_cast<char16_t>(0xD800 + (c >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      *out++ = static_cast<char16_t>(c);
    }
    i += static_cast<std::size_t>(len);
  }
  return {i, out, wellFormed};
}

void AppendUtf16(std::u16string& out, std::string_view s) {
  const std::size_t start = out.size();
  out.resize(start + s.size());  // one unit per byte at most
  const Utf16Piece piece = WriteUtf16(s, out.data() + start, true);
  out.resize(static_cast<std::size_t>(piece.end - out.data()));
}

std::u16string FromUtf8(std::string_view s) {
  std::u16string out;
  AppendUtf16(out, s);
  return out;
}

bool IsWellFormedUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    const unsigned char lead = *p;
    if (lead < 0x80) {
      ++p;
      continue;
    }
    // The second byte's range depends on the lead byte (no overlongs, no surrogates, at most
    // U+10FFFF); the bytes after it are 0x80 to 0xBF.
    int trail;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      trail = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      trail = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      trail = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (end - p <= trail || p[1] < low || p[1] > high) return false;
    for (int i = 2; i <= trail; ++i)
      if (p[i] < 0x80 || p[i] > 0xBF) return false;
    p += trail + 1;
  }
  return true;
}

BSTR AllocBstr(std::u16string_view s) {
  BSTR b = SysAllocStringLen(s.data(), static_cast<unsigned>(s.size()));
  if (!b) throw std::bad_alloc();
  return b;
}

BSTR AllocBstrUtf8(std::string_view s) { return AllocBstr(FromUtf8(s)); }

}  // namespace tessel

std::string TesselToUtf8(std::u16string_view s) { return tessel::ToUtf8(s); }
std::u16string TesselFromUtf8(std::string_view s) { return tessel::FromUtf8(s); }
