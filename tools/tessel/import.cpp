// tessel import, txt2xml and upgrade: the import pipeline of the component, then the
// document as the editors see it (or saved again as an export).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>

#include "cli.h"
#include "command.h"
#include "problems_list.h"
#include "suggest.h"

namespace tessel::cli {

namespace {

struct OptionName {
  std::string_view word;
  DWORD option;
};
constexpr OptionName kOptions[] = {
    {"remove", SRC_OPTION_REMOVE}, {"replace", SRC_OPTION_REPLACE}, {"rename", SRC_OPTION_RENAME}, {"keep", SRC_OPTION_KEEP_ALL}};

// Linear scan over the four words of kOptions. An unknown word is a usage error listing the
// accepted options, so one bad option column in a problems list stops the whole import with exit
// status 2.
DWORD OptionOf(std::string_view word) {
  for (const auto& o : kOptions)
    if (o.word == word) return o.option;
  throw UsageError("unknown option \"" + std::string(word) + "\" (" + ProblemOptionList() + ")");
}

// The conflict rules of the schema folder, as far as the tool needs them: the problem
// types, and where each type declares the object of a name (the first request of its
// removal), so that a line whose type or object is missing is reported instead of counted
// as solved.
class ConflictRules {
 public:
  // Each child element of the rules' root is one problem type, known by its element name. A file
  // that cannot be loaded is a tool fault carrying the schema folder hint.
  ConflictRules() {
    ComPtr<IXMLDOMDocument2> rules;
    Require(CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                             rules.ReleaseAndGetVoidAddress()));
    VARIANT_BOOL ok = VARIANT_FALSE;
    const std::string path = SchemaFolder() + "SrcConflict.xml";
    if (rules->load(Bstr(path.c_str()), &ok) != S_OK)
      throw CommandError{kToolFault, path + ": the conflict rules cannot be read: " + SchemaFolderHint()};
    ComPtr<IXMLDOMElement> root;
    Require(rules->get_documentElement(&root));
    for (auto type = FirstChildElement(root.Get()); type; type = NextSiblingElement(type.Get())) {
      Bstr name;
      type->get_nodeName(&name);
      types_.push_back(name.Utf8());
      ComPtr<IXMLDOMNode> declaration;
      // Only a type with a remove/requests child gets a declaration; a type without one is still
      // known, but its object is never looked up in the document.
      if (type->selectSingleNode(Bstr(u"remove/requests"), &declaration) == S_OK && declaration) {
        Bstr query;
        declaration->get_text(&query);
        // types_.back() is the name just pushed. A type named twice keeps both entries in types_,
        // and its later query replaces the earlier one here.
        declarations_[types_.back()] = query.Utf8();
      }
    }
  }

  // Why the conflict of a line cannot be solved in the document; nothing when it can.
  std::optional<std::string> WhyNotSolvable(const ProblemLine& line, IXMLDOMNode* document) const {
    // Unknown type: the message offers the nearest known type when Suggest finds one.
    if (std::find(types_.begin(), types_.end(), line.type) == types_.end()) {
      auto near = Suggest(line.type, types_);
      return "unknown type " + line.type + (near ? " (did you mean " + *near + "?)" : "");
    }
    auto declaration = declarations_.find(line.type);
    if (declaration == declarations_.end()) return std::nullopt;
    std::string query = declaration->second;
    constexpr std::string_view kName = "|OldAttributValue|";
    // Every placeholder in the query is replaced by the line's name, quoted as an XPath literal,
    // so the query selects the object of exactly that name.
    for (auto at = query.find(kName); at != std::string::npos; at = query.find(kName, at))
      query.replace(at, kName.size(), XPathLiteral(line.name));
    // A bar left over means a placeholder the tool cannot fill, so the line is treated as solvable
    // instead of being reported.
    if (query.find('|') != std::string::npos) return std::nullopt;  // other values: not known here
    ComPtr<IXMLDOMNode> found;
    // Only S_FALSE, meaning no match, reports a missing object; any other result lets the line
    // count as solvable.
    if (document->selectSingleNode(Bstr(query.c_str()), &found) == S_FALSE)
      return "no " + line.type + " named " + line.name + " in the document";
    return std::nullopt;
  }

