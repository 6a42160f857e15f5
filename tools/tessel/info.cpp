// tessel info: what an exchange file holds, read as it is on disk.
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "cli.h"
#include "command.h"

namespace tessel::cli {

namespace {

std::string AttributeOf(IXMLDOMElement* element, const char16_t* name) {
  Bstr value;
  if (!element || element->getAttribute(Bstr(name), &value) != S_OK) return {};
  return value.Utf8();
}

ComPtr<IXMLDOMElement> First(IXMLDOMNode* root, const char16_t* query) {
  ComPtr<IXMLDOMNode> node;
  if (root->selectSingleNode(Bstr(query), &node) != S_OK || !node) return {};
  return node.As<IXMLDOMElement>();
}

// The elements of the document by name, as the component counts them.
std::map<std::string, long> ElementCounts(IXMLDOMElement* root) {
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

void DescribeDocument(const InputFile& input) {
  Progress("reading", input.Path());
  LoadedFile loaded = LoadAsOnDisk(input);
  WarnAboutChangedInput("info", input.DisplayName());
  ComPtr<IXMLDOMElement> root = loaded.root;
  Bstr kind;
  root->get_tagName(&kind);

  std::printf("file:           %s (%ju bytes)\n", input.DisplayName().c_str(),
              static_cast<std::uintmax_t>(std::filesystem::file_size(input.Path())));
  std::printf("kind:           %s\n", kind.Utf8().c_str());
  if (auto header = First(root.Get(), u"fileHeader")) {
    std::string version = AttributeOf(header.Get(), u"DTDVersion");
    std::printf("format version: %s\n", version.empty() ? "1" : version.c_str());
    std::printf("written by:     %s, %s (%s)\n", AttributeOf(header.Get(), u"company").c_str(),
                AttributeOf(header.Get(), u"product").c_str(), AttributeOf(header.Get(), u"dateTime").c_str());
    std::printf("content:        %s\n", AttributeOf(header.Get(), u"content").c_str());
  } else {
    std::printf("format version: 1 (no file header)\n");
  }
  if (auto content = First(root.Get(), u"contentHeader"))
    std::printf("content header: %s, version %s\n", AttributeOf(content.Get(), u"name").c_str(),
                AttributeOf(content.Get(), u"version").c_str());

  std::map<std::string, long> counts = ElementCounts(root.Get());
  long total = 0;
  for (const auto& entry : counts) total += entry.second;
  if (--counts[kind.Utf8()] == 0) counts.erase(kind.Utf8());  // the list names what the root holds
  std::printf("elements:       %ld\n", total);
  for (const auto& [name, count] : counts) std::printf("  %-22s %ld\n", name.c_str(), count);
  long protectedParts = counts.count("crypted") ? counts["crypted"] : 0;
  std::printf("protected:      %ld part(s)\n", protectedParts);
  KeepUntilExit(loaded.services.Get());
}

namespace {

int RunInfo(const std::string& file) {
  InputFile input(file, "xml");
  if (input.Extension() == "ZEF") return DescribePackage(input);
  DescribeDocument(input);
  return 0;
}

const RegisterCommand kInfo{{"info", 40, "Describe an exchange file: kind, header, version, counts, protected parts",
                             "  tessel info samples/line3.xef\n"
                             "  tessel info samples/application.zef     # its files, and its main file",
                             [](CLI::App& command) -> Action {
                               auto file = std::make_shared<std::string>();
                               command.add_option("FILE", *file, "exchange file")->required();
                               return [file] { return RunInfo(*file); };
                             }}};

}  // namespace

}  // namespace tessel::cli
