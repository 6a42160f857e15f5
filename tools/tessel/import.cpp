// tessel import, txt2xml and upgrade: the import pipeline of the component, then the
// document as the editors see it (or saved again as an export).
#include <cstdio>
#include <fstream>
#include <sstream>

#include "cli.h"
#include "command.h"

namespace tessel::cli {

namespace {

struct OptionName {
  std::string_view word;
  DWORD option;
};
constexpr OptionName kOptions[] = {
    {"remove", SRC_OPTION_REMOVE}, {"replace", SRC_OPTION_REPLACE}, {"rename", SRC_OPTION_RENAME}, {"keep", SRC_OPTION_KEEP_ALL}};

DWORD OptionOf(const std::string& word, const std::string& where) {
  for (const auto& o : kOptions)
    if (o.word == word) return o.option;
  throw UsageError(where + ": unknown option \"" + word + "\" (remove, replace or rename)");
}

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream s(line);
  std::string field;
  while (std::getline(s, field, '\t')) fields.push_back(field);
  return fields;
}

// Records the conflicts of a list: tab-separated lines "type, name, option, new name";
// empty lines and lines starting with "#" are skipped.
int RecordProblems(ISRCImportSource* services, const std::string& list) {
  std::ifstream in(list);
  if (!in) throw CommandError{static_cast<HRESULT>(0xA8730091), list};
  std::string line;
  int count = 0, number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    auto fields = SplitTabs(line);
    std::string where = list + ":" + std::to_string(number);
    if (fields.size() < 3) throw UsageError(where + ": expected type, name, option and new name separated by tabs");
    DWORD option = OptionOf(fields[2], where);
    Bstr type(fields[0].c_str()), name(fields[1].c_str()), replacement(fields.size() > 3 ? fields[3].c_str() : "");
    ComPtr<IUnknown> attributes;
    Require(services->AddImportProblem(Bstr(u""), type, name, SRC_OPTION_REMOVE | SRC_OPTION_REPLACE | SRC_OPTION_RENAME,
                                       option, replacement, attributes.ReleaseAndGetUnknownAddress()),
            where);
    ++count;
  }
  return count;
}

void Solve(ISRCImportSource* services, bool keepAll) {
  ComPtr<ISRCConflictMngt> conflicts;
  Require(services->QueryInterface(IID_ISRCConflictMngt, conflicts.ReleaseAndGetVoidAddress()));
  LONG before = 0, left = 0;
  services->LengthProblem(&before);
  if (keepAll || before == 0) {
    left = before;
  } else {
    Require(conflicts->Solve(&left));
  }
  if (Options().verbosity >= 0 && before > 0)
    std::fprintf(stderr, "tessel: import: %d conflict(s) solved, %d kept\n", static_cast<int>(before - left),
                 static_cast<int>(left));
}

int RunImport(const std::string& file, const std::string& out, const std::string& problems,
              const std::string& defaultOption) {
  InputFile input(file, "xml");
  OutputFile output(out);
  TakeSkippedTextLines();
  auto services = ImportFile(input);
  WarnAboutSkippedLines("import", input.DisplayName());
  // The conflict rules see the protected elements where the import restored them; they are
  // marked again afterwards.
  ProtectedParts restored = FindRestoredParts(input.Path(), services.Get());
  DWORD option = defaultOption.empty() ? 0 : OptionOf(defaultOption, "--default-option");
  if (option != 0) {
    ComPtr<ISRCConflictMngt> conflicts;
    Require(services->QueryInterface(IID_ISRCConflictMngt, conflicts.ReleaseAndGetVoidAddress()));
    Require(conflicts->SetDefaultConflictOption(option));
  }
  if (!problems.empty()) {
    RecordProblems(services.Get(), problems);
    Solve(services.Get(), option == SRC_OPTION_KEEP_ALL);
  }
  RewrapProtected(restored);
  std::string xml = DocumentXml(services.Get(), true);
  services->EndImport();
  output.Write(xml);
  return 0;
}

