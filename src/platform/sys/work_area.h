// The per-process working area: a directory of its own inside the user's private directory
// (below a temporary directory), where the schema files are copied and temporary files made.
//
// An area lives as long as its process: it is removed, with everything in it, when the
// process ends normally, and the areas that ended processes left behind (killed, crashed)
// are removed when the next area is made in the same private directory. A live area is
// known by the lock that its process holds on its ".lock" file for its whole life.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace tessel::sys {

// The working area of this process below base (made on first use, one per base); empty,
// with the last error set, when none can be made.
std::u16string ProcessWorkArea(std::u16string_view base);

// Removes from a private directory the working areas whose process has ended: those whose
// lock is free, and those without a lock file (made by an older version) that have not been
// touched for `unlockedAge` and whose process id is not running. Returns how many it removed.
int RemoveEndedWorkAreas(std::u16string_view privateDirectory,
                         std::chrono::seconds unlockedAge = std::chrono::hours(1));

}  // namespace tessel::sys
