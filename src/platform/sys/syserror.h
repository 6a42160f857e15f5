// The "last system error" of the calling thread, in the Windows numbering that the
// component's tables use, with the system's text for it.
#pragma once

#include <cerrno>
#include <string>

#include "tessel/com.h"

namespace tessel::sys {

// Windows system error numbers used by the component.
namespace err {
inline constexpr DWORD FileNotFound = 2;
inline constexpr DWORD PathNotFound = 3;
inline constexpr DWORD AccessDenied = 5;
inline constexpr DWORD InvalidHandle = 6;
inline constexpr DWORD NotEnoughMemory = 8;
inline constexpr DWORD NoMoreFiles = 18;
inline constexpr DWORD WriteProtect = 19;
inline constexpr DWORD WriteFault = 29;
inline constexpr DWORD ReadFault = 30;
inline constexpr DWORD SharingViolation = 32;
inline constexpr DWORD LockViolation = 33;
inline constexpr DWORD HandleEof = 38;
inline constexpr DWORD DevNotExist = 55;
inline constexpr DWORD FileExists = 80;
inline constexpr DWORD InvalidParameter = 87;
inline constexpr DWORD DiskFull = 112;
inline constexpr DWORD InvalidName = 123;
inline constexpr DWORD DirNotEmpty = 145;
inline constexpr DWORD AlreadyExists = 183;
inline constexpr DWORD FileTooLarge = 223;
inline constexpr DWORD NotADirectory = 267;
inline constexpr DWORD FileInvalid = 1006;  // here: not a regular file (a FIFO, device, socket)
}  // namespace err

// The Windows number for an errno value (0 for 0).
DWORD FromErrno(int e);
// The failure code of a system error number: HRESULT_FROM_WIN32 of it; E_FAIL for none, and
// for an errno value without a Windows number (its low bits would read as another error).
HRESULT SystemErrorCode(DWORD e);

DWORD LastError();
void SetLastError(DWORD e);
// Records errno (by default the current one) as the last system error, keeping the errno
// for its text.
void SetLastErrorFromErrno(int e = errno);
// The system's text of the last error; empty when there is none.
std::string LastErrorText();

// The component code for a system error number (0 gives 0; an unlisted number gives
// defaultCode).
HRESULT MapSystemError(DWORD e, HRESULT defaultCode);

}  // namespace tessel::sys