int RunTxt2Xml(const std::string& file, const std::string& out) {
  InputFile input(file, "txt");
  if (input.Extension() != "TXT") throw UsageError(file + ": a variable list ends with .txt");
  OutputFile output(out);
  TakeSkippedTextLines();
  auto services = ImportFile(input);
  WarnAboutSkippedLines("txt2xml", input.DisplayName());
  std::string xml = DocumentXml(services.Get(), true);
  services->EndImport();
  output.Write(xml);
  return 0;
}

int RunUpgrade(const std::string& file, const std::string& out) {
  InputFile input(file, "xml");
  OutputFile output(out);
  TakeSkippedTextLines();
  auto services = ImportFile(input);
  WarnAboutSkippedLines("upgrade", input.DisplayName());
  RewrapProtected(FindRestoredParts(input.Path(), services.Get()));
  // Saved again as an export of the same object: protected content enciphered, indented.
  ComPtr<ISRCSetting> setting;
  ComPtr<ISRCExportSource> exporter;
  Require(services->QueryInterface(IID_ISRCSetting, setting.ReleaseAndGetVoidAddress()));
  Require(services->QueryInterface(IID_ISRCExportSource, exporter.ReleaseAndGetVoidAddress()));
  std::string target = output.SavePath(input.Extension());
  Require(setting->SetFileName(Bstr(target.c_str())));
  Require(setting->SetFileExtension(Bstr(UpperExtension(target).c_str())));
  Require(setting->SetXSLFileName(Bstr(u"")));
  Require(exporter->Save(), output.DisplayName());
  output.Commit();
  return 0;
}

struct ImportArguments {
  std::string file, out, problems, defaultOption;
};

const RegisterCommand kImport{
    {"import", 10, "Load a file as an editor would, solve naming conflicts, write the result",
     "  tessel import samples/line3.xef -o line3-imported.xml\n"
     "  tessel import samples/variables.txt\n"
     "  tessel import samples/line3.xef --problems samples/conflicts.tsv --default-option rename",
     [](CLI::App& command) -> Action {
       auto a = std::make_shared<ImportArguments>();
       command.add_option("FILE", a->file, "exchange file (.xef, .xst, .xsy, ... or a .txt variable list)")->required();
       command.add_option("-o,--output", a->out, "output file (default: standard output)");
       command.add_option("--problems", a->problems, "conflicts to solve: tab-separated lines type, name, option, new name");
       command.add_option("--default-option", a->defaultOption, "default conflict option")
           ->check(CLI::IsMember({"remove", "replace", "rename", "keep"}));
       return [a] { return RunImport(a->file, a->out, a->problems, a->defaultOption); };
     }}};

struct FileArguments {
  std::string file, out;
};

const RegisterCommand kUpgrade{{"upgrade", 50, "Upgrade a file written by an older format version",
                                "  tessel upgrade samples/old-format.xst -o upgraded.xst",
                                [](CLI::App& command) -> Action {
                                  auto a = std::make_shared<FileArguments>();
                                  command.add_option("FILE", a->file, "exchange file")->required();
                                  command.add_option("-o,--output", a->out, "upgraded file")->required();
                                  return [a] { return RunUpgrade(a->file, a->out); };
                                }}};

const RegisterCommand kTxt2Xml{
    {"txt2xml", 60, "Convert a tab-separated variable list into a variables exchange file",
     "  tessel txt2xml samples/variables.txt -o variables.xsy",
     [](CLI::App& command) -> Action {
       auto a = std::make_shared<FileArguments>();
       command.add_option("FILE", a->file, "variable list")->required();
       command.add_option("-o,--output", a->out, "variables exchange file (default: standard output)");
       return [a] { return RunTxt2Xml(a->file, a->out); };
     }}};

}  // namespace

}  // namespace tessel::cli
