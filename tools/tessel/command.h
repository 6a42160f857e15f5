// The command table of the `tessel` tool. Each command's file registers its command: its
// name, its place in the help, a summary, examples, and a function that declares the
// command's own options and returns what runs it. main.cpp knows no command by name.
//
//   const RegisterCommand kInfo{{"info", 40, "Describe an exchange file", "  tessel info a.xef",
//                                [](CLI::App& command) -> Action {
//                                  auto files = std::make_shared<std::vector<std::string>>();
//                                  command.add_option("FILE", *files, "exchange file")->required();
//                                  return [files] { return RunInfo(*files); };
//                                }}};
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace tessel::cli {

// What runs a command once its options are parsed; returns the exit status.
using Action = std::function<int()>;

struct Command {
  std::string_view name;
  int order = 0;  // place in the help's list of commands
  std::string_view summary;
  std::string_view examples;  // lines "  tessel ...", shown below the command's help
  std::function<Action(CLI::App&)> define;
  int failureStatus = 1;  // the exit status when the command fails (diff: 2, as diff and cmp)
};

// Adds a command to the table (at static initialisation, from the command's own file).
struct RegisterCommand {
  explicit RegisterCommand(Command command);
};

// The registered commands in their help order.
std::vector<Command> Commands();

}  // namespace tessel::cli
