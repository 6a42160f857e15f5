// The cipher of protected content and of enciphered buffers, by layers: bytes (RC4 from the
// start of the key stream for every call), texts (code page choice and uppercase
// hexadecimal form) and buffers (a 40-digit enciphered time header before the text).
// EncryptBuffer / DecryptBuffer of ISRCUtilities run the buffer level; the document passes
// use it with the default pass phrase.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cipher/code_page.h"  // CipherCodePage, SetCipherCodePage
#include "tessel/com.h"
#include "tessel/comptr.h"

namespace tessel {

// The pass phrase of protected content: the host setting "XML Cipher Pass Phrase" of
// section "BUILD", with its default when the host has none. It is never traced.
std::u16string DefaultPassPhrase();

// ---- bytes (pass phrase as narrow ANSI bytes)

// The cipher bytes, as many as the source's.
std::vector<std::uint8_t> EncryptBytes(std::span<const std::uint8_t> source, std::string_view passPhrase);
// The plain bytes followed by one zero byte, which the size counts (empty for no source).
std::vector<std::uint8_t> DecryptBytes(std::span<const std::uint8_t> source, std::string_view passPhrase);

// ---- texts (up to their first NUL)

// Enciphers the text as ANSI bytes when it is all ASCII, else as UTF-8, and records that
// choice in CipherCodePage (0 or 65001). `hex` gets two uppercase digits per byte.
// 0xA8730070 ("XMILL  PB") when the text cannot be turned into bytes.
HRESULT EncryptText(std::u16string_view text, std::u16string& hex, std::u16string_view passPhrase);
// How deciphered bytes become text: with CipherCodePage, or as UTF-8 when they are
// well-formed UTF-8 and else with CipherCodePage.
enum class TextCodePage { Cipher, Utf8WhenWellFormed };

// Deciphers uppercase hexadecimal digits and turns the bytes into text with CipherCodePage.
// 0xA8730072 ("XDEMILL  PB") for anything else than an even count of uppercase digits.
HRESULT DecryptText(std::u16string_view hex, std::u16string& text, std::u16string_view passPhrase,
                    TextCodePage reading = TextCodePage::Cipher);

// ---- buffers: the bodies of EncryptBuffer and DecryptBuffer

// 40 enciphered digits of the current time, then the enciphered source. S_FALSE (and no
// text) when a text cannot be enciphered, E_OUTOFMEMORY when the result is too large.
HRESULT EncryptBufferText(std::u16string_view source, std::u16string_view passPhrase, Bstr& hex);
// The text after the 40-digit header. 0xA8730072 for a source shorter than 40 digits or
// that holds anything but uppercase hexadecimal digits. DecryptBuffer reads the text with
// Utf8WhenWellFormed: a buffer's text beyond ASCII is always enciphered as UTF-8.
HRESULT DecryptBufferText(std::u16string_view hex, std::u16string_view passPhrase, Bstr& text,
                          TextCodePage reading = TextCodePage::Cipher);

// What the document passes use: the buffer level with the default pass phrase (and, for
// deciphering, the current CipherCodePage).
HRESULT EncryptProtectedText(std::u16string_view xml, Bstr& hex);
HRESULT DecryptProtectedText(std::u16string_view hex, Bstr& xml);

// The key of the default pass phrase is made on first use and shared; the module releases it
// when it is unloaded (a later call makes it again).
void ReleaseSharedKey();
bool SharedKeyHeld();

// What DecryptDOM reads: the plain text of a `crypted` element, deciphered a piece at a time
// from its cipher text as the tree holds it (UTF-8) for the parser, as UTF-8, so that neither
// is ever whole in memory. The same checks, traces and result as DecryptProtectedText.
class ProtectedText {
 public:
  explicit ProtectedText(std::string_view hex);
  ~ProtectedText();
  ProtectedText(const ProtectedText&) = delete;
  ProtectedText& operator=(const ProtectedText&) = delete;

  // S_OK while the text can be read; else the failure of DecryptProtectedText.
  HRESULT Result() const;
  // Up to `want` bytes of the plain text in UTF-8: 0 at its end, -1 after a failure.
  int Read(char* out, int want) noexcept;
  // The length of the whole plain text in UTF-16 units (what is left of it is read to count).
  std::size_t Units();

 private:
  struct Reader;
  std::unique_ptr<Reader> reader_;
  HRESULT result_ = S_OK;
};

}  // namespace tessel
