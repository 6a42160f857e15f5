// The host event bridge: creation as a process singleton, the connection point a host
// connects through, the fire step over its sinks, the shared path and the wizard flag.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "host/bridge.h"
#include "support/test_support.h"
#include "tessel/tessel.h"

namespace tessel {
namespace {

using test::RecordingSink;

// A host's event sink: answers every event with `result` and records what it was given.
class TestSink final : public ComObject<TestSink, _ISRCHMISourceEvents> {
 public:
  // result is what every event returns, answer is written to OnShowImportMessageDlg's output, and
  // fileName becomes OnSelectFile's name.
  explicit TestSink(HRESULT result = S_OK, int answer = 0, std::u16string fileName = u"")
      : result_(result), answer_(answer), fileName_(std::move(fileName)) {}

  // Frees whatever strings the caller passed in before storing new ones; it counts the call itself
  // rather than through Called, so `during` does not run here.
  HRESULT OnSelectFile(IUnknown*, USHORT, USHORT, BSTR* name, BSTR* extension) override {
    ++calls;
    SysFreeString(*name);
    *name = SysAllocString(fileName_.c_str());
    SysFreeString(*extension);
    *extension = SysAllocString(u"XST");
    return result_;
  }
  HRESULT OnUnlockOutputSheet(USHORT) override { return Called(); }
  HRESULT OnLockOutputSheet() override { return Called(); }
  HRESULT OnShowImportProblemDlg(ISRCImportSource* session) override {
    received = session;
    return Called();
  }
  HRESULT OnShowWizard(ISRCImportSource* session) override {
    received = session;
    return Called();
  }
  HRESULT OnShowImportMessageDlg(BSTR, BSTR, int* answer) override {
    *answer = answer_;
    return Called();
  }

  std::function<void()> during;  // runs inside each event
  int calls = 0;
  ISRCImportSource* received = nullptr;

