#include "platform/com/factory.h"

namespace tessel {

IClassFactory* ElementClassObject() { return &UnavailableClassFactory::Instance(); }

}  // namespace tessel
