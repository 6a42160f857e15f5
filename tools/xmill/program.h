// The command lines of xmill and xdemill: one driver, two directions.
#pragma once

namespace xmill {

enum class Direction { Compress, Expand };

// Runs the program; returns its exit status (0 success, 1 a file failed, 2 a usage error).
int RunProgram(Direction direction, int argc, char** argv);

}  // namespace xmill
