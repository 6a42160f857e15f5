// tessel check: each file loaded as the workbench's own import loads it (its root element
// checked against its extension), then validated against the schema of its kind.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <tessel/hostkit.h>

#include "cli.h"
#include "command.h"

namespace tessel::cli {

namespace {

constexpr std::u16string_view kXsiAttribute = u"xmlns:xsi";
constexpr std::u16string_view kXsiNamespace = u"http://www.w3.org/2001/XMLSchema-instance";
constexpr std::u16string_view kSchemaLocation = u"xsi:noNamespaceSchemaLocation";

// The root element of the services object's document, as wrapper and as DOM element.
ComPtr<ISRCElement> RootOf(ISRCImportSource* services) {
  ComPtr<IUnknown> root;
  Require(services->GetRoot(root.ReleaseAndGetUnknownAddress()));
  return root.As<ISRCElement>();
}

struct Validation {
  enum { Valid, Invalid, NotValidated } outcome = Valid;
  std::string text;  // why there was no validation
  FileErrors errors;  // the problems found
};

// Validates against the schema of the root's kind ("<root>.xsd" of the schema directory);
// a kind without a usable schema is not validated, which is not valid either.
Validation Validate(ISRCElement* root, const std::u16string& schemaDirectory) {
  ComPtr<IUnknown> unknown;
  Require(root->GetXMLDOMNode(unknown.ReleaseAndGetUnknownAddress()));
  ComPtr<IXMLDOMElement> element = unknown.As<IXMLDOMElement>();
  ComPtr<IXMLDOMDocument2> document;
  Require(element->get_ownerDocument(&document));
  // The schema of the kind, from the schema directory, whatever the file names.
  Bstr name;
  element->get_tagName(&name);
  std::u16string schema = schemaDirectory + std::u16string(name.View()) + u".xsd";
  const Validation notValidated{Validation::NotValidated,
                                 "the schema folder " + SchemaFolder() + " has no usable " + name.Utf8() + ".xsd", {}};
  if (!std::filesystem::exists(TesselToUtf8(schema))) return notValidated;
  Require(element->setAttribute(Bstr(kXsiAttribute), Bstr(kXsiNamespace)));
  Require(element->setAttribute(Bstr(kSchemaLocation), Bstr(schema)));
  Require(document->setProperty(Bstr(u"MultipleErrorMessages"), VARIANT_TRUE));
  ComPtr<IXMLDOMParseError> error;
  HRESULT hr = document->validate(&error);
  if (hr == XML_E_NO_SCHEMA) return notValidated;
  if (hr == S_OK || !error) return {};
  LONG code = 0;
  error->get_errorCode(&code);
  if (code == XML_E_NO_SCHEMA) return notValidated;
  return {Validation::Invalid, {}, ErrorsOf(error.Get())};
}

// The format version in the header of a loaded document ("1" without one).
std::string HeaderVersion(ISRCElement* root) {
  ComPtr<IUnknown> node;
  Require(root->GetXMLDOMNode(node.ReleaseAndGetUnknownAddress()));
  ComPtr<IXMLDOMNode> header;
  if (node.As<IXMLDOMNode>()->selectSingleNode(Bstr(u"fileHeader"), &header) != S_OK || !header) return "1";
  Bstr version;
  if (header.As<IXMLDOMElement>()->getAttribute(Bstr(u"DTDVersion"), &version) != S_OK || version.Empty()) return "1";
  return version.Utf8();
}

void PrintLines(const std::vector<std::string>& lines) {
  for (const auto& line : lines) std::printf("%s\n", line.c_str());
}

// Whether the import upgrades a document of this version: its evolution file (of the schema
// directory) leads to a higher one. Versions compare as numbers, as the upgrade compares them.
bool Upgraded(const std::string& version, const std::u16string& schemaDirectory) {
  ComPtr<IXMLDOMDocument2> evolution;
  VARIANT_BOOL ok = VARIANT_FALSE;
  if (FAILED(CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                              evolution.ReleaseAndGetVoidAddress())) ||
      evolution->load(Bstr(schemaDirectory + u"SrcEvolution.xsl"), &ok) != S_OK)
    return false;
  ComPtr<IXMLDOMElement> root;
  Bstr current;
  if (evolution->get_documentElement(&root) != S_OK || !root || root->getAttribute(Bstr(u"VNumber"), &current) != S_OK)
    return false;
  char* end = nullptr;
  const double from = std::strtod(version.c_str(), &end);
  if (end == version.c_str() || *end) return false;
  const std::string to = current.Utf8();
  const double latest = std::strtod(to.c_str(), &end);
  return end != to.c_str() && !*end && from < latest;
}

// A failed check of a file: its report.
FileReport Failed(const std::string& file, const std::string& why, std::vector<std::string> more = {},
                  FileErrors errors = {}) {
  FileReport report;
  report.file = file;
  report.status = "failed";
  report.reason = why;
  report.more = std::move(more);
  report.errors = std::move(errors);
  return report;
}

// Loads a file through the import as the workbench would, under the extension given: the
// import upgrades the kinds of its list, whose extensions are in upper case only. A failure
// is reported.
HRESULT Load(const std::string& file, const InputFile& input, const std::string& extension,
             ComPtr<ISRCImportSource>& services) {
  services = NewServices<ISRCImportSource>();
  Require(services->InitImportWithoutDlg(Bstr(input.Path().c_str())), input.DisplayName());
  Require(services.As<ISRCSetting>()->SetFileExtension(Bstr(extension.c_str())));
  TakeSkippedTextLines();
  TakeDecipherFailure();
  StartProgress(input.DisplayName(), input.Path(), "reading");
  HRESULT hr = services->Load();
  ProgressPhase("checking");
  WarnAboutChangedInput("check", input.DisplayName());
  if (FAILED(hr)) {
    CommandError failure = LoadFailure(input, hr);
    std::string why = failure.detail == input.DisplayName() ? hostkit::DescribeCode(hr) : failure.detail;
    if (why.starts_with(input.DisplayName() + ": ")) why.erase(0, input.DisplayName().size() + 2);
    EmitCheckReport(Failed(file, why, failure.more, failure.errors));
    services->CloseImport(static_cast<ULONG>(hr), nullptr);
  }
  return hr;
}

}  // namespace

