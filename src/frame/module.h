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

// Module start, once per process when the library is loaded: registers the component's
// texts with the host's catalogue and reads the switches of the settings service.
void EnsureModuleStarted();
// Called when the host registers a service: the start's steps that need it run then.
void OnHostServiceRegistered(ULONG number);
// Module end, when the library is unloaded: releases the idle objects of the pools and the
// shared cipher key.
void UnloadModule();

// Creation of a component class by identifier (used for the host bridge and documents).
HRESULT CreateComponentInstance(REFCLSID clsid, REFIID riid, void** ppv);

}  // namespace tessel
