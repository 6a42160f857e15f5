// The wrapper pool: the switch, the cap, reuse, the construction guard, emptying, the class
// objects, and objects that cannot be emptied.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "element/element.h"
#include "element/pool.h"
#include "frame/module.h"
#include "frame/settings.h"
#include "platform/com/utf.h"
#include "support/dom_helpers.h"
#include "support/test_support.h"

namespace tessel {
namespace {

// A settings service that answers "XML Optimise" with a fixed value (or fails).
class FakeSettings final : public ComObject<FakeSettings, IRefshelfSettings> {
 public:
  explicit FakeSettings(std::optional<std::u16string> optimise) : optimise_(std::move(optimise)) {}
  HRESULT GetInstallPath(BSTR* path) override { return E_NOTIMPL; }
  // Answers only the key "XML Optimise" with the stored text. Any other key, or an empty stored
  // text, gets the caller's default, so the empty-string row tests the switch against that
  // default.
  HRESULT ReadSetting(ULONG, BSTR, BSTR key, BSTR defaultValue, BSTR* value) override {
    // With no stored value the read fails before *value is written.
    if (!optimise_) return E_FAIL;
    *value = SysAllocString(std::u16string_view(key) == u"XML Optimise" && !optimise_->empty()
                                ? optimise_->c_str()
                                : defaultValue);
    return S_OK;
  }
  HRESULT GetProductName(BSTR*) override { return E_NOTIMPL; }
  HRESULT GetProductVersion(BSTR*) override { return E_NOTIMPL; }
  HRESULT GetProgramDirectory(BSTR*) override { return E_NOTIMPL; }

 private:
  std::optional<std::u16string> optimise_;
};

class PoolTest : public ::testing::Test {
 protected:
  // Saves the process-wide switch so TearDown can restore it, turns pooling on for the test, and
  // empties every pool so that Idle counts start at zero.
  void SetUp() override {
    wasOn_ = PoolingEnabled();
    SetPoolingEnabled(true);
    ClearUnusedPools();
  }
  void TearDown() override {
    // Emptying before restoring the switch keeps idle objects made here from outliving the test.
    ClearUnusedPools();
    SetPoolingEnabled(wasOn_);
  }
  // Objects alive, in use or idle (idle ones do not keep the module loaded).
  static long Live() {
    return ModuleLockCount().load() +
           static_cast<long>(Idle(PoolKind::Element) + Idle(PoolKind::ElementList) + Idle(PoolKind::Attributs));
  }
  // Number of idle objects waiting in the pool of that kind.
  static std::size_t Idle(PoolKind kind) { return PoolOf(kind).Size(); }

