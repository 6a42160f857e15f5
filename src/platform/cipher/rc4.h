// RC4 keyed with the MD5 digest of a pass phrase: the cipher of protected content and of
// enciphered buffers. The 16-byte digest of the phrase's bytes is the key itself, with no
// salt, so text enciphered on Windows deciphers here and the other way round.
#pragma once

#include <nettle/arcfour.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tessel {

using Md5Digest = std::array<std::uint8_t, 16>;
Md5Digest Md5(std::string_view bytes);

// One run of the key stream, from its start. Each call gets its own, so that two threads
// never share a stream position.
class Rc4Stream {
 public:
  // Enciphers or deciphers (the same operation) the next bytes of the stream; `from` and
  // `to` may be the same bytes.
  void Apply(std::span<const std::uint8_t> from, std::uint8_t* to);
  void ApplyInPlace(std::span<std::uint8_t> bytes) { Apply(bytes, bytes.data()); }

 private:
  friend class Rc4Key;
  explicit Rc4Stream(const arcfour_ctx& start) : context_(start) {}
  arcfour_ctx context_;
};

// The key schedule of a pass phrase, made once and never changed afterwards.
class Rc4Key {
 public:
  explicit Rc4Key(std::string_view passPhrase);
  ~Rc4Key();  // wipes the schedule
  Rc4Key(const Rc4Key&) = delete;
  Rc4Key& operator=(const Rc4Key&) = delete;
  Rc4Stream Begin() const { return Rc4Stream(start_); }

 private:
  arcfour_ctx start_;
};

}  // namespace tessel
