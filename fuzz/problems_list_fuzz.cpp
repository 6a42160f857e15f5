// The conflict list of the tessel tool: every line is read or refused with a reason; the
// fields of a line read give the same line back; a name's XPath literal selects exactly the
// element whose attribute holds that name, whatever quotes it has.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/xml/dom.h"
#include "problems_list.h"
#include "tessel/comptr.h"

namespace {

void ReadLine(std::string_view line) {
  std::optional<tessel::cli::ProblemLine> read;
  try {
    read = tessel::cli::ParseProblemLine(line);
  } catch (const tessel::cli::ProblemLineError&) {
    return;
  }
  if (!read) return;
  for (const std::string* field : {&read->type, &read->name, &read->option, &read->newName})
    if (field->find('\t') != std::string::npos) __builtin_trap();
  // Written back as a line that ends with CR LF: only that CR is taken off again (a new name
  // may itself end with CR).
  auto again =
      tessel::cli::ParseProblemLine(read->type + "\t" + read->name + "\t" + read->option + "\t" + read->newName + "\r");
  if (!again || again->type != read->type || again->name != read->name || again->newName != read->newName) __builtin_trap();
}

// The literal of `name` finds the element that holds it, and not the one that holds more.
void SelectByLiteral(std::string_view name) {
  ComPtr<IXMLDOMDocument2> doc;
  if (tessel::CreateDOMDocument(doc.GetAddressOf()) != S_OK) return;
  VARIANT_BOOL ok = VARIANT_FALSE;
  if (doc->loadXML(Bstr("<r><e/><e/></r>"), &ok) != S_OK) return;
  ComPtr<IXMLDOMNodeList> elements;
  if (doc->selectNodes(Bstr("/r/e"), elements.GetAddressOf()) != S_OK) return;
  ComPtr<IXMLDOMNode> first, second;
  elements->nextNode(first.GetAddressOf());
  elements->nextNode(second.GetAddressOf());
  const std::string text(name);
  if (TesselToUtf8(TesselFromUtf8(text)) != text) return;  // the query would read other text
  if (first.As<IXMLDOMElement>()->setAttribute(Bstr("n"), Bstr(text)) != S_OK) return;  // no XML text
  if (second.As<IXMLDOMElement>()->setAttribute(Bstr("n"), Bstr(text + "'\"")) != S_OK) return;
  ComPtr<IXMLDOMNodeList> found;
  if (doc->selectNodes(Bstr("/r/e[@n=" + tessel::cli::XPathLiteral(text) + "]"), found.GetAddressOf()) != S_OK)
    __builtin_trap();
  LONG length = 0;
  found->get_length(&length);
  if (length != 1) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  for (std::size_t start = 0; start <= input.size();) {
    std::size_t end = input.find('\n', start);
    ReadLine(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  SelectByLiteral(input.substr(0, input.find('\n')));
  return 0;
}
