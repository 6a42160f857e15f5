/*
 * Implements connection points whose array of sinks is guarded by the owner's lock, plus
 * enumerators that copy their items when made. Advise reuses entries that Unadvise empties, so
 * positions never shift and Fire can walk them by index through Size and At. Snapshots hold a
 * reference to each sink, and each item handed out carries one more for the caller.
 */
#include "platform/com/connection_point.h"

#include <algorithm>
#include <utility>

namespace tessel {

namespace {

// An enumerator over a snapshot taken when it was made. Items are handed out with a
// reference that the caller releases.
template <class Interface, class Held, class Item>
class SnapshotEnum final : public ComObject<SnapshotEnum<Interface, Held, Item>, Interface> {
 public:
  explicit SnapshotEnum(std::vector<Held> items, std::size_t position = 0)
      : items_(std::move(items)), position_(position) {}

  HRESULT Next(ULONG count, Item* items, ULONG* fetched) override {
    return TESSEL_METHOD(&lock_, [&] {
      if (fetched) *fetched = 0;
      // fetched may be null only when a single item is requested, as the COM enumerator contract
      // allows.
      if (!items || (count != 1 && !fetched)) return E_POINTER;
      ULONG given = 0;
      for (; given < count && position_ < items_.size(); ++given, ++position_) items[given] = Hand(items_[position_]);
      if (fetched) *fetched = given;
      // S_FALSE means the snapshot ran out first; fetched then tells how many were given.
      return given == count ? S_OK : S_FALSE;
    });
  }
  HRESULT Skip(ULONG count) override {
    return TESSEL_METHOD(&lock_, [&] {
      const std::size_t left = items_.size() - position_;
      // Skipping past the end stops at the end. Example: with 3 left, Skip(5) moves by 3 and
      // returns S_FALSE.
      position_ += std::min<std::size_t>(count, left);
      return count <= left ? S_OK : S_FALSE;
    });
  }
  HRESULT Reset() override {
    return TESSEL_METHOD(&lock_, [&] {
      position_ = 0;
      return S_OK;
    });
  }
  HRESULT Clone(Interface** ppEnum) override {
    return TESSEL_METHOD(&lock_, [&] {
      if (!ppEnum) return E_POINTER;
      *ppEnum = SnapshotEnum::Make(items_, position_).Detach();
      return S_OK;
    });
  }

 private:
  static CONNECTDATA Hand(const CONNECTDATA& c) {
    c.pUnk->AddRef();
    return c;
  }
  static IConnectionPoint* Hand(const ComPtr<IConnectionPoint>& p) {
    p->AddRef();
    return p.Get();
  }

