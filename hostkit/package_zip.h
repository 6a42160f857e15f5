// Zipping of a package directory into one file and back, for the package host.
#pragma once

#include <string>

#include "tessel/com.h"
#include "tessel/hostkit.h"

namespace tessel::hostkit {

struct PackageResult {
  HRESULT code = S_OK;
  std::string error;  // what went wrong, for the component's trace
};

// Zips the contents of `directory` (not the directory itself) into `file`. The archive is
// written beside `file` and renamed onto it, so a failure leaves `file` as it was. Links and
// special files are refused.
PackageResult ZipDirectory(const std::string& directory, const std::string& file);

// Restores the contents of `file` into `directory` (created when missing). Every entry is
// checked first: an absolute name, a ".." step or a link refuses the whole archive before
// anything is written, and so does an archive past the limits (entries, unpacked size,
// unpacked size against its own size). An entry that holds more than its stated size stops
// the unpacking.
PackageResult UnzipFile(const std::string& file, const std::string& directory, const UnpackLimits& limits = {});

}  // namespace tessel::hostkit
