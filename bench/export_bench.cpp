// An export of 1,000,000 `variables` elements with three attributes each, built as an
// editor builds it (ISRCExportSource and ISRCElement) and saved with Save, indentation
// included; and the same document built and saved indented with libxml2 directly.
// Counters: build, save and release seconds of each phase, wall clock (the _cpu_ ones: CPU
// seconds of the process); the release returns the freed memory with malloc_trim, so that
// its cost is not charged to the next iteration. The same export with the extension "XVM",
// which Save writes without the indentation, shows what the indentation costs.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "tessel/hostkit.h"
#include "tessel/tessel.h"

namespace tessel {
namespace {

constexpr int kElements = 1000000;

std::string BenchFile(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/tessel-export-bench-" + std::to_string(::getpid()) + "-" + name;
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds of CPU used by the process so far.
double CpuNow() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Wall and CPU seconds of one step.
struct Clock {
  std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
  double cpu = CpuNow();
  void AddTo(double& wallTotal, double& cpuTotal) const {
    wallTotal += Since(wall);
    cpuTotal += CpuNow() - cpu;
  }
};

// Frees what a step released, timed as a step of its own.
double Release(const std::function<void()>& release) {
  auto start = std::chrono::steady_clock::now();
  release();
  malloc_trim(0);
  return Since(start);
}

// Wall and CPU seconds of the build and save steps, summed over the iterations.
struct Times {
  double build = 0, save = 0, release = 0, buildCpu = 0, saveCpu = 0;
  double bestCpu = 1e300;  // the least CPU of one iteration's build and save
  double counted = 0;

  void EndIteration() {
    bestCpu = std::min(bestCpu, buildCpu + saveCpu - counted);
    counted = buildCpu + saveCpu;
  }
};

// The best iteration of each benchmark: on a shared machine the least time is the one
// least disturbed by others.
std::map<std::string, double> gBestCpu;

void Report(benchmark::State& state, const Times& t, const char* side) {
  const double n = static_cast<double>(state.iterations());
  state.counters["build_s"] = t.build / n;
  state.counters["save_s"] = t.save / n;
  state.counters["release_s"] = t.release / n;
  state.counters["total_s"] = (t.build + t.save) / n;  // the export's own work
  state.counters["build_cpu_s"] = t.buildCpu / n;
  state.counters["save_cpu_s"] = t.saveCpu / n;
  state.counters["total_cpu_s"] = (t.buildCpu + t.saveCpu) / n;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kElements);
  gBestCpu[side] = t.bestCpu;
}

void Summary() {
  const double libxml2 = gBestCpu["libxml2"];
  if (libxml2 <= 0) return;
  std::printf("\nbest iteration, CPU seconds of build and save (1,000,000 elements):\n");
  std::printf("libxml2 (xmlSaveFormatFile)             %6.3f s\n", libxml2);
  for (const char* name : {"interfaces, indented", "interfaces, unindented"}) {
    const auto found = gBestCpu.find(name);
    if (found == gBestCpu.end()) continue;
    const double ratio = found->second / libxml2;
    const bool indented = std::string_view(name) == "interfaces, indented";
    std::printf("%-39s %6.3f s   ratio %.2f%s\n", name, found->second, ratio,
                !indented ? "" : ratio <= 2 ? " (target <= 2.00) ok" : " (target <= 2.00) MISSED");
  }
}

template <class T>
ComPtr<T> As(IUnknown* unknown) {
  ComPtr<T> out;
  if (unknown) unknown->QueryInterface(uuidof<T>(), reinterpret_cast<void**>(out.GetAddressOf()));
  return out;
}

// The root's dataBlock with its variables, as an editor builds them; the wrappers are
// released when it returns.
void BuildVariables(ISRCExportSource* exp) {
  ComPtr<IUnknown> rootUnknown;
  As<ISRCWalkSource>(exp)->SelectSingleElement(Bstr(u"VariablesExchangeFile"), &rootUnknown);
  ComPtr<IUnknown> blockUnknown;
  As<ISRCElement>(rootUnknown.Get())->CreateSubElement(Bstr(u"dataBlock"), &blockUnknown);
  auto block = As<ISRCElement>(blockUnknown.Get());
  Bstr tag(u"variables"), name(u"name"), type(u"typeName"), address(u"topologicalAddress"), typeName(u"INT");
  for (int i = 0; i < kElements; ++i) {
    ComPtr<IUnknown> made;
    block->CreateSubElement(tag, &made);
    auto variable = As<ISRCElement>(made.Get());
    variable->SetAttribute(name, Bstr("Var_" + std::to_string(i)));
    variable->SetAttribute(type, typeName);
    variable->SetAttribute(address, Bstr("%MW" + std::to_string(i)));
  }
}

void ExportThroughInterfaces(benchmark::State& state, const char16_t* extension) {
  hostkit::DefaultHost host;
  const std::string file = BenchFile("interfaces.xsy");
  Times t;
  for (auto _ : state) {
    ComPtr<ISRCExportSource> exp;
    CoCreateInstance(CLSID_SRCServices, nullptr, CLSCTX_ALL, IID_ISRCExportSource, exp.ReleaseAndGetVoidAddress());
    Clock building;
    if (!exp || exp->InitExportWithoutDlg(Bstr(u"VariablesExchangeFile"), Bstr(file)) != S_OK) {
      state.SkipWithError("export not started");
      return;
    }
    if (extension) exp.As<ISRCSetting>()->SetFileExtension(Bstr(extension));
    BuildVariables(exp.Get());
    building.AddTo(t.build, t.buildCpu);
    Clock saving;
    if (exp->Save() != S_OK) state.SkipWithError("not saved");
    saving.AddTo(t.save, t.saveCpu);
    t.release += Release([&] { exp = nullptr; });
    t.EndIteration();
  }
  std::remove(file.c_str());
  Report(state, t, extension ? "interfaces, unindented" : "interfaces, indented");
}

void BM_ExportThroughInterfaces(benchmark::State& state) { ExportThroughInterfaces(state, nullptr); }
void BM_ExportThroughInterfacesUnindented(benchmark::State& state) { ExportThroughInterfaces(state, u"XVM"); }

void BM_ExportLibxml2(benchmark::State& state) {
  const std::string file = BenchFile("libxml2.xsy");
  Times t;
  for (auto _ : state) {
    Clock building;
    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    doc->standalone = 1;
    xmlNodePtr root = xmlNewDocNode(doc, nullptr, BAD_CAST "VariablesExchangeFile", nullptr);
    xmlDocSetRootElement(doc, root);
    xmlNodePtr block = xmlNewChild(root, nullptr, BAD_CAST "dataBlock", nullptr);
    for (int i = 0; i < kElements; ++i) {
      xmlNodePtr variable = xmlNewChild(block, nullptr, BAD_CAST "variables", nullptr);
      xmlNewProp(variable, BAD_CAST "name", BAD_CAST("Var_" + std::to_string(i)).c_str());
      xmlNewProp(variable, BAD_CAST "typeName", BAD_CAST "INT");
      xmlNewProp(variable, BAD_CAST "topologicalAddress", BAD_CAST("%MW" + std::to_string(i)).c_str());
    }
    building.AddTo(t.build, t.buildCpu);
    Clock saving;
    if (xmlSaveFormatFile(file.c_str(), doc, 1) < 0) state.SkipWithError("not saved");
    saving.AddTo(t.save, t.saveCpu);
    t.release += Release([&] { xmlFreeDoc(doc); });
    t.EndIteration();
  }
  std::remove(file.c_str());
  Report(state, t, "libxml2");
}

BENCHMARK(BM_ExportThroughInterfaces)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ExportThroughInterfacesUnindented)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ExportLibxml2)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
}  // namespace tessel

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  tessel::Summary();
  return 0;
}
