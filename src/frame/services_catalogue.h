// The host service catalogue: services registered by the host, asked for by number.
#pragma once

#include "tessel/comptr.h"
#include "tessel/host.h"

namespace tessel {

// The service of that number asked for T; null when the host has none (a normal case).
template <class T>
ComPtr<T> GetService(ULONG number) {
  IUnknown* raw = nullptr;
  if (!RefshelfGetService(number, &raw) || !raw) return {};
  ComPtr<IUnknown> unk = ComPtr<IUnknown>::Adopt(raw);
  return unk.As<T>();
}

}  // namespace tessel
