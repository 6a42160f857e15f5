// How a workbench embeds Tessel: register host services and a trace sink, connect an event
// sink to the host event bridge, export a complete exchange file (file header, content
// header, a program), then import it again.
//
//   build/examples/embed /tmp/motor.xst
//   tessel check /tmp/motor.xst
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <string>
#include <utility>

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

// The format version this program writes: the import upgrades files of older versions.
constexpr const char16_t* kFormatVersion = u"4";

using Attributes = std::initializer_list<std::pair<const char16_t*, const char16_t*>>;

// A sub-element of parent with its attributes.
HRESULT AddElement(IUnknown* parent, const char16_t* name, Attributes attributes, ComPtr<IUnknown>& made) {
  HRESULT hr = Element(parent)->CreateSubElement(Bstr(name), &made);
  for (const auto& [key, value] : attributes)
    if (SUCCEEDED(hr)) hr = Element(made.Get())->SetAttribute(Bstr(key), Bstr(value));
  return hr;
}

// The file header and the content header that every exchange file begins with.
HRESULT WriteHeaders(IUnknown* root) {
  LONG now = static_cast<LONG>(std::time(nullptr));
  ComPtr<IUnknown> fileHeader, contentHeader;
  HRESULT hr = AddElement(root, u"fileHeader",
                          {{u"company", u"Korvanta Automation"},
                           {u"product", u"Tessel embedding example"}},
                          fileHeader);
  if (SUCCEEDED(hr)) hr = Element(fileHeader.Get())->SetDateAttribute(Bstr(u"dateTime"), now, 1);
  if (SUCCEEDED(hr)) hr = Element(fileHeader.Get())->SetAttribute(Bstr(u"content"), Bstr(u"ST section exchange file"));
  if (SUCCEEDED(hr)) hr = Element(fileHeader.Get())->SetAttribute(Bstr(u"DTDVersion"), Bstr(kFormatVersion));
  if (SUCCEEDED(hr)) hr = AddElement(root, u"contentHeader", {{u"name", u"Motor"}, {u"version", u"1.0.0"}}, contentHeader);
  if (SUCCEEDED(hr)) hr = Element(contentHeader.Get())->SetDateAttribute(Bstr(u"dateTime"), now, 1);
  if (SUCCEEDED(hr)) hr = Element(contentHeader.Get())->SetComment(Bstr(u"The motor's speed ramp"));
  return hr;
}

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
  if (SUCCEEDED(hr)) hr = WriteHeaders(root.Get());
  if (SUCCEEDED(hr)) hr = AddElement(root.Get(), u"program", {}, program);
  if (SUCCEEDED(hr))
    hr = AddElement(program.Get(), u"identProgram", {{u"name", u"Motor"}, {u"type", u"section"}, {u"task", u"MAST"}},
                    ident);
  if (SUCCEEDED(hr)) hr = AddElement(program.Get(), u"STSource", {}, source);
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
