// The text variable line syntax on arbitrary input: the fields of each line, then the
// initial value of each variable read as its type says and the display bases of scalars.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/utf.h"
#include "utilities/txt2xml.h"

namespace {

void Visit(const tessel::InitialValue& value) {
  if (!value.isList) {
    tessel::DisplayBases(value.scalar);
    return;
  }
  for (const auto& [name, item] : value.items) Visit(item);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string text = tessel::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  std::u16string_view rest(text);
  while (!rest.empty()) {
    const std::size_t end = rest.find(u'\n');
    const std::u16string_view line = rest.substr(0, end);
    rest = end == std::u16string_view::npos ? std::u16string_view() : rest.substr(end + 1);
    auto variable = tessel::SplitFields(line);
    if (!variable) continue;
    tessel::IsElementaryType(variable->type);
    if (auto value = tessel::ParseInitialValue(variable->type, variable->value)) Visit(*value);
  }
  return 0;
}