 private:
  // Shared by the other events: counts the call, runs the `during` hook while the event is still
  // in progress, then returns the configured result.
  HRESULT Called() {
    ++calls;
    if (during) during();
    return result_;
  }
  HRESULT result_;
  int answer_;
  std::u16string fileName_;
};

// An object that is not an event sink.
class NotASink final : public ComObject<NotASink, ISRCZefImportSource> {};

// A fresh bridge with its connection point, so that tests do not share the process object.
struct Bridge {
  // Make builds a separate object rather than the process singleton that CoCreateInstance returns,
  // so sinks connected here stay local to the test.
  ComPtr<CSRCOutgoingSingleton> object = CSRCOutgoingSingleton::Make();
  ComPtr<IConnectionPoint> point;
  Bridge() { EXPECT_EQ(object->FindConnectionPoint(IID__ISRCHMISourceEvents, &point), S_OK); }
  DWORD Connect(TestSink* sink) {
    DWORD cookie = 0;
    EXPECT_EQ(point->Advise(sink->Unknown(), &cookie), S_OK);
    return cookie;
  }
};

// Two CoCreateInstance calls must return the very same pointer; the class factory refuses an outer
// object with CLASS_E_NOAGGREGATION, leaves the output null, and rejects a null output with
// E_POINTER.
TEST(BridgeCreation, OneObjectPerProcessAndNoAggregation) {
  ComPtr<IUnknown> first, second;
  ASSERT_EQ(CoCreateInstance(CLSID_SRCOutgoingSingleton, nullptr, CLSCTX_ALL, IID_IUnknown,
                             first.ReleaseAndGetVoidAddress()),
            S_OK);
  ASSERT_EQ(CoCreateInstance(CLSID_SRCOutgoingSingleton, nullptr, CLSCTX_ALL, IID_IUnknown,
                             second.ReleaseAndGetVoidAddress()),
            S_OK);
  EXPECT_EQ(first.Get(), second.Get());
  EXPECT_TRUE(first.As<ISRCOutgoingSingleton>());
  EXPECT_TRUE(first.As<IConnectionPointContainer>());

  ComPtr<IClassFactory> factory;
  ASSERT_EQ(DllGetClassObject(CLSID_SRCOutgoingSingleton, IID_IClassFactory, factory.ReleaseAndGetVoidAddress()),
            S_OK);
  ComPtr<IUnknown> aggregated;
  EXPECT_EQ(factory->CreateInstance(first.Get(), IID_IUnknown, aggregated.ReleaseAndGetVoidAddress()),
            CLASS_E_NOAGGREGATION);
  EXPECT_FALSE(aggregated);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
}

TEST(BridgeConnection, StandardConnectionPointOperations) {
  Bridge bridge;
  ComPtr<IConnectionPoint> none;
  // Only the event interface has a connection point.
  EXPECT_EQ(bridge.object->FindConnectionPoint(IID_ISRCOutgoingSingleton, &none), CONNECT_E_NOCONNECTION);

  IID iid{};
  EXPECT_EQ(bridge.point->GetConnectionInterface(&iid), S_OK);
  EXPECT_EQ(iid, IID__ISRCHMISourceEvents);
  ComPtr<IConnectionPointContainer> container;
  EXPECT_EQ(bridge.point->GetConnectionPointContainer(&container), S_OK);
  EXPECT_EQ(container.Get(), static_cast<IConnectionPointContainer*>(bridge.object.Get()));

  ComPtr<IEnumConnectionPoints> points;
  ASSERT_EQ(bridge.object->EnumConnectionPoints(&points), S_OK);
  IConnectionPoint* fetched[2] = {};
  ULONG count = 0;
  // Asking for two points yields S_FALSE with a count of one, so the container holds exactly one;
  // the fetched pointer carries a reference and is released.
  EXPECT_EQ(points->Next(2, fetched, &count), S_FALSE);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(fetched[0], bridge.point.Get());
  fetched[0]->Release();

  // Advise asks the sink for the event interface.
  auto stranger = NotASink::Make();
  DWORD cookie = 0;
  // Advise queries the sink for the event interface and refuses an object without it.
  EXPECT_EQ(bridge.point->Advise(stranger->Unknown(), &cookie), CONNECT_E_CANNOTCONNECT);

  auto a = TestSink::Make(), b = TestSink::Make();
  DWORD ca = bridge.Connect(a.Get()), cb = bridge.Connect(b.Get());
  EXPECT_NE(ca, cb);
  ComPtr<IEnumConnections> connections;
  ASSERT_EQ(bridge.point->EnumConnections(&connections), S_OK);
  CONNECTDATA data[3] = {};
  // Connections are listed in the order they were advised; each pUnk carries a reference that is
  // released.
  ASSERT_EQ(connections->Next(3, data, &count), S_FALSE);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(data[0].dwCookie, ca);
  EXPECT_EQ(data[1].dwCookie, cb);
  for (ULONG i = 0; i < count; ++i) data[i].pUnk->Release();

  EXPECT_EQ(bridge.point->Unadvise(ca), S_OK);
  // A cookie works once: a second Unadvise of it, or an unknown cookie, fails; the fire that
  // follows reaches only b.
  EXPECT_EQ(bridge.point->Unadvise(ca), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(bridge.point->Unadvise(12345), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(bridge.object->OnFire_OnLockOutputSheet(), S_OK);
  EXPECT_EQ(a->calls, 0);
  EXPECT_EQ(b->calls, 1);
  EXPECT_EQ(bridge.point->Unadvise(cb), S_OK);
}

// With no sinks every fire returns S_FALSE and writes nothing: the name keeps its pointer, the
// extension stays null and answer stays 77.
TEST(BridgeFire, NoSinkGivesSFalseAndLeavesOutputsUntouched) {
  Bridge bridge;
  Bstr name(u"unchanged"), extension;
  int answer = 77;
  BSTR before = name.Get();
  EXPECT_EQ(bridge.object->OnFire_OnSelectFile(nullptr, SRC_SERVICE_EXPORT, 3, name.GetAddressOf(),
                                               extension.GetAddressOf()),
            S_FALSE);
  EXPECT_EQ(name.Get(), before);
  EXPECT_TRUE(extension.IsNull());
  EXPECT_EQ(bridge.object->OnFire_OnUnlockOutputSheet(SRC_SERVICE_IMPORT), S_FALSE);
  EXPECT_EQ(bridge.object->OnFire_OnLockOutputSheet(), S_FALSE);
  EXPECT_EQ(bridge.object->OnFire_OnShowImportProblemDlg(nullptr), S_FALSE);
  EXPECT_EQ(bridge.object->OnFire_OnShowWizard(nullptr), S_FALSE);
  EXPECT_EQ(bridge.object->OnFire_OnShowImportMessageDlg(nullptr, nullptr, &answer), S_FALSE);
  EXPECT_EQ(answer, 77);
}

TEST(BridgeFire, OneSinkAnswers) {
  Bridge bridge;
  auto sink = TestSink::Make(S_OK, 6, u"plant.xst");
  bridge.Connect(sink.Get());
  Bstr name, extension;
  EXPECT_EQ(bridge.object->OnFire_OnSelectFile(nullptr, SRC_SERVICE_EXPORT, 3, &name, &extension), S_OK);
  EXPECT_EQ(name.View(), u"plant.xst");
  EXPECT_EQ(extension.View(), u"XST");
}

// Each sink is called in turn, so outputs and the return value come from the last sink: 2 and 7,
// and the second file name; both sinks see both events.
TEST(BridgeFire, LastSinkAnswerAndCodeWin) {
  Bridge bridge;
  auto first = TestSink::Make(S_OK, 6, u"first.xst"), second = TestSink::Make(2, 7, u"second.xst");
  bridge.Connect(first.Get());
  bridge.Connect(second.Get());

  int answer = 0;
  EXPECT_EQ(bridge.object->OnFire_OnShowImportMessageDlg(nullptr, nullptr, &answer), 2);
  EXPECT_EQ(answer, 7);
  Bstr name, extension;
  EXPECT_EQ(bridge.object->OnFire_OnSelectFile(nullptr, SRC_SERVICE_IMPORT, 3, &name, &extension), 2);
  EXPECT_EQ(name.View(), u"second.xst");
  EXPECT_EQ(first->calls, 2);
  EXPECT_EQ(second->calls, 2);
}

// Each row has the first sink return `failing` and the second `last`; the second sink is always
// called, and only E_ACCESSDENIED produces a single report with code 0xE06E0005 from
// connection_point.h.
TEST(BridgeFire, FailingSinkIsReportedOnceAndTheNextStillCalled) {
  struct Row {
    HRESULT failing, last, expected;
    bool reported;
  };
  const Row rows[] = {
      {E_ACCESSDENIED, S_OK, S_OK, true},             // an error: reported, the next answers
      {S_OK, E_ACCESSDENIED, E_ACCESSDENIED, true},   // the last sink's failure is the result
      {E_FAIL, S_OK, S_OK, false},                    // a warning is not an error: not reported
      {S_OK, SRC_E_PROBLEM_DLG_CANCELLED, SRC_E_PROBLEM_DLG_CANCELLED, false},  // the dialog's answer
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.failing);
    // Made inside the loop so that each row counts only its own reports.
    RecordingSink log;
    Bridge bridge;
    auto first = TestSink::Make(r.failing), second = TestSink::Make(r.last);
    bridge.Connect(first.Get());
    bridge.Connect(second.Get());
    EXPECT_EQ(bridge.object->OnFire_OnShowImportProblemDlg(nullptr), r.expected);
    EXPECT_EQ(second->calls, 1);
    auto reports = log.Find(FaultlineEntry::Kind::Report);
    EXPECT_EQ(reports.size(), r.reported ? 1u : 0u) << log.Dump();
    if (r.reported && !reports.empty()) {
      EXPECT_EQ(static_cast<std::uint32_t>(reports[0].code), 0xE06E0005u);
      EXPECT_NE(reports[0].file.find("connection_point.h"), std::string::npos);
    }
  }
}

// The fire is given the services object's IUnknown, yet the sink must receive the ISRCImportSource
// pointer that QueryInterface returns.
TEST(BridgeFire, ImportSessionReachesTheSinkAsItsInterface) {
  Bridge bridge;
  auto sink = TestSink::Make();
  bridge.Connect(sink.Get());
  ComPtr<IUnknown> services;
  ASSERT_EQ(CoCreateInstance(CLSID_SRCServices, nullptr, CLSCTX_ALL, IID_IUnknown, services.ReleaseAndGetVoidAddress()),
            S_OK);
  auto session = services.As<ISRCImportSource>();
  ASSERT_TRUE(session);
  // The two pointers differ, so passing the IUnknown through unchanged would make the checks below
  // fail.
  ASSERT_NE(static_cast<void*>(session.Get()), static_cast<void*>(services.Get()));  // a cast would be wrong
  EXPECT_EQ(bridge.object->OnFire_OnShowWizard(services.Get()), S_OK);
  EXPECT_EQ(sink->received, session.Get());
  EXPECT_EQ(bridge.object->OnFire_OnShowImportProblemDlg(services.Get()), S_OK);
  EXPECT_EQ(sink->received, session.Get());
}

// Inside an event the sink's own thread may call back into the object, while a call from another
// thread blocks until the fire returns.
TEST(BridgeFire, SinkMayCallBackOnItsThreadWhileOthersWait) {
  Bridge bridge;
  auto sink = TestSink::Make();
  bridge.Connect(sink.Get());
  std::atomic<bool> otherDone{false};
  std::thread other;
  sink->during = [&] {
    // Same thread: the object lock is taken again.
    EXPECT_EQ(bridge.object->SetCheckWizard(1), S_OK);
    Bstr path(u"C:\\plant");
    EXPECT_EQ(bridge.object->SRCSetPath(path.GetAddressOf()), S_OK);
    // Another thread waits for the event to end.
    other = std::thread([&] {
      bridge.object->SetCheckWizard(2);
      otherDone = true;
    });
    // After 50 ms the other thread must still be blocked, because the event has not yet returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(otherDone);
  };
  EXPECT_EQ(bridge.object->OnFire_OnLockOutputSheet(), S_OK);
  // The thread is started inside the event, so it can only be joined after the fire.
  other.join();
  EXPECT_TRUE(otherDone);
  char flag = 0;
  EXPECT_EQ(bridge.object->GetCheckWizard(&flag), S_OK);
  // The other thread's SetCheckWizard(2) ran after the event's SetCheckWizard(1), so its value is
  // the one read.
  EXPECT_EQ(flag, 2);
}

// The path starts null, is stored as a copy, and is cleared by a null string; a null output
// pointer is refused with 0xE8A92710.
TEST(BridgeState, PathAndOneShotWizardFlag) {
  RecordingSink log;
  Bridge bridge;
  auto& object = *bridge.object;
  Bstr path;
  EXPECT_EQ(object.SRCGetPath(path.GetAddressOf()), S_OK);
  EXPECT_TRUE(path.IsNull());

  Bstr set(u"D:\\Projects\\Line 4");
  EXPECT_EQ(object.SRCSetPath(set.GetAddressOf()), S_OK);
  EXPECT_EQ(object.SRCGetPath(&path), S_OK);
  EXPECT_EQ(path.View(), u"D:\\Projects\\Line 4");
  EXPECT_NE(path.Get(), set.Get());  // a copy
  BSTR none = nullptr;
  EXPECT_EQ(object.SRCSetPath(&none), S_OK);
  EXPECT_EQ(object.SRCGetPath(&path), S_OK);
  EXPECT_TRUE(path.IsNull());
  EXPECT_EQ(static_cast<std::uint32_t>(object.SRCGetPath(nullptr)), 0xE8A92710u);

  char flag = 9;
  EXPECT_EQ(object.GetCheckWizard(&flag), S_OK);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(object.SetCheckWizard(1), S_OK);
  EXPECT_EQ(object.GetCheckWizard(&flag), S_OK);
  EXPECT_EQ(flag, 1);
  // Reading the wizard flag resets it: 1 is returned once, and the next read gives 0.
  EXPECT_EQ(object.GetCheckWizard(&flag), S_OK);
  EXPECT_EQ(flag, 0);
}

}  // namespace
}  // namespace tessel
