#include "platform/com/factory.h"

namespace tessel {

IClassFactory* OutgoingSingletonClassObject() { return &UnavailableClassFactory::Instance(); }

}  // namespace tessel
