// Where the component's own code lies: the shared library when the component is one, else
// the program it is linked into. Installed data is found from there, so that an installed
// tree keeps working wherever it is moved.
#pragma once

#include <filesystem>

namespace tessel::sys {

// The real path (links resolved) of the file that holds the component's code; empty when
// the system cannot tell.
const std::filesystem::path& ComponentFile();

// Whether path lies inside directory, both taken with their links resolved.
bool LiesInside(const std::filesystem::path& path, const std::filesystem::path& directory);

}  // namespace tessel::sys
