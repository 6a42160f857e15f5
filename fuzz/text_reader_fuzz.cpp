// The text reader of variable lists on arbitrary bytes: encoding detection (UTF-8 and
// UTF-16 marks, UTF-8 without mark, ANSI) and decoding line by line.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "platform/com/utf.h"
#include "utilities/txt_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::WriteFile("list.txt", std::string_view(reinterpret_cast<const char*>(data), size));
  tessel::CSRCTxtFileReader reader(tessel::FromUtf8(path));
  if (reader.Open() != S_OK) return 0;
  std::size_t units = 0;
  while (reader.ReadLine()) units += reader.Line().size();
  if (units > 2 * size + 2) std::abort();  // a line cannot hold more units than bytes were read
  reader.Close();
  return 0;
}
