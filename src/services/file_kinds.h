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

// Letter case folded for ASCII letters only: extensions and tag entries are ASCII.
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);

// The tag entry that a file extension chosen in the export dialog selects ("XVM", "XEF",
// "ZEF"); empty for any other extension.
std::u16string_view TagEntryOfExtension(std::u16string_view extension);
// The tag entry of a full export ("ZEF" package, "XEF" program); empty for any other.
std::u16string_view FullExportTagEntry(std::u16string_view extension);
// The output style sheet that turns an export into a text file ("TXT", "SCY"); empty for
// any other extension.
std::u16string_view OutputSheetOfExtension(std::u16string_view extension);

// Adds the "xml" declaration before the document element (nothing without one).
void AddProcessingInstruction(IXMLDOMDocument2* document);
// Sets xmlns:xsi and xsi:noNamespaceSchemaLocation = root name + ".xsd" on the root.
void SetSchemaReference(IXMLDOMDocument2* document);

}  // namespace tessel
