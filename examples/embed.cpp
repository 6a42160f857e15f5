// How a workbench embeds Tessel: register host services and a trace sink, connect an event
// sink to the host event bridge, run an export, then import the file again.
//
//   build/examples/embed /tmp/motor.xst
#include <cstdio>
#include <string>

#include <tessel/hostkit.h>
#include <tessel/tessel.h>

namespace {

// The host's event sink: answers the file dialog and counts the other events.
class EventSink final : public _ISRCHMISourceEvents {
 public:
  explicit EventSink(std::string file) : file_(std::move(file)) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID__ISRCHMISourceEvents) return E_NOINTERFACE;
    *ppv = static_cast<_ISRCHMISourceEvents*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override { return --refs_; }  // lives on the stack of main

  HRESULT OnSelectFile(IUnknown*, USHORT, USHORT, BSTR* name, BSTR* extension) override {
    *name = SysAllocString(Bstr(file_).Get());
    *extension = SysAllocString(u"XST");
    return S_OK;
  }
  HRESULT OnUnlockOutputSheet(USHORT) override { return S_OK; }
  HRESULT OnLockOutputSheet() override { return S_OK; }
  HRESULT OnShowImportProblemDlg(ISRCImportSource*) override { return S_OK; }
  HRESULT OnShowWizard(ISRCImportSource*) override { return S_OK; }
  HRESULT OnShowImportMessageDlg(BSTR, BSTR, int* answer) override {
    *answer = 1;
    return S_OK;
  }

 private:
  std::string file_;
  ULONG refs_ = 1;
};

ComPtr<ISRCElement> Element(IUnknown* unknown) { return ComPtr<IUnknown>(unknown).As<ISRCElement>(); }

}  // namespace

int main(int argc, char** argv) {
  std::string file = argc > 1 ? argv[1] : "/tmp/motor.xst";

  // 1. Host services (settings, texts, messages, directories) and a trace sink.
  tessel::hostkit::DefaultHost host;
  FaultlineSetSink([](const FaultlineEntry& e) {
    if (e.kind != FaultlineEntry::Kind::Trace) std::fprintf(stderr, "%s\n", FaultlineFormat(e).c_str());
  });

  // 2. Connect the event sink to the process-wide bridge.
  EventSink sink(file);
  ComPtr<IConnectionPointContainer> bridge;
  CoCreateInstance(CLSID_SRCOutgoingSingleton, nullptr, CLSCTX_INPROC_SERVER, IID_IConnectionPointContainer,
                   bridge.ReleaseAndGetVoidAddress());
  ComPtr<IConnectionPoint> point;
  DWORD cookie = 0;
  if (!bridge || FAILED(bridge->FindConnectionPoint(IID__ISRCHMISourceEvents, &point)) ||
      FAILED(point->Advise(&sink, &cookie))) {
    std::fprintf(stderr, "embed: cannot connect to the event bridge\n");
    return 1;
  }

  // 3. Export: the host's dialog (our sink) names the file; build and save the document.
  ComPtr<ISRCExportSource> exporter;
  CoCreateInstance(CLSID_SRCServices, nullptr, CLSCTX_INPROC_SERVER, IID_ISRCExportSource,
                   exporter.ReleaseAndGetVoidAddress());
  HRESULT hr = exporter->InitExportWithDlg(Bstr(u"STExchangeFile"));
  ComPtr<IUnknown> root, program, ident, source;
  if (SUCCEEDED(hr)) hr = exporter->GetRoot(&root);
  if (SUCCEEDED(hr)) hr = Element(root.Get())->CreateSubElement(Bstr(u"program"), &program);
  if (SUCCEEDED(hr)) hr = Element(program.Get())->CreateSubElement(Bstr(u"identProgram"), &ident);
  if (SUCCEEDED(hr)) hr = Element(ident.Get())->SetAttribute(Bstr(u"name"), Bstr(u"Motor"));
  if (SUCCEEDED(hr)) hr = Element(program.Get())->CreateSubElement(Bstr(u"STSource"), &source);
  if (SUCCEEDED(hr)) hr = Element(source.Get())->SetText(Bstr(u"Speed := Speed + 1;"));
  if (SUCCEEDED(hr)) hr = exporter->Save();
  if (FAILED(hr)) {
    std::fprintf(stderr, "embed: export failed: %s\n", tessel::hostkit::DescribeCode(hr).c_str());
    return 1;
  }

  // 4. Import the file again and walk it.
  ComPtr<ISRCImportSource> importer;
  CoCreateInstance(CLSID_SRCServices, nullptr, CLSCTX_INPROC_SERVER, IID_ISRCImportSource,
                   importer.ReleaseAndGetVoidAddress());
  hr = importer->InitImportWithoutDlg(Bstr(file.c_str()));
  if (SUCCEEDED(hr)) hr = importer->Load();
  ComPtr<IUnknown> found;
  if (SUCCEEDED(hr)) hr = importer.As<ISRCWalkSource>()->SelectSingleElement(Bstr(u"STSource"), &found);
  Bstr text;
  if (SUCCEEDED(hr) && found) hr = Element(found.Get())->GetText(&text);
  importer->EndImport();
  point->Unadvise(cookie);
  if (FAILED(hr)) {
    std::fprintf(stderr, "embed: import failed: %s\n", tessel::hostkit::DescribeCode(hr).c_str());
    return 1;
  }
  std::printf("exported and imported %s: %s\n", file.c_str(), text.Utf8().c_str());
  return 0;
}
