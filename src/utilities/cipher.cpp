#include "utilities/cipher.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "frame/fault.h"
#include "frame/settings.h"
#include "platform/cipher/rc4.h"
#include "platform/com/utf.h"
#include "services/services.h"

namespace tessel {

namespace {

constexpr std::u16string_view kSettingsSection = u"BUILD";
constexpr std::u16string_view kPassPhraseKey = u"XML Cipher Pass Phrase";
constexpr std::u16string_view kBuiltInPassPhrase = u"KESTR-Anchor";

constexpr HRESULT kEncipherFailed = code::CompressorFailed;  // 0xA8730070
constexpr HRESULT kDecipherFailed = code::ExpanderFailed;    // 0xA8730072
constexpr std::string_view kCheckText = "NORVIK Error";
constexpr std::size_t kHeaderDigits = 40;

std::u16string_view UpToNul(std::u16string_view s) { return s.substr(0, s.find(u'\0')); }

// ---- key objects ----------------------------------------------------------------------------

// The key of the default pass phrase, shared by the calls until the module is unloaded (it
// outlives the static objects, which are gone by then).
struct SharedKey {
  std::mutex mutex;
  Md5Digest phraseDigest{};
  std::shared_ptr<const Rc4Key> key;
};

SharedKey& TheSharedKey() {
  static auto* shared = new SharedKey;
  return *shared;
}

// The key of one byte-level call. The default pass phrase shares one key object, made on
// first use and kept for the module's life (remade if the setting changes); any other
// phrase gets its own. Key objects are never changed after they are made: each call runs
// its own stream from them.
class CCryptParamHelper {
 public:
  explicit CCryptParamHelper(std::string_view passPhrase) : key_(KeyFor(passPhrase)) {}
  Rc4Stream Begin() const { return key_->Begin(); }

 private:
  static std::shared_ptr<const Rc4Key> KeyFor(std::string_view passPhrase) {
    std::string defaultPhrase;
    if (!TextToCodePage(UpToNul(DefaultPassPhrase()), kAnsiCodePage, defaultPhrase) || passPhrase != defaultPhrase)
      return std::make_shared<const Rc4Key>(passPhrase);
    SharedKey& shared = TheSharedKey();
    const Md5Digest digest = Md5(passPhrase);
    std::lock_guard<std::mutex> guard(shared.mutex);
    if (!shared.key || digest != shared.phraseDigest) {
      shared.key = std::make_shared<const Rc4Key>(passPhrase);
      shared.phraseDigest = digest;
    }
    return shared.key;
  }

