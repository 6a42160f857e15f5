// Validation against the XML Schema named by the root's xsi:noNamespaceSchemaLocation.
#pragma once

#include <libxml/tree.h>

#include <string>

#include "platform/xml/parse_error.h"

namespace tessel::xml {

// S_OK valid, S_FALSE invalid (error filled with the first problem and its line), and
// XML_E_NOT_LOADED / XML_E_NO_SCHEMA as codes and in the error. The schema location is
// resolved against the document's URL; compiled schemas are kept by path and time.
HRESULT ValidateDocument(xmlDocPtr doc, const std::u16string& url, ComPtr<ParseError>& error);

}  // namespace tessel::xml
