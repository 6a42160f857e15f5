/*
 * Collects commands registered at static initialisation and returns them sorted by help order.
 */
#include "command.h"

#include <algorithm>

namespace tessel::cli {

namespace {

std::vector<Command>& Table() {
  // Built on first call, so registrations from other files' static initialisers never meet it
  // unconstructed.
  static std::vector<Command> table;
  return table;
}

}  // namespace

RegisterCommand::RegisterCommand(Command command) { Table().push_back(std::move(command)); }

std::vector<Command> Commands() {
  std::vector<Command> commands = Table();
  // A stable sort keeps commands of equal order in their registration order.
  std::stable_sort(commands.begin(), commands.end(),
                   [](const Command& a, const Command& b) { return a.order < b.order; });
  return commands;
}

}  // namespace tessel::cli
