// Writing a file as the component's own saves write theirs, for hosts and tools that write
// files of their own next to the component's.
#pragma once

#include <cstddef>

#include "tessel/com.h"

// Writes the bytes to the file whole or not at all: into a temporary file of the target's
// directory (unnamed where the file system allows it) put in place once complete; through a
// symbolic link into the file it names (the link stays); directly into a target that is not
// a regular file (a device, a FIFO). An existing file keeps its permissions, a new one gets
// 0666 less the umask; a file without write permission is refused (E_ACCESSDENIED), also
// for a privileged user. S_OK, or HRESULT_FROM_WIN32 of the system error (ENOSPC gives
// HRESULT_FROM_WIN32(112), a missing directory HRESULT_FROM_WIN32(2)).
TESSEL_API HRESULT TesselWriteFile(const char* path, const void* bytes, std::size_t size);

// The code the component's own file functions give for a system error number (errno):
// HRESULT_FROM_WIN32 of its Windows counterpart (ENOSPC gives HRESULT_FROM_WIN32(112), EACCES
// E_ACCESSDENIED), E_FAIL for 0 or a number without a counterpart.
TESSEL_API HRESULT TesselCodeOfErrno(int errnum);
