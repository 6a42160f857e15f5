// The file information of a services object: names of the document's file, schema
// (DTD) directory and file, XSL file, extension, and the document itself.
#pragma once

#include <string>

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

  std::u16string fileName;
  std::u16string dtdFilePath;  // the schema directory, ending with a separator
  std::u16string dtdFileName;
  bool fullDTDFileNameState = false;
  std::u16string xslFileName;
  std::u16string fileExtension;  // without the dot
  ComPtr<IXMLDOMDocument2> document;
  ComPtr<IUnknown> secondNode;
};

}  // namespace tessel
