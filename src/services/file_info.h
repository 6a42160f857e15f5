// The file information of a services object: names of the document's file, schema
// (DTD) directory and file, XSL file, extension, and the document itself.
#pragma once

#include <string>
#include <string_view>

#include "tessel/comptr.h"
#include "tessel/xmldom.h"

namespace tessel {

class CXMLDocFileInfo {
 public:
  virtual ~CXMLDocFileInfo() = default;

  // Releases the document, empties the texts and clears the full-name state.
  void Reset();
  // The DTD file path followed by the DTD file name with the full-name state set, else the
  // DTD file name alone.
  std::u16string FullDTDFileName() const;
  // A file of the schema directory (rules, evolution): the directory and the name, joined
  // with a separator when the directory was given without one.
  std::u16string SchemaFile(std::u16string_view name) const;

  std::u16string fileName;
  std::u16string dtdFilePath;  // the schema directory, as the initialisation gave it
  std::u16string dtdFileName;
  bool fullDTDFileNameState = false;
  std::u16string xslFileName;
  std::u16string fileExtension;  // without the dot
  ComPtr<IXMLDOMDocument2> document;
  ComPtr<IUnknown> secondNode;
};

}  // namespace tessel