 private:
  // Type names in the rules' order, searched linearly and handed to Suggest.
  std::vector<std::string> types_;
  // Type name to its removal query, with placeholders still in it.
  std::map<std::string, std::string> declarations_;
};

// Goes from the import's root element to its DOM node and then to the owning document, so the
// rules' queries see the whole document. Each step goes through Require, so a failing step raises
// the component's error.
ComPtr<IXMLDOMNode> DocumentOf(ISRCImportSource* services) {
  ComPtr<IUnknown> root, node;
  Require(services->GetRoot(root.ReleaseAndGetUnknownAddress()));
  Require(root.As<ISRCElement>()->GetXMLDOMNode(node.ReleaseAndGetUnknownAddress()));
  ComPtr<IXMLDOMDocument2> document;
  Require(node.As<IXMLDOMNode>()->get_ownerDocument(&document));
  return ComPtr<IXMLDOMNode>(document.Get());
}

// Records the conflicts of a list whose type and object the document has; the others are
// reported line by line and kept, as are lines that choose "keep". Returns how many lines
// were kept so.
int RecordProblems(ISRCImportSource* services, const std::string& list) {
  // The list is opened before the rules are loaded, so an unreadable list fails with the system's
  // error text.
  std::ifstream in(list);
  if (!in) throw CommandError{kToolFault, list + ": " + std::strerror(errno)};
  const ConflictRules rules;
  ComPtr<IXMLDOMNode> document = DocumentOf(services);
  std::string text;
  // number counts every line read, including the ones skipped, so each file:line message points at
  // the right line.
  int kept = 0, number = 0;
  while (std::getline(in, text)) {
    const std::string where = list + ":" + std::to_string(++number);
    std::optional<ProblemLine> line;
    try {
      // A malformed line is a usage error naming its file:line; a line for which the parser yields
      // nothing is skipped.
      line = ParseProblemLine(text);
    } catch (const ProblemLineError& e) {
      throw UsageError(where + ": " + e.what());
    }
    if (!line) continue;
    // The option is resolved before anything else, so an unknown word aborts even on a line that
    // would have been kept.
    const DWORD option = OptionOf(line->option);
    std::optional<std::string> why = option == SRC_OPTION_KEEP_ALL ? std::nullopt : rules.WhyNotSolvable(*line, document.Get());
    if (option == SRC_OPTION_KEEP_ALL || why) {
      // With -q (verbosity -1) the reason is not printed, but the line still counts as kept.
      if (why && Options().verbosity >= 0) std::fprintf(stderr, "tessel: import: %s: %s: kept\n", where.c_str(), why->c_str());
      ++kept;
      continue;
    }
    ComPtr<IUnknown> attributes;
    // Every recorded problem allows remove, replace and rename, and chooses the line's own option.
    // A failure is reported with the line's file:line.
    Require(services->AddImportProblem(Bstr(u""), Bstr(line->type.c_str()), Bstr(line->name.c_str()),
                                       SRC_OPTION_REMOVE | SRC_OPTION_REPLACE | SRC_OPTION_RENAME, option,
                                       Bstr(line->newName.c_str()), attributes.ReleaseAndGetUnknownAddress()),
            where);
  }
  // Only the kept lines are counted here; recorded ones are read back from the component in Solve.
  return kept;
}

// keepAll skips the component's Solve, so every recorded problem stays; keptBefore adds the lines
// kept while reading the list. Example: 5 recorded, Solve leaves 1, and 2 were kept earlier, which
// prints "4 conflict(s) solved, 3 kept".
void Solve(ISRCImportSource* services, bool keepAll, int keptBefore) {
  ComPtr<ISRCConflictMngt> conflicts;
  Require(services->QueryInterface(IID_ISRCConflictMngt, conflicts.ReleaseAndGetVoidAddress()));
  LONG recorded = 0, left = 0;
  services->LengthProblem(&recorded);
  if (keepAll || recorded == 0) {
    left = recorded;
  } else {
    Require(conflicts->Solve(&left));
  }
  // No summary under -q, nor when the list gave neither recorded nor kept lines.
  if (Options().verbosity >= 0 && recorded + keptBefore > 0)
    std::fprintf(stderr, "tessel: import: %d conflict(s) solved, %d kept\n", static_cast<int>(recorded - left),
                 static_cast<int>(left) + keptBefore);
}

int RunImport(const std::string& file, const std::string& out, const std::string& problems,
              const std::string& defaultOption) {
  // Input and output are checked before any schema file or import: a missing input, an output that
  // is a directory, or a missing output folder fails first.
  InputFile input(file, "xml");
  OutputFile output(out);
  RequireSchemaFiles({"SrcXMLIndent.xsl", "SrcEvolution.xsl"});
  if (!problems.empty()) RequireSchemaFiles({"SrcConflict.xml"});
  TakeSkippedTextLines();
  std::string original;
  // ImportFile also fills original, which FindRestoredParts compares with the imported document.
  auto services = ImportFile(input, &original);
  WarnAboutChangedInput("import", input.DisplayName());
  // The conflict rules see the protected elements where the import restored them; they are
  // marked again afterwards.
  ProtectedParts restored = FindRestoredParts(original, services.Get());
  // An empty --default-option leaves option at 0, and no default is set. Any other value has
  // already passed the IsMember check, so OptionOf cannot throw here.
  DWORD option = defaultOption.empty() ? 0 : OptionOf(defaultOption);
  if (option != 0) {
    ComPtr<ISRCConflictMngt> conflicts;
    Require(services->QueryInterface(IID_ISRCConflictMngt, conflicts.ReleaseAndGetVoidAddress()));
    Require(conflicts->SetDefaultConflictOption(option));
  }
  if (!problems.empty()) {
    const int kept = RecordProblems(services.Get(), problems);
    // A default of "keep" makes Solve keep every recorded problem without calling the component's
    // Solve.
    Solve(services.Get(), option == SRC_OPTION_KEEP_ALL, kept);
  }
  // Runs after conflict solving, which needs the restored protected elements to be visible.
  RewrapProtected(restored);
  WriteDocument(services.Get(), output);
  EndPackage(services.Get());
  services->EndImport();
  KeepUntilExit(services.Get());
  return 0;
}

int RunTxt2Xml(const std::string& file, const std::string& out) {
  InputFile input(file, "txt");
  // For "-" the temporary copy is named with .txt, so standard input passes this check.
  if (input.Extension() != "TXT") throw UsageError(file + ": a variable list ends with .txt");
  OutputFile output(out);
  RequireSchemaFiles({"SrcXMLIndent.xsl"});
  TakeSkippedTextLines();
  // Unlike import and upgrade, no original text is taken and no protected parts are rewrapped.
  auto services = ImportFile(input);
  WarnAboutChangedInput("txt2xml", input.DisplayName());
  WriteDocument(services.Get(), output);
  services->EndImport();
  KeepUntilExit(services.Get());
  return 0;
}

int RunUpgrade(const std::string& file, const std::string& out) {
  InputFile input(file, "xml");
  OutputFile output(out);
  RequireSchemaFiles({"SrcXMLIndent.xsl", "SrcEvolution.xsl"});
  TakeSkippedTextLines();
  std::string original;
  auto services = ImportFile(input, &original);
  WarnAboutChangedInput("upgrade", input.DisplayName());
  // Parts the import restored are wrapped again before the export saves them.
  RewrapProtected(FindRestoredParts(original, services.Get()));
  // Saved again as an export of the same object: protected content enciphered, indented.
  ComPtr<ISRCSetting> setting;
  ComPtr<ISRCExportSource> exporter;
  Require(services->QueryInterface(IID_ISRCSetting, setting.ReleaseAndGetVoidAddress()));
  Require(services->QueryInterface(IID_ISRCExportSource, exporter.ReleaseAndGetVoidAddress()));
  // For standard output this is a staged temporary file named with the input's extension; for a
  // named output it is the output path itself.
  std::string target = output.SavePath(input.Extension());
  Require(setting->SetFileName(Bstr(target.c_str())));
  // The output's own extension wins, and the input's is used only when the output has none:
  // upgrading old.xst to -o upgraded gives XST.
  Require(setting->SetFileExtension(Bstr(output.Extension(input.Extension()).c_str())));
  Require(setting->SetXSLFileName(Bstr(u"")));
  // A package is saved whole again: its other files are still in its working directory.
  // The save runs before its failure's reason is taken (arguments are evaluated in no set order).
  ProgressPhase("writing");
  const HRESULT saved = exporter->Save();
  Require(saved, WithPackageFailure(output.DisplayName()));
  EndPackage(services.Get());
  // Copies the staged file to standard output only after the package has ended; for a named output
  // nothing is staged and Commit does nothing.
  output.Commit();
  KeepUntilExit(services.Get());
  return 0;
}

// Held through shared_ptr so that the storage CLI11 fills outlives define and is read by the
// action after parsing.
struct ImportArguments {
  std::string file, out, problems, defaultOption;
};

const RegisterCommand kImport{
    {"import", 10, "Load a file as an editor would, solve naming conflicts, write the result",
     "  tessel import samples/line3.xef -o line3-imported.xml\n"
     "  tessel import samples/variables.txt\n"
     "  tessel import samples/line3.xef --problems samples/conflicts.tsv --default-option rename\n"
     "  tessel import samples/application.zef -o application.xml",
     [](CLI::App& command) -> Action {
       auto a = std::make_shared<ImportArguments>();
       command.add_option("FILE", a->file, "exchange file (.xef, .xst, .xsy, ..., a .txt variable list or a .zef package)")
           ->required();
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
                                  // Required here, while import and txt2xml default to standard
                                  // output.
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
