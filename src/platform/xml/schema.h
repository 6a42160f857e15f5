// Validation against the schema that the component chose for a document: the file named
// after the document element ("<root>.xsd") in the schema directory set for it. A location
// that the document names (xsi:noNamespaceSchemaLocation) is never read.
#pragma once

#include <libxml/tree.h>

#include <string>

#include "platform/xml/parse_error.h"

namespace tessel::xml {

// S_OK valid, S_FALSE invalid (error filled with the first problem and its line);
// XML_E_NOT_LOADED without document element, XML_E_NO_SCHEMA without schema directory, and
// the file's system error code (or the schema's parse code) when the schema cannot be read
// or compiled, its path in the error's reason. Compiled schemas are kept by path and time.
// With allErrors, every schema error goes into the error's list, not only the first.
HRESULT ValidateDocument(xmlDocPtr doc, const std::u16string& schemaDirectory, const std::u16string& url,
                         bool allErrors, ComPtr<ParseError>& error);

}  // namespace tessel::xml
