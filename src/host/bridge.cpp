/*
 * Implements the outgoing singleton: its event methods hand a call to the one connection point for
 * the host's event sinks, and its accessors keep a path and a one-shot wizard flag. Event and
 * accessor methods run through TESSEL_METHOD under lock_, the same critical section the connection
 * point is built with. Import-session arguments are queried for ISRCImportSource before an event
 * is fired.
 */
#include "host/bridge.h"

#include <array>

#include "frame/fault.h"
#include "platform/com/factory.h"
#include "platform/com/utf.h"

namespace tessel {

IClassFactory* OutgoingSingletonClassObject() { return &SingletonClassFactory<CSRCOutgoingSingleton>::Instance(); }

namespace {

// The import session handed to the sinks. Callers pass it as IUnknown; sinks expect the
// ISRCImportSource interface, so it is asked for rather than cast (null when the object
// has none).
ComPtr<ISRCImportSource> ImportSourceOf(IUnknown* session) { return QueryAs<ISRCImportSource>(session); }

// A copy that keeps a null text null.
Bstr CopyOf(BSTR text) { return text ? Bstr(View(text)) : Bstr(); }

}  // namespace

template <class Call>
HRESULT CSRCOutgoingSingleton::FireEvent(Call&& call) {
  // Events fire with lock_ held, so a SRCSetPath or SetCheckWizard from another thread waits until
  // the sinks have returned.
  return TESSEL_METHOD(&lock_, [&] { return events_.Fire<_ISRCHMISourceEvents>(call); });
}

HRESULT CSRCOutgoingSingleton::OnFire_OnSelectFile(IUnknown* pIUnknown, USHORT usIdService, USHORT wIdrTypeFile,
                                                   BSTR* bsFileName, BSTR* bsFileExtention) {
  return FireEvent([&](_ISRCHMISourceEvents* sink) {
    return sink->OnSelectFile(pIUnknown, usIdService, wIdrTypeFile, bsFileName, bsFileExtention);
  });
}

HRESULT CSRCOutgoingSingleton::OnFire_OnUnlockOutputSheet(USHORT usIdService) {
  return FireEvent([&](_ISRCHMISourceEvents* sink) { return sink->OnUnlockOutputSheet(usIdService); });
}

HRESULT CSRCOutgoingSingleton::OnFire_OnLockOutputSheet() {
  return FireEvent([&](_ISRCHMISourceEvents* sink) { return sink->OnLockOutputSheet(); });
}

HRESULT CSRCOutgoingSingleton::OnFire_OnShowImportProblemDlg(IUnknown* lpISRCImportSource) {
  // The query happens before the lock is taken; a session without that interface reaches the sinks
  // as null.
  auto session = ImportSourceOf(lpISRCImportSource);
  return FireEvent([&](_ISRCHMISourceEvents* sink) { return sink->OnShowImportProblemDlg(session.Get()); });
}

HRESULT CSRCOutgoingSingleton::OnFire_OnShowWizard(IUnknown* lpISRCImportSource) {
  auto session = ImportSourceOf(lpISRCImportSource);
  return FireEvent([&](_ISRCHMISourceEvents* sink) { return sink->OnShowWizard(session.Get()); });
}

HRESULT CSRCOutgoingSingleton::OnFire_OnShowImportMessageDlg(BSTR bsTitle, BSTR bsMsg, int* iRes) {
  return FireEvent([&](_ISRCHMISourceEvents* sink) { return sink->OnShowImportMessageDlg(bsTitle, bsMsg, iRes); });
}

HRESULT CSRCOutgoingSingleton::SRCSetPath(BSTR* pPath) {
  return TESSEL_METHOD(&lock_, [&] {
    CheckPointerArg(pPath);
    // A null *pPath stores a null path rather than an empty string, and SRCGetPath hands it back
    // null.
    path_ = CopyOf(*pPath);
    return S_OK;
  });
}

HRESULT CSRCOutgoingSingleton::SRCGetPath(BSTR* pPath) {
  return TESSEL_METHOD(&lock_, [&] {
    CheckPointerArg(pPath);
    *pPath = CopyOf(path_).Detach();
    return S_OK;
  });
}

HRESULT CSRCOutgoingSingleton::GetCheckWizard(char* bWizard) {
  return TESSEL_METHOD(&lock_, [&] {
    CheckPointerArg(bWizard);
    *bWizard = checkWizard_;
    // Reading clears the flag, so a second GetCheckWizard with no SetCheckWizard in between
    // returns 0.
    checkWizard_ = 0;  // a one-shot answer
    return S_OK;
  });
}

HRESULT CSRCOutgoingSingleton::SetCheckWizard(char bWizard) {
  return TESSEL_METHOD(&lock_, [&] {
    checkWizard_ = bWizard;
    return S_OK;
  });
}

HRESULT CSRCOutgoingSingleton::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
  // events_ is the only connection point, so enumeration lists one entry and lookup matches only
  // its event interface.
  const std::array<ConnectionPoint*, 1> points{&events_};
  return EnumConnectionPointsOf(points, ppEnum);
}

HRESULT CSRCOutgoingSingleton::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
  const std::array<ConnectionPoint*, 1> points{&events_};
  return FindConnectionPointIn(points, riid, ppCP);
}

}  // namespace tessel
