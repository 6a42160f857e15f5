// tessel compress and expand: files stored compressed by the installation's XML
// compressor, given back byte for byte. Expansion runs through the component (UnzipFile,
// which runs the installation's expander). Compression packs the file's own bytes with the
// library that the compressor program is built from: the component's compression stores
// the document re-saved with short names (what the workbench keeps), whose bytes are not
// the file's.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "cli.h"
#include "format.h"

namespace tessel::cli {

namespace {

constexpr std::string_view kSuffix = ".xm";
constexpr HRESULT kCompressorFailed = static_cast<HRESULT>(0xA8730070);

std::string ReadInput(const std::string& file) {
  if (file == "-") return ReadAll(std::cin);
  if (!std::filesystem::is_regular_file(file))
    throw CommandError{static_cast<HRESULT>(0xA8730091), file + (std::filesystem::is_directory(file) ? ": a directory, not a file" : ": no such file")};
  std::ifstream in(file, std::ios::binary);
  std::string bytes = ReadAll(in);
  if (!in && !in.eof()) throw CommandError{static_cast<HRESULT>(0xA8A92731), file + ": cannot be read"};
  return bytes;
}

}  // namespace

int RunCompress(const std::string& file, const std::string& out) {
  const std::string bytes = ReadInput(file);
  std::string packed;
  try {
    packed = xmill::Compress(bytes);
  } catch (const std::exception& e) {
    throw CommandError{kCompressorFailed, (file == "-" ? std::string("standard input") : file) + ": " + e.what()};
  }
  WriteOutput(!out.empty() ? out : file == "-" ? "-" : file + std::string(kSuffix), packed);
  return 0;
}

int RunExpand(const std::string& file, const std::string& out) {
  std::string target = out;
  if (target.empty()) {
    if (file == "-") target = "-";
    else if (file.size() > kSuffix.size() && file.ends_with(kSuffix)) target = file.substr(0, file.size() - kSuffix.size());
    else throw UsageError(file + " does not end with " + std::string(kSuffix) + ": -o names the output");
  }
  InputFile input(file, "xm");
  const std::string expanded = ToolTempDirectory() + "/expanded";
  auto services = NewServices<ISRCUtilitiesEx>();
  Require(services->UnzipFile(Bstr(input.Path()), Bstr(expanded)), input.DisplayName());
  std::ifstream in(expanded, std::ios::binary);
  WriteOutput(target, ReadAll(in));
  std::filesystem::remove(expanded);
  return 0;
}

}  // namespace tessel::cli
