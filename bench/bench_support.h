// What several benchmarks share: the files they work on, made afresh for each run, and the
// measure of their times.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

namespace tessel::bench {

// The seconds of CPU (user and system, page faults included) this thread spends in `body`:
// every side of a comparison runs on one thread, and on a machine shared with other work the
// CPU time of each side is what can be compared.
template <class Body>
double ThreadSeconds(Body&& body) {
  auto now = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  };
  const double start = now();
  body();
  return now() - start;
}

// A new directory below the system's temporary directory.
inline std::string TemporaryDirectory(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) std::abort();
  return pattern;
}

// A data-like variables exchange file of about `bytes` bytes, indented as exported (each
// variable with a comment and an initial value); returns how many variables it holds, named
// Var_0000000 on.
inline int WriteDataLikeFile(const std::string& path, std::size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VariablesExchangeFile>\n"
         "\t<fileHeader company=\"Bench\" product=\"Tessel\" dateTime=\"date_and_time#2024-3-5-9:7:3\" "
         "content=\"Variables\" DTDVersion=\"41\"/>\n\t<dataBlock>\n";
  static const char* kTypes[] = {"BOOL", "INT", "REAL", "DINT", "WORD", "STRING"};
  std::size_t written = 0;
  char record[512];
  int i = 0;
  for (; written < bytes; ++i) {
    int n = std::snprintf(record, sizeof record,
                          "\t\t<variables name=\"Var_%07d\" typeName=\"%s\" topologicalAddress=\"%%MW%d\">\n"
                          "\t\t\t<comment>Comment of variable %d on line %d</comment>\n"
                          "\t\t\t<variableInit value=\"%d\"/>\n\t\t</variables>\n",
                          i, kTypes[i % 6], i, i, i % 97, i % 1000);
    out.write(record, n);
    written += static_cast<std::size_t>(n);
  }
  out << "\t</dataBlock>\n</VariablesExchangeFile>\n";
  return i;
}

}  // namespace tessel::bench
