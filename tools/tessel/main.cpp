// tessel: what the workbench does with exchange files through the component, on the
// command line. Exit status: 0 success, 1 a failed operation, 2 a usage error.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>

#include <tessel/hostkit.h>

#include "cli.h"
#include "command.h"
#include "suggest.h"

namespace {

using namespace tessel;

constexpr const char* kDescription =
    "Tessel: import, export, check and convert IEC 61131-3 exchange files.\n"
    "Every command reads \"-\" as standard input and writes \"-\" to standard output.\n"
    "Global options may come before or after the command.\n"
    "Reproducible output: with SOURCE_DATE_EPOCH set (seconds since 1970), the times written into\n"
    "file headers, enciphered parts and packages are that time, dates in UTC.\n"
    "Files over 16 MB show a progress line while standard error is a terminal (not with -q).\n"
    "Exit status: 0 success, 1 a failed operation, 2 a usage error (diff: 0 the same, 1 different,\n"
    "2 trouble).";

// Traces go nowhere unless asked for: to standard error with -v, to a file with --log.
void InstallTraceSink(const std::string& logFile, int verbosity) {
  // With neither --log nor -v, traces are only counted.
  if (logFile.empty() && verbosity <= 0) {
    FaultlineSetSink([](const FaultlineEntry& e) { cli::CountTrace(e); });
    return;
  }
  // The stream stays closed when only -v is given; the sink checks is_open before each write.
  auto out = std::make_shared<std::ofstream>();
  if (!logFile.empty()) {
    out->open(logFile, std::ios::app);
    if (!*out) throw cli::UsageError("cannot open the log file " + logFile);
  }
  // Shared by every copy of the sink, so lines from several threads are not interleaved in the
  // file or on standard error.
  auto mutex = std::make_shared<std::mutex>();
  bool toStderr = verbosity > 0;
  FaultlineSetSink([out, mutex, toStderr](const FaultlineEntry& e) {
    cli::CountTrace(e);
    // Formatted before the lock is taken, so the lock covers only the writes.
    std::string line = cli::WithPathsAsGiven(FaultlineFormat(e));
    std::lock_guard<std::mutex> g(*mutex);
    if (out->is_open()) *out << line << '\n' << std::flush;
    if (toStderr) std::fprintf(stderr, "%s\n", line.c_str());
  });
}

struct GlobalArguments {
  std::string settings, installRoot, log, passPhraseFile;
  bool verbose = false, quiet = false;
  int maxErrors = cli::kDefaultMaxErrors;
};

// The options that take a value, so that the command word can be found before parsing.
constexpr std::string_view kValueOptions[] = {"--settings", "--install-root", "--log", "--pass-phrase-file",
                                              "--max-errors"};

// The first word of the command line that is neither an option nor an option's value.
std::string CommandWord(int argc, char** argv) {
  // Skips the word after each listed value option: "tessel --log t.log info x" steps over t.log
  // and returns "info". A lone "-" counts as a word.
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    if (word.empty() || word[0] != '-' || word == "-") return std::string(word);
    for (auto option : kValueOptions)
      if (word == option) ++i;
  }
  return {};
}

void PrintUsageError(const std::string& command, const std::string& text) {
  const std::string help = command.empty() ? "tessel --help" : "tessel " + command + " --help";
  // Gives, for example, "tessel: info: <text>; see tessel info --help", or without the command
  // part when there is none.
  std::fprintf(stderr, "tessel: %s%s%s; see %s\n", command.c_str(), command.empty() ? "" : ": ", text.c_str(),
               help.c_str());
}

// The options a command (with the global ones) accepts, for suggestions.
std::vector<std::string> OptionNames(const CLI::App& app, const CLI::App* command) {
  // Long names of the global and the command's options, each prefixed with "--".
  std::vector<std::string> names;
  for (const CLI::App* a : {&app, command}) {
    if (!a) continue;
    for (const CLI::Option* option : a->get_options())
      for (const auto& name : option->get_lnames()) names.push_back("--" + name);
  }
  return names;
}

// A parse error as one line in the tool's form; unknown words get a suggestion.
int ReportParseError(CLI::App& app, const CLI::ParseError& e) {
  // Exit code 0 means --help or --version; app.exit prints them.
  if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
  auto parsed = app.get_subcommands();
  CLI::App* command = parsed.empty() ? nullptr : parsed.front();
  const std::string name = command ? command->get_name() : std::string();
  if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
    // Unknown options of a command fall through to the tool's own list.
    std::vector<std::string> extras = app.remaining(true);
    // The first leftover word that looks like an option is preferred over a plain argument.
    auto firstOption = std::find_if(extras.begin(), extras.end(), [](const std::string& w) { return w.size() > 1 && w[0] == '-'; });
    if (!extras.empty()) {
      const std::string& word = firstOption != extras.end() ? *firstOption : extras.front();
      const bool option = word.size() > 1 && word[0] == '-';
      std::string text = (option ? "unknown option " : "unexpected argument ") + word;
      if (option)
        if (auto near = cli::Suggest(word.substr(0, word.find('=')), OptionNames(app, command)))
          text += " (did you mean " + *near + "?)";
      PrintUsageError(name, text);
      return 2;
    }
  }
  // A missing subcommand, with require_subcommand(1), ends up here.
  if (!command && dynamic_cast<const CLI::RequiredError*>(&e)) {
    PrintUsageError(name, "a command is needed");
    return 2;
  }
  PrintUsageError(name, e.what());
  return 2;
}

