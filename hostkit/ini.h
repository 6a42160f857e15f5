// The settings store of the host: sections of "key = value" lines, read from an INI text.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tessel::hostkit {

class IniSettings {
 public:
  // Parses an INI text; throws SettingsError "<origin>:<line>: <problem>" for a line that
  // is neither a section, a setting, a comment nor blank.
  static IniSettings Parse(std::string_view text, std::string_view origin);
  // Reads and parses a file; throws SettingsError when it cannot be read.
  static IniSettings Load(const std::string& path);

  void Set(std::string_view section, std::string_view key, std::string_view value);
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;

 private:
  // Keyed by the section and key names folded to lower case.
  std::map<std::pair<std::string, std::string>, std::string> values_;
};

}  // namespace tessel::hostkit
