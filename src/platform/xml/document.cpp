#include "platform/com/factory.h"

namespace tessel {

IClassFactory* DocumentClassObject() { return &UnavailableClassFactory::Instance(); }

}  // namespace tessel
