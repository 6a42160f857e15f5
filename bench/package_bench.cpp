// A whole-application package of 200 files totalling 200 MB (exchange-file-like text in ten
// folders): exported through the component (the host's files copied into the package with
// CopyZefFile, the main file saved and the folder zipped by Save) and imported back (the
// package unzipped and its main file loaded), against `zip -r -6` and `unzip` of the same
// folder in the same run. Each iteration runs in a child process; its CPU seconds (user and
// system, of the child and what it ran) and wall seconds are counted. Ending the package
// (removing its working folder) is timed apart.
// Targets: export <= 1.2x `zip -r -6`, import <= 1.2x `unzip` (CPU, best iteration).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>

#include "tessel/hostkit.h"
#include "tessel/tessel.h"
#include "in_child.h"

namespace tessel {
namespace {

namespace fs = std::filesystem;

constexpr int kFolders = 10;
constexpr int kFilesPerFolder = 20;
constexpr std::size_t kFileSize = 1u << 20;

const fs::path& BenchDirectory() {
  static const fs::path dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    fs::path path = fs::path(tmp && *tmp ? tmp : "/tmp") / ("tessel-package-bench-" + std::to_string(::getpid()));
    fs::create_directories(path);
    return path;
  }();
  return dir;
}
fs::path Source() { return BenchDirectory() / "application"; }
fs::path Package() { return BenchDirectory() / "application.zef"; }

// Variable declarations with varied names, addresses and comments: text that compresses as
// exchange files do.
std::string ExchangeText(std::mt19937& random, std::size_t size) {
  static const char* kTypes[] = {"INT", "REAL", "BOOL", "DINT", "TIME", "WORD"};
  static const char* kWords[] = {"tank", "level", "valve", "pump", "mixer", "ratio", "speed", "alarm", "motor", "line"};
  std::string text = "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\n<VariablesExchangeFile>\n";
  while (text.size() < size) {
    unsigned n = random();
    text += "  <variables name=\"" + std::string(kWords[n % 10]) + "_" + std::to_string(n % 100000) +
            "\" typeName=\"" + kTypes[(n >> 8) % 6] + "\" topologicalAddress=\"%MW" + std::to_string((n >> 4) % 65536) +
            "\">\n    <comment>" + kWords[(n >> 12) % 10] + " " + kWords[(n >> 16) % 10] + " " +
            std::to_string(random() % 1000000) + "</comment>\n  </variables>\n";
  }
  text.resize(size);
  return text;
}

void MakeSource() {
  std::mt19937 random(2417);
  for (int folder = 0; folder < kFolders; ++folder) {
    fs::path dir = Source() / ("Unit" + std::to_string(folder));
    fs::create_directories(dir);
    for (int file = 0; file < kFilesPerFolder; ++file)
      std::ofstream(dir / ("part" + std::to_string(file) + ".xsy"), std::ios::binary) << ExchangeText(random, kFileSize);
  }
}

struct Sample {
  double cpu = 0, wall = 0, end = 0;
  bool ok = true;
};

double CpuSeconds(const rusage& usage) {
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs one iteration in a child; its CPU is the child's with everything it waited for.
Sample InChild(const std::function<Sample()>& work) {
  const auto start = std::chrono::steady_clock::now();
  Sample s;
  struct rusage usage;
  s.ok = bench::RunInChild(work, s, usage) && s.ok;
  s.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() - s.end;
  s.cpu = CpuSeconds(usage) - s.cpu;  // the child reports what is not to be counted
  return s;
}

double ChildrenCpu() {
  struct rusage self, children;
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  return CpuSeconds(self) + CpuSeconds(children);
}

// Runs a command of the system; the iteration fails when it does.
Sample Command(const std::string& command) {
  Sample s;
  s.ok = std::system(command.c_str()) == 0;
  return s;
}

// The time of the package's end, left out of the export and import.
template <class Services>
void EndTimed(Services* services, Sample& s) {
  double cpu = ChildrenCpu();
  auto start = std::chrono::steady_clock::now();
  ComPtr<ISRCZefSource> zef;
  services->QueryInterface(IID_ISRCZefSource, zef.ReleaseAndGetVoidAddress());
  s.ok = s.ok && zef && zef->EndZefSession() == S_OK;
  s.end = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  s.cpu = ChildrenCpu() - cpu;
}

Sample ExportPackage() {
  FaultlineSetSink([](const FaultlineEntry&) {});
  hostkit::DefaultHost host({.tempDirectory = BenchDirectory().string()});
  Sample s;
  ComPtr<ISRCExportSource> exporter;
  CoCreateInstance(CLSID_SRCServices, nullptr, CLSCTX_ALL, IID_ISRCExportSource, exporter.ReleaseAndGetVoidAddress());
  s.ok = exporter && exporter->InitExportWithoutDlg(Bstr(u"ZEFExchangeFile"), Bstr(Package().string())) == S_OK;
  ComPtr<ISRCZefExportSource> package = exporter.As<ISRCZefExportSource>();
  for (int folder = 0; s.ok && folder < kFolders; ++folder) {
    std::string name = "Unit" + std::to_string(folder);
    s.ok = package->CreateRelativeZefDirectory(Bstr(name)) == S_OK;
    for (int file = 0; s.ok && file < kFilesPerFolder; ++file) {
      std::string part = "part" + std::to_string(file) + ".xsy";
      s.ok = package->CopyZefFile(Bstr((Source() / name / part).string()), Bstr(name), Bstr(part), VARIANT_FALSE) == S_OK;
    }
  }
  s.ok = s.ok && exporter->Save() == S_OK;
  EndTimed(exporter.Get(), s);
  return s;
}

Sample ImportPackage() {
  FaultlineSetSink([](const FaultlineEntry&) {});
  hostkit::DefaultHost host({.tempDirectory = BenchDirectory().string()});
  Sample s;
  ComPtr<ISRCImportSource> importer;
  CoCreateInstance(CLSID_SRCServices, nullptr, CLSCTX_ALL, IID_ISRCImportSource, importer.ReleaseAndGetVoidAddress());
  s.ok = importer && importer->InitImportWithoutDlg(Bstr(Package().string())) == S_OK && importer->Load() == S_OK &&
         importer->EndImport() == S_OK;
  EndTimed(importer.Get(), s);
  return s;
}

struct Best {
  double cpu = 1e300, wall = 1e300, end = 1e300;
};
std::map<std::string, Best> gBest;

void Run(benchmark::State& state, const std::string& side, const std::function<Sample()>& work) {
  Best& best = gBest[side];
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    Sample s = InChild(work);
    if (!s.ok) {
      state.SkipWithError("the package was not written or read");
      return;
    }
    cpu += s.cpu;
    wall += s.wall;
    best.cpu = std::min(best.cpu, s.cpu);
    best.wall = std::min(best.wall, s.wall);
    best.end = std::min(best.end, s.end);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["cpu_s"] = cpu / n;
  state.counters["wall_s"] = wall / n;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFolders * kFilesPerFolder *
                          static_cast<std::int64_t>(kFileSize));
}

const std::string kZip = "zip -r -6", kUnzip = "unzip";
const std::string kExport = "export (CopyZefFile x200, Save)", kImport = "import (InitImport, Load)";

void BM_ZipFolder(benchmark::State& state) {
  const std::string zipped = (BenchDirectory() / "by-zip.zip").string();
  Run(state, kZip, [&] {
    fs::remove(zipped);
    return Command("cd '" + Source().string() + "' && zip -q -r -6 '" + zipped + "' .");
  });
}
void BM_ExportPackage(benchmark::State& state) { Run(state, kExport, ExportPackage); }
void BM_UnzipFolder(benchmark::State& state) {
  const std::string zipped = (BenchDirectory() / "by-zip.zip").string();
  const std::string target = (BenchDirectory() / "by-unzip").string();
  Run(state, kUnzip, [&] {
    fs::remove_all(target);
    return Command("unzip -q -o '" + zipped + "' -d '" + target + "'");
  });
}
void BM_ImportPackage(benchmark::State& state) { Run(state, kImport, ImportPackage); }

BENCHMARK(BM_ZipFolder)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ExportPackage)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_UnzipFolder)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ImportPackage)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void Summary() {
  std::printf("\nbest iteration, CPU and wall seconds (200 files, 200 MB):\n");
  for (const auto& [mine, theirs] : {std::pair{kExport, kZip}, std::pair{kImport, kUnzip}}) {
    auto a = gBest.find(mine), b = gBest.find(theirs);
    if (a == gBest.end() || b == gBest.end()) continue;
    const double ratio = a->second.cpu / b->second.cpu;
    std::printf("%-34s %6.3f s CPU %6.3f s wall\n", theirs.c_str(), b->second.cpu, b->second.wall);
    std::printf("%-34s %6.3f s CPU %6.3f s wall  ratio %.2f (target <= 1.20) %s, wall %.2f; ending the package %.3f s\n",
                mine.c_str(), a->second.cpu, a->second.wall, ratio, ratio <= 1.2 ? "ok" : "MISSED",
                a->second.wall / b->second.wall, a->second.end);
  }
}

}  // namespace
}  // namespace tessel

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  tessel::MakeSource();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  tessel::Summary();
  std::error_code ignored;
  std::filesystem::remove_all(tessel::BenchDirectory(), ignored);
  return 0;
}
