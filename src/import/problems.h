// An import problem: a naming conflict that an editor records while walking an import.
#pragma once

#include <list>
#include <string>

#include "tessel/comptr.h"
#include "tessel/interfaces.h"

namespace tessel {

class ImportPbLstStruct {
 public:
  virtual ~ImportPbLstStruct() = default;

  std::u16string description;
  std::u16string type;
  std::u16string name;
  DWORD option = 5;
  DWORD defaultOption = 4;
  ComPtr<ISRCAttributs> attributes;  // "attributValue" (replacement), "OldAttributValue", ...
};

using ImportProblemList = std::list<ImportPbLstStruct>;

}  // namespace tessel
