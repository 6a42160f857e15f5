// tessel encrypt / decrypt: standard input to standard output through the component's
// buffer cipher. The pass phrase comes from the settings or from a file, never from the
// command line, where other users of the machine would see it.
#include <algorithm>
#include <cctype>
#include <iostream>

#include "cli.h"
#include "command.h"

namespace tessel::cli {

namespace {

constexpr std::u16string_view kSection = u"BUILD";
constexpr std::u16string_view kPassPhraseKey = u"XML Cipher Pass Phrase";
constexpr std::u16string_view kDefaultPassPhrase = u"KESTR-Anchor";

// The pass phrase of the settings (where --pass-phrase-file puts its own).
std::u16string PassPhrase() {
  IUnknown* raw = nullptr;
  if (RefshelfGetService(REFSHELF_SETTINGS, &raw) && raw) {
    auto settings = ComPtr<IUnknown>::Adopt(raw).As<IRefshelfSettings>();
    Bstr value;
    if (settings && SUCCEEDED(settings->ReadSetting(2, Bstr(kSection), Bstr(kPassPhraseKey), Bstr(kDefaultPassPhrase),
                                                    &value)))
      return std::u16string(value.View());
  }
  return std::u16string(kDefaultPassPhrase);
}

// Where bytes stop being a text that the cipher holds whole (UTF-8 without NUL), as a
// message; nothing when they are one.
std::optional<std::string> NotAText(std::string_view bytes) {
  auto at = [](std::size_t i) { return " at byte " + std::to_string(i + 1); };
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == 0) return "a NUL byte" + at(i) + ": the cipher holds texts, which end there";
    const std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    char32_t c = n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
    bool ok = n != 0 && i + n <= bytes.size();
    for (std::size_t k = 1; ok && k < n; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      ok = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    ok = ok && (n == 1 || ((n != 2 || c >= 0x80) && (n != 3 || c >= 0x800) && (n != 4 || c >= 0x10000) &&
                           c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF)));
    if (!ok) return "not UTF-8 text" + at(i) + ": the cipher holds texts, and this one would not come back as it is";
    i += n;
  }
  return std::nullopt;
}

int RunEncrypt() {
  RequireSourceDate();
  std::u16string phrase = PassPhrase();
  std::string input = ReadAll(std::cin);
  if (auto refused = NotAText(input)) throw CommandError{kToolFault, "standard input holds " + *refused};
  auto utilities = NewServices<ISRCUtilities>();
  Bstr result;
  HRESULT hr = utilities->EncryptBuffer(Bstr(std::string_view(input)), &result, Bstr(phrase));
  if (hr != S_OK) throw CommandError{FAILED(hr) ? hr : static_cast<HRESULT>(0xA8730072), "standard input"};
  OutputFile("-").Write(result.Utf8() + "\n");
  return 0;
}

// The digits of a cipher text: a 40-digit header, then two digits per byte of the text.
constexpr std::size_t kHeaderDigits = 40;

void CheckCipherText(std::string_view hex) {
  auto refuse = [](const std::string& why) {
    throw CommandError{kToolFault, "standard input is not a cipher text: " + why};
  };
  auto digit = std::find_if(hex.begin(), hex.end(), [](char c) { return !std::isxdigit(static_cast<unsigned char>(c)); });
  if (digit != hex.end())
    refuse("the character at " + std::to_string(digit - hex.begin() + 1) + " is not a hexadecimal digit");
  if (hex.size() < kHeaderDigits) refuse(std::to_string(hex.size()) + " digits, fewer than its 40-digit header");
  if (hex.size() % 2 != 0) refuse("an odd number of digits");
}

// Whether the pass phrase deciphers the header: its 20 characters are two right-aligned
// numbers (a time). The header and the text are each enciphered from the start of the key
// stream, so the header's digits given as the text of a cipher text decipher to the header.
bool HeaderDeciphers(ISRCUtilities* utilities, std::string_view hex, const std::u16string& phrase) {
  const std::string header(hex.substr(0, kHeaderDigits));
  Bstr text;
  if (utilities->DecryptBuffer(Bstr(std::string_view(header + header)), &text, Bstr(phrase)) != S_OK) return false;
  const std::u16string_view plain = text.View();
  return plain.size() == kHeaderDigits / 2 &&
         std::all_of(plain.begin(), plain.end(), [](char16_t c) { return c == u' ' || (c >= u'0' && c <= u'9'); });
}

// Whether a deciphered text is the whole of the bytes that the cipher text holds: read as
// UTF-8 it has as many bytes, read in the workbench's code page one character per byte.
// A text cut short (at a NUL) came from a wrong pass phrase or from no text at all.
bool IsWholeText(std::u16string_view text, std::size_t bytes) {
  return text.size() == bytes || TesselToUtf8(text).size() == bytes;
}

int RunDecrypt() {
  std::u16string phrase = PassPhrase();
  std::string input = ReadAll(std::cin);
  while (!input.empty() && (input.back() == '\n' || input.back() == '\r')) input.pop_back();
  CheckCipherText(input);
  auto utilities = NewServices<ISRCUtilities>();
  Bstr result;
  HRESULT hr = utilities->DecryptBuffer(Bstr(std::string_view(input)), &result, Bstr(phrase));
  if (hr != S_OK || !HeaderDeciphers(utilities.Get(), input, phrase) ||
      !IsWholeText(result.View(), (input.size() - kHeaderDigits) / 2))
    throw CommandError{kToolFault, "standard input could not be deciphered with this pass phrase: " + PassPhraseHint()};
  OutputFile("-").Write(result.Utf8());
  return 0;
}

Action DefineCipher(CLI::App&, bool decrypt) {
  return [decrypt] { return decrypt ? RunDecrypt() : RunEncrypt(); };
}

const RegisterCommand kEncrypt{{"encrypt", 70, "Encipher standard input into hexadecimal text",
                                "  echo 'secret' | tessel encrypt | tessel decrypt",
                                [](CLI::App& command) { return DefineCipher(command, false); }}};
const RegisterCommand kDecrypt{{"decrypt", 80, "Decipher hexadecimal text from standard input",
                                "  echo 'secret' | tessel encrypt | tessel decrypt",
                                [](CLI::App& command) { return DefineCipher(command, true); }}};

}  // namespace

}  // namespace tessel::cli
