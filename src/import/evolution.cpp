// The format evolution: the current format version, and the upgrade of an imported
// document by the steps of "SrcEvolution.xsl" between its version and the current one.
#include <cstdlib>

#include "element/element.h"
#include "element/query.h"
#include "frame/fault.h"
#include "frame/profile.h"
#include "platform/com/utf.h"
#include "platform/sys/files.h"
#include "services/services.h"

namespace tessel {

namespace {

constexpr std::u16string_view kEvolutionFile = u"SrcEvolution.xsl";
constexpr std::u16string_view kDefaultVersion = u"1";
constexpr std::u16string_view kVersionNumber = u"VNumber";
constexpr std::u16string_view kFileHeader = u"fileHeader";
constexpr std::u16string_view kDocumentVersion = u"DTDVersion";
constexpr std::u16string_view kXslRequest = u"XSLRequest";
constexpr std::u16string_view kOnlyOnce = u"OnlyOnce";
constexpr std::u16string_view kAttribute = u"attribut";
constexpr std::u16string_view kNewValue = u"NewValue";

// An attribute of an element wrapper; empty when it is missing (a failure is reported).
std::u16string AttributeOf(ISRCElement* element, std::u16string_view name) {
  if (!element) return {};
  Bstr value;
  Check(element->GetAttributeValue(Bstr(name), &value));
  return std::u16string(value.View());
}

std::u16string OrDefault(std::u16string value) { return value.empty() ? std::u16string(kDefaultVersion) : value; }

// "OnlyOnce" counts by its lowest 8 bits: 256 means all, like 0.
bool OnlyOnce(std::u16string_view value) { return (std::strtol(ToUtf8(value).c_str(), nullptr, 10) & 0xFF) != 0; }

// The steps that lead from the document's version to the current one, in file order. The
// versions are compared as numbers; each stands in the query as a literal, so a version
// read from the imported file cannot change what the query selects.
std::u16string StepsExpression(std::u16string_view documentVersion, std::u16string_view currentVersion) {
  std::u16string number = u"number(@" + std::u16string(kVersionNumber) + u")";
  return u"//Version[" + number + u">number(" + XPathLiteral(documentVersion) + u") and " + number + u"<=number(" +
         XPathLiteral(currentVersion) + u")]/requests";
}

// Sets the request's attribute on one selected node.
HRESULT SetRequestedAttribute(IXMLDOMNode* node, const Bstr& attribute, const Bstr& value) {
  ComPtr<ISRCElement> element = MakeElement(node);
  return element ? element->SetAttribute(attribute, value) : E_POINTER;
}

}  // namespace

std::u16string CSRCServices::CurrentVersion() {
  std::u16string path = fileInfo_.SchemaFile(kEvolutionFile);
  if (!sys::FileExists(path)) return std::u16string(kDefaultVersion);
  ComPtr<IXMLDOMDocument2> evolution;
  Check(LoadDocument(evolution, path));
  ComPtr<IXMLDOMElement> root;
  if (evolution) Check(evolution->get_documentElement(&root));
  if (!root) return std::u16string(kDefaultVersion);
  return OrDefault(AttributeOf(MakeElement(root.Get()).Get(), kVersionNumber));
}

HRESULT CSRCServices::UpdateDom() {
  CSRCTimeProfile profile(u"UpdateDom");
  std::u16string path = fileInfo_.SchemaFile(kEvolutionFile);
  if (!sys::FileExists(path)) return code::FileNotFound;

  std::u16string documentVersion;
  {
    // Released before the steps: a style sheet step changes the tree itself only while
    // nothing else holds any of it.
    ComPtr<IUnknown> header;
    Check(SelectSingleElement(Bstr(kFileHeader), header.ReleaseAndGetAddressOf()));
    if (header) documentVersion = AttributeOf(QueryAs<ISRCElement>(header.Get()).Get(), kDocumentVersion);
  }
  documentVersion = OrDefault(std::move(documentVersion));
  std::u16string currentVersion = CurrentVersion();

  ComPtr<IXMLDOMDocument2> evolution;
  Check(LoadDocument(evolution, path));
  if (!evolution) return S_OK;
  ComPtr<IXMLDOMNodeList> requests;
  HRESULT hr = evolution->selectNodes(Bstr(StepsExpression(documentVersion, currentVersion)), &requests);
  if (FAILED(hr) || !requests) {
    Check(XmlCode(hr));
    return S_OK;
  }

  // A step that fails stops the upgrade: the document would otherwise come in half upgraded
  // (a later step may already have set its new version), as if all was well.
  auto failed = [&](HRESULT code, std::u16string_view step) {
    Check(code);
    Trace("UpdateDom: step {%s} failed", step);
    return code::ImportFailed;
  };
  ComPtr<IXMLDOMNode> request;
  while (requests->nextNode(&request) == S_OK && request) {
    Bstr query;
    Check(request->get_text(&query));
    ComPtr<ISRCElement> step = MakeElement(request.Get());
    NotNull(step.Get());

    std::u16string xsl = AttributeOf(step.Get(), kXslRequest);
    if (!xsl.empty()) {
      if (HRESULT applied = ApplyXSL(Bstr(xsl)); FAILED(applied)) return failed(applied, xsl);
      continue;
    }
    bool onlyOnce = OnlyOnce(AttributeOf(step.Get(), kOnlyOnce));
    IXMLDOMDocument2* document = fileInfo_.document.Get();
    if (!document) continue;

    ComPtr<IXMLDOMNodeList> selected;
    if (onlyOnce) {
      ComPtr<IXMLDOMNode> first;
      hr = document->selectSingleNode(query, &first);
      if (FAILED(hr)) return failed(XmlCode(hr), query.View());
      if (!first) continue;
      hr = SetRequestedAttribute(first.Get(), Bstr(AttributeOf(step.Get(), kAttribute)),
                                 Bstr(AttributeOf(step.Get(), kNewValue)));
      if (FAILED(hr)) return failed(hr, query.View());
      continue;
    }
    hr = document->selectNodes(query, &selected);
    if (FAILED(hr)) return failed(XmlCode(hr), query.View());
    LONG count = 0;
    if (!selected || FAILED(selected->get_length(&count)) || count == 0) continue;
    Bstr attribute(AttributeOf(step.Get(), kAttribute)), value(AttributeOf(step.Get(), kNewValue));
    ComPtr<IXMLDOMNode> node;
    while (selected->nextNode(&node) == S_OK && node)
      if (hr = SetRequestedAttribute(node.Get(), attribute, value); FAILED(hr)) return failed(hr, query.View());
  }
  return S_OK;
}

}  // namespace tessel
