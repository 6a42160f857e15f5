// tessel check: each file loaded as the workbench's own import loads it (its root element
// checked against its extension), then validated against the schema of its kind.
#include <cstdio>

#include <tessel/hostkit.h>

#include "cli.h"

namespace tessel::cli {

namespace {

constexpr std::u16string_view kXsiAttribute = u"xmlns:xsi";
constexpr std::u16string_view kXsiNamespace = u"http://www.w3.org/2001/XMLSchema-instance";
constexpr std::u16string_view kSchemaLocation = u"xsi:noNamespaceSchemaLocation";

std::string Attribute(ISRCElement* element, const char16_t* name) {
  Bstr value;
  if (!element || element->GetAttributeValue(Bstr(name), &value) != S_OK) return {};
  return value.Utf8();
}

// The root element of the services object's document, as wrapper and as DOM element.
ComPtr<ISRCElement> RootOf(ISRCImportSource* services) {
  ComPtr<IUnknown> root;
  Require(services->GetRoot(root.ReleaseAndGetUnknownAddress()));
  return root.As<ISRCElement>();
}

// Validates against the schema of the root's kind ("<root>.xsd" of the schema directory).
// Returns the problems found (empty when valid); no schema for the kind is not a problem.
std::string Validate(ISRCElement* root) {
  ComPtr<IUnknown> unknown;
  Require(root->GetXMLDOMNode(unknown.ReleaseAndGetUnknownAddress()));
  ComPtr<IXMLDOMElement> element = unknown.As<IXMLDOMElement>();
  ComPtr<IXMLDOMDocument2> document;
  Require(element->get_ownerDocument(&document));
  Bstr location;
  if (element->getAttribute(Bstr(kSchemaLocation), &location) != S_OK) {
    Bstr name;
    element->get_tagName(&name);
    Require(element->setAttribute(Bstr(kXsiAttribute), Bstr(kXsiNamespace)));
    Require(element->setAttribute(Bstr(kSchemaLocation), Bstr(std::u16string(name.View()) + u".xsd")));
  }
  ComPtr<IXMLDOMParseError> error;
  HRESULT hr = document->validate(&error);
  if (hr == S_OK || hr == XML_E_NO_SCHEMA || !error) return {};
  LONG code = 0, line = 0, column = 0;
  Bstr reason;
  error->get_errorCode(&code);
  error->get_line(&line);
  error->get_linepos(&column);
  error->get_reason(&reason);
  std::string text = reason.Utf8();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (code == XML_E_NO_SCHEMA) return {};
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + text;
}

bool CheckOne(const std::string& file) {
  auto norvik = NewServices<ISRCNorvikServices>();
  HRESULT hr = norvik->InitNorvikServerImportWithoutDlg(Bstr(file.c_str()));
  ComPtr<ISRCImportSource> services = norvik.As<ISRCImportSource>();
  if (FAILED(hr)) {
    std::string detail = hr == static_cast<HRESULT>(0xA8730083) && !ParseErrorOf(file)
                             ? "the root element does not fit the file's extension"
                             : ParseErrorOf(file).value_or(hostkit::DescribeCode(hr));
    std::printf("%s: FAILED: %s\n", file.c_str(), detail.c_str());
    services->CloseImport(static_cast<ULONG>(hr), nullptr);
    return false;
  }
  ComPtr<ISRCElement> root = RootOf(services.Get());
  Bstr kind;
  root->GetElementName(&kind);
  ComPtr<IUnknown> header;
  ComPtr<ISRCWalkSource> walk = services.As<ISRCWalkSource>();
  walk->SelectSingleElement(Bstr(u"fileHeader"), header.ReleaseAndGetUnknownAddress());
  std::string version = Attribute(header.As<ISRCElement>().Get(), u"DTDVersion");
  std::string problems = Validate(root.Get());
  services->EndImport();
  std::printf("%s: %s, format version %s: %s\n", file.c_str(), kind.Utf8().c_str(),
              version.empty() ? "1" : version.c_str(), problems.empty() ? "OK" : ("INVALID: " + problems).c_str());
  return problems.empty();
}

}  // namespace

int RunCheck(const std::vector<std::string>& files) {
  bool allGood = true;
  for (const auto& file : files) {
    try {
      allGood = CheckOne(file) && allGood;
    } catch (const CommandError& e) {
      std::printf("%s: FAILED: %s\n", file.c_str(), e.detail.empty() ? file.c_str() : e.detail.c_str());
      allGood = false;
    }
  }
  return allGood ? 0 : 1;
}

}  // namespace tessel::cli
