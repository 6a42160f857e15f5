// Writing documents and nodes as XML (UTF-8): to text for the xml property, and to a file
// by the atomic save.
#pragma once

#include <libxml/tree.h>

#include <string>
#include <string_view>

#include "platform/xml/writer.h"
#include "tessel/com.h"

namespace tessel::xml {

struct Tree;

// The node as XML text, without declaration; a document with its declaration when it has
// one, each top-level node followed by a line end.
std::string NodeXml(xmlNodePtr node);
std::string DocumentXml(const Tree& tree);

// Writes the document in UTF-8 whole or not at all (sys::AtomicFile: through symbolic
// links, directly into devices and FIFOs, keeping the target's permissions), so a failed
// save leaves the old file as it was. Codes: E_INVALIDARG (directory missing), E_ACCESSDENIED, E_OUTOFMEMORY, else
// HRESULT_FROM_WIN32 of the system error (also set as the thread's last system error).
// S_FALSE, with nothing written, when the indentation is declined (writer.h).
HRESULT SaveDocumentFile(const Tree& tree, std::string_view path, Layout layout = Layout::AsIs);

}  // namespace tessel::xml
