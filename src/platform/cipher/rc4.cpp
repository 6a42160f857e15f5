/*
 * Keys RC4 with a phrase's MD5 digest; each stream copies the fixed schedule, starting fresh.
 */
#include "platform/cipher/rc4.h"

#include <string.h>

#include <nettle/md5.h>

namespace tessel {

Md5Digest Md5(std::string_view bytes) {
  md5_ctx context;
  md5_init(&context);
  md5_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  Md5Digest digest;
  md5_digest(&context, digest.size(), digest.data());
  return digest;
}

void Rc4Stream::Apply(std::span<const std::uint8_t> from, std::uint8_t* to) {
  if (!from.empty()) arcfour_crypt(&context_, from.size(), to, from.data());
}

Rc4Key::Rc4Key(std::string_view passPhrase) {
  const Md5Digest key = Md5(passPhrase);
  arcfour_set_key(&start_, key.size(), key.data());
}

// Unlike memset, explicit_bzero is not dropped as a dead store.
Rc4Key::~Rc4Key() { ::explicit_bzero(&start_, sizeof start_); }

}  // namespace tessel
