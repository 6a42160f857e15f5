// The default host: the services that the component asks its host for (settings, texts,
// message display, directories and package zipping), for the `tessel` tool, the tests and
// simple embedders. It uses the public API only and links with either form of the component.
//
// Settings file (INI): "[SECTION]" lines, "key = value" lines, full-line comments starting
// with ";" or "#". Section and key names are matched without regard to letter case and may
// contain spaces ("XML SRC Profile"); a value runs to the end of its line (";" and "#" in a
// value are kept), surrounding blanks are dropped and one pair of enclosing double quotes
// is removed. A later line overrides an earlier one. Keys of the host itself:
//   [INSTALL] Root     the installation root, the folder that holds "SrcXmlSchema"
//   [INSTALL] Programs the folder that holds the compressor programs "xmill" and "xdemill"
//                      (default: none, and the component looks beside itself)
//   [PRODUCT] Name     the product name   (default "Tessel")
//   [PRODUCT] Version  the product version (default: this build's version)
// Any other section and key is served to the component as it is ("BUILD" "XML Optimise", ...).
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tessel/comptr.h"
#include "tessel/host.h"

namespace tessel::hostkit {

// What a package may unpack to: a package past one of these is refused before anything
// is written (a few kilobytes of zip can otherwise fill a disk).
struct UnpackLimits {
  std::uint64_t maxEntries = 100'000;
  std::uint64_t maxSize = std::uint64_t{4} << 30;  // bytes, all entries together
  // Unpacked size against the package's own size, for packages that unpack to more than
  // ratioFrom bytes (smaller ones may be of any ratio).
  std::uint64_t maxRatio = 200;
  std::uint64_t ratioFrom = std::uint64_t{64} << 20;
};

struct HostOptions {
  // INI file; empty: $XDG_CONFIG_HOME/tessel/tessel.ini or ~/.config/tessel/tessel.ini when
  // present, else built-in defaults. A named file that cannot be read is an error.
  std::string settingsFile;
  std::string installRoot;    // overrides the settings file's install root (empty: none)
  std::string programDirectory;  // overrides the settings file's program folder (empty: none)
  std::string tempDirectory;  // empty: the system's ($TMPDIR, else /tmp)
  bool echoMessages = false;  // print each shown message to stderr as "0xXXXXXXXX: text"
  UnpackLimits unpackLimits;
};

struct ShownMessage {
  HRESULT code;
  std::string arg1, arg2;
};

// A settings file that cannot be read or parsed; the text names the file and the line.
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The node of the host's project that a host-driven export describes in its file header.
struct HostNodeDescription {
  std::string name;
  std::optional<std::tm> date;  // the content's local date and time (tm_year from 1900, tm_mon from 0)
  std::uint32_t version = 0;    // packed: bits 31-24 major, 23-16 minor, 15-0 build; 0: none
  std::string comment;
};

// A host node over a description: the node interfaces of <tessel/host.h>, for
// InitNorvikExport or as service 112.
ComPtr<IUnknown> MakeHostNode(HostNodeDescription description);

struct HostState;

// Registers the services 147, 148, 389 and 113 on construction and removes them on
// destruction (a service that was registered before is put back). Turns the component's
// traces on: when no sink is installed and TESSEL_LOG is not set, it installs one that
// writes them to standard error for its lifetime (a host's own sink, installed before or
// after, wins). Throws SettingsError for a settings file that cannot be read.
class DefaultHost {
 public:
  explicit DefaultHost(HostOptions options = {});
  ~DefaultHost();
  DefaultHost(const DefaultHost&) = delete;
  DefaultHost& operator=(const DefaultHost&) = delete;

  // The host node of server exports (service 112); nullopt removes it.
  void SetHostNode(std::optional<HostNodeDescription> node);

  // Settings in memory; they override the settings file.
  void SetSetting(std::string_view section, std::string_view key, std::string_view value);
  std::optional<std::string> Setting(std::string_view section, std::string_view key) const;

  std::vector<ShownMessage> Shown() const;  // the last 1,000 Show() calls, in order
  void ClearShown();

  // The settings file in use (empty when the built-in defaults serve).
  std::string SettingsFile() const;
  // The registered service objects.
  ComPtr<IRefshelfSettings> Settings() const;
  ComPtr<IRefshelfTextCatalogue> TextCatalogue() const;
  ComPtr<IRefshelfMessageDisplay> MessageDisplay() const;
  ComPtr<IRefshelfHostDirectories> Directories() const;
  ComPtr<IRefshelfPackageHost> PackageHost() const;

 private:
  std::shared_ptr<HostState> state_;
  struct Registration;
  std::unique_ptr<Registration> registration_;
};

// The message table: a text for every code of the component ("Unknown result code" else).
std::string MessageText(HRESULT code);
// "text (0xXXXXXXXX)" for command-line error lines.
std::string DescribeCode(HRESULT code);
// "0xXXXXXXXX", upper-case digits.
std::string HexCode(HRESULT code);

}  // namespace tessel::hostkit
