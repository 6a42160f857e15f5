// The export's save of an arbitrary document: protected parts enciphered, indentation,
// the serialiser and the atomic write, then the file imported again (deciphered).
// Input: the first byte chooses the kind of file, the rest is the document.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"

namespace {

constexpr const char* kKinds[][2] = {
    {"STExchangeFile", "out.xst"}, {"FEFExchangeFile", "out.xef"}, {"VariablesExchangeFile", "out.xsy"},
    {"VariablesExchangeFile", "out.txt"}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Input input;
  if (size == 0) return 0;
  const auto& kind = kKinds[data[0] % std::size(kKinds)];
  const std::string file = fuzz::WorkDirectory() + kind[1];
  auto exporter = fuzz::NewServices<ISRCExportSource>(IID_ISRCExportSource);
  if (exporter->InitExportWithoutDlg(Bstr(kind[0]), Bstr(file.c_str())) != S_OK) return 0;
  auto asImport = exporter.As<ISRCImportSource>();
  if (asImport->LoadXML(Bstr(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1))) != S_OK) return 0;
  if (exporter->Save() == S_OK && kind[1][4] != 't') {
    auto importer = fuzz::NewServices<ISRCImportSource>(IID_ISRCImportSource);
    if (importer->InitImportWithoutDlg(Bstr(file.c_str())) == S_OK) importer->Load();
    importer->EndImport();
  }
  ::unlink(file.c_str());
  return 0;
}
