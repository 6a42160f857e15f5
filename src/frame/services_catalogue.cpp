/*
 * Keeps a process-wide map from service numbers to COM objects behind one mutex:
 * RefshelfRegisterService fills, replaces or clears a slot, and RefshelfGetService hands out an
 * added reference to what a slot holds.
 */
#include "frame/services_catalogue.h"

#include "frame/module.h"

#include <map>
#include <mutex>

namespace {

std::mutex& CatalogueMutex() {
  static std::mutex m;
  return m;
}
std::map<ULONG, ComPtr<IUnknown>>& Catalogue() {
  static auto* services = new std::map<ULONG, ComPtr<IUnknown>>();  // outlives static destructors
  return *services;
}

}  // namespace

extern "C" int RefshelfGetService(ULONG number, IUnknown** service) {
  if (!service) return 0;
  *service = nullptr;
  std::lock_guard<std::mutex> g(CatalogueMutex());
  auto it = Catalogue().find(number);
  // A missing number and a slot holding null both answer 0, with *service left null.
  if (it == Catalogue().end() || !it->second) return 0;
  it->second.CopyTo(service);
  return 1;
}

extern "C" void RefshelfRegisterService(ULONG number, IUnknown* service) {
  ComPtr<IUnknown> old;
  {
    std::lock_guard<std::mutex> g(CatalogueMutex());
    auto& slot = Catalogue()[number];
    old = std::move(slot);
    slot = service;
    // Registering null removes the entry, so later lookups of that number answer 0.
    if (!service) Catalogue().erase(number);
  }
  // `old` is released outside the lock: a service's destructor may call back.
  if (service) tessel::OnHostServiceRegistered(number);
}
