// Style sheet files compiled once: a compiled sheet is kept by its file's path while the
// file keeps its modification time, size and inode, so that a sheet that transforms
// document after document (an evolution step, the short tags, a text output) is parsed and
// compiled once. A sheet's imported and included files are not watched.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>

#include "tessel/xmldom.h"

namespace tessel::xml {

class CompiledSheet;
using SheetHandle = std::shared_ptr<const CompiledSheet>;

// What a compiled sheet is kept by, taken before the file is read.
struct SheetStamp {
  std::string path;
  struct timespec modified {};
  off_t size = 0;
  ino_t inode = 0;
  dev_t device = 0;
};
std::optional<SheetStamp> StampOf(const std::string& path);

// The sheet compiled from the file as the stamp says it is; null when there is none.
SheetHandle CachedSheet(const SheetStamp& stamp);
// Compiles the sheet loaded from the stamped file and keeps it; null when it does not
// compile (transformNodeToObject with that document then fails as well).
SheetHandle CompileSheetFile(const SheetStamp& stamp, IXMLDOMNode* sheet);

// transformNode and transformNodeToObject of a node with a compiled sheet.
HRESULT TransformToText(IXMLDOMNode* source, const CompiledSheet& sheet, BSTR* output);
HRESULT TransformToDocument(IXMLDOMNode* source, const CompiledSheet& sheet, IUnknown* outputDocument);

}  // namespace tessel::xml
