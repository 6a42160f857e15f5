// Solve of rename problems with the shipped rules ("SrcConflict.xml", type Variable) on a
// generated program: V variables in the data block and S ST sections that use them. Four
// runs: 1,000 problems on 100,000 variables and 1,000 sections, then problems and document
// doubled, each alone and together. The time of one Solve grows at most with problems x
// document size; the counter ns_per_problem_and_kvar shows it per problem and 1,000
// variables.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/com/utf.h"
#include "services/services.h"
#include "tessel/hostkit.h"
#include "tessel/tessel.h"

namespace tessel {
namespace {

const std::string& SchemaDirectory() {
  static const std::string dir = std::string(TESSEL_BUILD_SCHEMA_ROOT) + "/SrcXmlSchema/";
  return dir;
}

std::string VariableName(long i) { return "Var_" + std::to_string(i); }

// The program: variables Var_0 .. Var_{V-1}; section j assigns ten variables spread over
// the data block, each from the next one.
std::string Program(long variables, long sections) {
  std::string xml = "<FEFExchangeFile><fileHeader DTDVersion=\"4\"/><dataBlock>";
  xml.reserve(static_cast<std::size_t>(variables) * 70 + static_cast<std::size_t>(sections) * 400);
  for (long i = 0; i < variables; ++i)
    xml += "<variables name=\"" + VariableName(i) + "\" typeName=\"INT\"><variableInit value=\"0\"/></variables>";
  xml += "</dataBlock>";
  long spread = variables / sections;
  for (long j = 0; j < sections; ++j) {
    xml +=
        "<program><identProgram name=\"Section_" + std::to_string(j) + "\" type=\"section\" task=\"MAST\"/><STSource>";
    for (long l = 0; l < 10; ++l) {
      long target = (j * spread + l * (spread / 10 + 1)) % variables;
      xml += VariableName(target) + " := " + VariableName((target + 1) % variables) + " + 1;\n";
    }
    xml += "</STSource></program>";
  }
  return xml + "</FEFExchangeFile>";
}

void SolveRenames(benchmark::State& state) {
  const long problems = state.range(0), variables = state.range(1), sections = state.range(2);
  hostkit::DefaultHost host({.installRoot = TESSEL_BUILD_SCHEMA_ROOT});
  const std::string text = Program(variables, sections);
  for (auto _ : state) {
    state.PauseTiming();
    auto services = CSRCServices::Make();
    if (services->LoadXML(Bstr(std::string_view(text))) != S_OK) {
      state.SkipWithError("document not loaded");
      break;
    }
    services->fileInfo_.dtdFilePath = FromUtf8(SchemaDirectory());
    for (long p = 0; p < problems; ++p) {
      std::string name = VariableName(p * (variables / problems));
      ComPtr<IUnknown> attributes;
      services->AddImportProblem(Bstr(""), Bstr("Variable"), Bstr(name), SRC_OPTION_RENAME, SRC_OPTION_RENAME,
                                 Bstr(name + "_2"), attributes.ReleaseAndGetAddressOf());
    }
    state.ResumeTiming();

    LONG left = -1;
    if (services->Solve(&left) != S_OK || left != 0) state.SkipWithError("Solve failed");

    state.PauseTiming();
    services = nullptr;
    state.ResumeTiming();
  }
  state.counters["ns_per_problem_and_kvar"] =
      benchmark::Counter(static_cast<double>(problems) * static_cast<double>(variables) / 1000.0 * 1e-9,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(SolveRenames)
    ->ArgNames({"problems", "variables", "sections"})
    ->Args({1000, 100000, 1000})
    ->Args({2000, 100000, 1000})
    ->Args({1000, 200000, 2000})
    ->Args({2000, 200000, 2000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
}  // namespace tessel

BENCHMARK_MAIN();
