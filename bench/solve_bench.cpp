// SolveProblems with the shipped rules ("SrcConflict.xml") on a generated program of 100,000
// variables and 1,000 sections (ST, IL and FBD, with derived data types and function block
// types), against one load of the same document: 10,000 problems spread over every shipped
// problem type and option, then 10 times as many on the same document; and 1,000 of them solved
// by the rules' own queries (the unindexed path) for comparison; "--indexed-only" leaves that
// comparison out (it takes about a minute), e.g. to profile the indexed runs alone.
// Targets: 10,000 problems <= 2x the load; 100,000 <= 3x the time of 10,000. Times are the
// CPU time of the thread, the best of three runs.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"
#include "import/conflicts.h"
#include "platform/com/utf.h"
#include "services/services.h"
#include "tessel/hostkit.h"
#include "tessel/tessel.h"

namespace tessel {
namespace {

constexpr int kVariables = 100000;
constexpr int kSections = 1000;
constexpr int kTypes = 100;  // derived data types, and as many function block types

std::string Variable(long i) { return "Var_" + std::to_string(i); }
std::string Address(long i) { return "%MW" + std::to_string(i); }

std::string TypeOf(int i) {
  switch (i % 10) {
    case 0: return "MotorType_" + std::to_string(i % kTypes);
    case 1: return "ARRAY[0..9] OF MotorType_" + std::to_string(i % kTypes);
    case 2: return "Ramp_" + std::to_string(i % kTypes);
    case 3: return "BOOL";
    case 4: return "REAL";
    default: return "INT";
  }
}

// Section j: ST (most), IL, or FBD whose blocks name variables as parameters; each refers to
// variables spread over the data block and to their addresses.
std::string Section(int j) {
  std::string xml = "<program><identProgram name=\"Section_" + std::to_string(j) + "\" type=\"section\" task=\"MAST\"/>";
  auto target = [&](int line) { return (static_cast<long>(j) * 97 + line * 1009) % kVariables; };
  if (j % 10 < 7) {
    xml += "<STSource>";
    for (int l = 0; l < 10; ++l)
      xml += Variable(target(l)) + " := " + Variable(target(l) + 1) + " + " + Address(target(l)) + ".3; (* line " +
             std::to_string(l) + " *)\n";
    xml += "</STSource>";
  } else if (j % 10 < 9) {
    xml += "<ILSource>";
    for (int l = 0; l < 10; ++l) xml += "LD " + Variable(target(l)) + "\nST " + Variable(target(l) + 1) + "\n";
    xml += "</ILSource>";
  } else {
    xml += "<FBDSource>";
    for (int l = 0; l < 20; ++l)
      xml += "<block type=\"Ramp_" + std::to_string(l % kTypes) + "\"><pin effectiveParameter=\"" +
             Variable(target(l)) + "\"/><pin effectiveParameter=\"" + Variable(target(l) + 1) + ".Out\"/></block>";
    xml += "</FBDSource>";
  }
  return xml + "</program>";
}

std::string Program() {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FEFExchangeFile><fileHeader DTDVersion=\"4\"/><dataBlock>";
  for (int i = 0; i < kVariables; ++i)
    xml += "<variables name=\"" + Variable(i) + "\" typeName=\"" + TypeOf(i) + "\" topologicalAddress=\"" +
           Address(i) + "\"><comment>Variable " + std::to_string(i) + "</comment><variableInit value=\"0\"/></variables>";
  xml += "</dataBlock>";
  for (int t = 0; t < kTypes; ++t) {
    xml += "<DDTSource DDTName=\"MotorType_" + std::to_string(t) +
           "\"><structure><variables name=\"Speed\" typeName=\"INT\"/><variables name=\"Mode\" typeName=\"" +
           TypeOf(t * 10 + 3) + "\"/></structure></DDTSource>";
    xml += "<FBSource nameOfFBType=\"Ramp_" + std::to_string(t) + "\"><FBProgram name=\"Body\"><STSource>Out := In + " +
           std::to_string(t) + ";</STSource></FBProgram></FBSource>";
  }
  for (int j = 0; j < kSections; ++j) xml += Section(j);
  return xml + "</FEFExchangeFile>\n";
}

// Problem i of n: its type, imported name, option and replacement, spread over the types.
struct Problem {
  std::string type, name;
  DWORD option;
  std::string replacement;
};

Problem ProblemOf(long i) {
  const long k = (i * 7919) % kVariables;
  switch (i % 20) {
    case 0: return {"Variable", Variable(k), SRC_OPTION_REMOVE, ""};
    case 1: case 2: case 3: return {"Address", Address(k), SRC_OPTION_RENAME, Address(k + kVariables)};
    case 4: return {"DDT", "MotorType_" + std::to_string(i / 20 % kTypes), SRC_OPTION_RENAME,
                    "MotorType_" + std::to_string(i / 20 % kTypes) + "_" + std::to_string(i)};
    case 5: return {"DFB", "Ramp_" + std::to_string(i / 20 % kTypes), SRC_OPTION_RENAME,
                    "Ramp_" + std::to_string(i / 20 % kTypes) + "_" + std::to_string(i)};
    case 6: return {"Section", "Section_" + std::to_string(k % kSections), SRC_OPTION_RENAME,
                    "Section_" + std::to_string(k % kSections) + "_" + std::to_string(i)};
    case 7: return {"Section", "Section_" + std::to_string((k + 500) % kSections), SRC_OPTION_REMOVE, ""};
    case 8: return {"DDT", "MotorType_" + std::to_string(i / 20 % kTypes), SRC_OPTION_REMOVE, ""};
    default: return {"Variable", Variable(k), SRC_OPTION_RENAME, Variable(k) + "_" + std::to_string(i)};
  }
}

using bench::ThreadSeconds;

// One SolveProblems of n problems on a fresh load of the file; its CPU time.
double Solve(const std::string& file, long n, bool indexes) {
  auto services = CSRCServices::Make();
  if (services->LoadDocument(services->fileInfo_.document, FromUtf8(file)) != S_OK) std::exit(1);
  services->fileInfo_.dtdFilePath = FromUtf8(std::string(TESSEL_BUILD_SCHEMA_ROOT) + "/SrcXmlSchema/");
  for (long i = 0; i < n; ++i) {
    const Problem p = ProblemOf(i);
    ComPtr<IUnknown> attributes;
    services->AddImportProblem(Bstr(""), Bstr(p.type), Bstr(p.name), p.option, p.option, Bstr(p.replacement),
                               attributes.ReleaseAndGetAddressOf());
  }
  SetConflictIndexes(indexes);
  const double seconds = ThreadSeconds([&] {
    if (services->SolveProblems() != S_OK) std::fprintf(stderr, "solve_bench: SolveProblems failed\n");
  });
  SetConflictIndexes(true);
  LONG left = -1;
  services->LengthProblem(&left);
  if (left != 0) std::fprintf(stderr, "solve_bench: %ld problems left\n", static_cast<long>(left));
  return seconds;
}

int Main(bool reference) {
  const std::string dir = bench::TemporaryDirectory("tessel-solve-bench");
  const std::string file = dir + "/program.xef";
  {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    const std::string text = Program();
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
  }
  // Messages go to a host that only keeps them; traces nowhere.
  hostkit::DefaultHost host({.installRoot = TESSEL_BUILD_SCHEMA_ROOT, .tempDirectory = dir});
  FaultlineSetSink([](const FaultlineEntry&) {});

  double load = 1e9;
  for (int run = 0; run < 2; ++run) {
    auto services = CSRCServices::Make();
    load = std::min(load, ThreadSeconds([&] { services->LoadDocument(services->fileInfo_.document, FromUtf8(file)); }));
  }
  std::printf("%d variables, %d sections; load of the document %.3f s (CPU)\n", kVariables, kSections, load);
  std::fflush(stdout);
  // The best of three runs each: on a shared machine a run is often slowed, never sped up.
  auto best = [&](long n) { return std::min({Solve(file, n, true), Solve(file, n, true), Solve(file, n, true)}); };
  const double ten = best(10000);
  std::printf("SolveProblems, 10,000 problems   %.3f s = %.2fx the load (target <= 2.00) %s\n", ten, ten / load,
              ten / load <= 2 ? "ok" : "MISSED");
  std::fflush(stdout);
  const double hundred = best(100000);
  std::printf("SolveProblems, 100,000 problems  %.3f s = %.2fx the time of 10,000 (target <= 3.00) %s\n", hundred,
              hundred / ten, hundred / ten <= 3 ? "ok" : "MISSED");
  std::fflush(stdout);
  // The rules' own queries cost the document's size per problem: 1,000 problems are enough.
  if (!reference) {
    std::filesystem::remove_all(dir);
    return 0;
  }
  const double indexedThousand = Solve(file, 1000, true), scan = Solve(file, 1000, false);
  std::printf("1,000 problems: indexes %.3f s, the rules' own queries %.3f s = %.1fx the load, %.0fx the indexes\n",
              indexedThousand, scan, scan / load, scan / indexedThousand);
  std::filesystem::remove_all(dir);
  return 0;
}

}  // namespace
}  // namespace tessel

int main(int argc, char** argv) {
  const bool indexedOnly = argc == 2 && std::string_view(argv[1]) == "--indexed-only";
  if (argc > 2 || (argc == 2 && !indexedOnly)) {
    std::fprintf(stderr, "usage: solve_bench [--indexed-only]\n");
    return 2;
  }
  return tessel::Main(!indexedOnly);
}
