// The exchange file kinds (root element names) and the parts of a document that every
// exchange file shares: its declaration, its schema reference and its file header.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "tessel/interfaces.h"
#include "tessel/xmldom.h"

namespace tessel {

// Looks the tag entry up in the table of exchange file kinds (exact comparison, first
// row wins). S_OK and the kind, the catalogue text (not for the section rows) and the
// flag (set only for the rows that carry it); S_FALSE and nothing changed when unknown.
HRESULT GetFileKind(std::u16string_view tagEntry, USHORT* kind, std::u16string* text, bool* flag);

// Adds the "xml" declaration before the document element (nothing without one).
void AddProcessingInstruction(IXMLDOMDocument2* document);
// Sets xmlns:xsi and xsi:noNamespaceSchemaLocation = root name + ".xsd" on the root.
void SetSchemaReference(IXMLDOMDocument2* document);

}  // namespace tessel
