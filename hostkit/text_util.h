// Text helpers of the host: BSTR to UTF-8 and back, ASCII case folding.
#pragma once

#include <string>
#include <string_view>

#include "tessel/comptr.h"

namespace tessel::hostkit {

inline std::string Utf8Of(BSTR text) {
  return text ? TesselToUtf8(std::u16string_view(text, SysStringLen(text))) : std::string();
}

// A new BSTR holding the UTF-8 text (the caller owns it).
inline BSTR NewBstr(std::string_view utf8) { return Bstr(utf8).Detach(); }

inline std::string FoldAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace tessel::hostkit
