#include "platform/com/factory.h"

namespace tessel {

IClassFactory* AttributsClassObject() { return &UnavailableClassFactory::Instance(); }

}  // namespace tessel
