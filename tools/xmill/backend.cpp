#include "backend.h"

#include <lzma.h>

#include <algorithm>
#include <memory>

#include "format.h"

namespace xmill {

namespace {

constexpr std::uint32_t kSmallestDictionary = 4096;

struct StreamCloser {
  void operator()(lzma_stream* s) const {
    lzma_end(s);
    delete s;
  }
};
using Stream = std::unique_ptr<lzma_stream, StreamCloser>;

Stream NewStream() { return Stream(new lzma_stream(LZMA_STREAM_INIT)); }

const char* Describe(lzma_ret r) {
  switch (r) {
    case LZMA_MEM_ERROR: return "out of memory";
    case LZMA_MEMLIMIT_ERROR: return "memory limit reached";
    case LZMA_DATA_ERROR: return "corrupt data";
    case LZMA_BUF_ERROR: return "truncated data";
    case LZMA_OPTIONS_ERROR: return "unsupported options";
    default: return "back-end failure";
  }
}

// A power-of-two dictionary no larger than the data needs nor than the cap.
std::uint32_t DictionaryFor(std::size_t size, std::uint32_t cap) {
  std::uint32_t d = kSmallestDictionary;
  while (d < size && d < cap) d *= 2;
  return std::min(d, std::max(cap, kSmallestDictionary));
}

}  // namespace

BackEndStream BackEndCompress(std::string_view data, int level, std::uint32_t dictionaryCap) {
  // Level 9 is the default: LZMA's preset 6 match finding (the larger presets differ only
  // in their dictionary) with matches of 48 bytes taken at once (as small as 64, faster),
  // literal positions not aligned (pb=0: texts, not words of binary).
  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, static_cast<std::uint32_t>(std::clamp(level, 1, 9) == 9 ? 6 : std::clamp(level, 1, 8))))
    throw std::runtime_error("unsupported compression level");
  options.pb = 0;
  if (level >= 9) options.nice_len = 48;
  options.dict_size = DictionaryFor(data.size(), dictionaryCap);
  lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

  Stream s = NewStream();
  if (lzma_ret r = lzma_raw_encoder(s.get(), filters); r != LZMA_OK) throw std::runtime_error(Describe(r));
  BackEndStream result;
  result.dictionarySize = options.dict_size;
  s->next_in = reinterpret_cast<const std::uint8_t*>(data.data());
  s->avail_in = data.size();
  // The output grows as it comes: a buffer for the worst case would cost as much as the input.
  result.bytes.resize(std::max<std::size_t>(data.size() / 8, 4096));
  for (;;) {
    s->next_out = reinterpret_cast<std::uint8_t*>(result.bytes.data()) + s->total_out;
    s->avail_out = result.bytes.size() - s->total_out;
    lzma_ret r = lzma_code(s.get(), LZMA_FINISH);
    if (r == LZMA_STREAM_END) break;
    if (r != LZMA_OK) throw std::runtime_error(Describe(r));
    if (s->avail_out == 0) result.bytes.resize(result.bytes.size() * 2);
  }
  result.bytes.resize(s->total_out);
  return result;
}

std::string BackEndExpand(std::string_view stream, std::uint32_t dictionarySize, std::uint64_t size) {
  if (dictionarySize < kSmallestDictionary || dictionarySize > (1u << 30)) throw FormatError("corrupt header (dictionary size)");
  lzma_options_lzma options{};
  // The data never reaches back further than its own size.
  options.dict_size = static_cast<std::uint32_t>(std::min<std::uint64_t>(dictionarySize, std::max<std::uint64_t>(size, kSmallestDictionary)));
  lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  Stream s = NewStream();
  if (lzma_ret r = lzma_raw_decoder(s.get(), filters); r != LZMA_OK) throw FormatError(Describe(r));

  std::string out;
  // Grown as the data comes, so that a corrupt size costs nothing before it is found out.
  out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, std::max<std::uint64_t>(1u << 20, stream.size() * 8))));
  s->next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
  s->avail_in = stream.size();
  for (;;) {
    s->next_out = reinterpret_cast<std::uint8_t*>(out.data()) + s->total_out;
    s->avail_out = out.size() - s->total_out;
    lzma_ret r = lzma_code(s.get(), LZMA_FINISH);
    if (r == LZMA_STREAM_END) break;
    if (r != LZMA_OK) throw FormatError(std::string(Describe(r)));
    if (s->avail_out == 0) {
      if (out.size() >= size) throw FormatError("corrupt data (longer than its stated size)");
      out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, out.size() * 2)));
    }
  }
  if (s->total_out != size) throw FormatError("corrupt data (shorter than its stated size)");
  if (s->avail_in != 0) throw FormatError("corrupt data (bytes after the end)");
  out.resize(s->total_out);
  return out;
}

}  // namespace xmill