void EmitCheckReport(const FileReport& report) {
  EndProgress();
  if (JsonReports()) {
    FileReport shown = report;
    if (!shown.errors.list.empty()) shown.reason.clear();  // the errors say it
    EmitJson(shown);
    return;
  }
  if (report.status == "ok" && Options().verbosity < 0) return;
  if (report.status == "failed") {
    std::printf("%s: FAILED: %s\n", report.file.c_str(), report.reason.c_str());
  } else {
    const char* outcome = report.status == "ok" ? "OK" : report.status == "invalid" ? "INVALID: " : "NOT VALIDATED: ";
    std::printf("%s: %s, format version %s: %s%s\n", report.file.c_str(), report.kind.c_str(), report.version.c_str(),
                outcome, report.reason.c_str());
  }
  PrintLines(report.more);
}

bool CheckExchangeFile(const InputFile& input, const std::string& file, const std::string& extension) {
  // Loaded first as it is, so that its header says the version it was written in; a file of
  // an older version is loaded again, upgraded, and validated as the workbench loads it.
  ReleaseKept();  // the file checked before
  std::string asWritten = extension;
  for (auto& c : asWritten) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  ComPtr<ISRCImportSource> services;
  if (FAILED(Load(file, input, asWritten, services))) return false;
  ComPtr<ISRCElement> root = RootOf(services.Get());
  Bstr kind;
  root->GetElementName(&kind);
  if (auto misfit = ExtensionMisfit(kind.View(), extension)) {
    EmitCheckReport(Failed(file, *misfit));
    services->CloseImport(static_cast<ULONG>(0xA8730083), nullptr);
    return false;
  }
  FileReport report;
  report.file = file;
  report.kind = kind.Utf8();
  report.version = HeaderVersion(root.Get());
  Bstr schemaDirectory;
  Require(services.As<ISRCSetting>()->GetDTDFilePath(&schemaDirectory));
  if (Upgraded(report.version, std::u16string(schemaDirectory.View()))) {
    services->EndImport();
    root = nullptr;
    if (FAILED(Load(file, input, extension, services))) return false;
    root = RootOf(services.Get());
  }
  ProgressPhase("validating");
  Validation validation = Validate(root.Get(), std::u16string(schemaDirectory.View()));
  services->EndImport();
  KeepUntilExit(services.Get());
  static constexpr const char* kStatus[] = {"ok", "invalid", "not validated"};
  report.status = kStatus[validation.outcome];
  report.reason = validation.text;
  if (validation.outcome == Validation::Invalid) {
    std::vector<std::string> lines = ErrorLines(file, validation.errors);
    report.reason = lines.front();
    report.more.assign(lines.begin() + 1, lines.end());
    report.errors = std::move(validation.errors);
  }
  EmitCheckReport(report);
  return validation.outcome == Validation::Valid;
}

namespace {

bool CheckOne(const std::string& file) {
  InputFile input(file, "xml");
  if (input.Extension() == "ZEF") return CheckPackage(input, file);
  return CheckExchangeFile(input, file, input.Extension());
}

int RunCheck(const std::vector<std::string>& arguments, bool json) {
  RequireSchemaFiles({});
  BeginReports(json);
  bool allGood = true;
  for (const auto& file : FilesNamedBy(arguments)) {
    try {
      allGood = CheckOne(file) && allGood;
    } catch (const CommandError& e) {
      EmitCheckReport(Failed(file, e.detail.empty() ? file : e.detail, e.more, e.errors));
      allGood = false;
    }
  }
  EndReports();
  return allGood ? 0 : 1;
}

const RegisterCommand kCheck{{"check", 30, "Load, check the extension and validate files against their schema",
                              "  tessel check samples/*.x*\n"
                              "  tessel check samples                    # every exchange file below the folder\n"
                              "  tessel check samples/application.zef    # each exchange file in the package\n"
                              "  tessel check --json samples | jq '.[] | select(.status != \"ok\")'",
                              [](CLI::App& command) -> Action {
                                auto files = std::make_shared<std::vector<std::string>>();
                                auto json = std::make_shared<bool>(false);
                                command.add_option("FILE", *files, "files, and folders searched for exchange files")
                                    ->required();
                                command.add_flag("--json", *json, "one JSON object per file, in an array");
                                return [files, json] { return RunCheck(*files, *json); };
                              }}};

}  // namespace

}  // namespace tessel::cli
