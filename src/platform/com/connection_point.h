// Connection points for outgoing interfaces, under the standard COM names, so that a host
// connects its event sink here the way it does on Windows: FindConnectionPoint, Advise with
// a cookie, Unadvise, and the two enumerators.
//
// An object that raises events derives from IConnectionPointContainer, owns one
// ConnectionPoint per outgoing interface (a sub-object that counts its references on the
// owner), answers the container operations with FindConnectionPointIn and
// EnumConnectionPointsOf, and calls its sinks with ConnectionPoint::Fire.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "frame/fault.h"
#include "platform/com/object.h"
#include "tessel/interfaces.h"

namespace tessel {

class ConnectionPoint final : public IConnectionPoint {
 public:
  // `owner` carries the reference count; `lock` is the owner's object lock, which guards
  // the connection array.
  ConnectionPoint(IConnectionPointContainer& owner, REFIID iid, CriticalSection& lock)
      : owner_(owner), iid_(iid), lock_(lock) {}
  ConnectionPoint(const ConnectionPoint&) = delete;
  ConnectionPoint& operator=(const ConnectionPoint&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return owner_.AddRef(); }
  ULONG Release() override { return owner_.Release(); }

  HRESULT GetConnectionInterface(IID* pIID) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
  // The sink must offer the outgoing interface (else CONNECT_E_CANNOTCONNECT); it is kept
  // as that interface, in the first empty position of the array or at its end.
  HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override;
  HRESULT Unadvise(DWORD dwCookie) override;  // CONNECT_E_NOCONNECTION for an unknown cookie
  HRESULT EnumConnections(IEnumConnections** ppEnum) override;

  const IID& Interface() const { return iid_; }

  // Positions of the connection array; an entry is empty after its Unadvise.
  std::size_t Size() const;
  // The sink at a position with a counted reference; null for an empty entry.
  ComPtr<IUnknown> At(std::size_t position) const;

  // The fire step: calls `call(Sink*)` on every connected sink in array order and returns
  // the last sink's code, or S_FALSE when none is connected. The count is taken once; each
  // entry is read under the lock, the sink is called without taking it again. A sink's
  // error is reported here and the next sink is still called.
  template <class Sink, class Call>
  HRESULT Fire(Call&& call) {
    HRESULT result = S_FALSE;
    const std::size_t count = Size();
    for (std::size_t position = 0; position < count; ++position) {
      ComPtr<IUnknown> entry = At(position);
      if (!entry) continue;
      result = call(static_cast<Sink*>(entry.Get()));
      if (result < 0 && IsError(result)) Check(result);
    }
    return result;
  }

 private:
  struct Connection {
    DWORD cookie = 0;
    ComPtr<IUnknown> sink;  // the sink's outgoing interface; null once disconnected
  };

  IConnectionPointContainer& owner_;
  const IID iid_;
  CriticalSection& lock_;
  std::vector<Connection> connections_;
  DWORD lastCookie_ = 0;
};

// IConnectionPointContainer::FindConnectionPoint over an owner's connection points.
HRESULT FindConnectionPointIn(std::span<ConnectionPoint* const> points, REFIID riid, IConnectionPoint** ppCP);
// IConnectionPointContainer::EnumConnectionPoints over an owner's connection points.
HRESULT EnumConnectionPointsOf(std::span<ConnectionPoint* const> points, IEnumConnectionPoints** ppEnum);

}  // namespace tessel
