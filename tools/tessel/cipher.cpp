// tessel encrypt / decrypt: standard input to standard output through the component's
// buffer cipher. The pass phrase comes from the settings or from a file, never from the
// command line, where other users of the machine would see it.
#include <fstream>
#include <iostream>

#include "cli.h"
#include "command.h"

namespace tessel::cli {

namespace {

constexpr std::u16string_view kSection = u"BUILD";
constexpr std::u16string_view kPassPhraseKey = u"XML Cipher Pass Phrase";
constexpr std::u16string_view kDefaultPassPhrase = u"KESTR-Anchor";

std::u16string PassPhrase(const std::string& file) {
  if (!file.empty()) {
    std::ifstream in(file);
    if (!in) throw CommandError{static_cast<HRESULT>(0xA8730091), file};
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) throw UsageError(file + ": the first line holds no pass phrase");
    return TesselFromUtf8(line);
  }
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

int RunEncrypt(bool decrypt, const std::string& passPhraseFile) {
  std::u16string phrase = PassPhrase(passPhraseFile);
  std::string input = ReadAll(std::cin);
  if (decrypt)
    while (!input.empty() && (input.back() == '\n' || input.back() == '\r')) input.pop_back();
  auto utilities = NewServices<ISRCUtilities>();
  Bstr source(input), result, key(phrase);
  HRESULT hr = decrypt ? utilities->DecryptBuffer(source, &result, key) : utilities->EncryptBuffer(source, &result, key);
  if (hr != S_OK) throw CommandError{hr == S_FALSE ? static_cast<HRESULT>(0xA8730072) : hr, "standard input"};
  std::string out = result.Utf8();
  if (!decrypt) out.push_back('\n');
  OutputFile("-").Write(out);
  return 0;
}

Action DefineCipher(CLI::App& command, bool decrypt) {
  auto passPhraseFile = std::make_shared<std::string>();
  command.add_option("--pass-phrase-file", *passPhraseFile,
                     "file whose first line is the pass phrase (default: the settings' \"XML Cipher Pass Phrase\")");
  return [passPhraseFile, decrypt] { return RunEncrypt(decrypt, *passPhraseFile); };
}

const RegisterCommand kEncrypt{{"encrypt", 70, "Encipher standard input into hexadecimal text",
                                "  echo 'secret' | tessel encrypt | tessel decrypt",
                                [](CLI::App& command) { return DefineCipher(command, false); }}};
const RegisterCommand kDecrypt{{"decrypt", 80, "Decipher hexadecimal text from standard input",
                                "  echo 'secret' | tessel encrypt | tessel decrypt",
                                [](CLI::App& command) { return DefineCipher(command, true); }}};

}  // namespace

}  // namespace tessel::cli
