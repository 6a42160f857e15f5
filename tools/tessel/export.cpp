// tessel export: the document of a file rebuilt element by element through the export
// interfaces, as an editor builds it, and saved as an export.
#include <fstream>

#include "cli.h"

namespace tessel::cli {

namespace {

struct ExtensionTag {
  std::string_view extension;
  std::u16string_view tag;
};
// The extensions that select a kind in the export dialog.
constexpr ExtensionTag kDialogKinds[] = {
    {"XVM", u"XVMExchangeFile"}, {"XEF", u"FEFExchangeFile"}, {"ZEF", u"ZEFExchangeFile"}};

struct ExtensionSheet {
  std::string_view extension;
  std::u16string_view sheet;
};
constexpr ExtensionSheet kTextOutputs[] = {{"TXT", u"XML2TXT.xsl"}, {"SCY", u"XML2SCY.xsl"}};

ComPtr<ISRCElement> AsElement(IUnknown* unknown) {
  ComPtr<ISRCElement> element;
  if (unknown) Require(unknown->QueryInterface(IID_ISRCElement, element.ReleaseAndGetVoidAddress()));
  return element;
}

ComPtr<IXMLDOMNode> NodeOf(ISRCElement* element) {
  ComPtr<IUnknown> unknown;
  Require(element->GetXMLDOMNode(unknown.ReleaseAndGetUnknownAddress()));
  return unknown.As<IXMLDOMNode>();
}

void CopyAttributes(IXMLDOMNode* from, ISRCElement* to) {
  ComPtr<IXMLDOMNamedNodeMap> attributes;
  if (from->get_attributes(&attributes) != S_OK || !attributes) return;
  LONG count = 0;
  attributes->get_length(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IXMLDOMNode> attribute;
    if (attributes->get_item(i, &attribute) != S_OK || !attribute) continue;
    Bstr name, value;
    attribute->get_nodeName(&name);
    attribute->get_text(&value);
    Require(to->SetAttribute(name, value));
  }
}

bool HasElementChildren(IXMLDOMNode* node) {
  ComPtr<IXMLDOMNode> child;
  node->get_firstChild(&child);
  while (child) {
    DOMNodeType type = NODE_INVALID;
    child->get_nodeType(&type);
    if (type == NODE_ELEMENT) return true;
    ComPtr<IXMLDOMNode> next;
    child->get_nextSibling(&next);
    child = next;
  }
  return false;
}

// Copies the attributes and the content of one element into another, recursively: child
// elements as sub-elements, XML comments as comments, the text of a text-only element.
void CopyContent(ISRCElement* from, ISRCElement* to) {
  ComPtr<IXMLDOMNode> node = NodeOf(from);
  CopyAttributes(node.Get(), to);
  if (!HasElementChildren(node.Get())) {
    Bstr text;
    Require(from->GetText(&text));
    if (!text.Empty()) Require(to->SetText(text));
    return;
  }
  ComPtr<IUnknown> listUnknown;
  Require(from->GetChildElementList(listUnknown.ReleaseAndGetUnknownAddress()));
  ComPtr<ISRCElementList> children = listUnknown.As<ISRCElementList>();
  ComPtr<IUnknown> childUnknown;
  while (children->GetNext(childUnknown.ReleaseAndGetUnknownAddress()) == S_OK && childUnknown) {
    ComPtr<ISRCElement> child = AsElement(childUnknown.Get());
    ComPtr<IXMLDOMNode> childNode = NodeOf(child.Get());
    DOMNodeType type = NODE_INVALID;
    childNode->get_nodeType(&type);
    if (type == NODE_ELEMENT) {
      Bstr name;
      Require(child->GetElementName(&name));
      ComPtr<IUnknown> made;
      Require(to->CreateSubElement(name, made.ReleaseAndGetUnknownAddress()));
      CopyContent(child.Get(), AsElement(made.Get()).Get());
    } else if (type == NODE_COMMENT) {
      Bstr text;
      childNode->get_text(&text);
      Require(ComPtr<ISRCElement>(to).As<ISRCEltEx>()->AddXMLComment(text));
    }
  }
}

std::u16string TagFor(const std::string& out, const std::string& tagOption, ISRCElement* sourceRoot) {
  if (!tagOption.empty()) return TesselFromUtf8(tagOption);
  std::string ext = UpperExtension(out);
  for (const auto& k : kDialogKinds)
    if (k.extension == ext) return std::u16string(k.tag);
  Bstr name;
  Require(sourceRoot->GetElementName(&name));
  return std::u16string(name.View());
}

}  // namespace

int RunExport(const std::string& in, const std::string& out, const std::string& tagOption) {
  InputFile input(in, "xml");
  auto source = ImportFile(input.Path());
  RewrapProtected(input.Path(), source.Get());
  ComPtr<IUnknown> sourceRootUnknown;
  Require(source->GetRoot(sourceRootUnknown.ReleaseAndGetUnknownAddress()));
  ComPtr<ISRCElement> sourceRoot = AsElement(sourceRootUnknown.Get());

  bool toStdout = out == "-";
  std::string target = toStdout ? ToolTempDirectory() + "/export.xml" : out;
  std::u16string tag = TagFor(target, tagOption, sourceRoot.Get());

  auto exporter = NewServices<ISRCExportSource>();
  Require(exporter->InitExportWithoutDlg(Bstr(tag), Bstr(target.c_str())), target);
  ComPtr<ISRCSetting> setting = exporter.As<ISRCSetting>();
  std::string ext = UpperExtension(target);
  Require(setting->SetFileExtension(Bstr(ext.c_str())));
  for (const auto& t : kTextOutputs) {
    if (t.extension != ext) continue;
    Bstr schemaDirectory;
    Require(setting->GetDTDFilePath(&schemaDirectory));
    Require(setting->SetXSLFileName(Bstr(std::u16string(schemaDirectory.View()) + std::u16string(t.sheet))));
  }

  ComPtr<IUnknown> rootUnknown;
  Require(exporter->GetRoot(rootUnknown.ReleaseAndGetUnknownAddress()));
  CopyContent(sourceRoot.Get(), AsElement(rootUnknown.Get()).Get());
  source->EndImport();
  Require(exporter->Save(), target);
  if (toStdout) {
    std::ifstream saved(target, std::ios::binary);
    WriteOutput("-", ReadAll(saved));
  }
  return 0;
}

}  // namespace tessel::cli
