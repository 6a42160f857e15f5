// The host seam: how the component reports to its host and reaches the host's services.
//
// Reporting: every error entry, trace line and system text that the component writes goes
// to one process-wide sink (FaultlineSetSink). Without a sink the component is silent,
// unless the environment variable TESSEL_LOG names a file: the default sink appends one line
// per entry to it. The default host of <tessel/hostkit.h> shows them on standard error.
//
// Services: the host registers one object per service number (RefshelfRegisterService);
// the component asks for them by number (RefshelfGetService). A missing service is a
// normal case: the component takes its branch without it.
#pragma once

#include <functional>
#include <string>

#include "tessel/com.h"

// ---- reporting --------------------------------------------------------------------------

struct FaultlineEntry {
  enum class Kind {
    Report,      // an error entry: a failing step with its code and text
    Trace,       // a formatted trace line (banners, warnings)
    SystemText,  // the system's text of a failed system call, with its code
    Logged,      // a failure caught at an interface boundary, with the code returned
  };
  Kind kind = Kind::Trace;
  HRESULT code = 0;  // 0 for traces
  std::string text;  // UTF-8
  std::string file;  // source file of the reporting site
  int line = 0;
};

using FaultlineSink = std::function<void(const FaultlineEntry&)>;

// Installs the process-wide sink; an empty function restores the default. Returns the
// sink that was installed before (empty when it was the default).
TESSEL_API FaultlineSink FaultlineSetSink(FaultlineSink sink);

// The default sink's line for an entry: "<kind> 0x<code> <text> (<file>:<line>)".
TESSEL_API std::string FaultlineFormat(const FaultlineEntry& entry);

// ---- host services ----------------------------------------------------------------------

inline constexpr ULONG REFSHELF_HOST_NODE = 112;         // the host node of a server export
inline constexpr ULONG REFSHELF_HOST_DIRECTORIES = 113;  // temporary directory, package host
inline constexpr ULONG REFSHELF_SETTINGS = 147;          // settings and installation
inline constexpr ULONG REFSHELF_TEXT_CATALOGUE = 148;
inline constexpr ULONG REFSHELF_MESSAGE_DISPLAY = 389;

// The component's own text module, and the host module of the conflict messages.
inline constexpr ULONG TESSEL_TEXT_MODULE = 115;
inline constexpr ULONG CONFLICT_TEXT_MODULE = 361;

extern "C" {
// Non-zero and a new reference in *service, or zero and null when none is registered.
TESSEL_API int RefshelfGetService(ULONG number, IUnknown** service);
// Registers (AddRef) or, with null, removes the service of that number.
TESSEL_API void RefshelfRegisterService(ULONG number, IUnknown* service);
}

// 148: texts of the host's catalogue by module and number.
inline constexpr IID IID_IRefshelfTextCatalogue{0x6A1F0148, 0x7E55, 0x4E11, {0x9C, 0x01, 0x54, 0x45, 0x53, 0x53, 0x45, 0x4C}};
struct IRefshelfTextCatalogue : IUnknown {
  STDMETHOD(RegisterTextModule)(BSTR name, ULONG module) = 0;
  // S_OK and a new text; S_FALSE and null when the catalogue has no such text.
  STDMETHOD(GetText)(ULONG module, ULONG number, BSTR* text) = 0;
  STDMETHOD(OnModuleLoad)(ULONG module, ULONG* value) = 0;
};
TESSEL_DECLARE_IID(IRefshelfTextCatalogue, IID_IRefshelfTextCatalogue);

// 389: shows the host's message for a code.
inline constexpr IID IID_IRefshelfMessageDisplay{0x6A1F0389, 0x7E55, 0x4E11, {0x9C, 0x01, 0x54, 0x45, 0x53, 0x53, 0x45, 0x4C}};
struct IRefshelfMessageDisplay : IUnknown {
  STDMETHOD(Show)(HRESULT code, BSTR arg1, BSTR arg2) = 0;
};
TESSEL_DECLARE_IID(IRefshelfMessageDisplay, IID_IRefshelfMessageDisplay);

// 147: settings store and installation.
inline constexpr IID IID_IRefshelfSettings{0x6A1F0147, 0x7E55, 0x4E11, {0x9C, 0x01, 0x54, 0x45, 0x53, 0x53, 0x45, 0x4C}};
struct IRefshelfSettings : IUnknown {
  // The installation (program) directory, ending with a path separator.
  STDMETHOD(GetInstallPath)(BSTR* path) = 0;
  // A setting by section and key; the default when the store has none.
  STDMETHOD(ReadSetting)(ULONG number, BSTR section, BSTR key, BSTR defaultValue, BSTR* value) = 0;
  STDMETHOD(GetProductName)(BSTR* text) = 0;
  STDMETHOD(GetProductVersion)(BSTR* text) = 0;
  // The directory of the installation's programs (the XML compressor "xmill" and its
  // expander "xdemill"), ending with a path separator.
  STDMETHOD(GetProgramDirectory)(BSTR* directory) = 0;
};
TESSEL_DECLARE_IID(IRefshelfSettings, IID_IRefshelfSettings);

