/*
 * Frames compressed XML: a magic of three letters and a version byte, a method byte, the varint
 * original size, a little-endian CRC64 in 8 bytes, the varint dictionary size, the varint stream
 * size, then the back end's bytes. Compress can build both a plain frame and one over SplitXml's
 * output, and keeps the smaller. Expand checks the header against its limits, expands, rejoins
 * split data with JoinXml and then verifies the size and checksum.
 */
#include "format.h"

#include <lzma.h>

#include <cstring>

#include "backend.h"
#include "xml_split.h"

namespace xmill {

namespace {

constexpr char kMagic[4] = {'X', 'M', 'T', 1};
enum Method : std::uint8_t { kBackEndOnly = 0, kXmlSplit = 1 };

std::uint64_t Checksum(std::string_view data) {
  return lzma_crc64(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), 0);
}

void PutFixed64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::uint64_t GetFixed64(std::string_view in, std::size_t& pos) {
  if (in.size() - pos < 8) throw FormatError("truncated header");
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= std::uint64_t(static_cast<std::uint8_t>(in[pos + i])) << (8 * i);
  pos += 8;
  return v;
}

std::string Frame(Method method, std::uint64_t size, std::uint64_t checksum, std::uint64_t streamSize,
                  const BackEndStream& packed) {
  std::string out(kMagic, sizeof kMagic);
  out.push_back(static_cast<char>(method));
  PutVarint(out, size);
  PutFixed64(out, checksum);
  PutVarint(out, packed.dictionarySize);
  PutVarint(out, streamSize);
  out += packed.bytes;
  return out;
}

// The back end's dictionary: a quarter of the input (at least 256 KiB, at most 64 MiB), so
// that the encoder (about 11 times its dictionary) stays within a few times the input.
std::uint32_t DictionaryCap(std::uint64_t size) {
  std::uint32_t cap = 256u << 10;
  while (cap < (64u << 20) && std::uint64_t(cap) * 2 * 8 <= size) cap *= 2;
  return cap;
}

}  // namespace

// Little-endian base 128, seven bits per byte with the high bit set on all but the last: 300 gives
// 0xAC 0x02.
void PutVarint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

std::uint64_t GetVarint(std::string_view in, std::size_t& pos) {
  std::uint64_t value = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (pos >= in.size()) throw FormatError("truncated data");
    std::uint8_t b = static_cast<std::uint8_t>(in[pos++]);
    // The tenth byte holds only bit 63, so any value above 1 is a corrupt number.
    if (shift == 63 && b > 1) break;
    value |= std::uint64_t(b & 0x7F) << shift;
    if (!(b & 0x80)) return value;
  }
  throw FormatError("corrupt number");
}

std::string Compress(std::string input, const CompressOptions& options) {
  const std::uint64_t size = input.size();
  const std::uint64_t checksum = Checksum(input);
  const std::uint32_t cap = DictionaryCap(size);
  std::optional<std::string> split;
  // The split is used only when it gives the input back, checked here before anything is
  // written.
  if (options.xmlSplit) split = SplitXml(input);
  if (split && !JoinsBackTo(*split, input)) split.reset();
  // The back end alone too where the split may not win: small inputs (where the containers'
  // table weighs), and splits that took little markup away.
  std::string plain;
  // Example: a 1 MiB input split to 900 KiB exceeds 1 MiB/5×4 (about 800 KiB), so both frames are
  // built and compared.
  if (!split || size < (64u << 10) || split->size() > size / 5 * 4)
    plain = Frame(kBackEndOnly, size, checksum, size, BackEndCompress(input, options.level, cap));
  if (!split) return plain;
  // Frees the input's memory before the split is compressed.
  std::string().swap(input);  // the split holds everything from here on
  std::string packed = Frame(kXmlSplit, size, checksum, split->size(), BackEndCompress(*split, options.level, cap));
  return plain.empty() || packed.size() < plain.size() ? packed : plain;
}

std::string Expand(std::string_view compressed, const ExpandLimits& limits) {
  // Only three bytes are compared, so a file with the right letters but another version gets its
  // own message.
  if (compressed.size() < sizeof kMagic || std::memcmp(compressed.data(), kMagic, 3) != 0)
    throw FormatError("not a compressed XML file");
  if (compressed[3] != kMagic[3]) throw FormatError("unsupported format version");
  std::size_t pos = sizeof kMagic;
  if (pos >= compressed.size()) throw FormatError("truncated header");
  const auto method = static_cast<std::uint8_t>(compressed[pos++]);
  const std::uint64_t size = GetVarint(compressed, pos);
  const std::uint64_t checksum = GetFixed64(compressed, pos);
  const std::uint64_t dictionary = GetVarint(compressed, pos);
  const std::uint64_t streamSize = GetVarint(compressed, pos);
  // Limits are checked before any output buffer is sized from the header.
  if (size > limits.maxSize || streamSize > limits.maxSize) throw FormatError("larger than this expander's limit");
  if (dictionary > UINT32_MAX) throw FormatError("corrupt header (dictionary size)");

  std::string original;
  switch (method) {
    case kBackEndOnly:
      if (streamSize != size) throw FormatError("corrupt header (sizes)");
      original = BackEndExpand(compressed.substr(pos), static_cast<std::uint32_t>(dictionary), streamSize);
      break;
    case kXmlSplit:
      // The split stream's size is streamSize; size is the joined output's expected length.
      original = JoinXml(BackEndExpand(compressed.substr(pos), static_cast<std::uint32_t>(dictionary), streamSize), size);
      break;
    default:
      throw FormatError("unknown method");
  }
  if (original.size() != size || Checksum(original) != checksum) throw FormatError("checksum mismatch: corrupt data");
  return original;
}

}  // namespace xmill
