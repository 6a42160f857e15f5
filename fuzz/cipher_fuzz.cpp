// The buffer cipher on arbitrary input: the UTF-8 length agrees with the conversion; deciphering any text is refused or gives a text, never
// a fault; and a text enciphered comes back the same (texts end at their first NUL, and lone
// surrogates cannot become bytes, so those inputs are cut or skipped).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/com/utf.h"
#include "utilities/cipher.h"

namespace {

constexpr std::u16string_view kPassPhrase = u"fuzz pass phrase";

bool HasLoneSurrogate(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      ++i;
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string text(size / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));

  // The UTF-8 length that sizes an enciphered text is what the conversion writes.
  std::string utf8(3 * text.size(), '\0');
  if (static_cast<std::size_t>(tessel::WriteUtf8(text, utf8.data()) - utf8.data()) != tessel::Utf8Length(text)) std::abort();

  Bstr plain;
  tessel::DecryptBufferText(text, kPassPhrase, plain);
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tessel::DecryptBufferText(tessel::FromUtf8(bytes), kPassPhrase, plain);

  std::u16string_view source(text);
  source = source.substr(0, source.find(u'\0'));
  if (HasLoneSurrogate(source)) return 0;
  Bstr hex, back;
  if (tessel::EncryptBufferText(source, kPassPhrase, hex) != S_OK) return 0;
  if (tessel::DecryptBufferText(hex.View(), kPassPhrase, back) != S_OK || back.View() != source) std::abort();
  return 0;
}
