#include "utilities/cipher.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>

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

// ---- cipher digits ---------------------------------------------------------------------------

constexpr bool IsDigit(unsigned c) { return c - '0' < 10u || c - 'A' < 6u; }

// Whether every unit is an uppercase hexadecimal digit: one flag over blocks of units, so
// that the scan vectorises.
template <class Unit>
bool AllDigits(std::basic_string_view<Unit> text) {
  using U = std::make_unsigned_t<Unit>;
  bool bad = false;
  for (const Unit c : text) bad |= !IsDigit(static_cast<U>(c));
  return !bad;
}

// The position of a byte of the tree's UTF-8 text in UTF-16 units, as a caller counts.
std::size_t UnitPosition(std::string_view text, std::size_t at) {
  std::size_t units = 0;
  for (const char c : text.substr(0, at)) {
    const auto b = static_cast<unsigned char>(c);
    units += (b & 0xC0) != 0x80;  // each character once
    units += b >= 0xF0;           // and its second unit beyond U+FFFF
  }
  return units;
}
std::size_t UnitPosition(std::u16string_view, std::size_t at) { return at; }

// Cipher text is an even count of uppercase hexadecimal digits; anything else is refused
// with a trace that says why, rather than deciphered into garbage.
template <class Unit>
bool IsCipherText(std::basic_string_view<Unit> hex) {
  if (!AllDigits(hex)) {
    using U = std::make_unsigned_t<Unit>;
    const auto bad = std::find_if(hex.begin(), hex.end(), [](Unit c) { return !IsDigit(static_cast<U>(c)); });
    Trace("Cipher text refused: the character at position %d is not an uppercase hexadecimal digit",
          UnitPosition(hex, static_cast<std::size_t>(bad - hex.begin())));
    return false;
  }
  if (hex.size() % 2 != 0) {
    Trace("Cipher text refused: it has an odd number of digits (%d)", hex.size());
    return false;
  }
  return true;
}

// The value of each uppercase hexadecimal digit; kNotDigit for every other byte.
constexpr std::uint8_t kNotDigit = 0x10;
constexpr auto kDigitValues = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(kNotDigit);
  for (int c = '0'; c <= '9'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'A' + 10);
  return values;
}();

// Decodes `bytes` pairs of digits; the flags returned have bits above the low four when a
// unit was not an uppercase digit.
template <class Unit>
unsigned DecodeDigits(const Unit* digits, std::size_t bytes, std::uint8_t* out) {
  using U = std::make_unsigned_t<Unit>;
  unsigned flags = 0;
  for (std::size_t i = 0; i < bytes; ++i) {
    const unsigned high = static_cast<U>(digits[2 * i]), low = static_cast<U>(digits[2 * i + 1]);
    const unsigned h = kDigitValues[high & 0xFF], l = kDigitValues[low & 0xFF];
    flags |= h | l | ((high | low) & ~0xFFu);
    out[i] = static_cast<std::uint8_t>(h << 4 | l);
  }
  return flags;
}

// The plain bytes of cipher digits (an even count), a piece at a time: each piece's digits
// decoded by table, then deciphered in place. The text ends at its first NUL; the digits
// after it are only checked. The last bytes of a piece can be kept in front of the next one
// (a character that the piece cut in two).
template <class Unit>
class PlainPieces {
 public:
  static constexpr std::size_t kKeep = 4;
  static constexpr std::size_t kPiece = 16384;

  PlainPieces(std::basic_string_view<Unit> digits, Rc4Stream stream) : digits_(digits), stream_(stream) {}

