// The compressed file format of xmill and xdemill, and its errors.
//
//   magic "XMT" and the format version (1)     4 bytes
//   method: 0 the back end alone, 1 the XML split
//   the original's size                        varint (LEB128)
//   the original's CRC-64 (ECMA-182)           8 bytes, little-endian
//   the back end's dictionary size             varint
//   the back end's stream size (expanded)      varint
//   the back end's stream                      raw LZMA2, to the end of the file
//
// Expanding checks every size, that the stream ends exactly at the end of the file and the
// checksum of what it rebuilt: a corrupt or truncated file is refused, never expanded wrongly.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace xmill {

// A compressed file that cannot be expanded; the text says why.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct CompressOptions {
  int level = 9;          // 1 fast .. 9 small
  bool xmlSplit = true;   // try the structure/data split (kept only when it is smaller)
};

// The compressed form of the input; it is given up (freed) on the way to keep memory low.
std::string Compress(std::string input, const CompressOptions& options = {});

struct ExpandLimits {
  std::uint64_t maxSize = UINT64_MAX;  // refuse files that declare a larger original
};
std::string Expand(std::string_view compressed, const ExpandLimits& limits = {});

// Little helpers shared by the format's parts.
void PutVarint(std::string& out, std::uint64_t value);
// Reads a varint at pos (advanced); throws FormatError at the end of the data or on overflow.
std::uint64_t GetVarint(std::string_view in, std::size_t& pos);

}  // namespace xmill
