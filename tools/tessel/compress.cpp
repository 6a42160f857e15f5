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
#include "command.h"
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

int RunCompress(const std::string& file, const std::string& out) {
  OutputFile output(!out.empty() ? out : file == "-" ? "-" : file + std::string(kSuffix));
  const std::string bytes = ReadInput(file);
  std::string packed;
  try {
    packed = xmill::Compress(bytes);
  } catch (const std::exception& e) {
    throw CommandError{kCompressorFailed, (file == "-" ? std::string("standard input") : file) + ": " + e.what()};
  }
  output.Write(packed);
  return 0;
}

int RunExpand(const std::string& file, const std::string& out) {
  std::string target = out;
  if (target.empty()) {
    if (file == "-") target = "-";
    else if (file.size() > kSuffix.size() && file.ends_with(kSuffix)) target = file.substr(0, file.size() - kSuffix.size());
    else throw UsageError(file + " does not end with " + std::string(kSuffix) + ": -o names the output");
  }
  OutputFile output(target);
  InputFile input(file, "xm");
  const std::string expanded = ToolTempDirectory() + "/expanded";
  auto services = NewServices<ISRCUtilitiesEx>();
  Require(services->UnzipFile(Bstr(input.Path()), Bstr(expanded)), input.DisplayName());
  std::ifstream in(expanded, std::ios::binary);
  output.Write(ReadAll(in));
  std::filesystem::remove(expanded);
  return 0;
}

// The file and the output of a command.
struct FileAndOutput {
  std::string file, out;
};

Action DefineFileCommand(CLI::App& command, const char* fileHelp, const char* outputHelp,
                         int (*run)(const std::string&, const std::string&)) {
  auto a = std::make_shared<FileAndOutput>();
  command.add_option("FILE", a->file, fileHelp)->required();
  command.add_option("-o,--output", a->out, outputHelp);
  return [a, run] { return run(a->file, a->out); };
}

const RegisterCommand kCompress{{"compress", 90, "Compress a file with the XML compressor into FILE.xm, byte for byte",
                                 "  tessel compress samples/line3.xef -o line3.xef.xm\n"
                                 "  tessel compress - <samples/variables.xsy >variables.xsy.xm",
                                 [](CLI::App& command) {
                                   return DefineFileCommand(command, "file to compress (any file; XML compresses best)",
                                                            "compressed file (default: FILE.xm)", RunCompress);
                                 }}};
const RegisterCommand kExpand{{"expand", 100, "Expand a file of the XML compressor back into the original bytes",
                               "  tessel expand line3.xef.xm -o line3.xef\n"
                               "  tessel expand - <variables.xsy.xm",
                               [](CLI::App& command) {
                                 return DefineFileCommand(command, "compressed file (.xm)",
                                                          "expanded file (default: FILE without .xm)", RunExpand);
                               }}};

}  // namespace

}  // namespace tessel::cli