std::string VersionText() {
  return "tessel " + TesselComponentVersions();
}

}  // namespace

int main(int argc, char** argv) {
  // Called first, so every thread started later inherits the blocked interruption signals.
  cli::HandleInterruptions();
  CLI::App app{kDescription, "tessel"};
  app.require_subcommand(1);
  app.fallthrough();  // global options also after the command
  app.set_version_flag("--version", VersionText(), "show the versions of the component and its libraries");
  GlobalArguments g;
  app.add_option("--settings", g.settings, "settings file (INI); default: ~/.config/tessel/tessel.ini if present");
  app.add_option("--install-root", g.installRoot, "installation root: the folder that holds SrcXmlSchema");
  app.add_option("--log", g.log, "append the component's traces to this file");
  app.add_option("--pass-phrase-file", g.passPhraseFile,
                 "file whose first line is the pass phrase of protected content (default: the settings' \"XML Cipher "
                 "Pass Phrase\")");
  // 0 shows all errors.
  app.add_option("--max-errors", g.maxErrors, "errors shown per file (0: all)")
      ->default_val(cli::kDefaultMaxErrors)
      ->check(CLI::NonNegativeNumber);
  app.add_flag("-v,--verbose", g.verbose, "show traces and messages on standard error");
  app.add_flag("-q,--quiet", g.quiet, "print nothing but errors");

  // Each subcommand paired with the action its define returned and with its registered failure
  // status.
  struct Runnable {
    CLI::App* sub;
    cli::Action action;
    int failureStatus;
  };
  std::vector<Runnable> actions;
  std::vector<std::string> names;
  for (const auto& command : cli::Commands()) {
    CLI::App* sub = app.add_subcommand(std::string(command.name), std::string(command.summary));
    sub->footer("Examples:\n" + std::string(command.examples));
    actions.push_back({sub, command.define(*sub), command.failureStatus});
    names.emplace_back(command.name);
  }

  // The command word is checked before CLI11 parses, so an unknown command gets a suggestion among
  // the registered names.
  const std::string word = CommandWord(argc, argv);
  if (!word.empty() && std::find(names.begin(), names.end(), word) == names.end()) {
    auto near = cli::Suggest(word, names);
    PrintUsageError("", "unknown command " + word + (near ? " (did you mean " + *near + "?)" : ""));
    return 2;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return ReportParseError(app, e);
  }

  // After a successful parse, require_subcommand(1) ensures exactly one subcommand.
  CLI::App* chosen = app.get_subcommands().front();
  const std::string command = chosen->get_name();
  int failed = 1;  // the command's exit status for a failure
  for (const auto& runnable : actions)
    if (runnable.sub == chosen) failed = runnable.failureStatus;
  try {
    // -q wins over -v: verbosity is -1 when both are given.
    cli::SetOptions({g.quiet ? -1 : g.verbose ? 1 : 0, g.passPhraseFile, g.maxErrors});
    InstallTraceSink(g.log, g.verbose ? 1 : 0);
    hostkit::HostOptions options;
    options.settingsFile = g.settings;
    options.installRoot = g.installRoot;
    options.echoMessages = g.verbose;
    hostkit::DefaultHost host(options);
    if (!g.passPhraseFile.empty())
      host.SetSetting("BUILD", "XML Cipher Pass Phrase", cli::ReadPassPhrase(g.passPhraseFile));
    for (auto& runnable : actions)
      if (runnable.sub == chosen) {
        const int status = runnable.action();
        cli::EndProgress();
        return status;
      }
    // No registered action belongs to the chosen subcommand.
    return 2;
  } catch (const cli::CommandError& e) {
    cli::PrintCommandError(command, e);
    // A command error exits with the chosen command's own failure status.
    return failed;
  } catch (const cli::UsageError& e) {
    std::fprintf(stderr, "tessel: %s: %s\n", command.c_str(), e.what());
    return 2;
  } catch (const hostkit::SettingsError& e) {
    std::fprintf(stderr, "tessel: %s: %s\n", command.c_str(), e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tessel: %s: %s\n", command.c_str(), e.what());
    return failed;
  }
}
