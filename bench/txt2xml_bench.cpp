// Peak memory of a text variable list of 1,000,000 lines (about 32 MB): its conversion alone
// (Txt2Xml), the whole import that holds the converted document (Load), and libxml2's own
// tree of the same converted document, each in a forked child, as multiples of the list's
// size. A variable line becomes a `variables` element with its attributes, comment and
// initial value: twelve tree nodes, about 1.5 KB, for a line of about 32 bytes; libxml2's
// tree of the document is the floor, about 48 times the list.
// Target: the conversion and the import peak at most 1.1x that tree.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/com/utf.h"
#include "services/services.h"
#include "tessel/hostkit.h"

namespace {

constexpr int kLines = 1000000;

std::string gDir;
std::string gList;
std::string gConverted;
double gListMiB = 0;
double gPeak[3] = {};  // conversion, import, libxml2's tree

void Generate(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  static const char* kTypes[] = {"BOOL", "INT", "REAL", "DINT", "WORD", "TIME"};
  char line[128];
  for (int i = 0; i < kLines; ++i) {
    int n = std::snprintf(line, sizeof line, "V%06d\t%%MW%d\t%s\t\"c%d\"\t%d\n", i, i, kTypes[i % 6], i % 100, i % 1000);
    out.write(line, n);
  }
}

// Runs the work in a child process and returns the child's peak resident memory in MiB.
template <class Work>
double PeakMiBOf(Work work) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(work() ? 0 : 1);
  int status = 0;
  struct rusage usage;
  ::wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

tessel::hostkit::HostOptions Options() {
  tessel::hostkit::HostOptions options;
  options.tempDirectory = gDir;
  return options;
}

bool Convert() {
  tessel::hostkit::DefaultHost host(Options());
  auto services = tessel::CSRCServices::Make();
  services->fileInfo_.dtdFilePath = services->GetSchemaDirectory();
  return services->Txt2Xml(tessel::FromUtf8(gList), tessel::FromUtf8(gConverted)) == S_OK;
}

bool Import() {
  tessel::hostkit::DefaultHost host(Options());
  auto services = tessel::CSRCServices::Make();
  if (services->InitImportWithoutDlg(Bstr(gList)) != S_OK || services->Load() != S_OK) return false;
  ComPtr<IXMLDOMElement> root;
  return services->fileInfo_.document && services->fileInfo_.document->get_documentElement(&root) == S_OK;
}

bool LibxmlTree() {
  xmlDocPtr doc = xmlReadFile(gConverted.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOBLANKS);
  bool ok = doc != nullptr;
  xmlFreeDoc(doc);
  return ok;
}

void Report(benchmark::State& state, double peakMiB, int side) {
  gPeak[side] = peakMiB;
  state.counters["peak_MiB"] = peakMiB;
  state.counters["x_list"] = peakMiB / gListMiB;
}

void BM_Conversion(benchmark::State& state) {
  for (auto _ : state) Report(state, PeakMiBOf(Convert), 0);
}

void BM_Import(benchmark::State& state) {
  for (auto _ : state) Report(state, PeakMiBOf(Import), 1);
}

void BM_LibxmlTreeOfTheConvertedDocument(benchmark::State& state) {
  for (auto _ : state) Report(state, PeakMiBOf(LibxmlTree), 2);
}

BENCHMARK(BM_Conversion)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Import)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_LibxmlTreeOfTheConvertedDocument)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/txt2xml-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  gDir = pattern;
  gList = gDir + "/list.txt";
  gConverted = gDir + "/list.xml";
  Generate(gList);
  gListMiB = static_cast<double>(std::filesystem::file_size(gList)) / (1024.0 * 1024.0);
  std::printf("list: %d lines, %.1f MiB\n", kLines, gListMiB);
  if (PeakMiBOf(Convert) <= 0) return 1;  // the converted document for libxml2's side
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (gPeak[2] > 0)
    std::printf("peak memory: conversion %.2fx, import %.2fx of libxml2's tree (target <= 1.10x); "
                "the tree is %.1fx the list\n",
                gPeak[0] / gPeak[2], gPeak[1] / gPeak[2], gPeak[2] / gListMiB);
  std::filesystem::remove_all(gDir);
  return 0;
}
