// An export of 1,000,000 `variables` elements with three attributes each, built as an
// editor builds it (ISRCExportSource and ISRCElement) and saved with Save, indentation
// included; and the same document built and saved indented with libxml2 directly.
// The editor's case holds the root and dataBlock wrappers during Save, as editors do; the
// same export with its wrappers released, and with the extension "XVM" (which Save writes
// without the indentation), show what each costs. Each iteration runs in a forked child,
// so that its peak memory is its own. Counters: build and save seconds (wall clock; the
// _cpu_ ones: CPU seconds of the process) and the peak memory of the iteration.
// Targets (wrappers held, against libxml2): build and save <= 1.5x CPU, peak memory <= 1.2x.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "tessel/hostkit.h"
#include "tessel/tessel.h"
#include "in_child.h"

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

// One iteration: wall and CPU seconds of its build and save, and its peak memory.
struct Sample {
  double build = 0, save = 0, buildCpu = 0, saveCpu = 0, peakMiB = 0;
  bool ok = true;
};

// Wall and CPU seconds of one step.
struct Clock {
  std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
  double cpu = CpuNow();
  void Into(double& wallSeconds, double& cpuSeconds) const {
    wallSeconds = Since(wall);
    cpuSeconds = CpuNow() - cpu;
  }
};

// Runs one iteration in a child process; its peak memory is the child's.
Sample InChild(const std::function<Sample()>& work) {
  Sample s;
  struct rusage usage;
  s.ok = bench::RunInChild(work, s, usage) && s.ok;
  s.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return s;
}

// The best iteration of each side: on a shared machine the least time is the one least
// disturbed by others.
struct Best {
  double cpu = 1e300, peakMiB = 1e300;
};
std::map<std::string, Best> gBest;

void Run(benchmark::State& state, const char* side, const std::function<Sample()>& work) {
  double build = 0, save = 0, buildCpu = 0, saveCpu = 0, peak = 0;
  Best& best = gBest[side];
  for (auto _ : state) {
    Sample s = InChild(work);
    if (!s.ok) {
      state.SkipWithError("export not written");
      return;
    }
    build += s.build;
    save += s.save;
    buildCpu += s.buildCpu;
    saveCpu += s.saveCpu;
    peak = std::max(peak, s.peakMiB);
    best.cpu = std::min(best.cpu, s.buildCpu + s.saveCpu);
    best.peakMiB = std::min(best.peakMiB, s.peakMiB);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["build_s"] = build / n;
  state.counters["save_s"] = save / n;
  state.counters["total_s"] = (build + save) / n;
  state.counters["build_cpu_s"] = buildCpu / n;
  state.counters["save_cpu_s"] = saveCpu / n;
  state.counters["total_cpu_s"] = (buildCpu + saveCpu) / n;
  state.counters["peak_MiB"] = peak;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kElements);
}

void Summary() {
  const auto libxml2 = gBest.find("libxml2");
  if (libxml2 == gBest.end()) return;
  const Best& x = libxml2->second;
  std::printf("\nbest iteration, CPU seconds of build and save and peak memory (1,000,000 elements):\n");
  std::printf("%-40s %6.3f s            %7.1f MiB\n", "libxml2 (xmlSaveFormatFile)", x.cpu, x.peakMiB);
  for (const char* name : {"interfaces, wrappers held", "interfaces, wrappers released", "interfaces, unindented"}) {
    const auto found = gBest.find(name);
    if (found == gBest.end()) continue;
    const Best& o = found->second;
    const double time = o.cpu / x.cpu, memory = o.peakMiB / x.peakMiB;
    std::printf("%-40s %6.3f s ratio %.2f %7.1f MiB ratio %.2f", name, o.cpu, time, o.peakMiB, memory);
    if (std::string_view(name) == "interfaces, wrappers held")
      std::printf("  (targets <= 1.50, <= 1.20) %s", time <= 1.5 && memory <= 1.2 ? "ok" : "MISSED");
    std::printf("\n");
  }
}

template <class T>
ComPtr<T> As(IUnknown* unknown) {
  ComPtr<T> out;
  if (unknown) unknown->QueryInterface(uuidof<T>(), reinterpret_cast<void**>(out.GetAddressOf()));
  return out;
}

// The root's dataBlock with its variables, as an editor builds them. The root and the block
// stay held by the returned wrappers; each variable's wrapper is released once it is made.
std::pair<ComPtr<ISRCElement>, ComPtr<ISRCElement>> BuildVariables(ISRCExportSource* exp) {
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
  return {As<ISRCElement>(rootUnknown.Get()), block};
}

Sample ExportThroughInterfaces(const char16_t* extension, bool held) {
  FaultlineSetSink([](const FaultlineEntry&) {});  // traces are not what is measured
  hostkit::DefaultHost host;
  const std::string file = BenchFile("interfaces.xsy");
  Sample s;
  ComPtr<ISRCExportSource> exp;
  CoCreateInstance(CLSID_SRCServices, nullptr, CLSCTX_ALL, IID_ISRCExportSource, exp.ReleaseAndGetVoidAddress());
  Clock building;
  if (!exp || exp->InitExportWithoutDlg(Bstr(u"VariablesExchangeFile"), Bstr(file)) != S_OK) {
    s.ok = false;
    return s;
  }
  if (extension) exp.As<ISRCSetting>()->SetFileExtension(Bstr(extension));
  auto wrappers = BuildVariables(exp.Get());
  if (!held) wrappers = {};
  building.Into(s.build, s.buildCpu);
  Clock saving;
  s.ok = exp->Save() == S_OK;
  saving.Into(s.save, s.saveCpu);
  std::remove(file.c_str());
  return s;
}

void BM_ExportWrappersHeld(benchmark::State& state) {
  Run(state, "interfaces, wrappers held", [] { return ExportThroughInterfaces(nullptr, true); });
}
void BM_ExportWrappersReleased(benchmark::State& state) {
  Run(state, "interfaces, wrappers released", [] { return ExportThroughInterfaces(nullptr, false); });
}
void BM_ExportUnindented(benchmark::State& state) {
  Run(state, "interfaces, unindented", [] { return ExportThroughInterfaces(u"XVM", true); });
}

void BM_ExportLibxml2(benchmark::State& state) {
  Run(state, "libxml2", [] {
    const std::string file = BenchFile("libxml2.xsy");
    Sample s;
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
    building.Into(s.build, s.buildCpu);
    Clock saving;
    s.ok = xmlSaveFormatFile(file.c_str(), doc, 1) >= 0;
    saving.Into(s.save, s.saveCpu);
    std::remove(file.c_str());
    return s;
  });
}

BENCHMARK(BM_ExportWrappersHeld)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ExportWrappersReleased)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ExportUnindented)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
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
