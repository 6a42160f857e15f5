// tessel: what the workbench does with exchange files through the component, on the
// command line. Exit status: 0 success, 1 a failed operation, 2 a usage error.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>

#include <tessel/hostkit.h>

#include "cli.h"

namespace {

using namespace tessel;

constexpr const char* kDescription =
    "Tessel: import, export, check and convert IEC 61131-3 exchange files.\n"
    "Every command reads \"-\" as standard input and writes \"-\" to standard output.";

// Traces go nowhere unless asked for: to standard error with -v, to a file with --log.
void InstallTraceSink(const std::string& logFile, int verbosity) {
  if (logFile.empty() && verbosity <= 0) {
    FaultlineSetSink([](const FaultlineEntry& e) { cli::CountTrace(e); });
    return;
  }
  auto out = std::make_shared<std::ofstream>();
  if (!logFile.empty()) {
    out->open(logFile, std::ios::app);
    if (!*out) throw cli::UsageError("cannot open the log file " + logFile);
  }
  auto mutex = std::make_shared<std::mutex>();
  bool toStderr = verbosity > 0;
  FaultlineSetSink([out, mutex, toStderr](const FaultlineEntry& e) {
    cli::CountTrace(e);
    std::string line = FaultlineFormat(e);
    std::lock_guard<std::mutex> g(*mutex);
    if (out->is_open()) *out << line << '\n' << std::flush;
    if (toStderr) std::fprintf(stderr, "%s\n", line.c_str());
  });
}

struct Arguments {
  std::string settings, installRoot, log;
  bool verbose = false, quiet = false;
  std::string file, out, problems, defaultOption, tag, passPhraseFile;
  std::vector<std::string> files;
};

CLI::App* AddCommand(CLI::App& app, const char* name, const char* description, const char* examples) {
  CLI::App* sub = app.add_subcommand(name, description);
  sub->footer(std::string("Examples:\n") + examples);
  return sub;
}

int Dispatch(CLI::App& app, Arguments& a) {
  const std::string command = app.get_subcommands().front()->get_name();
  if (command == "import") return cli::RunImport(a.file, a.out, a.problems, a.defaultOption);
  if (command == "export") return cli::RunExport(a.file, a.out, a.tag);
  if (command == "check") return cli::RunCheck(a.files);
  if (command == "upgrade") return cli::RunUpgrade(a.file, a.out);
  if (command == "encrypt") return cli::RunEncrypt(false, a.passPhraseFile);
  if (command == "decrypt") return cli::RunEncrypt(true, a.passPhraseFile);
  if (command == "txt2xml") return cli::RunTxt2Xml(a.file, a.out);
  if (command == "info") return cli::RunInfo(a.file);
  if (command == "compress") return cli::RunCompress(a.file, a.out);
  if (command == "expand") return cli::RunExpand(a.file, a.out);
  throw cli::UsageError("unknown command " + command);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{kDescription, "tessel"};
  app.require_subcommand(1);
  Arguments a;
  app.add_option("--settings", a.settings, "settings file (INI); default: ~/.config/tessel/tessel.ini if present");
  app.add_option("--install-root", a.installRoot, "installation root: the folder that holds SrcXmlSchema");
  app.add_option("--log", a.log, "append the component's traces to this file");
  app.add_flag("-v,--verbose", a.verbose, "show traces and messages on standard error");
  app.add_flag("-q,--quiet", a.quiet, "print nothing but errors");

  auto* import = AddCommand(app, "import", "Load a file as an editor would, solve naming conflicts, write the result",
                            "  tessel import samples/line3.xef -o line3-imported.xml\n"
                            "  tessel import samples/variables.txt\n"
                            "  tessel import samples/line3.xef --problems samples/conflicts.tsv --default-option rename");
  import->add_option("FILE", a.file, "exchange file (.xef, .xst, .xsy, ... or a .txt variable list)")->required();
  import->add_option("-o,--output", a.out, "output file (default: standard output)");
  import->add_option("--problems", a.problems, "conflicts to solve: tab-separated lines type, name, option, new name");
  import->add_option("--default-option", a.defaultOption, "default conflict option")
      ->check(CLI::IsMember({"remove", "replace", "rename", "keep"}));

  auto* exportCmd = AddCommand(app, "export", "Rebuild a document element by element and save it as an export",
                               "  tessel export line3-imported.xml -o line3.xef\n"
                               "  tessel export samples/variables.xsy -o variables.txt");
  exportCmd->add_option("IN", a.file, "document to export")->required();
  exportCmd->add_option("-o,--output", a.out, "exchange file to write (its extension selects the kind)")->required();
  exportCmd->add_option("--tag", a.tag, "root element (tag entry) of the export");

  auto* check = AddCommand(app, "check", "Load, check the extension and validate files against their schema",
                           "  tessel check samples/*.x*");
  check->add_option("FILE", a.files, "files to check")->required();

  auto* upgrade = AddCommand(app, "upgrade", "Upgrade a file written by an older format version",
                             "  tessel upgrade samples/old-format.xst -o upgraded.xst");
  upgrade->add_option("FILE", a.file, "exchange file")->required();
  upgrade->add_option("-o,--output", a.out, "upgraded file")->required();

  for (const char* name : {"encrypt", "decrypt"}) {
    auto* sub = AddCommand(app, name,
                           name[0] == 'e' ? "Encipher standard input into hexadecimal text"
                                          : "Decipher hexadecimal text from standard input",
                           "  echo 'secret' | tessel encrypt | tessel decrypt");
    sub->add_option("--pass-phrase-file", a.passPhraseFile,
                    "file whose first line is the pass phrase (default: the settings' \"XML Cipher Pass Phrase\")");
  }

  auto* txt2xml = AddCommand(app, "txt2xml", "Convert a tab-separated variable list into a variables exchange file",
                             "  tessel txt2xml samples/variables.txt -o variables.xsy");
  txt2xml->add_option("FILE", a.file, "variable list")->required();
  txt2xml->add_option("-o,--output", a.out, "variables exchange file (default: standard output)");

  auto* info = AddCommand(app, "info", "Describe an exchange file: kind, header, version, counts, protected parts",
                          "  tessel info samples/line3.xef");
  info->add_option("FILE", a.file, "exchange file")->required();

  auto* compress = AddCommand(app, "compress", "Compress a file with the XML compressor into FILE.xm, byte for byte",
                              "  tessel compress samples/line3.xef -o line3.xef.xm\n"
                              "  tessel compress - <samples/variables.xsy >variables.xsy.xm");
  compress->add_option("FILE", a.file, "file to compress (any file; XML compresses best)")->required();
  compress->add_option("-o,--output", a.out, "compressed file (default: FILE.xm)");

  auto* expand = AddCommand(app, "expand", "Expand a file of the XML compressor back into the original bytes",
                            "  tessel expand line3.xef.xm -o line3.xef\n"
                            "  tessel expand - <variables.xsy.xm");
  expand->add_option("FILE", a.file, "compressed file (.xm)")->required();
  expand->add_option("-o,--output", a.out, "expanded file (default: FILE without .xm)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int status = app.exit(e);
    return status == 0 ? 0 : 2;
  }

  const std::string command = app.get_subcommands().front()->get_name();
  try {
    cli::SetOptions({a.quiet ? -1 : a.verbose ? 1 : 0});
    InstallTraceSink(a.log, a.verbose ? 1 : 0);
    hostkit::HostOptions options;
    options.settingsFile = a.settings;
    options.installRoot = a.installRoot;
    options.echoMessages = a.verbose;
    hostkit::DefaultHost host(options);
    return Dispatch(app, a);
  } catch (const cli::CommandError& e) {
    std::fprintf(stderr, "tessel: %s: %s%s%s\n", command.c_str(), hostkit::DescribeCode(e.code).c_str(),
                 e.detail.empty() ? "" : ": ", e.detail.c_str());
    return 1;
  } catch (const cli::UsageError& e) {
    std::fprintf(stderr, "tessel: %s: %s\n", command.c_str(), e.what());
    return 2;
  } catch (const hostkit::SettingsError& e) {
    std::fprintf(stderr, "tessel: %s\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tessel: %s: %s\n", command.c_str(), e.what());
    return 1;
  }
}
