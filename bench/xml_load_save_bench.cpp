// Load and save of a 100 MB data-like exchange file: the document pipeline of a services
// object (LoadDocument / SaveDocument) and the DOM layer alone, against libxml2's own
// xmlReadFile and xmlSaveFile, in the same run; and the export's indented save of the
// loaded document while an editor holds wrappers (the root and its dataBlock) against
// libxml2's formatted save (xmlSaveFormatFile of the file read without blanks). Each
// measurement runs in a forked child, so that its peak memory (getrusage of the child) is
// its own; the peak right after the load is taken too.
// Targets: load <= 1.15x, save <= 1.25x, peak memory <= 1.2x of libxml2's; memory after the
// load <= 0.65x of libxml2's default parse; indented save <= 1.0x of the formatted save.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

#include "bench_support.h"
#include "platform/com/utf.h"
#include "platform/xml/dom.h"
#include "services/services.h"
#include "tessel/comptr.h"
#include "in_child.h"

namespace {

using Clock = std::chrono::steady_clock;

// Times are the CPU time of the child process (user and system): on a shared machine they
// vary far less than wall-clock times; the wall-clock times are reported too.
struct Measure {
  double loadSeconds = 0;
  double saveSeconds = 0;
  double loadWall = 0;
  double saveWall = 0;
  double durableSaveSeconds = 0;  // libxml2 only: the save followed by fsync, as SaveDocument does
  double loadPeakMiB = 0;         // the peak right after the load
  double peakMiB = 0;
};

std::string gDir;
std::string gInput;
std::map<std::string, Measure> gBest;  // by side: the fastest run


// Runs one side in a child process and returns its times and peak memory.
template <class Work>
Measure InChild(Work work) {
  Measure m;
  struct rusage usage;
  if (!tessel::bench::RunInChild(work, m, usage)) std::abort();
  m.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return m;
}

double PeakMiB() {
  struct rusage usage;
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double CpuSeconds() {
  struct timespec t;
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Times one step of a side: CPU and wall clock.
template <class Step>
void Time(Step step, double& cpu, double& wall) {
  double c = CpuSeconds();
  auto start = Clock::now();
  step();
  wall = Since(start);
  cpu = CpuSeconds() - c;
}

Measure Ours() {
  Measure m;
  ComPtr<IXMLDOMDocument2> doc;
  tessel::CreateDOMDocument(doc.GetAddressOf());
  VARIANT_BOOL ok = VARIANT_FALSE;
  Time([&] { if (doc->load(Bstr(gInput), &ok) != S_OK) std::abort(); }, m.loadSeconds, m.loadWall);
  m.loadPeakMiB = PeakMiB();
  Time([&] { if (doc->save(Bstr(gDir + "/ours.xml")) != S_OK) std::abort(); }, m.saveSeconds, m.saveWall);
  return m;
}

// The services object's pipeline: the size check, the parser properties, the load with its
// bad-character retry path armed, the normalisation and the mapped save.
Measure Pipeline() {
  Measure m;
  auto services = tessel::CSRCServices::Make();
  ComPtr<IXMLDOMDocument2> doc;
  std::u16string input = tessel::FromUtf8(gInput), output = tessel::FromUtf8(gDir + "/pipeline.xml");
  Time([&] { if (services->LoadDocument(doc, input) != S_OK) std::abort(); }, m.loadSeconds, m.loadWall);
  m.loadPeakMiB = PeakMiB();
  Time([&] { if (services->SaveDocument(doc.Get(), output, E_FAIL) != S_OK) std::abort(); }, m.saveSeconds,
       m.saveWall);
  return m;
}

// The export's save of the loaded document, indented, while an editor holds the root and
// its dataBlock.
Measure Indented() {
  Measure m;
  auto services = tessel::CSRCServices::Make();
  ComPtr<IXMLDOMDocument2> doc;
  std::u16string input = tessel::FromUtf8(gInput), output = tessel::FromUtf8(gDir + "/indented.xml");
  Time([&] { if (services->LoadDocument(doc, input) != S_OK) std::abort(); }, m.loadSeconds, m.loadWall);
  m.loadPeakMiB = PeakMiB();
  ComPtr<IXMLDOMElement> root;
  ComPtr<IXMLDOMNode> block;
  if (doc->get_documentElement(&root) != S_OK || root->selectSingleNode(Bstr(u"dataBlock"), &block) != S_OK)
    std::abort();
  Time([&] { if (services->SaveDocument(doc.Get(), output, E_FAIL, true) != S_OK) std::abort(); }, m.saveSeconds,
       m.saveWall);
  return m;
}

// libxml2 reading without blanks and saving with its own indentation.
Measure Libxml2Formatted() {
  Measure m;
  xmlInitParser();
  xmlDocPtr doc = nullptr;
  Time([&] { if (!(doc = xmlReadFile(gInput.c_str(), nullptr, XML_PARSE_NOBLANKS))) std::abort(); }, m.loadSeconds,
       m.loadWall);
  m.loadPeakMiB = PeakMiB();
  const std::string out = gDir + "/formatted.xml";
  Time([&] { if (xmlSaveFormatFile(out.c_str(), doc, 1) < 0) std::abort(); }, m.saveSeconds, m.saveWall);
  double syncSeconds = 0, wall = 0;
  Time([&] {
    int fd = ::open(out.c_str(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) std::abort();
    ::close(fd);
  }, syncSeconds, wall);
  m.durableSaveSeconds = m.saveSeconds + syncSeconds;
  return m;
}

// xmlSaveFile and then fsync: the durability that SaveDocument gives its files, so that
// a replaced file is never found half-written after a crash.
void DurableSave(xmlDocPtr doc, const std::string& path) {
  if (xmlSaveFile(path.c_str(), doc) < 0) std::abort();
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0 || ::fsync(fd) != 0) std::abort();
  ::close(fd);
}

Measure Libxml2() {
  Measure m;
  xmlInitParser();
  xmlDocPtr doc = nullptr;
  Time([&] { if (!(doc = xmlReadFile(gInput.c_str(), nullptr, 0))) std::abort(); }, m.loadSeconds, m.loadWall);
  m.loadPeakMiB = PeakMiB();
  Time([&] { if (xmlSaveFile((gDir + "/libxml2.xml").c_str(), doc) < 0) std::abort(); }, m.saveSeconds, m.saveWall);
  double wall = 0;
  Time([&] { DurableSave(doc, gDir + "/libxml2-durable.xml"); }, m.durableSaveSeconds, wall);
  return m;
}

void Record(const std::string& side, const Measure& m) {
  auto [it, fresh] = gBest.try_emplace(side, m);
  if (!fresh) {
    it->second.loadSeconds = std::min(it->second.loadSeconds, m.loadSeconds);
    it->second.saveSeconds = std::min(it->second.saveSeconds, m.saveSeconds);
    it->second.loadWall = std::min(it->second.loadWall, m.loadWall);
    it->second.saveWall = std::min(it->second.saveWall, m.saveWall);
    it->second.durableSaveSeconds = std::min(it->second.durableSaveSeconds, m.durableSaveSeconds);
    it->second.peakMiB = std::min(it->second.peakMiB, m.peakMiB);
    it->second.loadPeakMiB = std::min(it->second.loadPeakMiB, m.loadPeakMiB);
  }
}

template <Measure (*Side)()>
void BM_LoadSave(benchmark::State& state, const char* side) {
  for (auto _ : state) {
    Measure m = InChild(Side);
    state.SetIterationTime(m.loadWall + m.saveWall);
    state.counters["load_cpu_s"] = m.loadSeconds;
    state.counters["save_cpu_s"] = m.saveSeconds;
    state.counters["load_wall_s"] = m.loadWall;
    state.counters["save_wall_s"] = m.saveWall;
    state.counters["peak_MiB"] = m.peakMiB;
    state.counters["load_peak_MiB"] = m.loadPeakMiB;
    Record(side, m);
  }
}

void Summary(const char* side) {
  const Measure& o = gBest[side];
  const Measure& x = gBest["libxml2"];
  if (x.loadSeconds <= 0 || o.loadSeconds <= 0) return;
  auto line = [](const char* what, double ours, double theirs, double target, const char* unit) {
    double ratio = ours / theirs;
    std::printf("%-6s ours %8.3f %-3s libxml2 %8.3f %-3s ratio %5.2f (target <= %.2f) %s\n", what, ours, unit, theirs,
                unit, ratio, target, ratio <= target ? "ok" : "MISSED");
  };
  std::printf("\n%s: best of the runs on %s (%.0f MB):\n", side, gInput.c_str(),
              static_cast<double>(std::filesystem::file_size(gInput)) / 1e6);
  std::printf("(CPU seconds of each side; wall clock: load %.3f / %.3f s, save %.3f / %.3f s)\n", o.loadWall,
              x.loadWall, o.saveWall, x.saveWall);
  line("load", o.loadSeconds, x.loadSeconds, 1.15, "s");
  line("save", o.saveSeconds, x.saveSeconds, 1.25, "s");
  line("memory", o.peakMiB, x.peakMiB, 1.20, "MiB");
  line("loaded", o.loadPeakMiB, x.loadPeakMiB, 0.65, "MiB");
  if (std::string_view(side) == "pipeline")
    std::printf("(SaveDocument ends with fsync; against xmlSaveFile followed by fsync: %.3f s / %.3f s, ratio %.2f)\n",
                o.saveSeconds, x.durableSaveSeconds, o.saveSeconds / x.durableSaveSeconds);
}

// The indented save against libxml2's formatted one, both from the file read without blanks.
void IndentedSummary() {
  const Measure& o = gBest["indented"];
  const Measure& x = gBest["libxml2 formatted"];
  if (o.saveSeconds <= 0 || x.saveSeconds <= 0) return;
  const double ratio = o.saveSeconds / x.saveSeconds;
  std::printf("\nindented save, wrappers held: ours %.3f s, xmlSaveFormatFile %.3f s (CPU): ratio %.2f (target <= 1.00) %s\n",
              o.saveSeconds, x.saveSeconds, ratio, ratio <= 1.0 ? "ok" : "MISSED");
  std::printf("(ours ends with fsync; against xmlSaveFormatFile followed by fsync: %.3f s, ratio %.2f; wall clock %.3f / %.3f s)\n",
              x.durableSaveSeconds, o.saveSeconds / x.durableSaveSeconds, o.saveWall, x.saveWall);
}

}  // namespace

int main(int argc, char** argv) {
  char dir[] = "/tmp/tessel-bench-XXXXXX";
  if (!::mkdtemp(dir)) return 1;
  gDir = dir;
  gInput = gDir + "/VariablesExchangeFile.xml";
  tessel::bench::WriteDataLikeFile(gInput, 100'000'000);
  { std::ifstream warm(gInput, std::ios::binary); std::string s((std::istreambuf_iterator<char>(warm)), {}); }

  benchmark::RegisterBenchmark("LoadSave/libxml2", BM_LoadSave<Libxml2>, "libxml2")
      ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
  benchmark::RegisterBenchmark("LoadSave/ours", BM_LoadSave<Ours>, "ours")
      ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
  benchmark::RegisterBenchmark("LoadSave/pipeline", BM_LoadSave<Pipeline>, "pipeline")
      ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
  benchmark::RegisterBenchmark("IndentedSave/libxml2", BM_LoadSave<Libxml2Formatted>, "libxml2 formatted")
      ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
  benchmark::RegisterBenchmark("IndentedSave/ours", BM_LoadSave<Indented>, "indented")
      ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Summary("ours");
  Summary("pipeline");
  IndentedSummary();
  std::filesystem::remove_all(gDir);
  return 0;
}
