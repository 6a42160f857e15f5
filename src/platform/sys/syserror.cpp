/*
 * Keeps each thread's last system error as a Windows-style number, together with the errno it came
 * from when there was one, and maps it to text and to failure codes. SetLastErrorFromErrno
 * translates through kErrnoTable and keeps the errno for strerror_r's text. SetLastError clears
 * that errno, so LastErrorText falls back to kTextTable or a generic number. MapSystemError looks
 * a number up in kCodeTable.
 */
#include "platform/sys/syserror.h"

#include <cstring>
#include <utility>

namespace tessel::sys {

namespace {

struct ErrnoRow {
  int errnum;
  DWORD win;
};
// Several errno values share one Windows number (EACCES, EPERM and EISDIR all give AccessDenied),
// so the mapping cannot be reversed.
constexpr ErrnoRow kErrnoTable[] = {
    {ENOENT, err::FileNotFound},      {ENOTDIR, err::NotADirectory},    {EACCES, err::AccessDenied},
    {EPERM, err::AccessDenied},       {EISDIR, err::AccessDenied},      {EBADF, err::InvalidHandle},
    {ENOMEM, err::NotEnoughMemory},   {EROFS, err::WriteProtect},       {EIO, err::WriteFault},
    {EBUSY, err::SharingViolation},   {ETXTBSY, err::SharingViolation}, {EAGAIN, err::LockViolation},
    {ENODEV, err::DevNotExist},       {ENXIO, err::DevNotExist},        {EEXIST, err::FileExists},
    {EINVAL, err::InvalidParameter},  {ENOSPC, err::DiskFull},          {EDQUOT, err::DiskFull},
    {ENAMETOOLONG, err::InvalidName}, {ELOOP, err::InvalidName},        {ENOTEMPTY, err::DirNotEmpty},
    {EFBIG, err::FileTooLarge},
};

struct CodeRow {
  DWORD win;
  std::uint32_t code;
};
constexpr CodeRow kCodeTable[] = {
    {2, 0xA87300AA},   {3, 0xA87300AB},   {5, 0xA87300AC},  {8, 0xA87300A0},  {14, 0xA87300A0},
    {15, 0xA87300A1},  {19, 0xA87300AD},  {20, 0xA87300AE}, {29, 0xA87300AF}, {30, 0xA87300B0},
    {32, 0xA87300B1},  {33, 0xA87300B2},  {34, 0xA87300B3}, {38, 0xA87300B4}, {39, 0xA87300A2},
    {53, 0xA87300B5},  {54, 0xA87300B6},  {55, 0xA87300B7}, {80, 0xA87300B8}, {82, 0xA873009C},
    {85, 0xA87300B9},  {87, 0xA87300A4},  {108, 0xA87300A5}, {110, 0xA87300BA}, {111, 0xA87300BB},
    {112, 0xA87300A3}, {123, 0xA87300A6}, {144, 0xA87300BC}, {145, 0xA87300BD}, {146, 0xA87300BE},
    {161, 0xA87300A8}, {267, 0xA87300A7}, {1006, 0xA87300BF},
};

// Texts of the numbers that the component sets without a system error number behind them.
struct TextRow {
  DWORD win;
  const char* text;
};
constexpr TextRow kTextTable[] = {
    {err::FileInvalid, "Not a regular file (a FIFO, a device or a socket)"},
};

// Both values are per thread, so one thread's failure never overwrites another thread's.
thread_local DWORD tLastError = 0;
thread_local int tLastErrno = 0;

}  // namespace

DWORD FromErrno(int e) {
  if (e == 0) return 0;
  for (const auto& row : kErrnoTable)
    if (row.errnum == e) return row.win;
  // An unlisted errno of 40 gives 0x10028; because that is above 0xFFFF, SystemErrorCode returns
  // E_FAIL for it instead of a wrong Windows code.
  return 0x10000u + static_cast<DWORD>(e);  // outside the Windows range: kept distinct
}

HRESULT SystemErrorCode(DWORD e) { return e == 0 || e > 0xFFFF ? E_FAIL : HRESULT_FROM_WIN32(e); }

DWORD LastError() { return tLastError; }

void SetLastError(DWORD e) {
  tLastError = e;
  tLastErrno = 0;
}

void SetLastErrorFromErrno(int e) {
  tLastError = FromErrno(e);
  tLastErrno = e;
}

std::string LastErrorText() {
  if (tLastError == 0) return {};
  if (tLastErrno != 0) {
    char buf[256];
    return strerror_r(tLastErrno, buf, sizeof buf);
  }
  for (const auto& row : kTextTable)
    if (row.win == tLastError) return row.text;
  // SetLastError(1006) gives the table's text, while SetLastError(42) gives "system error 42".
  return "system error " + std::to_string(tLastError);
}

HRESULT MapSystemError(DWORD e, HRESULT defaultCode) {
  if (e == 0) return 0;
  for (const auto& row : kCodeTable)
    if (row.win == e) return static_cast<HRESULT>(row.code);
  // Used for any number without a row, including the 0x10000-plus values of unlisted errno codes.
  return defaultCode;
}

}  // namespace tessel::sys