  struct Piece {
    std::string_view bytes;  // the kept bytes, then the new ones
    bool last;               // no more bytes follow
  };
  Piece Next(std::size_t keep) {
    std::uint8_t* start = buffer_.data() + kKeep;
    std::memmove(start - keep, end_ - keep, keep);
    std::size_t n = std::min(kPiece, (digits_.size() - at_) / 2);
    if (ended_) n = 0;
    flags_ |= DecodeDigits(digits_.data() + at_, n, start);
    at_ += 2 * n;
    stream_.ApplyInPlace(std::span(start, n));
    if (const void* nul = std::memchr(start, 0, n)) {
      n = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - start);
      ended_ = true;
      if (!AllDigits(digits_.substr(at_))) flags_ |= kNotDigit;
    }
    ended_ = ended_ || at_ == digits_.size();
    end_ = start + n;
    return {std::string_view(reinterpret_cast<const char*>(start - keep), keep + n), ended_};
  }
  // A unit that is not an uppercase digit was met.
  bool Refused() const { return (flags_ & ~0xFu) != 0; }

 private:
  std::basic_string_view<Unit> digits_;
  std::size_t at_ = 0;
  Rc4Stream stream_;
  unsigned flags_ = 0;
  bool ended_ = false;
  std::array<std::uint8_t, kKeep + kPiece> buffer_;
  std::uint8_t* end_ = buffer_.data() + kKeep;
};

// How plain bytes become text: UTF-8 (malformed sequences become U+FFFD), UTF-8 that stops
// at the first malformed sequence (to be read again in the ANSI code page), or the ANSI code
// page.
enum class Reading { Utf8, Utf8Only, Ansi };
enum class Outcome { Done, Refused, Malformed, NoConverter };

struct Widened {
  Outcome outcome;
  char16_t* end;
};

// Deciphers cipher digits into UTF-16 at `out` (room for one unit per byte) in one pass, a
// piece at a time: the same units as TextFromCodePage gives for the whole plain text.
template <class Unit>
Widened DecipherInto(std::basic_string_view<Unit> digits, const CCryptParamHelper& key, Reading reading,
                     char16_t* out) {
  PlainPieces<Unit> pieces(digits, key.Begin());
  const Windows1252Table* ansi = reading == Reading::Ansi ? Windows1252Characters() : nullptr;
  std::size_t keep = 0;
  for (bool last = false; !last;) {
    const auto piece = pieces.Next(keep);
    last = piece.last;
    if (reading == Reading::Ansi) {
      for (const char c : piece.bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 && !ansi) return {Outcome::NoConverter, out};
        *out++ = b < 0x80 ? b : (*ansi)[b];
      }
      continue;
    }
    const Utf16Piece units = WriteUtf16(piece.bytes, out, last);
    if (!units.wellFormed && reading == Reading::Utf8Only) return {Outcome::Malformed, out};
    out = units.end;
    keep = piece.bytes.size() - units.consumed;
  }
  return {pieces.Refused() ? Outcome::Refused : Outcome::Done, out};
}

// The text of cipher digits that IsCipherText accepted, read in the code page, or as UTF-8
// first when `utf8WhenWellFormed` (read again in the code page when it is not).
template <class Unit, class Out>
Outcome Decipher(std::basic_string_view<Unit> digits, const CCryptParamHelper& key, ULONG codePage,
                 bool utf8WhenWellFormed, Out& out) {
  const Reading first = codePage == kUtf8CodePage ? Reading::Utf8 : utf8WhenWellFormed ? Reading::Utf8Only : Reading::Ansi;
  Widened w = DecipherInto(digits, key, first, out.Begin(digits.size() / 2));
  if (w.outcome == Outcome::Malformed) w = DecipherInto(digits, key, Reading::Ansi, out.Begin(digits.size() / 2));
  if (w.outcome == Outcome::Done) out.End(w.end);
  return w.outcome;
}

// Deciphered text written in place into a string or a BSTR, allocated once at the largest
// length it can have (one unit per plain byte) and cut to what was written.
class StringOut {
 public:
  explicit StringOut(std::u16string& text) : text_(text) {}
  char16_t* Begin(std::size_t units) {
    text_.resize(units);
    return text_.data();
  }
  void End(char16_t* end) { text_.resize(static_cast<std::size_t>(end - text_.data())); }

 private:
  std::u16string& text_;
};

