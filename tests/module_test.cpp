// The module: its classes aggregated by an outer object, when it may be unloaded, what its
// start does when the host registers its services, and what its end releases.
#include <gtest/gtest.h>

#include <atomic>

#include "element/pool.h"
#include "frame/module.h"
#include "frame/settings.h"
#include "platform/com/object.h"
#include "platform/com/utf.h"
#include "support/test_support.h"
#include "utilities/cipher.h"

namespace tessel {
namespace {

// An outer object that aggregates one inner object and hands out its interfaces.
class Outer final : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    ULONG left = --refs;
    if (left == 0) delete this;
    return left;
  }

  std::atomic<ULONG> refs{1};
  ComPtr<IUnknown> inner;  // the inner unknown: dropped when the outer object goes
};

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wasPooling_ = PoolingEnabled();
    ClearUnusedPools();
  }
  void TearDown() override {
    ClearUnusedPools();
    SetPoolingEnabled(wasPooling_);
  }
  static ComPtr<IClassFactory> ClassObject(REFCLSID clsid) {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(DllGetClassObject(clsid, IID_IClassFactory, factory.ReleaseAndGetVoidAddress()), S_OK);
    return factory;
  }

 private:
  bool wasPooling_ = false;
};

TEST_F(ModuleTest, ClassesAreAggregatedByAnOuterObject) {
  struct Row {
    const char* name;
    const CLSID& clsid;
    const IID& iid;
  };
  const Row rows[] = {{"SRCServices", CLSID_SRCServices, IID_ISRCExportSource},
                      {"SRCElement", CLSID_SRCElement, IID_ISRCElement},
                      {"SRCElementList", CLSID_SRCElementList, IID_ISRCElementList},
                      {"SRCAttributs", CLSID_SRCAttributs, IID_ISRCAttributs}};
  SetPoolingEnabled(true);  // with no idle object, the pooled classes make a new one
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    long before = ModuleLockCount().load();
    auto factory = ClassObject(row.clsid);
    auto* outer = new Outer;
    ComPtr<IUnknown> refused;
    EXPECT_EQ(factory->CreateInstance(outer, row.iid, refused.ReleaseAndGetVoidAddress()), CLASS_E_NOAGGREGATION);
    ASSERT_EQ(factory->CreateInstance(outer, IID_IUnknown, outer->inner.ReleaseAndGetVoidAddress()), S_OK);
    EXPECT_NE(outer->inner.Get(), static_cast<IUnknown*>(outer));

    // The outer object's interface: its identity and its count are the outer object's.
    ComPtr<IUnknown> own;
    ASSERT_EQ(outer->QueryInterface(row.iid, own.ReleaseAndGetVoidAddress()), S_OK);
    EXPECT_EQ(outer->refs.load(), 2u);
    ComPtr<IUnknown> identity;
    ASSERT_EQ(own->QueryInterface(IID_IUnknown, identity.ReleaseAndGetVoidAddress()), S_OK);
    EXPECT_EQ(identity.Get(), static_cast<IUnknown*>(outer));
    identity = nullptr;
    own = nullptr;
    EXPECT_EQ(outer->refs.load(), 1u);

    outer->Release();  // drops the inner object with it: destroyed, not pooled
    EXPECT_EQ(ModuleLockCount().load(), before);
    EXPECT_EQ(PoolOf(PoolKind::Element).Size() + PoolOf(PoolKind::ElementList).Size() +
                  PoolOf(PoolKind::Attributs).Size(),
              0u);
  }
  // The event bridge is one object for the process: it is never an inner object.
  auto* outer = new Outer;
  ComPtr<IUnknown> bridge;
  EXPECT_EQ(ClassObject(CLSID_SRCOutgoingSingleton)->CreateInstance(outer, IID_IUnknown, bridge.ReleaseAndGetVoidAddress()),
            CLASS_E_NOAGGREGATION);
  outer->Release();
}

TEST_F(ModuleTest, CanUnloadOnceTheLastObjectAndLockAreGone) {
  SetPoolingEnabled(true);
  ASSERT_EQ(DllCanUnloadNow(), S_OK);
  ComPtr<IUnknown> bridge, services, element;
  ASSERT_EQ(CoCreateInstance(CLSID_SRCOutgoingSingleton, nullptr, CLSCTX_ALL, IID_IUnknown,
                             bridge.ReleaseAndGetVoidAddress()),
            S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  ASSERT_EQ(CoCreateInstance(CLSID_SRCServices, nullptr, CLSCTX_ALL, IID_IUnknown, services.ReleaseAndGetVoidAddress()),
            S_OK);
  ASSERT_EQ(CoCreateInstance(CLSID_SRCElement, nullptr, CLSCTX_ALL, IID_IUnknown, element.ReleaseAndGetVoidAddress()),
            S_OK);
  bridge = nullptr;
  services = nullptr;
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  element = nullptr;  // idle in its pool: the module's own until it is unloaded
  EXPECT_EQ(PoolOf(PoolKind::Element).Size(), 1u);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);

  auto factory = ClassObject(CLSID_SRCServices);
  ASSERT_EQ(factory->LockServer(1), S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  ASSERT_EQ(factory->LockServer(0), S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(ModuleTest, UnloadReleasesThePoolsAndTheSharedKey) {
  SetPoolingEnabled(true);
  ComPtr<IUnknown> element;
  ASSERT_EQ(CoCreateInstance(CLSID_SRCElement, nullptr, CLSCTX_ALL, IID_IUnknown, element.ReleaseAndGetVoidAddress()),
            S_OK);
  element = nullptr;
  Bstr hex;
  ASSERT_EQ(EncryptProtectedText(u"<x/>", hex), S_OK);
  ASSERT_TRUE(SharedKeyHeld());
  ASSERT_EQ(PoolOf(PoolKind::Element).Size(), 1u);

  UnloadModule();
  EXPECT_EQ(PoolOf(PoolKind::Element).Size(), 0u);
  EXPECT_FALSE(SharedKeyHeld());
  Bstr again;
  EXPECT_EQ(EncryptProtectedText(u"<x/>", again), S_OK);  // made again on demand
}

// A text catalogue that records what the component registers with it.
class RecordingCatalogue final : public ComObject<RecordingCatalogue, IRefshelfTextCatalogue> {
 public:
  HRESULT RegisterTextModule(BSTR name, ULONG module) override {
    registered.push_back(ToUtf8(View(name)) + " " + std::to_string(module));
    return S_OK;
  }
  HRESULT GetText(ULONG, ULONG, BSTR* text) override {
    *text = nullptr;
    return S_FALSE;
  }
  HRESULT OnModuleLoad(ULONG module, ULONG* value) override {
    registered.push_back("load " + std::to_string(module));
    *value = 0;
    return S_OK;
  }
  std::vector<std::string> registered;
};

TEST_F(ModuleTest, TheStartRegistersTheTextsWithTheHostsCatalogue) {
  auto catalogue = RecordingCatalogue::Make();
  long objects = ModuleLockCount().load();
  RefshelfRegisterService(REFSHELF_TEXT_CATALOGUE, catalogue->Unknown());
  RefshelfRegisterService(REFSHELF_TEXT_CATALOGUE, nullptr);
  EXPECT_EQ(catalogue->registered, (std::vector<std::string>{"TESSEL 115", "load 115"}));
  EXPECT_EQ(ModuleLockCount().load(), objects);  // no object of the component was made for it
}

}  // namespace
}  // namespace tessel
