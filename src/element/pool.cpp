#include "element/pool.h"

namespace tessel {

namespace {

// The pools and their lock live as long as the process; the module releases the idle
// objects when it is unloaded. An idle object does not count as a live object of the
// module (DllCanUnloadNow): it is counted again when it is taken out.
struct Pools {
  CriticalSection lock;
  CSRCPool pools[3];
};

Pools& ThePools() {
  static Pools* pools = new Pools;
  return *pools;
}

}  // namespace

CriticalSection& PoolLock() { return ThePools().lock; }

CSRCPool& PoolOf(PoolKind kind) { return ThePools().pools[static_cast<int>(kind)]; }

void ClearUnusedPools() {
  for (PoolKind kind : {PoolKind::Element, PoolKind::ElementList, PoolKind::Attributs}) PoolOf(kind).ClearUnused();
}

std::size_t CSRCPool::Size() const {
  Lock lock(PoolLock());
  return entries_.size();
}

ComPtr<ISRCClearObject> CSRCPool::Take() {
  Lock lock(PoolLock());
  if (emptying_ || entries_.empty()) return {};
  ProfileStep profile(u"Use");
  ISRCClearObject* last = entries_.back();
  ComPtr<ISRCClearObject> result;
  try {
    if (SUCCEEDED(last->ClearObject())) result = ComPtr<ISRCClearObject>::Adopt(last);  // the pool's reference
  } catch (...) {
    Trace("SRC : optimisation of creation : explicit forget invalid ones ");
  }
  entries_.pop_back();  // an entry that could not be emptied is dropped without release
  ModuleLock();         // out of the pool: a live object again
  return result;
}

bool CSRCPool::Give(ISRCClearObject* object) {
  if (!PoolingEnabled()) return false;
  Lock lock(PoolLock());
  if (!object || emptying_) return false;
  ProfileStep profile(u"Unuse");
  if (entries_.size() >= kCapacity) return false;
  try {
    if (FAILED(object->ClearObject())) return false;
    entries_.push_back(object);  // leaves the array as it was when it throws
    object->AddRef();            // the pool's reference
    ModuleUnlock();
    return true;
  } catch (...) {
    Trace("SRC : optimisation of destruction : explicit forget invalid ones");
    return false;
  }
}

void CSRCPool::ClearUnused() {
  Lock lock(PoolLock());
  if (entries_.empty()) return;
  emptying_ = true;
  ProfileStep profile(u"ClearUnused");
  std::vector<ISRCClearObject*> idle;
  idle.swap(entries_);
  for (ISRCClearObject* object : idle) {
    ModuleLock();       // counted again, as its destruction uncounts it
    object->Release();  // not taken back while emptying: destroyed
  }
  emptying_ = false;
}

}  // namespace tessel