// 113: the host's directories.
inline constexpr IID IID_IRefshelfHostDirectories{0x6A1F0113, 0x7E55, 0x4E11, {0x9C, 0x01, 0x54, 0x45, 0x53, 0x53, 0x45, 0x4C}};
struct IRefshelfHostDirectories : IUnknown {
  STDMETHOD(GetTempDirectory)(BSTR* directory) = 0;
};
TESSEL_DECLARE_IID(IRefshelfHostDirectories, IID_IRefshelfHostDirectories);

// The package host, reached from service 113 by QueryInterface.
inline constexpr IID IID_IRefshelfPackageHost{0x2F386880, 0x5C5C, 0x11D2, {0x8D, 0x59, 0x00, 0x10, 0x4B, 0xB0, 0x38, 0x4C}};
struct IRefshelfPackageHost : IUnknown {
  STDMETHOD(GetRootDirectory)(BSTR* directory) = 0;
  // Zips the contents of directory into file; a failure fills *error with a text.
  STDMETHOD(ZipDirectory)(BSTR directory, BSTR file, BSTR* error) = 0;
  // Unzips file into directory (created when missing).
  STDMETHOD(UnzipFile)(BSTR directory, BSTR file, BSTR* error) = 0;
};
TESSEL_DECLARE_IID(IRefshelfPackageHost, IID_IRefshelfPackageHost);

// 112: the host node of a server export, and the node interfaces of every host-driven export
// (ISRCNorvikServices): the component asks the node it is given (or service 112) for
// IHostNode, and the object behind it for its name, content date and version, and comment.
// A host offers them through an adapter over its own node objects (the default host has
// one: tessel::hostkit::MakeHostNode). The reserved operations are never called.
inline constexpr IID IID_IHostNode{0x2E9CE9D0, 0x731C, 0x11D2, {0xBF, 0x72, 0x00, 0xA0, 0x24, 0xC4, 0xD0, 0x6F}};
struct IHostNode : IUnknown {
  STDMETHOD(GetObject)(IUnknown** object) = 0;
};
TESSEL_DECLARE_IID(IHostNode, IID_IHostNode);

inline constexpr IID IID_IHostNamedObject{0x56488154, 0x642C, 0x11D2, {0xBF, 0x63, 0x00, 0xA0, 0x24, 0xC4, 0xD0, 0x6F}};
struct IHostNamedObject : IUnknown {
  STDMETHOD(GetName)(BSTR* name) = 0;
};
TESSEL_DECLARE_IID(IHostNamedObject, IID_IHostNamedObject);

inline constexpr IID IID_IHostContentInfo{0x2E9CE9D1, 0x731C, 0x11D2, {0xBF, 0x72, 0x00, 0xA0, 0x24, 0xC4, 0xD0, 0x6F}};
struct IHostContentInfo : IUnknown {
  STDMETHOD(Reserved3)() = 0;
  STDMETHOD(Reserved4)() = 0;
  // which 1: the content date; month 1 to 12, year in full (a failure means none).
  STDMETHOD(GetDate)(USHORT which, BYTE* second, BYTE* minute, BYTE* hour, BYTE* day, BYTE* month,
                     USHORT* year) = 0;
  // which 0: the content version, packed: bits 31-24 major, 23-16 minor, 15-0 build; 0 means
  // none.
  STDMETHOD(GetVersion)(USHORT which, ULONG* version) = 0;
};
TESSEL_DECLARE_IID(IHostContentInfo, IID_IHostContentInfo);

inline constexpr IID IID_IHostCommented{0x4EDD01D0, 0x566F, 0x11D4, {0x98, 0xF4, 0x00, 0x06, 0x29, 0xA9, 0x15, 0xDF}};
struct IHostCommented : IUnknown {
  STDMETHOD(Reserved3)() = 0;
  STDMETHOD(GetComment)(BSTR* comment) = 0;
};
TESSEL_DECLARE_IID(IHostCommented, IID_IHostCommented);

// The build of the running workbench: the first of its modules "libWbServer.so",
// "libWbBasic.so", "libWbBasicB.so", "libWbBasicA.so", "libWbBasicC.so" that is loaded in the
// process may export this function; its text (UTF-16, owned by the module) follows the
// product in the file header of a host-driven export.
extern "C" typedef const char16_t* (*TesselBuildIdentification)();
inline constexpr const char* TESSEL_BUILD_IDENTIFICATION = "BuildIdentification";
