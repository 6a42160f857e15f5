// BSTR: a 32-bit byte length, the UTF-16 text, a NUL unit. The pointer handed out points at
// the text, so it reads as a NUL-terminated string too.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tessel/com.h"

namespace {

constexpr std::size_t kPrefix = sizeof(std::uint32_t);

BSTR AllocateBytes(const void* data, unsigned int bytes) {
  // Room for the prefix, the bytes, and a NUL unit (two bytes) after them.
  auto* block = static_cast<unsigned char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
  if (!block) return nullptr;
  std::uint32_t len = bytes;
  std::memcpy(block, &len, kPrefix);
  unsigned char* text = block + kPrefix;
  // Without data, the text is left for the caller to fill, as on Windows: a caller that
  // writes megabytes into it does not pay for zeroing them first.
  if (data) std::memcpy(text, data, bytes);
  text[bytes] = 0;
  text[bytes + 1] = 0;
  return reinterpret_cast<BSTR>(text);
}

std::uint32_t ByteLength(BSTR b) {
  std::uint32_t len;
  std::memcpy(&len, reinterpret_cast<unsigned char*>(b) - kPrefix, kPrefix);
  return len;
}

}  // namespace

extern "C" {

BSTR SysAllocString(const OLECHAR* psz) {
  if (!psz) return nullptr;
  unsigned int n = 0;
  while (psz[n]) ++n;
  return SysAllocStringLen(psz, n);
}

BSTR SysAllocStringLen(const OLECHAR* pch, unsigned int cch) {
  if (cch > (0x7FFFFFFFu - 16) / sizeof(OLECHAR)) return nullptr;
  return AllocateBytes(pch, cch * static_cast<unsigned>(sizeof(OLECHAR)));
}

BSTR SysAllocStringByteLen(const char* psz, unsigned int len) {
  if (len > 0x7FFFFFFFu - 16) return nullptr;
  return AllocateBytes(psz, len);
}

void SysFreeString(BSTR bstr) {
  if (bstr) std::free(reinterpret_cast<unsigned char*>(bstr) - kPrefix);
}

unsigned int SysStringLen(BSTR bstr) { return bstr ? ByteLength(bstr) / sizeof(OLECHAR) : 0; }

unsigned int SysStringByteLen(BSTR bstr) { return bstr ? ByteLength(bstr) : 0; }

int SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, unsigned int len) {
  if (!pbstr) return 0;
  BSTR fresh = SysAllocStringLen(psz, len);
  if (!fresh) return 0;
  SysFreeString(*pbstr);
  *pbstr = fresh;
  return 1;
}

}  // extern "C"
