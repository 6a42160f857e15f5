// tessel export: the elements of a loaded document given to a new export through the export
// interfaces, as an editor attaches what it built, and saved as an export.
#include <fstream>
#include <vector>

#include "cli.h"
#include "command.h"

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

bool HasElementChildren(IXMLDOMNode* node) { return FirstChildElement(node) != nullptr; }

ComPtr<ISRCElement> WrapperOf(IXMLDOMNode* node) {
  ComPtr<ISRCElement> element;
  Require(CoCreateInstance(CLSID_SRCElement, nullptr, CLSCTX_INPROC_SERVER, IID_ISRCElement,
                           element.ReleaseAndGetVoidAddress()));
  Require(element->SetXMLDOMNode(node));
  return element;
}

// Gives the source root's content to the export's root: its attributes and comments set
// through the element interface, its elements attached whole through the export interface
// (moved from the loaded document, not copied); a root without elements gives its text.
void MoveContent(ISRCElement* from, ISRCExportSource* exporter, ISRCElement* to) {
  ComPtr<IXMLDOMNode> node = NodeOf(from);
  CopyAttributes(node.Get(), to);
  if (!HasElementChildren(node.Get())) {
    Bstr text;
    Require(from->GetText(&text));
    if (!text.Empty()) Require(to->SetText(text));
    return;
  }
  ComPtr<IXMLDOMNode> child;
  node->get_firstChild(&child);
  while (child) {
    ComPtr<IXMLDOMNode> next;
    child->get_nextSibling(&next);
    DOMNodeType type = NODE_INVALID;
    child->get_nodeType(&type);
    if (type == NODE_ELEMENT) {
      Require(exporter->AddChild(to, WrapperOf(child.Get()).Get()));
    } else if (type == NODE_COMMENT) {
      Bstr text;
      child->get_text(&text);
      Require(ComPtr<ISRCElement>(to).As<ISRCEltEx>()->AddXMLComment(text));
    }
    child = next;
  }
}

bool IsTextOutput(const std::string& extension) {
  for (const auto& t : kTextOutputs)
    if (t.extension == extension) return true;
  return false;
}

// The root element of the export: the --tag option, else the kind that the output's
// extension selects in the export dialog, else the source's root. A root that the output's
// extension does not fit is refused before anything is written (a text list takes the
// variables of any kind).
std::u16string TagFor(const OutputFile& output, const std::string& extension, const std::string& tagOption,
                      ISRCElement* sourceRoot) {
  if (tagOption.empty())
    for (const auto& k : kDialogKinds)
      if (k.extension == extension) return std::u16string(k.tag);
  std::u16string tag = TesselFromUtf8(tagOption);
  if (tag.empty()) {
    Bstr name;
    Require(sourceRoot->GetElementName(&name));
    tag = name.View();
  }
  if (!IsTextOutput(extension))
    if (auto misfit = ExtensionMisfit(tag, extension))
      throw CommandError{kToolFault, output.DisplayName() + ": " + *misfit};
  return tag;
}

// Whether a document holds protected content as it is on disk (enciphered text), rather
// than protected elements in the clear (what `tessel import` writes).
bool HasEncipheredParts(IXMLDOMNode* root) {
  ComPtr<IXMLDOMNodeList> found;
  if (root->selectNodes(Bstr(u"//crypted"), &found) != S_OK) return false;
  ComPtr<IXMLDOMNode> node;
  while (found->nextNode(&node) == S_OK && node)
    if (!HasElementChildren(node.Get())) return true;
  return false;
}

}  // namespace

int ExportDocument(const std::string& in, const std::string& out, const std::string& tagOption,
                   const std::vector<PackageFile>& files) {
  InputFile input(in, "xml");
  OutputFile output(out);
  RequireSchemaFiles({"SrcXMLIndent.xsl"});
  RequireSourceDate();  // protected parts and package entries carry it
  // An exchange file goes through the import (deciphered, upgraded); a document in the
  // clear, with its protected parts marked by `crypted`, is exported as it stands.
  LoadedFile plain = LoadAsOnDisk(input);
  WarnAboutChangedInput("export", input.DisplayName());
  ComPtr<ISRCImportSource> source;
  ComPtr<ISRCElement> sourceRoot;
  if (MayHoldProtectedParts(input.Path()) && HasEncipheredParts(plain.root.Get())) {
    source = ImportFile(input);
    RewrapProtected(FindRestoredParts(input.Path(), source.Get()));
    ComPtr<IUnknown> sourceRootUnknown;
    Require(source->GetRoot(sourceRootUnknown.ReleaseAndGetUnknownAddress()));
    sourceRoot = AsElement(sourceRootUnknown.Get());
  } else {
    sourceRoot = WrapperOf(plain.root.Get());
  }

  std::string target = output.SavePath("XML");
  std::string ext = output.Extension("XML");
  std::u16string tag = TagFor(output, ext, tagOption, sourceRoot.Get());
  if (!files.empty() && ext != "ZEF") throw UsageError("--add: only a package (.zef) takes added files");

  auto exporter = NewServices<ISRCExportSource>();
  Require(exporter->InitExportWithoutDlg(Bstr(tag), Bstr(target.c_str())), output.DisplayName());
  ComPtr<ISRCSetting> setting = exporter.As<ISRCSetting>();
  Require(setting->SetFileExtension(Bstr(ext.c_str())));
  for (const auto& t : kTextOutputs) {
    if (t.extension != ext) continue;
    RequireSchemaFiles({TesselToUtf8(t.sheet)});
    Bstr schemaDirectory;
    Require(setting->GetDTDFilePath(&schemaDirectory));
    Require(setting->SetXSLFileName(Bstr(std::u16string(schemaDirectory.View()) + std::u16string(t.sheet))));
  }

  ComPtr<IUnknown> rootUnknown;
  Require(exporter->GetRoot(rootUnknown.ReleaseAndGetUnknownAddress()));
  MoveContent(sourceRoot.Get(), exporter.Get(), AsElement(rootUnknown.Get()).Get());
  if (source) source->EndImport();
  AddToPackage(exporter.Get(), files);
  TakePackageFailure();
  // The save runs before its failure's reason is taken (arguments are evaluated in no set order).
  ProgressPhase("writing");
  const HRESULT saved = exporter->Save();
  Require(saved, WithPackageFailure(output.DisplayName()));
  EndPackage(exporter.Get());
  output.Commit();
  KeepUntilExit(exporter.Get());
  return 0;
}

namespace {

struct ExportArguments {
  std::string in, out, tag;
  std::vector<std::string> add;
};

const RegisterCommand kExport{
    {"export", 20, "Give the elements of a document to a new export and save it as the export saves",
     "  tessel export line3-imported.xml -o line3.xef\n"
     "  tessel export samples/variables.xsy -o variables.txt\n"
     "  tessel export line3-imported.xml -o line3.zef --add manual.pdf:Docs --add samples/recipe.xst:Sections",
     [](CLI::App& command) -> Action {
       auto a = std::make_shared<ExportArguments>();
       command.add_option("IN", a->in, "document to export")->required();
       command.add_option("-o,--output", a->out, "exchange file to write (its extension selects the kind)")->required();
       command.add_option("--tag", a->tag, "root element (tag entry) of the export");
       command.add_option("--add", a->add,
                          "FILE[:DIR]: a file added to a package (.zef), in the package's directory DIR (default: its top)");
       return [a] {
         std::vector<PackageFile> files;
         for (const auto& value : a->add) files.push_back(ParseAddOption(value));
         return ExportDocument(a->in, a->out, a->tag, files);
       };
     }}};

}  // namespace

}  // namespace tessel::cli
