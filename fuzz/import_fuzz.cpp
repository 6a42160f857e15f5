// A whole import of an arbitrary file: working copy, load with the bad-character retry,
// deciphering, format evolution and a walk over every element; then one rename conflict
// whose names come from the input, solved by the shipped rules.
//
// Input: the first byte chooses the file's extension; the bytes after the last "\x01\x01"
// (when there is one) are "name<TAB>new name" of the conflict; the rest is the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"

namespace {

constexpr const char* kExtensions[] = {"XST", "XSY", "XEF", "XDB", "XDD", "XIL", "TXT", "xst"};

ComPtr<ISRCElement> AsElement(const ComPtr<IUnknown>& unknown) { return unknown.As<ISRCElement>(); }

void Walk(ISRCImportSource* services) {
  ComPtr<IUnknown> list, item;
  ComPtr<ISRCWalkSource> walk;
  if (FAILED(services->QueryInterface(IID_ISRCWalkSource, walk.ReleaseAndGetVoidAddress()))) return;
  if (walk->SelectElements(Bstr(u"*"), &list) != S_OK || !list) return;
  auto elements = list.As<ISRCElementList>();
  for (int i = 0; i < 10000 && elements->GetNext(&item) == S_OK && item; ++i) {
    auto element = AsElement(item);
    Bstr name, text, value;
    element->GetElementName(&name);
    element->GetAttributeValue(Bstr(u"name"), &value);
    element->GetText(&text);
  }
}

void SolveRename(ISRCImportSource* services, std::string_view problem) {
  const std::size_t tab = problem.find('\t');
  if (tab == std::string_view::npos) return;
  Bstr name(problem.substr(0, tab)), replacement(problem.substr(tab + 1));
  ComPtr<IUnknown> attributes;
  if (FAILED(services->AddImportProblem(Bstr(u""), Bstr(u"Variable"), name, SRC_OPTION_RENAME, SRC_OPTION_RENAME,
                                        replacement, attributes.ReleaseAndGetUnknownAddress())))
    return;
  ComPtr<ISRCConflictMngt> conflicts;
  LONG left = 0;
  if (SUCCEEDED(services->QueryInterface(IID_ISRCConflictMngt, conflicts.ReleaseAndGetVoidAddress())))
    conflicts->Solve(&left);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Input input;
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1), problem;
  if (auto at = rest.rfind("\x01\x01"); at != std::string_view::npos) {
    problem = rest.substr(at + 2);
    rest = rest.substr(0, at);
  }
  const std::string file = fuzz::WriteFile(std::string("input.") + kExtensions[data[0] % std::size(kExtensions)], rest);
  auto services = fuzz::NewServices<ISRCImportSource>(IID_ISRCImportSource);
  if (services->InitImportWithoutDlg(Bstr(file.c_str())) == S_OK && services->Load() == S_OK) {
    Walk(services.Get());
    SolveRename(services.Get(), problem);
    Walk(services.Get());
  }
  services->EndImport();
  ::unlink(file.c_str());
  return 0;
}