  CriticalSection lock_;
  std::vector<Held> items_;
  std::size_t position_;
};

// A snapshot of connections that holds a reference to each sink for its lifetime.
struct HeldConnection : CONNECTDATA {
  // The reference lasts until destruction, so a sink outlives its Unadvise while a snapshot holds
  // it.
  explicit HeldConnection(const ComPtr<IUnknown>& sink, DWORD cookie) : CONNECTDATA{sink.Get(), cookie} {
    pUnk->AddRef();
  }
  // Every copy, as when the vector grows or Clone copies the snapshot, takes its own reference.
  HeldConnection(const HeldConnection& o) : CONNECTDATA(o) { pUnk->AddRef(); }
  HeldConnection& operator=(const HeldConnection&) = delete;
  ~HeldConnection() { pUnk->Release(); }
};

using ConnectionEnum = SnapshotEnum<IEnumConnections, HeldConnection, CONNECTDATA>;
using ConnectionPointEnum = SnapshotEnum<IEnumConnectionPoints, ComPtr<IConnectionPoint>, IConnectionPoint*>;

}  // namespace

HRESULT ConnectionPoint::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Only these two identifiers are answered; the owner's other interfaces are not reachable from
  // here.
  if (riid != IID_IUnknown && riid != IID_IConnectionPoint) return E_NOINTERFACE;
  *ppv = static_cast<IConnectionPoint*>(this);
  AddRef();
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* pIID) {
  if (!pIID) return E_POINTER;
  *pIID = iid_;
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
  if (!ppCPC) return E_POINTER;
  owner_.AddRef();
  *ppCPC = &owner_;
  return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* pUnkSink, DWORD* pdwCookie) {
  return TESSEL_METHOD(nullptr, [&] {
    if (!pdwCookie) return E_POINTER;
    *pdwCookie = 0;
    if (!pUnkSink) return E_POINTER;
    ComPtr<IUnknown> sink;
    // The sink's QueryInterface runs before the lock is taken.
    if (FAILED(pUnkSink->QueryInterface(iid_, sink.ReleaseAndGetVoidAddress())) || !sink)
      return CONNECT_E_CANNOTCONNECT;
    Lock guard(lock_);
    // Cookie 0 is skipped on wrap: after 0xFFFFFFFF the next cookie is 1.
    if (++lastCookie_ == 0) ++lastCookie_;
    auto empty = std::find_if(connections_.begin(), connections_.end(), [](const Connection& c) { return !c.sink; });
    // Reusing an empty entry before appending means Size never shrinks.
    if (empty == connections_.end()) empty = connections_.insert(connections_.end(), Connection{});
    empty->cookie = lastCookie_;
    empty->sink = std::move(sink);
    *pdwCookie = lastCookie_;
    return S_OK;
  });
}

HRESULT ConnectionPoint::Unadvise(DWORD dwCookie) {
  return TESSEL_METHOD(nullptr, [&] {
    ComPtr<IUnknown> released;  // let go after the lock, in case the sink's end calls back
    {
      Lock guard(lock_);
      auto found = std::find_if(connections_.begin(), connections_.end(),
                                [&](const Connection& c) { return c.sink && c.cookie == dwCookie; });
      if (found == connections_.end()) return CONNECT_E_NOCONNECTION;
      // Moving the sink out leaves the entry empty in place, so later positions keep their
      // indices.
      released = std::move(found->sink);
      found->cookie = 0;
    }
    return S_OK;
  });
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** ppEnum) {
  return TESSEL_METHOD(&lock_, [&] {
    if (!ppEnum) return E_POINTER;
    *ppEnum = nullptr;
    std::vector<HeldConnection> snapshot;
    for (const auto& c : connections_)
      if (c.sink) snapshot.emplace_back(c.sink, c.cookie);
    *ppEnum = ConnectionEnum::Make(std::move(snapshot)).Detach();
    return S_OK;
  });
}

std::size_t ConnectionPoint::Size() const {
  Lock guard(lock_);
  return connections_.size();
}

ComPtr<IUnknown> ConnectionPoint::At(std::size_t position) const {
  Lock guard(lock_);
  // A position past the end gives null, the same as an empty entry.
  return position < connections_.size() ? connections_[position].sink : nullptr;
}

HRESULT FindConnectionPointIn(std::span<ConnectionPoint* const> points, REFIID riid, IConnectionPoint** ppCP) {
  if (!ppCP) return E_POINTER;
  *ppCP = nullptr;
  for (ConnectionPoint* point : points) {
    // The first point whose interface matches is returned.
    if (point->Interface() == riid) {
      point->AddRef();
      *ppCP = point;
      return S_OK;
    }
  }
  return CONNECT_E_NOCONNECTION;
}

HRESULT EnumConnectionPointsOf(std::span<ConnectionPoint* const> points, IEnumConnectionPoints** ppEnum) {
  return TESSEL_METHOD(nullptr, [&] {
    if (!ppEnum) return E_POINTER;
    *ppEnum = nullptr;
    std::vector<ComPtr<IConnectionPoint>> snapshot(points.begin(), points.end());
    *ppEnum = ConnectionPointEnum::Make(std::move(snapshot)).Detach();
    return S_OK;
  });
}

}  // namespace tessel
