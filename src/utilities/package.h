// The full-application package: its working directory "ThirdPartyFullExport" below the
// root that the package host gives, and the state of an export or import under way.
//
// Everything the package writes or removes stays inside the working directory: names that
// the host gives are taken relative to it and refused when they lead out of it, and no
// operation follows a symbolic link found below it (a link is removed, never its target).
#pragma once

#include <string>
#include <string_view>

#include "tessel/com.h"

namespace tessel {

class CSRCZefInfo {
 public:
  virtual ~CSRCZefInfo() = default;

  std::u16string rootDirectory;
  std::u16string relativeDirectory;
  std::u16string fullDirectory;  // the working directory
  std::u16string extra;
  LONG fullApplication = 0;  // non-zero while a package export or import is under way

  // The package begun: an empty working directory. Raises 0xA8730094 when it fails.
  void InitForExport();
  // The package `file` unzipped into a new working directory. Raises 0xA8730090 when it
  // fails (the package is then not under way).
  void InitForImport(std::u16string_view file);
  // No package under way, and no working directory left from an earlier one.
  HRESULT Reset();
  // The working directory's "velora.xef"; empty while no package is under way.
  std::u16string MainFilePath() const;

  // The working directory zipped into `file`; an existing file is replaced only by a
  // complete package.
  HRESULT ZipAndSaveZefFile(std::u16string_view file);
  HRESULT UnzipZefFile(std::u16string_view file);

  // The working directory (or the relative directory), with a final separator on request.
  std::u16string PackagePath(bool full, bool withSeparator) const;
  // A directory below the working directory (its parent must exist).
  HRESULT CreateRelativeDirectory(std::u16string_view relative);
  // `source` copied into the working directory as `relative`/`name`. With failIfExists an
  // existing target is kept and the copy fails.
  HRESULT CopyIntoPackage(std::u16string_view source, std::u16string_view relative, std::u16string_view name,
                          bool failIfExists);

  // The file operations, each with its trace and its code (system errors mapped).
  HRESULT CreateEmptyZefDirectory();
  HRESULT DeleteDirectory(std::u16string_view path, bool resetAttributes);
  HRESULT DeleteFile(std::u16string_view path, bool resetAttributes);

 private:
  HRESULT SetPaths();
  HRESULT RemoveWorkingDirectory();  // when there is one
};

}  // namespace tessel
