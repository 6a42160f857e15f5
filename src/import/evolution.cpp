#include "frame/fault.h"
#include "services/services.h"

namespace tessel {

std::u16string CSRCServices::CurrentVersion() { return u"1"; }
HRESULT CSRCServices::UpdateDom() { return code::FileNotFound; }

}  // namespace tessel
