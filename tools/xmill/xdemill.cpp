// xdemill: expands the files that xmill wrote, byte for byte; see --help.
#include "program.h"

int main(int argc, char** argv) { return xmill::RunProgram(xmill::Direction::Expand, argc, argv); }
