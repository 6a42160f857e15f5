// The back end of the compressed format: one raw LZMA2 stream (liblzma), whose dictionary
// is sized to the data so that small inputs need little memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace xmill {

struct BackEndStream {
  std::uint32_t dictionarySize = 0;
  std::string bytes;
};

// Compresses data at a level from 1 (fast) to 9 (small), with a dictionary no larger than
// the data and the cap (the encoder needs about 11 times its dictionary).
BackEndStream BackEndCompress(std::string_view data, int level, std::uint32_t dictionaryCap);
// Expands a stream that must give exactly `size` bytes; throws FormatError otherwise.
std::string BackEndExpand(std::string_view stream, std::uint32_t dictionarySize, std::uint64_t size);

}  // namespace xmill
