// tessel info: what an exchange file holds, read as it is on disk.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include <tessel/hostkit.h>

#include "cli.h"
#include "command.h"

namespace tessel::cli {

namespace {

// Empty both when the element is null and when the attribute is absent, so an empty attribute
// reads the same as a missing one.
std::string AttributeOf(IXMLDOMElement* element, const char16_t* name) {
  Bstr value;
  if (!element || element->getAttribute(Bstr(name), &value) != S_OK) return {};
  return value.Utf8();
}

// The first node the query selects relative to root, as an element; empty when nothing matches.
ComPtr<IXMLDOMElement> First(IXMLDOMNode* root, const char16_t* query) {
  ComPtr<IXMLDOMNode> node;
  if (root->selectSingleNode(Bstr(query), &node) != S_OK || !node) return {};
  return node.As<IXMLDOMElement>();
}

// The elements of the document by name, as the component counts them.
std::map<std::string, long> ElementCounts(IXMLDOMElement* root) {
  // The component returns a table of "name<TAB>count" lines. Splitting at the last tab lets a name
  // keep any earlier tab, and a line without a tab is skipped. std::stol throws when the count is
  // not a number.
  ComPtr<IXMLDOMDocument2> document;
  Require(root->get_ownerDocument(&document));
  Bstr table;
  Require(document.As<ITesselDocument>()->getElementCounts(&table));
  std::map<std::string, long> counts;
  std::istringstream lines(table.Utf8());
  std::string line;
  while (std::getline(lines, line)) {
    auto tab = line.rfind('\t');
    if (tab != std::string::npos) counts[line.substr(0, tab)] = std::stol(line.substr(tab + 1));
  }
  return counts;
}

}  // namespace

namespace {

void PrintText(const FileReport& r, std::uintmax_t size) {
  // Returns the first header value with that key, or an empty string.
  auto field = [&](const char* name) -> std::string {
    for (const auto& [key, value] : r.header)
      if (key == name) return value;
    return {};
  };
  std::printf("file:           %s (%ju bytes)\n", r.file.c_str(), size);
  std::printf("kind:           %s\n", r.kind.c_str());
  if (!r.header.empty()) {
    std::printf("format version: %s\n", r.version.c_str());
    std::printf("written by:     %s, %s (%s)\n", field("company").c_str(), field("product").c_str(),
                field("dateTime").c_str());
    std::printf("content:        %s\n", field("content").c_str());
  } else {
    // A document without a fileHeader element is reported as format version 1.
    std::printf("format version: 1 (no file header)\n");
  }
  if (!r.contentHeader.empty()) {
    std::string name, version;
    // Any key other than "name" fills the version.
    for (const auto& [key, value] : r.contentHeader) (key == "name" ? name : version) = value;
    std::printf("content header: %s, version %s\n", name.c_str(), version.c_str());
  }
  std::printf("elements:       %ld\n", r.elements);
  // Listed in name order, as the std::map keeps them.
  for (const auto& [name, count] : r.counts) std::printf("  %-22s %ld\n", name.c_str(), count);
  std::printf("protected:      %ld part(s)\n", r.protectedParts);
}

// Only attributes the element has are included, in the order of names.
std::vector<std::pair<std::string, std::string>> AttributesOf(IXMLDOMElement* element, std::initializer_list<const char16_t*> names) {
  std::vector<std::pair<std::string, std::string>> fields;
  for (const char16_t* name : names) {
    Bstr value;
    if (element && element->getAttribute(Bstr(name), &value) == S_OK) fields.emplace_back(TesselToUtf8(name), value.Utf8());
  }
  return fields;
}

}  // namespace

void DescribeDocument(const InputFile& input) {
  LoadedFile loaded = LoadAsOnDisk(input);
  WarnAboutChangedInput("info", input.DisplayName());
  ComPtr<IXMLDOMElement> root = loaded.root;
  Bstr kind;
  root->get_tagName(&kind);

  FileReport report;
  report.file = input.DisplayName();
  report.kind = kind.Utf8();
  // Stays "1" when there is no header, or its DTDVersion is missing or empty.
  report.version = "1";
  if (auto header = First(root.Get(), u"fileHeader")) {
    report.header = AttributesOf(header.Get(), {u"company", u"product", u"dateTime", u"content", u"DTDVersion"});
    std::string version = AttributeOf(header.Get(), u"DTDVersion");
    if (!version.empty()) report.version = version;
  }
  if (auto content = First(root.Get(), u"contentHeader"))
    report.contentHeader = AttributesOf(content.Get(), {u"name", u"version"});
  ProgressPhase("counting");
  report.counts = ElementCounts(root.Get());
  report.elements = 0;
  for (const auto& entry : report.counts) report.elements += entry.second;
  // The total counts the root itself. The list drops it once: counts {project:1, pou:3} with root
  // project give 4 elements and the list {pou:3}.
  if (--report.counts[report.kind] == 0) report.counts.erase(report.kind);  // the list names what the root holds
  // Protected parts are the "crypted" elements, or 0 when there are none.
  report.protectedParts = report.counts.count("crypted") ? report.counts["crypted"] : 0;
  EndProgress();
  if (JsonReports())
    EmitJson(report);
  else if (Options().verbosity >= 0)
    PrintText(report, static_cast<std::uintmax_t>(std::filesystem::file_size(input.Path())));
  KeepUntilExit(loaded.services.Get());
}

namespace {

// Each file described; one that fails is reported (on standard error, or as its JSON object)
// and the next described. The status is the worst of the files.
int RunInfo(const std::vector<std::string>& arguments, bool json) {
  // BeginReports and EndReports bracket the JSON array of all files' objects.
  BeginReports(json);
  int status = 0;
  bool first = true;
  for (const auto& file : FilesNamedBy(arguments)) {
    // A blank line between the text reports of consecutive files.
    if (!first && !json && Options().verbosity >= 0) std::printf("\n");
    first = false;
    try {
      InputFile input(file, "xml");
      if (input.Extension() == "ZEF")
        status = std::max(status, DescribePackage(input));
      else
        DescribeDocument(input);
    } catch (const CommandError& e) {
      // A failure sets status 1 but does not stop the loop; the next file is still described.
      status = 1;
      if (json) {
        FileReport report;
        report.file = file;
        report.status = "failed";
        report.errors = e.errors;
        // The reason is set only when there is no error list: a tool fault gives its detail alone,
        // and any other code is prefixed with its description.
        if (e.errors.list.empty()) report.reason = e.code == kToolFault ? e.detail : hostkit::DescribeCode(e.code) + ": " + e.detail;
        EmitJson(report);
      } else {
        // Flushes the partial report on standard output before the error goes to standard error.
        std::fflush(stdout);
        PrintCommandError("info", e);
      }
    }
  }
  EndReports();
  return status;
}

const RegisterCommand kInfo{{"info", 40, "Describe an exchange file: kind, header, version, counts, protected parts",
                             "  tessel info samples/line3.xef\n"
                             "  tessel info samples/application.zef     # its files, and its main file\n"
                             "  tessel info --json samples              # every exchange file below the folder",
                             [](CLI::App& command) -> Action {
                               auto files = std::make_shared<std::vector<std::string>>();
                               auto json = std::make_shared<bool>(false);
                               command.add_option("FILE", *files, "exchange files, and folders searched for them")
                                   ->required();
                               command.add_flag("--json", *json, "one JSON object per file, in an array");
                               return [files, json] { return RunInfo(*files, *json); };
                             }}};

}  // namespace

}  // namespace tessel::cli
