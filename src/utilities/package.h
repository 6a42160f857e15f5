// The full-application package: its working directory "ThirdPartyFullExport" below the
// root that the package host gives, and the state of an export or import under way.
#pragma once

#include <string>

#include "tessel/com.h"

namespace tessel {

class CSRCZefInfo {
 public:
  virtual ~CSRCZefInfo() = default;

  std::u16string rootDirectory;
  std::u16string relativeDirectory;
  std::u16string fullDirectory;
  std::u16string extra;
  LONG fullApplication = 0;
};

}  // namespace tessel
