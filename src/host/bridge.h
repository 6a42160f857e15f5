// CSRCOutgoingSingleton (class SRCOutgoingSingleton): the one object of the process through
// which the component raises events to the host's user interface. The host connects its
// _ISRCHMISourceEvents sink through the connection point; every OnFire operation forwards
// its event to all connected sinks. The object also keeps a path and the one-shot
// check-wizard flag that the host and the component share.
#pragma once

#include "platform/com/connection_point.h"
#include "platform/com/object.h"
#include "tessel/comptr.h"
#include "tessel/interfaces.h"

namespace tessel {

class CSRCOutgoingSingleton
    : public ComObject<CSRCOutgoingSingleton, ISRCOutgoingSingleton, IConnectionPointContainer> {
 public:
  // Sinks are called with the object lock held: a sink may call back on the same thread; a
  // call from another thread waits for the event to end.
  HRESULT OnFire_OnSelectFile(IUnknown* pIUnknown, USHORT usIdService, USHORT wIdrTypeFile, BSTR* bsFileName,
                              BSTR* bsFileExtention) override;
  HRESULT OnFire_OnUnlockOutputSheet(USHORT usIdService) override;
  HRESULT OnFire_OnLockOutputSheet() override;
  HRESULT OnFire_OnShowImportProblemDlg(IUnknown* lpISRCImportSource) override;
  HRESULT OnFire_OnShowWizard(IUnknown* lpISRCImportSource) override;
  HRESULT OnFire_OnShowImportMessageDlg(BSTR bsTitle, BSTR bsMsg, int* iRes) override;
  HRESULT SRCSetPath(BSTR* pPath) override;
  HRESULT SRCGetPath(BSTR* pPath) override;
  HRESULT GetCheckWizard(char* bWizard) override;
  HRESULT SetCheckWizard(char bWizard) override;

  HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override;
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override;

 private:
  template <class Call>
  HRESULT FireEvent(Call&& call);

  CriticalSection lock_;
  ConnectionPoint events_{*this, IID__ISRCHMISourceEvents, lock_};
  Bstr path_;
  char checkWizard_ = 0;
};

}  // namespace tessel
