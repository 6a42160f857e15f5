// The cipher of protected content: known answers at the byte and text levels (vectors from
// an independent RC4 implementation keyed with the MD5 digest of the pass phrase), the code
// page choice, EncryptBuffer / DecryptBuffer with their time header, the refusals of what is
// not cipher text, the pass phrase setting, and the shared key under two threads.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "frame/fault.h"
#include "platform/cipher/code_page.h"
#include "platform/com/object.h"
#include "platform/com/utf.h"
#include "support/test_support.h"
#include "tessel/tessel.h"
#include "utilities/cipher.h"

namespace tessel {
namespace {

using test::RecordingSink;

constexpr std::string_view kDefaultPhrase = "KESTR-Anchor";

std::string ToHex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (auto b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::vector<std::uint8_t> BytesOf(std::string_view s) { return {s.begin(), s.end()}; }

// 1000 bytes (i * 31 + 7) mod 256 enciphered under the default pass phrase.
constexpr const char* k1000 =
    "9B3CF4F3F58993043799CEFF62D54FEB18507488FDAC58C42247BDB9019F9EBA9AF2864E3C7A2F6EE891A5BE05F189C631B1"
    "60F2129946C5465ED06BF5D2E5F413A8CC10BA79A363C14CD5BD7731559DF6C4C3CBFB30B18105CBB91B339A540DBD1EA72F"
    "6777D46F7CB39A8620E8D2B2A03A12293077CE54A2A52931B693CC994B1BFF3361CBEDB31293050BFA0E752B0B41D9446728"
    "8DCBE77EBDE9D1B31CC1E6755ADD37F8F77002205CDF0D6B87B8F8A4F8215D419768B7AEB61289D17034F2EFA9147A28F358"
    "6E4C4883E008D12386CFC1C6D6FD9EF7591A079A270B96124BACAB87048D0B71B26F175905BA63A32C260E418D37C3DB2113"
    "85851C8572527FF39160A29BF0460189BF9F7F63FFFE46D0A7B73F81E950E090E9ACC86E3E04FDC93A5F3F506A35FAE769F1"
    "AB899522411C4597B5FF53C225B4DD7006B46CD1856D4D1DC3634576CD80F742728657CC397208E968863CE646CA50BB908A"
    "E28F12A0C52DF029740CCE37898DE60A916158EFC7EACECAF4DDCB76C96B032A1B1CF85098E4316F1799913DB81BBC4C8932"
    "A7CA82D29C76046559A08B6E4F4061E24C3E752C88700D198AB7C7ABC8E8A662E21AA160181BC5F927E4FEC7E8A5F02A1E2A"
    "0EDACED589BEEEAABBE4ED81190F816FB4A58D17FAE5F7AC91F2BDB53A7DDFA23B8A48796CC219F4EA4494F1AC6D720A4C93"
    "587C8A5CE46FC87C02B369C707ECBC14F4EFE3E789F4AFB564DC8D83EB973063517D6227AFFE93A54048B257069F08CF3953"
    "280AA6F64BF7488829128243D84862E83A5DB971F5FBFB8F5707C1F7BC3C7E516D7A9473755C18383BC0E65939EA5A293F73"
    "76E29237FFA94617C2528AA776A15C81D404C36AE04FAE08E3F6AC4269AB28CC790B30F91160473ADBF57B1B4BA4C98E7D6C"
    "9686F431F79905DEAAC0583A155398BB7BD84CFCC5FB859B690C058106D384DF958247620013DA539137621FE36DC81E93FD"
    "66216F939CFBF662259C8380EF7213D9CA62548A373767D78888ABA7E4EF1EF0EB5F8697552FE2F2B19275BEC5F68F8680BE"
    "A8B7BB923A57C23D400C02CB7159AACF796C13A8994FEB90BCEDC1034230DC3DC9EFC44E348DF0F425A9FBA28F7F1ED026CA"
    "26389CF07BA30D976A838A8E5A1B515CDDBAC847771B90904D2FB7D0571F8E7ED3E6E1090953489C6BA6807C4FE572B766A3"
    "3279B200061BF75F55ADA5D5ADC83607EDB275C8D0D6F2F8C46F084CF380AE830B28E0593E05B0D50084905A95D80FFC01A0"
    "F45DA0C4137AE213E2D841F163C00F246117D9E28DF84DA7C98A779E21F3DE8FB26377B6F72291F51DA90483A1E6CDCF6231"
    "BDD69E6469D06E29AC0C5769033D8B85A7504FED00F8E067168817ACE03D770F6C97923F69C7A252B70CAC1D65AC10713B75";

// A settings service that answers the pass phrase setting with its own text.
class PhraseSettings final : public ComObject<PhraseSettings, IRefshelfSettings> {
 public:
  explicit PhraseSettings(std::u16string phrase) : phrase_(std::move(phrase)) {}
  HRESULT GetInstallPath(BSTR* path) override { return E_NOTIMPL; }
  HRESULT ReadSetting(ULONG, BSTR section, BSTR key, BSTR defaultValue, BSTR* value) override {
    const bool ours = View(section) == u"BUILD" && View(key) == u"XML Cipher Pass Phrase";
    *value = AllocBstr(ours ? std::u16string_view(phrase_) : View(defaultValue));
    return S_OK;
  }
  HRESULT GetProductName(BSTR*) override { return E_NOTIMPL; }
  HRESULT GetProductVersion(BSTR*) override { return E_NOTIMPL; }
  HRESULT GetProgramDirectory(BSTR*) override { return E_NOTIMPL; }

 private:
  std::u16string phrase_;
};

struct RegisteredSettings {
  explicit RegisteredSettings(std::u16string phrase) {
    RefshelfRegisterService(REFSHELF_SETTINGS, PhraseSettings::Make(std::move(phrase))->Unknown());
  }
  ~RegisteredSettings() { RefshelfRegisterService(REFSHELF_SETTINGS, nullptr); }
};

ComPtr<ISRCUtilities> MakeUtilities() {
  ComPtr<ISRCUtilities> utilities;
  EXPECT_EQ(CoCreateInstance(CLSID_SRCServices, nullptr, CLSCTX_ALL, IID_ISRCUtilities,
                             utilities.ReleaseAndGetVoidAddress()),
            S_OK);
  return utilities;
}

std::u16string Encrypted(std::u16string_view text, std::u16string_view phrase = u"KESTR-Anchor") {
  std::u16string hex;
  EXPECT_EQ(EncryptText(text, hex, phrase), S_OK);
  return hex;
}

// ---- bytes ------------------------------------------------------------------------------

TEST(CipherBytes, KnownAnswersFromTheStartOfTheKeyStream) {
  std::vector<std::uint8_t> pattern(1000);
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i * 31 + 7);
  struct Row {
    std::vector<std::uint8_t> plain;
    std::string cipher;
    std::string_view phrase;
  };
  const Row rows[] = {
      {{}, "", kDefaultPhrase},
      {BytesOf("A"), "DD", kDefaultPhrase},
      {BytesOf("ABCDEFGH"), "DD58F2D3336D15AC", kDefaultPhrase},     // one block, one call
      {BytesOf("ABCDEFGHI"), "DD58F2D3336D15AC81", kDefaultPhrase},  // 8 then 1: still one pass
      {pattern, k1000, kDefaultPhrase},
      {BytesOf("ABCDEFGHI"), "F4F169F8BE2CAC5598", "other phrase"},  // a key object of its own
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.plain.size());
    // Twice: every call starts the key stream again.
    for (int round = 0; round < 2; ++round) EXPECT_EQ(ToHex(EncryptBytes(r.plain, r.phrase)), r.cipher);
    auto cipher = EncryptBytes(r.plain, r.phrase);
    auto plain = DecryptBytes(cipher, r.phrase);
    if (r.plain.empty()) {
      EXPECT_TRUE(plain.empty());
      continue;
    }
    ASSERT_EQ(plain.size(), r.plain.size() + 1);  // the trailing zero byte counts
    EXPECT_EQ(plain.back(), 0);
    plain.pop_back();
    EXPECT_EQ(plain, r.plain);
  }
}

// ---- texts ------------------------------------------------------------------------------

TEST(CipherText, AsciiIsEncipheredAsAnsiAndAnythingElseAsUtf8) {
  struct Row {
    std::u16string text, hex;
    ULONG codePage;
  };
  const Row rows[] = {
      {u"", u"", kAnsiCodePage},
      {u"ABCDEFGHI", u"DD58F2D3336D15AC81", kAnsiCodePage},
      {u"\u00e9\u20ac", u"5FB35315DA", kUtf8CodePage},  // "é€" as UTF-8 bytes C3 A9 E2 82 AC
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(ToUtf8(r.text));
    SetCipherCodePage(12345);
    EXPECT_EQ(Encrypted(r.text), r.hex);
    EXPECT_EQ(CipherCodePage(), r.codePage);
    std::u16string back;
    EXPECT_EQ(DecryptText(r.hex, back, u"KESTR-Anchor"), S_OK);
    EXPECT_EQ(back, r.text);
  }
  // A text ends at its first NUL, on both ways.
  EXPECT_EQ(Encrypted(std::u16string_view(u"ABCDEFGHI\0tail", 14)), u"DD58F2D3336D15AC81");
}

TEST(CipherText, Windows1252TextDeciphersWithTheAnsiCodePage) {
  // "é€" enciphered from its Windows-1252 bytes E9 80, as a Windows system writes it.
  SetCipherCodePage(kAnsiCodePage);
  std::u16string text;
  EXPECT_EQ(DecryptText(u"759A", text, u"KESTR-Anchor"), S_OK);
  EXPECT_EQ(text, u"\u00e9\u20ac");

  struct Row {
    std::u16string text;
    std::string bytes;
  };
  const Row rows[] = {
      {u"caf\u00e9 \u20ac \u0160\u0178", "caf\xE9 \x80 \x8A\x9F"},
      {u"\u0081\u009d", "\x81\x9D"},                     // undefined in the code page: kept as is
      {u"\u4e2d\U0001F600x", "??x"},                     // missing: one "?" per character
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.bytes);
    std::string bytes;
    ASSERT_TRUE(TextToCodePage(r.text, kAnsiCodePage, bytes));
    EXPECT_EQ(bytes, r.bytes);
    std::u16string back;
    ASSERT_TRUE(TextFromCodePage(bytes, kAnsiCodePage, back));
    if (r.bytes.find('?') == std::string::npos) {
      EXPECT_EQ(back, r.text);
    }
  }
}

