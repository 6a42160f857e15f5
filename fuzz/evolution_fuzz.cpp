// The format evolution and the style sheets it runs: an arbitrary evolution file
// ("SrcEvolution.xsl"), a style sheet that its requests may name ("Up.xsl") and the
// document to upgrade. Input: "evolution\x01\x01sheet\x01\x01document".
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Input input;
  auto parts = fuzz::Parts(data, size, 3);
  fuzz::WriteFileOnChange("SrcEvolution.xsl", parts[0]);
  fuzz::WriteFileOnChange("Up.xsl", parts[1]);
  const std::string file = fuzz::WriteFileOnChange("input.XST", parts[2]);
  auto services = fuzz::NewServices<ISRCImportSource>(IID_ISRCImportSource);
  if (services->InitImport(Bstr(file.c_str()), Bstr(fuzz::WorkDirectory().c_str())) == S_OK &&
      services->Load() == S_OK) {
    ComPtr<ISRCUtilities> utilities;
    Bstr xml;
    if (SUCCEEDED(services->QueryInterface(IID_ISRCUtilities, utilities.ReleaseAndGetVoidAddress())))
      utilities->GetXML(&xml);
  }
  services->EndImport();
  return 0;
}
