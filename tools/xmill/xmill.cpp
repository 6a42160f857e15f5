// xmill: compresses XML files (and any other file) losslessly; see --help.
#include "program.h"

int main(int argc, char** argv) { return xmill::RunProgram(xmill::Direction::Compress, argc, argv); }