TEST(CipherText, RefusesWhatIsNotUppercaseHexadecimal) {
  const std::u16string rows[] = {
      u"dd58f2",     // lowercase digits do not count
      u"DD58F",      // an odd count of digits
      u"DD 58",      // a blank
      u"DDG8",       // not a digit
      std::u16string(u"DD\0" u"58", 5),
  };
  for (const auto& hex : rows) {
    SCOPED_TRACE(ToUtf8(hex));
    RecordingSink log;
    std::u16string text = u"old";
    EXPECT_EQ(static_cast<std::uint32_t>(DecryptText(hex, text, u"KESTR-Anchor")), 0xA8730072u);
    EXPECT_TRUE(text.empty());
    EXPECT_TRUE(log.HasTrace("Cipher text refused")) << log.Dump();
    EXPECT_TRUE(log.HasTrace("XDEMILL  PB"));
  }
}

// ---- buffers ------------------------------------------------------------------------------

// The 100-ns count since 1601 (UTC) that a header holds.
std::uint64_t HeaderTicks(std::u16string_view hex) {
  std::u16string header;
  EXPECT_EQ(DecryptText(hex.substr(0, 40), header, u"KESTR-Anchor"), S_OK);
  EXPECT_EQ(header.size(), 20u);
  const std::string text = ToUtf8(header);
  return std::stoull(text.substr(0, 10)) << 32 | std::stoull(text.substr(10));
}

