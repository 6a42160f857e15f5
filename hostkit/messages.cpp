// The host's message table: the text shown for each result code of the component.
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "tessel/hostkit.h"

namespace tessel::hostkit {

namespace {

// One row of the table: the code's 32-bit value and its text.
struct CodeText {
  std::uint32_t code;
  std::string_view text;
};

// Find searches from front to back, so the first row with a code wins. Warnings are listed in
// their unraised form, and MessageText also finds them in their raised form.
constexpr CodeText kMessages[] = {
    // information codes shown by the component
    {0x00000000, "Done"},
    {0x00000001, "Information"},
    {0x00000065, "End of import"},
    {0x2873006E, "The document does not match its schema"},
    {0x28730093, "The document is not completely loaded and cannot be validated"},
    {0x2873008C, "Import started"},
    {0x2873008D, "Import of the file started"},
    // the component's warnings (raised as 0xE873xxxx)
    {0xA873006F, "The compressor program xmill is not in the program directory"},
    {0xA8730070, "The compressor could not be started, or a text could not be enciphered"},
    {0xA8730071, "The expander program xdemill is not in the program directory"},
    {0xA8730072, "The expander could not be started, or a text could not be deciphered"},
    {0xA8730083, "The document could not be loaded or saved"},
    {0xA8730090, "The import failed"},
    {0xA8730091, "File not found, or the document could not be transformed"},
    {0xA8730094, "The export could not be saved"},
    {0xA873009A, "The package working directory could not be created"},
    {0xA873009B, "A package directory could not be removed"},
    {0xA873009C, "A package directory could not be created"},
    {0xA873009D, "File attributes could not be changed"},
    {0xA873009E, "A package file could not be deleted"},
    {0xA873009F, "No package is under way: the package path cannot be formed"},
    {0xA87300A9, "The path does not lie under the package directory"},
    {0xA87300C0, "A package file could not be copied"},
    // system errors of the package operations
    {0xA87300A0, "Not enough memory"},
    {0xA87300A1, "Invalid drive"},
    {0xA87300A2, "The disk is full"},
    {0xA87300A3, "There is not enough space on the disk"},
    {0xA87300A4, "Invalid parameter"},
    {0xA87300A5, "The drive is locked"},
    {0xA87300A6, "Invalid file or directory name"},
    {0xA87300A7, "Not a directory"},
    {0xA87300A8, "Bad path name"},
    {0xA87300AA, "File not found"},
    {0xA87300AB, "Path not found"},
    {0xA87300AC, "Access denied"},
    {0xA87300AD, "The medium is write-protected"},
    {0xA87300AE, "The device is not known"},
    {0xA87300AF, "Write fault"},
    {0xA87300B0, "Read fault"},
    {0xA87300B1, "The file is used by another process"},
    {0xA87300B2, "A part of the file is locked by another process"},
    {0xA87300B3, "Wrong disk in the drive"},
    {0xA87300B4, "Unexpected end of file"},
    {0xA87300B5, "The network path was not found"},
    {0xA87300B6, "The network is busy"},
    {0xA87300B7, "The device does not exist"},
    {0xA87300B8, "The file exists"},
    {0xA87300B9, "The name is already in use"},
    {0xA87300BA, "The file could not be opened"},
    {0xA87300BB, "The file name is too long"},
    {0xA87300BC, "The directory is not a root directory"},
    {0xA87300BD, "The directory is not empty"},
    {0xA87300BE, "The directory is joined to another drive"},
    {0xA87300BF, "The file or directory is not valid"},
    // common codes of the reporting library
    {0xE8A92710, "Invalid pointer argument"},
    {0xA8A9272D, "A system call failed"},
    {0xA8A9272E, "The installation directory is not known"},
    {0xA8A92731, "File not found or not accessible"},
    {0xA8A9274E, "Invalid size, or memory could not be allocated"},
    {0xE8A9274E, "Memory could not be allocated"},
    {0xA8A92AE3, "Not enough memory to save the document"},
    // element wrappers and catch-all codes
    {0xA073006B, "A text holds characters that cannot be stored in XML"},
    {0x6073006B, "Characters that XML does not allow were replaced by spaces"},
    {0xA0734003, "Invalid document node"},
    {0xA0734005, "An element object or a host service is missing"},
    {0xE073FFFF, "Unexpected failure"},
    {0xE0000000, "Unexpected failure"},
    // standard codes
    {0x80004001, "Not implemented"},
    {0x80004002, "Interface not supported"},
    {0x80004003, "Invalid pointer"},
    {0x80004004, "Operation aborted"},
    {0x80004005, "Unspecified failure"},
    {0x8000FFFF, "Unexpected failure"},
    {0x80070002, "File not found"},
    {0x80070003, "Path not found"},
    {0x80070005, "Access denied"},
    {0x80070006, "Invalid handle"},
    {0x8007000E, "Out of memory"},
    {0x80070013, "The medium is write-protected"},
    {0x8007001D, "Write fault"},
    {0x80070070, "There is not enough space on the disk"},
    {0x800700DF, "The file is larger than the system allows"},
    {0x800703EE, "Not a regular file (a FIFO, a device or a socket)"},
    {0x80070057, "Invalid argument"},
    {0x80040110, "The class does not support aggregation"},
    {0x80040111, "The class is not available"},
    {0x80040154, "The class is not registered"},
    {0x80040200, "No such connection"},
    {0x80040201, "The connection limit is reached"},
    {0x80040202, "The connection cannot be made"},
};

// Codes with this bit set are the component's own; Generic treats the plain 0x8007xxxx form only
// when it is clear.
constexpr std::uint32_t kCustomer = 0x20000000;
constexpr std::uint32_t kRaised = 0x40000000;  // severity bit that raising adds to a warning

// A linear search; an empty view means the code has no row.
std::string_view Find(std::uint32_t code) {
  for (const auto& m : kMessages)
    if (m.code == code) return m.text;
  return {};
}

// Fallback texts, chosen by the code's layout when no row matches exactly. The facility is the 12
// bits above the low 16: 0xA0731234 gives 0xA073 & 0xFFF = 0x073, so it reads "XML parse error".
std::string Generic(std::uint32_t code) {
  std::uint32_t facility = (code >> 16) & 0xFFF;
  bool customer = (code & kCustomer) != 0;
  if (customer && facility == 0x073) return "XML parse error";
  // For example, 0xA06E0005 keeps 0x0005 and tries 0x80070005 first, finding "Access denied". The
  // bases are tried in this order, so a low part listed under more than one base takes the first
  // one's text.
  if (customer && facility == 0x06E) {
    // a standard code wrapped by the report: only its low 16 bits are left
    std::uint32_t low = code & 0xFFFF;
    for (std::uint32_t base : {0x80070000u, 0x80040000u, 0x80000000u})
      if (auto text = Find(base | low); !text.empty()) return std::string(text);
    return "System failure";
  }
  // A standard system code without a row shows its low 16 bits in decimal: 0x80070020 gives
  // "System error 32".
  if (!customer && (code & 0xFFFF0000) == 0x80070000) return "System error " + std::to_string(code & 0xFFFF);
  return "Unknown result code";
}

}  // namespace

// Looks up in three steps: the exact code, then a raised component warning turned back into its
// warning form, then Generic's layout-based text. For example, 0xE8730090 has no row, passes the
// mask, and with 0x40000000 cleared becomes 0xA8730090, "The import failed".
std::string MessageText(HRESULT hr) {
  auto code = static_cast<std::uint32_t>(hr);
  // The exact row comes first, so a raised code with its own row, such as 0xE8A9274E, keeps that
  // text rather than the text of 0xA8A9274E.
  if (auto text = Find(code); !text.empty()) return std::string(text);
  // the raised form of a component warning: 0xE873xxxx, 0xE8A9xxxx
  if ((code & (kCustomer | 0xC0000000)) == (kCustomer | 0xC0000000))
    if (auto text = Find(code & ~kRaised); !text.empty()) return std::string(text);
  // Reached when neither the code nor its unraised form has a row.
  return Generic(code);
}

// Sixteen bytes hold "0x", eight digits and the terminator. The cast prints negative codes as
// their unsigned bits, so E_FAIL prints as 0x80004005.
std::string HexCode(HRESULT code) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<std::uint32_t>(code));
  return buffer;
}

// The form of command-line error lines, for example "Invalid argument (0x80070057)".
std::string DescribeCode(HRESULT code) { return MessageText(code) + " (" + HexCode(code) + ")"; }

}  // namespace tessel::hostkit
