// Conflict rules and the queries built from them: an arbitrary rules file ("SrcConflict.xml"
// of the schema directory) and problems whose types, names and new names come from the
// input, solved on a small imported document.
// Input: "rules\x01\x01problems", each problem a line "type<TAB>name<TAB>new name<TAB>option".
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"

namespace {

constexpr std::string_view kDocument =
    "<FEFExchangeFile><dataBlock><variables name=\"Level\" typeName=\"INT\"/>"
    "<variables name=\"Valve\" typeName=\"BOOL\"/></dataBlock>"
    "<program><identProgram name=\"Filling\"/><STSource>Valve := Level &lt; 80;</STSource></program>"
    "<FBSource><FBProgram name=\"Motor\"/></FBSource></FEFExchangeFile>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Input input;
  auto parts = fuzz::Parts(data, size, 2);
  fuzz::WriteFileOnChange("SrcConflict.xml", parts[0]);
  const std::string file = fuzz::WriteFileOnChange("line.XEF", kDocument);
  auto services = fuzz::NewServices<ISRCImportSource>(IID_ISRCImportSource);
  if (services->InitImport(Bstr(file.c_str()), Bstr(fuzz::WorkDirectory().c_str())) == S_OK &&
      services->Load() == S_OK) {
    std::string_view problems = parts[1];
    for (int n = 0; n < 20 && !problems.empty(); ++n) {
      auto end = problems.find('\n');
      std::string_view line = problems.substr(0, end);
      problems = end == std::string_view::npos ? std::string_view() : problems.substr(end + 1);
      std::string_view field[4];
      for (auto& f : field) {
        auto tab = line.find('\t');
        f = line.substr(0, tab);
        line = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
      }
      const DWORD option = field[3].empty() ? SRC_OPTION_RENAME : 1u << (static_cast<unsigned char>(field[3][0]) % 5);
      ComPtr<IUnknown> attributes;
      services->AddImportProblem(Bstr(u"fuzz"), Bstr(field[0]), Bstr(field[1]), option, option, Bstr(field[2]),
                                 attributes.ReleaseAndGetUnknownAddress());
    }
    services->SolveProblems();
  }
  services->EndImport();
  return 0;
}