TEST(CipherBuffer, HeaderOfTheTimeThenTheText) {
  auto utilities = MakeUtilities();
  Bstr source(u"<crypted><Var name=\"Speed\"/></crypted>");
  Bstr first, second;
  ASSERT_EQ(utilities->EncryptBuffer(source, &first, Bstr(u"KESTR-Anchor")), S_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(utilities->EncryptBuffer(source, &second, Bstr(u"KESTR-Anchor")), S_OK);

  ASSERT_EQ(first.Length(), 40 + 2 * source.Length());
  EXPECT_EQ(first.View().find_first_not_of(u"0123456789ABCDEF"), std::u16string_view::npos);
  EXPECT_EQ(first.View().substr(40), Encrypted(source.View()));
  EXPECT_EQ(first.View().substr(40), second.View().substr(40));  // only the headers differ
  EXPECT_NE(first.View().substr(0, 40), second.View().substr(0, 40));

  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
  const auto sinceUnix = std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch());
  const auto now = static_cast<std::uint64_t>((sinceUnix + std::chrono::seconds(11644473600)).count());
  const std::uint64_t ticks = HeaderTicks(first.View());
  EXPECT_LE(ticks, now);
  EXPECT_LT(now - ticks, 600'000'000u);  // within a minute

  Bstr plain;
  EXPECT_EQ(utilities->DecryptBuffer(first, &plain, Bstr(u"KESTR-Anchor")), S_OK);
  EXPECT_EQ(plain.View(), source.View());
}

