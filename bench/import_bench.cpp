// Load of a generated 100 MB program exchange file as an importing editor runs it
// (InitImport + Load: working copy, load, deciphering of its protected sections, the
// evolution check of a current file), against libxml2's xmlReadFile of the same file.
// Each side frees its document and returns the freed memory with malloc_trim outside the
// timing: otherwise the allocator's consolidation of the previous document's free chunks
// falls into the next timed load, on one side or the other depending on which allocation
// comes first.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <malloc.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "frame/fault.h"
#include "platform/com/utf.h"
#include "services/services.h"
#include "tessel/hostkit.h"
#include "tessel/tessel.h"

namespace tessel {
namespace {

constexpr std::size_t kTargetBytes = 100u << 20;
constexpr int kProtectedSections = 100;

// The plain program: variables with comments and values, ST sections, protected sections.
std::string PlainProgram() {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<FEFExchangeFile>\n"
      "  <fileHeader company=\"Korvanta Automation\" product=\"Tessel\" content=\"Program exchange file\" "
      "DTDVersion=\"4\"/>\n  <contentHeader name=\"Plant\" version=\"1.0.0\"/>\n";
  xml.reserve(kTargetBytes + (1u << 20));
  for (int s = 0; s < kProtectedSections; ++s)
    xml += "  <program>\n    <identProgram name=\"Secret_" + std::to_string(s) +
           "\" type=\"section\" task=\"MAST\"/>\n    <crypted><STSource>Valve_" + std::to_string(s) + " := Level_" +
           std::to_string(s) + " &lt; 80.0;</STSource></crypted>\n  </program>\n";
  xml += "  <dataBlock>\n";
  for (int i = 0; xml.size() < kTargetBytes * 9 / 10; ++i) {
    std::string n = std::to_string(i);
    xml += "    <variables name=\"Var_" + n + "\" typeName=\"INT\" topologicalAddress=\"%MW" + n +
           "\">\n      <comment>Variable number " + n + " of the plant</comment>\n      <variableInit value=\"16#" + n +
           "\" displayBase=\"16\"/>\n    </variables>\n";
  }
  xml += "  </dataBlock>\n";
  for (int s = 0; xml.size() < kTargetBytes; ++s) {
    std::string n = std::to_string(s);
    xml += "  <program>\n    <identProgram name=\"Section_" + n + "\" type=\"section\" task=\"MAST\"/>\n    <STSource>";
    for (int line = 0; line < 40; ++line)
      xml += "Var_" + std::to_string(line) + " := Var_" + n + " + " + std::to_string(line) + ";\n";
    xml += "</STSource>\n  </program>\n";
  }
  return xml + "</FEFExchangeFile>\n";
}

// The file, written once: the plain program enciphered by the export's own pass.
struct Setup {
  Setup() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessel-import-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    directory = pattern;
    host = std::make_unique<hostkit::DefaultHost>(
        hostkit::HostOptions{.installRoot = TESSEL_BUILD_SCHEMA_ROOT, .tempDirectory = directory});
    std::string plain = directory + "/plain.xef";
    std::ofstream(plain, std::ios::binary) << PlainProgram();
    file = directory + "/plant.XEF";
    auto services = CSRCServices::Make();
    services->LoadDocument(services->fileInfo_.document, FromUtf8(plain));
    services->EncryptDOM();
    services->SaveDocument(services->fileInfo_.document.Get(), FromUtf8(file), code::SystemCallFailed);
    std::filesystem::remove(plain);
  }
  ~Setup() {
    std::error_code ec;
    std::filesystem::remove_all(directory, ec);
  }

  std::string directory;
  std::string file;
  std::string schema = std::string(TESSEL_BUILD_SCHEMA_ROOT) + "/SrcXmlSchema/";
  std::unique_ptr<hostkit::DefaultHost> host;
};

const Setup& Files() {
  static Setup setup;
  return setup;
}

void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(std::filesystem::file_size(Files().file)));
}

void ImportLoad(benchmark::State& state) {
  const Setup& files = Files();
  for (auto _ : state) {
    auto services = CSRCServices::Make();
    services->InitImport(Bstr(files.file), Bstr(files.schema));
    if (services->Load() != S_OK) state.SkipWithError("Load failed");
    state.PauseTiming();
    services = nullptr;  // the document's release is not the load's
    malloc_trim(0);
    state.ResumeTiming();
  }
  SetBytes(state);
}

void LibxmlReadFile(benchmark::State& state) {
  const Setup& files = Files();
  // The component refuses every external entity process-wide; a plain file read needs the
  // ordinary loader for the time of the read.
  xmlExternalEntityLoader refusing = xmlGetExternalEntityLoader();
  xmlSetExternalEntityLoader(xmlNoNetExternalEntityLoader);
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadFile(files.file.c_str(), nullptr, XML_PARSE_NONET);
    if (!doc) state.SkipWithError("xmlReadFile failed");
    state.PauseTiming();
    xmlFreeDoc(doc);
    malloc_trim(0);
    state.ResumeTiming();
  }
  xmlSetExternalEntityLoader(refusing);
  SetBytes(state);
}

BENCHMARK(LibxmlReadFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ImportLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tessel

BENCHMARK_MAIN();
