#include "platform/com/factory.h"

namespace tessel {

IClassFactory* ElementListClassObject() { return &UnavailableClassFactory::Instance(); }

}  // namespace tessel