TEST(CipherBuffer, RoundTripsUnderCallersPhrase) {
  auto utilities = MakeUtilities();
  const std::u16string texts[] = {u"", u"x", u"Gr\u00fc\u00dfe \u20ac \u4e2d \U0001F600", std::u16string(5000, u'z')};
  for (const auto& text : texts) {
    SCOPED_TRACE(ToUtf8(text).substr(0, 20));
    Bstr hex, plain, phrase(u"Line 4 \u00e9t\u00e9");
    ASSERT_EQ(utilities->EncryptBuffer(Bstr(std::u16string_view(text)), &hex, phrase), S_OK);
    EXPECT_EQ(hex.Length(), 40 + 2 * ToUtf8(text).size());
    ASSERT_EQ(utilities->DecryptBuffer(hex, &plain, phrase), S_OK);
    EXPECT_EQ(plain.View(), text);
    Bstr wrong;
    EXPECT_EQ(utilities->DecryptBuffer(hex, &wrong, Bstr(u"other")), S_OK);
    if (!text.empty()) {
      EXPECT_NE(wrong.View(), text);
    }
  }
}

// A buffer's text beyond ASCII is enciphered as UTF-8, so DecryptBuffer reads it as UTF-8
// even when the last encipherment of the process (an ASCII text) chose the ANSI code page;
// bytes that are not UTF-8 (Windows-1252 text of another producer) still follow that choice.
TEST(CipherBuffer, UnicodeTextDeciphersWhateverTheLastEncipherment) {
  auto utilities = MakeUtilities();
  const Bstr phrase(u"KESTR-Anchor"), text(u"Gr\u00fc\u00dfe \u20ac");
  Bstr unicode, ascii, plain;
  ASSERT_EQ(utilities->EncryptBuffer(text, &unicode, phrase), S_OK);
  ASSERT_EQ(utilities->EncryptBuffer(Bstr(u"plain"), &ascii, phrase), S_OK);
  ASSERT_EQ(CipherCodePage(), kAnsiCodePage);
  ASSERT_EQ(utilities->DecryptBuffer(unicode, &plain, phrase), S_OK);
  EXPECT_EQ(plain.View(), text.View());

  // "é€" as Windows-1252 bytes E9 80 ("759A"), after the 40 digits of a header.
  std::u16string windows(unicode.View().substr(0, 40));
  windows += u"759A";
  ASSERT_EQ(utilities->DecryptBuffer(Bstr(std::u16string_view(windows)), &plain, phrase), S_OK);
  EXPECT_EQ(plain.View(), u"\u00e9\u20ac");
}