class BstrOut {
 public:
  explicit BstrOut(Bstr& text) : text_(text) {}
  char16_t* Begin(std::size_t units) {
    if (text_.IsNull()) {
      BSTR fresh = units <= UINT_MAX ? SysAllocStringLen(nullptr, static_cast<unsigned>(units)) : nullptr;
      if (!fresh) throw std::bad_alloc();
      text_ = Bstr::Adopt(fresh);
    }
    return text_.Get();
  }
  void End(char16_t* end) {
    // Measured before the text is detached: the arguments of a call are evaluated in no set order.
    const auto units = static_cast<unsigned>(end - text_.Get());
    text_ = Bstr::Adopt(ShortenBstr(text_.Detach(), units));
  }

 private:
  Bstr& text_;
};

// The failure of a text that needs the ANSI code page where the system has no converter.
HRESULT NoConverter() {
  Trace("Windows-1252 conversion is not available");
  Trace("XDEMILL  PB");
  return kDecipherFailed;
}

// ---- texts ------------------------------------------------------------------------------------

// A text as the bytes that are enciphered, up to its first NUL. A text has as many ANSI
// bytes as UTF-8 bytes exactly when it is all ASCII, so that is the test that chooses the
// code page: ASCII text is enciphered as its ANSI bytes, any other as UTF-8. The bytes are
// made a piece at a time as the stream runs over them, never all at once.
class PlainText {
 public:
  explicit PlainText(std::u16string_view text) {
    const Utf8Measure measure = Utf8LengthUpToNul(text);
    text_ = text.substr(0, measure.units);
    size_ = measure.bytes;
    if (measure.bytes != measure.units) codePage_ = kUtf8CodePage;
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

// The 20-character time header: high and low 32 bits of the 100-ns count since 1601 (UTC);
// whole seconds when the time is $SOURCE_DATE_EPOCH's.
std::u16string TimeHeader() {
  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
  constexpr std::uint64_t kUnixEpochIn1601Ticks = 116444736000000000ull;
  const std::optional<std::time_t> fixed = FixedOutputTime();
  const auto sinceUnix = fixed ? std::chrono::duration_cast<Ticks>(std::chrono::seconds(*fixed))
                               : std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch());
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
  StringOut out(text);
  if (Decipher(hex, CCryptParamHelper(phrase), CipherCodePage(), reading == TextCodePage::Utf8WhenWellFormed, out) !=
      Outcome::Done) {
    text.clear();
    return NoConverter();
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
  auto refuse = [&] {
    IsCipherText(hex);  // traces why
    CheckWith(kDecipherFailed, kCheckText);
    return kDecipherFailed;
  };
  if (hex.size() < kHeaderDigits) {
    Trace("Cipher text refused: it has %d characters, fewer than the 40 digits of its header", hex.size());
    CheckWith(kDecipherFailed, kCheckText);
    return kDecipherFailed;
  }
  // The body's digits are checked as they are deciphered; the header's are only checked.
  if (hex.size() % 2 != 0 || !AllDigits(hex.substr(0, kHeaderDigits))) return refuse();
  std::string phrase;
  if (!TextToCodePage(UpToNul(passPhrase), kAnsiCodePage, phrase)) {
    if (!IsCipherText(hex)) return refuse();
    Trace("XDEMILL  PB");
    CheckWith(kDecipherFailed, kCheckText);
    return S_FALSE;
  }
  BstrOut out(text);
  const Outcome outcome = Decipher(hex.substr(kHeaderDigits), CCryptParamHelper(phrase), CipherCodePage(),
                                   reading == TextCodePage::Utf8WhenWellFormed, out);
  if (outcome == Outcome::Done) return S_OK;
  text.Reset();
  if (outcome == Outcome::Refused) return refuse();
  CheckWith(NoConverter(), kCheckText);
  return kDecipherFailed;
}

HRESULT EncryptProtectedText(std::u16string_view xml, Bstr& hex) {
  return EncryptBufferText(xml, DefaultPassPhrase(), hex);
}

HRESULT DecryptProtectedText(std::u16string_view hex, Bstr& xml) {
  return DecryptBufferText(hex, DefaultPassPhrase(), xml);
}

// ---- the protected text of a document ---------------------------------------------------------

// The plain text a piece at a time, converted to UTF-16 as TextFromCodePage would and from
// there to the UTF-8 that the parser reads.
struct ProtectedText::Reader {
  Reader(std::string_view digits, const std::string& phrase)
      : key(phrase), pieces(digits, key.Begin()), ansi(CipherCodePage() != kUtf8CodePage) {}

  // The next piece into `utf8`; false at the end or when the text needs a converter that
  // the system lacks.
  bool Next() {
    if (ended) return false;
    const auto piece = pieces.Next(keep);
    ended = piece.last;
    char16_t* end = units.data();
    if (ansi) {
      const Windows1252Table* table = Windows1252Characters();
      for (const char c : piece.bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 && !table) {
          converterMissing = ended = true;
          return false;
        }
        *end++ = b < 0x80 ? b : (*table)[b];
      }
    } else {
      const Utf16Piece converted = WriteUtf16(piece.bytes, end, ended);
      end = converted.end;
      keep = piece.bytes.size() - converted.consumed;
    }
    const std::u16string_view text(units.data(), static_cast<std::size_t>(end - units.data()));
    counted += text.size();
    utf8.resize(3 * text.size());
    utf8.resize(static_cast<std::size_t>(WriteUtf8(text, utf8.data()) - utf8.data()));
    at = 0;
    return true;
  }

  CCryptParamHelper key;
  PlainPieces<char> pieces;
  bool ansi;
  std::size_t keep = 0;
  bool ended = false;
  bool converterMissing = false;
  std::array<char16_t, PlainPieces<char>::kKeep + PlainPieces<char>::kPiece> units;
  std::string utf8;  // the piece for the parser, read from `at`
  std::size_t at = 0;
  std::size_t counted = 0;  // UTF-16 units made so far
};

ProtectedText::ProtectedText(std::string_view hex) {
  // The checks of DecryptBufferText, with its traces; the header is only checked.
  const std::size_t units = hex.size() < 3 * kHeaderDigits ? UnitPosition(hex, hex.size()) : hex.size();
  if (units < kHeaderDigits) {
    Trace("Cipher text refused: it has %d characters, fewer than the 40 digits of its header", units);
    result_ = kDecipherFailed;
  } else if (!IsCipherText(hex)) {
    result_ = kDecipherFailed;
  }
  std::string phrase;
  if (SUCCEEDED(result_) && !TextToCodePage(UpToNul(DefaultPassPhrase()), kAnsiCodePage, phrase)) {
    Trace("XDEMILL  PB");
    CheckWith(kDecipherFailed, kCheckText);
    result_ = S_FALSE;
    return;
  }
  if (FAILED(result_)) {
    CheckWith(result_, kCheckText);
    return;
  }
  reader_ = std::make_unique<Reader>(hex.substr(kHeaderDigits), phrase);
}

ProtectedText::~ProtectedText() = default;

HRESULT ProtectedText::Result() const { return result_; }

int ProtectedText::Read(char* out, int want) noexcept {
  if (result_ != S_OK) return -1;
  Reader& r = *reader_;
  try {
    while (r.at == r.utf8.size() && r.Next()) {
    }
  } catch (const std::bad_alloc&) {
    result_ = E_OUTOFMEMORY;
    return -1;
  }
  if (r.converterMissing) {
    result_ = NoConverter();
    CheckWith(result_, kCheckText);
    return -1;
  }
  const std::size_t n = std::min(r.utf8.size() - r.at, static_cast<std::size_t>(std::max(want, 0)));
  std::memcpy(out, r.utf8.data() + r.at, n);
  r.at += n;
  return static_cast<int>(n);
}

std::size_t ProtectedText::Units() {
  if (!reader_) return 0;
  while (reader_->Next()) {
  }
  return reader_->counted;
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
