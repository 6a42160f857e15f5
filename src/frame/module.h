// The component module: its class objects and its one-time start.
#pragma once

#include "tessel/com.h"

namespace tessel {

// Class objects of the component's classes, defined by the subsystems that own them.
IClassFactory* ServicesClassObject();
IClassFactory* ElementClassObject();
IClassFactory* ElementListClassObject();
IClassFactory* AttributsClassObject();
IClassFactory* OutgoingSingletonClassObject();
IClassFactory* DocumentClassObject();

// Module start, once per process: registers the component's texts with the host's
// catalogue and reads the switches of the settings service.
void EnsureModuleStarted();

// Creation of a component class by identifier (used for the host bridge and documents).
HRESULT CreateComponentInstance(REFCLSID clsid, REFIID riid, void** ppv);

}  // namespace tessel