TEST(CipherBuffer, RefusesShortOrForeignCipherText) {
  auto utilities = MakeUtilities();
  Bstr good;
  ASSERT_EQ(utilities->EncryptBuffer(Bstr(u"plain"), &good, Bstr(u"KESTR-Anchor")), S_OK);
  std::u16string lower(good.View());
  for (auto& c : lower) c = static_cast<char16_t>(std::tolower(c));
  std::u16string badHeader(good.View()), badBody(good.View());
  badHeader[3] = u'x';
  badBody[45] = u'-';
  const std::u16string rows[] = {
      u"", std::u16string(good.View().substr(0, 39)), lower, badHeader, badBody,
      std::u16string(good.View()) + u"A",  // odd
  };
  for (const auto& hex : rows) {
    SCOPED_TRACE(ToUtf8(hex));
    RecordingSink log;
    Bstr plain(u"old");
    EXPECT_EQ(static_cast<std::uint32_t>(utilities->DecryptBuffer(Bstr(std::u16string_view(hex)), &plain,
                                                                   Bstr(u"KESTR-Anchor"))),
              0xA8730072u);
    EXPECT_TRUE(plain.IsNull());
    EXPECT_TRUE(log.HasTrace("Cipher text refused")) << log.Dump();
    EXPECT_TRUE(log.HasCode(static_cast<HRESULT>(0xA8730072)));
  }
  RecordingSink log;
  EXPECT_EQ(static_cast<std::uint32_t>(utilities->EncryptBuffer(Bstr(u"x"), nullptr, nullptr)), 0xE8A92710u);
  EXPECT_EQ(static_cast<std::uint32_t>(utilities->DecryptBuffer(good, nullptr, nullptr)), 0xE8A92710u);
}

// Plain bytes deciphered from a buffer's text a piece at a time give the text that reading
// the whole plain text gives: characters cut by the edges of the pieces, malformed UTF-8 and
// Windows-1252 bytes in a later piece, a NUL that ends the text early, under both code pages
// and both ways of reading.
TEST(CipherBuffer, PiecesGiveWhatTheWholePlainTextGives) {
  constexpr std::size_t kPiece = 16384;  // the bytes deciphered at a time
  auto at = [](std::size_t position, std::string_view bytes) {
    std::string plain(3 * kPiece + 100, 'a');
    plain.replace(position, bytes.size(), bytes);
    return plain;
  };
  const std::string plains[] = {
      at(kPiece - 1, "\xC3\xA9"),                  // cut after the first byte
      at(kPiece - 2, "\xE2\x82\xAC"),              // after two of three
      at(2 * kPiece - 3, "\xF0\x9F\x98\x80"),      // after three of four
      at(kPiece - 1, "\xE2" "b"),                  // a character that never comes
      at(2 * kPiece + 5, "caf\xE9"),               // Windows-1252, late
      at(kPiece + 7, std::string("x\0y\xE9", 4)),  // the text ends at the NUL
      at(3 * kPiece + 99, "\xC3"),                 // cut by the end of the text
  };
  const std::string phrase(kDefaultPhrase);
  for (const std::string& plain : plains)
    for (ULONG codePage : {kAnsiCodePage, kUtf8CodePage})
      for (TextCodePage reading : {TextCodePage::Cipher, TextCodePage::Utf8WhenWellFormed}) {
        const std::string upToNul = plain.substr(0, plain.find('\0'));
        const ULONG expectedPage =
            reading == TextCodePage::Utf8WhenWellFormed && IsWellFormedUtf8(upToNul) ? kUtf8CodePage : codePage;
        std::u16string expected;
        ASSERT_TRUE(TextFromCodePage(upToNul, expectedPage, expected));

        const std::string hex = std::string(40, '0') + ToHex(EncryptBytes(BytesOf(plain), phrase));
        SetCipherCodePage(codePage);
        Bstr text;
        ASSERT_EQ(DecryptBufferText(FromUtf8(hex), u"KESTR-Anchor", text, reading), S_OK);
        EXPECT_TRUE(text.View() == expected) << "at " << plain.find_first_not_of('a') << ", code page " << codePage
                                             << ", reading " << static_cast<int>(reading);
      }
}

