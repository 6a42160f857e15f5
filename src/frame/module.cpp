/*
 * Maps class identifiers to class-object getters through one table, which DllGetClassObject,
 * CreateComponentInstance and the local CoCreateInstance each search from the top, so the first
 * matching row wins. Module start runs once, through call_once, from the load constructor. The
 * host's services only appear later, so OnHostServiceRegistered runs the text registration again
 * when the catalogue arrives and reads the switches again when the settings service arrives.
 * Unloading clears the idle pool objects and the shared cipher key.
 */
#include "frame/module.h"

#include <atomic>
#include <mutex>

#include "element/pool.h"
#include "frame/fault.h"
#include "frame/services_catalogue.h"
#include "frame/settings.h"
#include "platform/com/object.h"
#include "tessel/interfaces.h"
#include "tessel/xmldom.h"
#include "utilities/cipher.h"

namespace tessel {

// A function-local static, so the counter exists on first use whatever the order of static
// initialisation; DllCanUnloadNow reads it.
std::atomic<long>& ModuleLockCount() {
  static std::atomic<long> count{0};
  return count;
}

namespace {

struct ClassRow {
  const CLSID& clsid;
  IClassFactory* (*classObject)();
};

constexpr ClassRow kClasses[] = {
    {CLSID_SRCServices, ServicesClassObject},
    {CLSID_SRCElement, ElementClassObject},
    {CLSID_SRCElementList, ElementListClassObject},
    {CLSID_SRCAttributs, AttributsClassObject},
    {CLSID_SRCOutgoingSingleton, OutgoingSingletonClassObject},
    {CLSID_DOMDocument40, DocumentClassObject},
};

constexpr const char16_t* kTextModuleName = u"TESSEL";

// Does nothing while the catalogue service is absent. Failing calls are only reported by Check, so
// a refused registration does not stop the start.
void RegisterTexts() {
  if (auto catalogue = GetService<IRefshelfTextCatalogue>(REFSHELF_TEXT_CATALOGUE)) {
    Bstr name(kTextModuleName);
    Check(catalogue->RegisterTextModule(name, TESSEL_TEXT_MODULE));
    ULONG value = 0;
    Check(catalogue->OnModuleLoad(TESSEL_TEXT_MODULE, &value));
  }
}

void StartModule() {
  RegisterTexts();
  ReadHostSwitches();
}

// The module starts when the library is loaded and ends when it is unloaded.
__attribute__((constructor)) void LoadModule() { EnsureModuleStarted(); }
__attribute__((destructor)) void UnloadModuleAtExit() { UnloadModule(); }

}  // namespace

// call_once makes concurrent or repeated calls run StartModule a single time.
void EnsureModuleStarted() {
  static std::once_flag once;
  std::call_once(once, StartModule);
}

// The host's services are registered through the component itself, so none is there when
// the library is loaded: the steps of the start that need a service run when the host
// registers it.
void OnHostServiceRegistered(ULONG number) {
  // The two tests are independent, and a number that matches neither is ignored.
  if (number == REFSHELF_TEXT_CATALOGUE) RegisterTexts();
  if (number == REFSHELF_SETTINGS) ReadHostSwitches();
}

void UnloadModule() {
  ClearUnusedPools();
  ReleaseSharedKey();
}

// The instance is created with a null outer object, so this path never aggregates. An unknown
// identifier leaves *ppv null.
HRESULT CreateComponentInstance(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  for (const auto& row : kClasses)
    if (row.clsid == clsid) return row.classObject()->CreateInstance(nullptr, riid, ppv);
  return REGDB_E_CLASSNOTREG;
}

}  // namespace tessel

extern "C" {

// Hands out the class object itself through QueryInterface, where CreateComponentInstance creates
// an instance.
HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  for (const auto& row : tessel::kClasses)
    if (row.clsid == rclsid) return row.classObject()->QueryInterface(riid, ppv);
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT DllCanUnloadNow() { return tessel::ModuleLockCount().load() == 0 ? S_OK : S_FALSE; }

// The context argument is ignored. A missing class becomes REGDB_E_CLASSNOTREG, the same code
// CreateComponentInstance gives.
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  ComPtr<IClassFactory> factory;
  HRESULT hr = DllGetClassObject(rclsid, IID_IClassFactory, factory.ReleaseAndGetVoidAddress());
  if (FAILED(hr)) return hr == CLASS_E_CLASSNOTAVAILABLE ? REGDB_E_CLASSNOTREG : hr;
  return factory->CreateInstance(pUnkOuter, riid, ppv);
}

// Initialisation is a no-op here, and both calls always succeed.
HRESULT CoInitialize(void*) { return S_OK; }
void CoUninitialize() {}

}  // extern "C"
