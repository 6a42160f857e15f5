// A program of an outside project: X11's type names come first, then the component's
// headers; it imports a file that does not exist, so that the component reports errors.
//   consumer [--host] FILE
// Without --host no sink is installed: the component must stay silent (or write to the file
// named by TESSEL_LOG). With --host the default host turns the traces on (standard error).
#include <X11/Xmd.h>

#include <tessel/hostkit.h>
#include <tessel/tessel.h>

#include <cstdio>
#include <memory>
#include <string>

static_assert(sizeof(BOOL) == 1, "X11's BOOL stands");
static_assert(sizeof(BYTE) == 1 && sizeof(CARD32) == 4);

int main(int argc, char** argv) {
  bool withHost = argc > 2 && std::string(argv[1]) == "--host";
  std::string file = argv[argc - 1];
  std::unique_ptr<tessel::hostkit::DefaultHost> host;
  if (withHost) host = std::make_unique<tessel::hostkit::DefaultHost>();

  ComPtr<ISRCImportSource> importer;
  HRESULT hr = CoCreateInstance(CLSID_SRCServices, nullptr, CLSCTX_INPROC_SERVER, IID_ISRCImportSource,
                                importer.ReleaseAndGetVoidAddress());
  if (FAILED(hr)) return 2;
  hr = importer->InitImportWithoutDlg(Bstr(file.c_str()));
  if (SUCCEEDED(hr)) hr = importer->Load();
  importer->CloseImport(static_cast<ULONG>(hr), nullptr);
  std::printf("import of %s: 0x%08X\n", file.c_str(), static_cast<unsigned>(hr));
  return FAILED(hr) ? 0 : 1;
}