// A digit that is not one refuses the text wherever it stands, after a NUL that ended the
// text pieces before too.
TEST(CipherBuffer, RefusesAForeignDigitInALaterPiece) {
  std::string plain(3 * 16384, 'a');
  plain[10] = '\0';
  std::string hex = std::string(40, '0') + ToHex(EncryptBytes(BytesOf(plain), std::string(kDefaultPhrase)));
  hex[hex.size() - 7] = 'g';
  RecordingSink log;
  Bstr text;
  EXPECT_EQ(static_cast<std::uint32_t>(DecryptBufferText(FromUtf8(hex), u"KESTR-Anchor", text)), 0xA8730072u);
  EXPECT_TRUE(text.IsNull());
  EXPECT_TRUE(log.HasTrace("the character at position " + std::to_string(hex.size() - 7))) << log.Dump();
}

// ---- pass phrase and shared key -----------------------------------------------------------

TEST(CipherPassPhrase, ComesFromTheSettingAndIsNeverTraced) {
  EXPECT_EQ(DefaultPassPhrase(), u"KESTR-Anchor");  // no settings service
  RecordingSink log;
  {
    RegisteredSettings settings(u"Plant secret 7");
    EXPECT_EQ(DefaultPassPhrase(), u"Plant secret 7");
    Bstr hex, xml;
    ASSERT_EQ(EncryptProtectedText(u"<a/>", hex), S_OK);
    EXPECT_EQ(hex.View().substr(40), Encrypted(u"<a/>", u"Plant secret 7"));
    ASSERT_EQ(DecryptProtectedText(hex.View(), xml), S_OK);
    EXPECT_EQ(xml.View(), u"<a/>");
    DecryptProtectedText(u"bad", xml);  // a failure path that traces
  }
  EXPECT_EQ(DefaultPassPhrase(), u"KESTR-Anchor");
  Bstr hex;
  ASSERT_EQ(EncryptProtectedText(u"<a/>", hex), S_OK);
  EXPECT_EQ(hex.View().substr(40), Encrypted(u"<a/>", u"KESTR-Anchor"));
  for (const auto& e : log.Entries()) {
    EXPECT_EQ(e.text.find("Plant secret"), std::string::npos) << e.text;
    EXPECT_EQ(e.text.find("KESTR"), std::string::npos) << e.text;
  }
}

TEST(CipherSharedKey, TwoThreadsGiveWhatOneThreadGives) {
  std::vector<std::u16string> texts;
  for (int i = 0; i < 64; ++i)
    texts.push_back(std::u16string(static_cast<std::size_t>(i * 37 % 500), static_cast<char16_t>(u'a' + i % 26)) +
                    (i % 3 == 0 ? u"\u00e9" : u""));
  std::vector<std::u16string> expected;
  for (const auto& t : texts) expected.push_back(Encrypted(t));

  auto work = [&](std::vector<std::u16string>& out) {
    for (int round = 0; round < 20; ++round)
      for (const auto& t : texts) {
        std::u16string hex;
        EncryptText(t, hex, u"KESTR-Anchor");
        out.push_back(std::move(hex));
      }
  };
  std::vector<std::u16string> a, b;
  std::thread ta(work, std::ref(a)), tb(work, std::ref(b));
  ta.join();
  tb.join();
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i], expected[i % texts.size()]) << i;
    ASSERT_EQ(b[i], expected[i % texts.size()]) << i;
  }
}

}  // namespace
}  // namespace tessel
