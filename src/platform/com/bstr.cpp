// BSTR: a 32-bit byte length, the UTF-16 text, a NUL unit. The pointer handed out points at
// the text, so it reads as a NUL-terminated string too.
#include <malloc.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/com/utf.h"
#include "tessel/com.h"

namespace {

constexpr std::size_t kPrefix = sizeof(std::uint32_t);

// Texts of many megabytes are the enciphered and deciphered buffers of a workbench, made one
// after the other at similar sizes. Fresh memory of that size costs a page fault per page as
// it is first written, about as much as enciphering it. So the last large block freed is kept,
// its pages given back to the system lazily (when memory runs short), and serves the next
// large text that fits it, which then finds its pages made. A fresh large block left for the
// caller to fill has its pages made in one call rather than one fault at a time.
constexpr std::size_t kLarge = 4u << 20;
constexpr std::uintptr_t kPage = 4096;

// The whole pages inside a block.
std::pair<void*, std::size_t> Pages(void* block, std::size_t bytes) {
  const auto start = (reinterpret_cast<std::uintptr_t>(block) + kPage - 1) & ~(kPage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(kPage - 1);
  return {reinterpret_cast<void*>(start), end > start ? end - start : 0};
}

class KeptBlock {
 public:
  // A kept block of at least `bytes` and at most twice as many, or null.
  void* Take(std::size_t bytes) {
    if (bytes < kLarge) return nullptr;
    Guard guard(busy_);
    if (!block_ || size_ < bytes || size_ > 2 * bytes) return nullptr;
    return std::exchange(block_, nullptr);
  }
  // Frees a block, or keeps it when it is large (freeing the one kept before).
  void Free(void* block) {
    const std::size_t size = block ? malloc_usable_size(block) : 0;
    if (size < kLarge || closed_.load()) return std::free(block);
    auto [pages, length] = Pages(block, size);
    ::madvise(pages, length, MADV_FREE);
    void* previous;
    {
      Guard guard(busy_);
      previous = std::exchange(block_, block);
      size_ = size;
    }
    std::free(previous);
  }
  ~KeptBlock() {
    closed_ = true;
    std::free(std::exchange(block_, nullptr));
  }

 private:
  // Large blocks are few: a flag that spins is lock enough, and it outlives the program's end.
  struct Guard {
    explicit Guard(std::atomic_flag& flag) : flag_(flag) {
      while (flag_.test_and_set(std::memory_order_acquire)) {
      }
    }
    ~Guard() { flag_.clear(std::memory_order_release); }
    std::atomic_flag& flag_;
  };
  std::atomic_flag busy_;
  std::atomic<bool> closed_{false};
  void* block_ = nullptr;
  std::size_t size_ = 0;
};

KeptBlock gKept;

void* AllocateBlock(std::size_t bytes, bool filledByCaller) {
  if (void* kept = gKept.Take(bytes)) return kept;
  void* block = std::malloc(bytes);
  if (block && filledByCaller && bytes >= kLarge) {
    auto [pages, length] = Pages(block, bytes);
    ::madvise(pages, length, MADV_POPULATE_WRITE);  // only advice: a kernel that does not know it changes nothing
  }
  return block;
}

BSTR AllocateBytes(const void* data, unsigned int bytes) {
  // Room for the prefix, the bytes, and a NUL unit (two bytes) after them.
  auto* block = static_cast<unsigned char*>(AllocateBlock(kPrefix + bytes + sizeof(OLECHAR), data == nullptr));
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
  if (bstr) gKept.Free(reinterpret_cast<unsigned char*>(bstr) - kPrefix);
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

namespace tessel {

BSTR ShortenBstr(BSTR bstr, unsigned int units) {
  if (!bstr || units >= SysStringLen(bstr)) return bstr;
  const std::uint32_t bytes = units * static_cast<std::uint32_t>(sizeof(OLECHAR));
  auto* block = reinterpret_cast<unsigned char*>(bstr) - kPrefix;
  std::memcpy(block, &bytes, kPrefix);
  block[kPrefix + bytes] = 0;
  block[kPrefix + bytes + 1] = 0;
  // Giving back the rest cannot fail in a way that matters: the longer block stays valid.
  if (void* smaller = std::realloc(block, kPrefix + bytes + sizeof(OLECHAR))) block = static_cast<unsigned char*>(smaller);
  return reinterpret_cast<BSTR>(block + kPrefix);
}

}  // namespace tessel