 private:
  bool wasOn_ = false;
};

TEST_F(PoolTest, SwitchIsOnForExactlyTRUE) {
  struct Row {
    std::optional<std::u16string> value;
    bool on;
  };
  const Row rows[] = {{u"TRUE", true}, {u"true", false}, {u"FALSE", false}, {u"", false}, {std::nullopt, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value ? ToUtf8(*row.value) : "read fails");
    // Sets the switch to the opposite of the expected answer, so a read that changed nothing would
    // fail the check.
    SetPoolingEnabled(!row.on);
    auto settings = FakeSettings::Make(row.value);
    // The service is registered only for this one read and withdrawn at once, so later rows and
    // the closing check read without it.
    RefshelfRegisterService(REFSHELF_SETTINGS, settings->Unknown());
    ReadHostSwitches();
    RefshelfRegisterService(REFSHELF_SETTINGS, nullptr);
    EXPECT_EQ(PoolingEnabled(), row.on);
  }
  // Without the service the switch is off.
  SetPoolingEnabled(true);
  ReadHostSwitches();
  EXPECT_FALSE(PoolingEnabled());
}

TEST_F(PoolTest, KeepsAtMostFiftyIdleObjects) {
  // Baseline of live objects, so the counts below do not depend on what other code holds.
  long before = Live();
  {
    std::vector<ComPtr<ISRCAttributs>> lists;
    // Sixty objects in use at once, so none of them can be served from the pool.
    for (int i = 0; i < 60; ++i) lists.push_back(MakeAttributs());
    EXPECT_EQ(Live(), before + 60);
  }
  // Releasing sixty objects at once shows the cap: the pool fills up to fifty.
  EXPECT_EQ(Idle(PoolKind::Attributs), 50u);
  EXPECT_EQ(Live(), before + 50);  // the other ten were destroyed
  // Emptying the pool destroys the idle objects and brings the live count back to the baseline.
  ClearUnusedPools();
  EXPECT_EQ(Idle(PoolKind::Attributs), 0u);
  EXPECT_EQ(Live(), before);
}

TEST_F(PoolTest, ReleasedObjectComesBackEmptied) {
  auto list = MakeAttributs();
  list->AddAttribut(Bstr(u"name"), Bstr(u"value"));
  ISRCAttributs* first = list.Get();
  // Releasing the last reference returns the object to the pool instead of destroying it.
  list = nullptr;
  EXPECT_EQ(Idle(PoolKind::Attributs), 1u);
  list = MakeAttributs();
  // The next request is served with that same object, which leaves the pool empty again.
  EXPECT_EQ(list.Get(), first);
  EXPECT_EQ(Idle(PoolKind::Attributs), 0u);
  Bstr name, value;
  // S_FALSE from GetFirstAttribut shows that the attribute added before the release is gone.
  EXPECT_EQ(list->GetFirstAttribut(&name, &value), S_FALSE);

  // An element wrapper comes back without its node.
  auto doc = test::LoadXml(u"<root/>");
  ComPtr<ISRCElement> element = MakeElement(test::DocumentElement(doc.Get()).Get());
  ISRCElement* raw = element.Get();
  element = nullptr;
  // The class object draws from the same element pool that MakeElement returned the wrapper to.
  ASSERT_EQ(ElementClassObject()->CreateInstance(nullptr, IID_ISRCElement, element.ReleaseAndGetVoidAddress()), S_OK);
  EXPECT_EQ(element.Get(), raw);
  ComPtr<IUnknown> node;
  // E_POINTER here shows that the reused wrapper holds no node.
  EXPECT_EQ(element->GetXMLDOMNode(&node), E_POINTER);
}

TEST_F(PoolTest, PoolingOffDestroysAndLeavesIdleObjectsAlone) {
  long before = Live();
  // The temporary is released at the end of this statement, so it goes to the pool.
  MakeAttributs();  // pooled
  ASSERT_EQ(Idle(PoolKind::Attributs), 1u);
  SetPoolingEnabled(false);
  // With pooling off, the idle object is not handed out and a new one is made.
  auto fresh = MakeAttributs();
  EXPECT_EQ(Idle(PoolKind::Attributs), 1u);  // not taken
  fresh = nullptr;
  EXPECT_EQ(Idle(PoolKind::Attributs), 1u);  // not added: destroyed
  // Only the idle object made before the switch was turned off remains above the baseline.
  EXPECT_EQ(Live(), before + 1);
}

TEST_F(PoolTest, ObjectReleasedDuringConstructionIsDestroyed) {
  long before = Live();
  ComPtr<IUnknown> none;
  // Asking the element class object for an interface it does not offer makes construction fail
  // after the object exists. The test expects that object to be destroyed, not pooled, so nothing
  // is idle and the live count is unchanged.
  EXPECT_EQ(ElementClassObject()->CreateInstance(nullptr, IID_ISRCAttributs, none.ReleaseAndGetVoidAddress()),
            E_NOINTERFACE);
  EXPECT_FALSE(none);
  EXPECT_EQ(Idle(PoolKind::Element), 0u);
  EXPECT_EQ(Live(), before);
}

TEST_F(PoolTest, ClassObjectsServeFromThePool) {
  ComPtr<ISRCElementList> list;
  ASSERT_EQ(ElementListClassObject()->CreateInstance(nullptr, IID_ISRCElementList, list.ReleaseAndGetVoidAddress()),
            S_OK);
  ISRCElementList* raw = list.Get();
  list = nullptr;
  // An aggregation request meets the idle object and receives it.
  auto outer = MakeAttributs();
  ComPtr<IUnknown> again;
  ASSERT_EQ(ElementListClassObject()->CreateInstance(outer.Get(), IID_IUnknown, again.ReleaseAndGetVoidAddress()),
            S_OK);
  EXPECT_EQ(again.Get(), static_cast<IUnknown*>(raw));
  // With the pool empty a new object is made, aggregated.
  ComPtr<IUnknown> aggregated;
  EXPECT_EQ(ElementListClassObject()->CreateInstance(outer.Get(), IID_IUnknown, aggregated.ReleaseAndGetVoidAddress()),
            S_OK);
  EXPECT_NE(aggregated.Get(), static_cast<IUnknown*>(raw));
  // A null out pointer is refused with E_POINTER.
  EXPECT_EQ(ElementListClassObject()->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
}

// An object that can be emptied a given number of times, then fails or throws.
class Fragile final : public ComObject<Fragile, ISRCClearObject> {
 public:
  enum class Then { Fail, Throw };
  Fragile(int clears, Then then) : clears_(clears), then_(then) {}
  HRESULT ClearObject() override {
    // Post-decrement: with clears at 1 the first call succeeds and each later call fails or
    // throws. With clears at 0 even the first call fails.
    if (clears_-- > 0) return S_OK;
    if (then_ == Then::Throw) throw 1;
    return E_FAIL;
  }

 private:
  int clears_;
  Then then_;
};

TEST_F(PoolTest, ObjectsThatCannotBeEmptiedAreDropped) {
  test::RecordingSink sink;
  CSRCPool pool;
  auto refused = Fragile::Make(0, Fragile::Then::Fail);
  // Give empties the object before keeping it, so a failing empty makes it refuse the object.
  EXPECT_FALSE(pool.Give(refused.Get()));
  auto throwing = Fragile::Make(0, Fragile::Then::Throw);
  EXPECT_FALSE(pool.Give(throwing.Get()));
  EXPECT_TRUE(sink.HasTrace("SRC : optimisation of destruction : explicit forget invalid ones"));
  EXPECT_EQ(pool.Size(), 0u);
  // A refused object gets no reference from the pool; only the test's own reference remains.
  EXPECT_EQ(refused->RefCount(), 1u);

  auto failsLater = Fragile::Make(1, Fragile::Then::Fail);
  // One successful empty lets Give keep it. Take empties it again, that second empty fails, so
  // Take returns nothing and drops the object.
  ASSERT_TRUE(pool.Give(failsLater.Get()));
  EXPECT_FALSE(pool.Take());
  EXPECT_EQ(pool.Size(), 0u);
  auto throwsLater = Fragile::Make(1, Fragile::Then::Throw);
  ASSERT_TRUE(pool.Give(throwsLater.Get()));
  EXPECT_FALSE(pool.Take());
  EXPECT_TRUE(sink.HasTrace("SRC : optimisation of creation : explicit forget invalid ones "));
  EXPECT_EQ(pool.Size(), 0u);
  // Dropped entries keep the pool's reference: they are not released.
  EXPECT_EQ(throwsLater->RefCount(), 2u);
  // Each dropped object still carries the pool's reference, so the test gives it back by hand to
  // balance the count.
  throwsLater->Release();
  failsLater->Release();
}

}  // namespace
}  // namespace tessel
