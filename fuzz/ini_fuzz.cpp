// The default host's INI parser on arbitrary text, and the settings it found read back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../hostkit/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    auto settings = tessel::hostkit::IniSettings::Parse(text, "fuzz.ini");
    for (const char* section : {"BUILD", "INSTALL", "PRODUCT", "build", ""})
      for (const char* key : {"XML SRC Profile", "XML Optimise", "XML Cipher Pass Phrase", "Root", "Name", ""})
        (void)settings.Get(section, key);
  } catch (const std::exception&) {
    // a line that is no setting: refused with its line number
  }
  return 0;
}