  std::shared_ptr<const Rc4Key> key_;
};

// Runs the key stream over the bytes from its start: the head (whole blocks of 8 bytes, or
// all of up to 8 bytes) and then the tail of 0 to 7 bytes in the same stream, so that the
// result is one RC4 pass over the whole.
void CipherInPlace(std::span<std::uint8_t> bytes, std::string_view passPhrase) {
  if (bytes.empty()) return;
  const std::size_t head = bytes.size() <= 8 ? bytes.size() : bytes.size() - bytes.size() % 8;
  Rc4Stream stream = CCryptParamHelper(passPhrase).Begin();
  stream.ApplyInPlace(bytes.first(head));
  stream.ApplyInPlace(bytes.subspan(head));
}

// ---- hexadecimal form -----------------------------------------------------------------------

// Two uppercase digits per byte, high nibble first: writes 2 * bytes.size() characters. Plain
// arithmetic on blocks of a fixed size, so that the loop vectorises.
void WriteHex(std::span<const std::uint8_t> bytes, char16_t* out) {
  auto digit = [](unsigned nibble) { return static_cast<char16_t>(nibble + (nibble > 9 ? u'A' - 10 : u'0')); };
  constexpr std::size_t kBlock = 32;
  std::size_t i = 0;
  for (; i + kBlock <= bytes.size(); i += kBlock) {
    for (std::size_t k = 0; k < kBlock; ++k) {
      out[2 * (i + k)] = digit(bytes[i + k] >> 4);
      out[2 * (i + k) + 1] = digit(bytes[i + k] & 0x0F);
    }
  }
  for (; i < bytes.size(); ++i) {
    out[2 * i] = digit(bytes[i] >> 4);
    out[2 * i + 1] = digit(bytes[i] & 0x0F);
  }
}

constexpr int DigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Cipher text is an even count of uppercase hexadecimal digits; anything else is refused
// with a trace that says why, rather than deciphered into garbage.
bool IsCipherText(std::u16string_view hex) {
  for (std::size_t i = 0; i < hex.size(); ++i) {
    if (DigitValue(hex[i]) < 0) {
      Trace("Cipher text refused: the character at position %d is not an uppercase hexadecimal digit", i);
      return false;
    }
  }
  if (hex.size() % 2 != 0) {
    Trace("Cipher text refused: it has an odd number of digits (%d)", hex.size());
    return false;
  }
  return true;
}

// The bytes of a text that IsCipherText accepted.
std::vector<std::uint8_t> ReadHex(std::u16string_view hex) {
  std::vector<std::uint8_t> bytes(hex.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(DigitValue(hex[2 * i]) << 4 | DigitValue(hex[2 * i + 1]));
  return bytes;
}

// ---- texts ------------------------------------------------------------------------------------

// The text up to its first NUL, and whether all of that is ASCII; in blocks, so that the
// scan vectorises.
std::pair<std::u16string_view, bool> MeasureText(std::u16string_view text) {
  constexpr std::size_t kBlock = 64;
  std::size_t i = 0;
  unsigned bits = 0;
  for (; i + kBlock <= text.size(); i += kBlock) {
    char16_t blockBits = 0, nul = 0;
    for (std::size_t k = 0; k < kBlock; ++k) {
      blockBits |= text[i + k];
      nul |= static_cast<char16_t>(-(text[i + k] == 0));
    }
    if (nul) break;
    bits |= blockBits;
  }
  for (; i < text.size() && text[i] != 0; ++i) bits |= text[i];
  return {text.substr(0, i), bits < 0x80};
}

// A text as the bytes that are enciphered, up to its first NUL. A text has as many ANSI
// bytes as UTF-8 bytes exactly when it is all ASCII, so that is the test that chooses the
// code page: ASCII text is enciphered as its ANSI bytes, any other as UTF-8. The bytes are
// made a piece at a time as the stream runs over them, never all at once.
class PlainText {
 public:
  explicit PlainText(std::u16string_view text) {
    auto [upToNul, ascii] = MeasureText(text);
    text_ = upToNul;
    if (!ascii) codePage_ = kUtf8CodePage;
    size_ = ascii ? text_.size() : Utf8Length(text_);
  }
  ULONG CodePage() const { return codePage_; }
  std::size_t Size() const { return size_; }

  // Runs the stream over the bytes, one pass in pieces, and writes the hexadecimal form of
  // the cipher bytes: 2 * Size() digits.
  void EncipherToHex(Rc4Stream stream, char16_t* out) const {
    constexpr std::size_t kUnits = 8192;
    std::array<std::uint8_t, 3 * (kUnits + 1)> piece;  // UTF-8 needs at most 3 bytes per unit
    for (std::size_t at = 0; at < text_.size();) {
      const std::size_t end = Utf8ChunkEnd(text_, at + kUnits);
      const std::u16string_view units = text_.substr(at, end - at);
      std::size_t n = units.size();
      if (codePage_ == kUtf8CodePage)
        n = static_cast<std::size_t>(WriteUtf8(units, reinterpret_cast<char*>(piece.data())) -
                                     reinterpret_cast<char*>(piece.data()));
      else
        std::transform(units.begin(), units.end(), piece.begin(), [](char16_t c) { return static_cast<std::uint8_t>(c); });
      auto bytes = std::span(piece).first(n);
      stream.ApplyInPlace(bytes);
      WriteHex(bytes, out);
      out += 2 * n;
      at = end;
    }
  }

 private:
  ULONG codePage_ = kAnsiCodePage;
  std::u16string_view text_;
  std::size_t size_ = 0;
};

// The pass phrase as ANSI bytes; false (with the trace "XMILL  PB") when they cannot be formed.
bool NarrowPassPhrase(std::u16string_view passPhrase, std::string& phrase) {
  if (TextToCodePage(UpToNul(passPhrase), kAnsiCodePage, phrase)) return true;
  Trace("Windows-1252 conversion is not available");
  Trace("XMILL  PB");
  return false;
}

// The 20-character time header: high and low 32 bits of the 100-ns count since 1601 (UTC).
std::u16string TimeHeader() {
  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
  constexpr std::uint64_t kUnixEpochIn1601Ticks = 116444736000000000ull;
  const auto sinceUnix = std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch());
  const std::uint64_t ticks = kUnixEpochIn1601Ticks + static_cast<std::uint64_t>(sinceUnix.count());
  char text[32];
  std::snprintf(text, sizeof text, "%10lu%10lu", static_cast<unsigned long>(ticks >> 32),
                static_cast<unsigned long>(ticks & 0xFFFFFFFFu));
  return FromUtf8(text);
}

}  // namespace

std::u16string DefaultPassPhrase() {
  auto value = ReadHostSetting(kSettingsSection, kPassPhraseKey, kBuiltInPassPhrase);
  return value ? std::move(*value) : std::u16string(kBuiltInPassPhrase);
}

// ---- bytes ----------------------------------------------------------------------------------

std::vector<std::uint8_t> EncryptBytes(std::span<const std::uint8_t> source, std::string_view passPhrase) {
  std::vector<std::uint8_t> out(source.begin(), source.end());
  CipherInPlace(out, passPhrase);
  return out;
}

std::vector<std::uint8_t> DecryptBytes(std::span<const std::uint8_t> source, std::string_view passPhrase) {
  if (source.empty()) return {};
  std::vector<std::uint8_t> out(source.size() + 1, 0);
  std::copy(source.begin(), source.end(), out.begin());
  CipherInPlace(std::span(out).first(source.size()), passPhrase);
  return out;
}

// ---- texts ----------------------------------------------------------------------------------

HRESULT EncryptText(std::u16string_view text, std::u16string& hex, std::u16string_view passPhrase) {
  hex.clear();
  const PlainText plain(text);
  SetCipherCodePage(plain.CodePage());
  std::string phrase;
  if (!NarrowPassPhrase(passPhrase, phrase)) return kEncipherFailed;
  hex.resize(2 * plain.Size());
  plain.EncipherToHex(CCryptParamHelper(phrase).Begin(), hex.data());
  return S_OK;
}

HRESULT DecryptText(std::u16string_view hex, std::u16string& text, std::u16string_view passPhrase,
                    TextCodePage reading) {
  text.clear();
  std::string phrase;
  if (!IsCipherText(hex) || !TextToCodePage(UpToNul(passPhrase), kAnsiCodePage, phrase)) {
    Trace("XDEMILL  PB");
    return kDecipherFailed;
  }
  const std::vector<std::uint8_t> plain = DecryptBytes(ReadHex(hex), phrase);
  std::string_view bytes(reinterpret_cast<const char*>(plain.data()), plain.size());
  bytes = bytes.substr(0, bytes.find('\0'));
  ULONG codePage = CipherCodePage();
  if (reading == TextCodePage::Utf8WhenWellFormed && IsWellFormedUtf8(bytes)) codePage = kUtf8CodePage;
  if (!TextFromCodePage(bytes, codePage, text)) {
    Trace("Windows-1252 conversion is not available");
    Trace("XDEMILL  PB");
    return kDecipherFailed;
  }
  return S_OK;
}

// ---- buffers --------------------------------------------------------------------------------

HRESULT EncryptBufferText(std::u16string_view source, std::u16string_view passPhrase, Bstr& hex) {
  hex.Reset();
  std::string phrase;
  if (!NarrowPassPhrase(passPhrase, phrase)) {
    CheckWith(kEncipherFailed, kCheckText);
    return S_FALSE;
  }
  const std::u16string headerText = TimeHeader();
  const PlainText header(headerText);
  const PlainText body(source);
  SetCipherCodePage(body.CodePage());  // the header is ASCII: the body's choice is the last one
  const std::size_t digits = 2 * (header.Size() + body.Size());
  BSTR joined = digits <= UINT_MAX ? SysAllocStringLen(nullptr, static_cast<unsigned>(digits)) : nullptr;
  if (!joined) {
    Trace("Memory allocation Pb");
    return E_OUTOFMEMORY;
  }
  hex = Bstr::Adopt(joined);
  const CCryptParamHelper key(phrase);  // header and body each from the start of the stream
  header.EncipherToHex(key.Begin(), joined);
  body.EncipherToHex(key.Begin(), joined + 2 * header.Size());
  return S_OK;
}

HRESULT DecryptBufferText(std::u16string_view hex, std::u16string_view passPhrase, Bstr& text,
                          TextCodePage reading) {
  text.Reset();
  if (hex.size() < kHeaderDigits) {
    Trace("Cipher text refused: it has %d characters, fewer than the 40 digits of its header", hex.size());
    CheckWith(kDecipherFailed, kCheckText);
    return kDecipherFailed;
  }
  if (!IsCipherText(hex)) {
    CheckWith(kDecipherFailed, kCheckText);
    return kDecipherFailed;
  }
  std::u16string plain;
  HRESULT hr = DecryptText(hex.substr(0, kHeaderDigits), plain, passPhrase);  // the header is not used
  if (FAILED(hr)) {
    CheckWith(hr, kCheckText);
    return S_FALSE;
  }
  hr = DecryptText(hex.substr(kHeaderDigits), plain, passPhrase, reading);
  if (FAILED(hr)) {
    CheckWith(hr, kCheckText);
    return hr;
  }
  text = Bstr(std::u16string_view(plain));
  return S_OK;
}

HRESULT EncryptProtectedText(std::u16string_view xml, Bstr& hex) {
  return EncryptBufferText(xml, DefaultPassPhrase(), hex);
}

HRESULT DecryptProtectedText(std::u16string_view hex, Bstr& xml) {
  return DecryptBufferText(hex, DefaultPassPhrase(), xml);
}

// ---- ISRCUtilities --------------------------------------------------------------------------

namespace {

using BufferOperation = HRESULT (*)(std::u16string_view, std::u16string_view, Bstr&);

// EncryptBuffer and DecryptBuffer: the out text is checked, freed and cleared, then gets the
// operation's result.
HRESULT BufferMethod(CriticalSection* lock, Site site, BufferOperation operation, BSTR source, BSTR* out,
                     BSTR passPhrase) {
  return Boundary(lock, code::CatchAll, site, [&] {
    CheckPointerArg(out, site);
    SysFreeString(*out);
    *out = nullptr;
    Bstr result;
    HRESULT hr = operation(View(source), View(passPhrase), result);
    *out = result.Detach();
    return hr;
  });
}

// A buffer is enciphered as UTF-8 whenever its text is not all ASCII, so its deciphered bytes
// are read as UTF-8 when they are well-formed UTF-8, whatever the last encipherment of this
// process chose for the cipher code page (an ASCII text sets it to ANSI).
HRESULT DecryptBufferReadingUtf8(std::u16string_view hex, std::u16string_view passPhrase, Bstr& text) {
  return DecryptBufferText(hex, passPhrase, text, TextCodePage::Utf8WhenWellFormed);
}

}  // namespace

HRESULT CSRCServices::EncryptBuffer(BSTR bsSource, BSTR* pbsHexaDestination, BSTR bsPublicKey) {
  return BufferMethod(&lock_, Site::Here(), EncryptBufferText, bsSource, pbsHexaDestination, bsPublicKey);
}

HRESULT CSRCServices::DecryptBuffer(BSTR bsHexaSource, BSTR* pbsDestination, BSTR bsPublicKey) {
  return BufferMethod(&lock_, Site::Here(), DecryptBufferReadingUtf8, bsHexaSource, pbsDestination, bsPublicKey);
}

void ReleaseSharedKey() {
  SharedKey& shared = TheSharedKey();
  std::lock_guard<std::mutex> guard(shared.mutex);
  shared.key.reset();
}

bool SharedKeyHeld() {
  SharedKey& shared = TheSharedKey();
  std::lock_guard<std::mutex> guard(shared.mutex);
  return shared.key != nullptr;
}

}  // namespace tessel
