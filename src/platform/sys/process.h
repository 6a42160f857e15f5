// Running another program of the installation: an argument vector, never a shell.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tessel::sys {

struct ProgramResult {
  int status = 0;         // the exit status; 128 + the signal's number when a signal ended it
  std::string errorText;  // what the program wrote on its standard error (the first 4 KiB)
};

// Starts program with the arguments (arguments[0] is the program's own name), standard
// input and output on /dev/null, standard error captured, no other descriptor inherited,
// and waits for it to end. Nothing (last error set) when it cannot be started.
std::optional<ProgramResult> RunProgram(const std::u16string& program, const std::vector<std::u16string>& arguments);

}  // namespace tessel::sys
