// The upgrade of a format-version-1 document by the shipped upgrade sheets.
// - 50,000 and then 200,000 variables with comment attributes in one data block and as many
//   sibling comments in one section: four times the siblings must take at most about five
//   times as long (an upgrade quadratic in the siblings of one parent takes sixteen times).
// - A 100 MB version 1 file: its upgrade must take at most twice its load, whether the
//   document is upgraded in place or, held elsewhere, copied.
// Times are the best CPU time of the thread over their runs.
#include <algorithm>
#include <cstdio>
#include <string>

#include "bench_support.h"
#include "platform/com/utf.h"
#include "services/services.h"
#include "tessel/hostkit.h"
#include "tessel/tessel.h"

namespace tessel {
namespace {

std::string FormatOneDocument(int n) {
  std::string xml = R"(<FEFExchangeFile><fileHeader DTDVersion="1"/><dataBlock>)";
  for (int i = 0; i < n; ++i)
    xml += R"(<variables name="V)" + std::to_string(i) +
           R"(" typeName="INT" comment="c"><variableInit value="0"/></variables>)";
  xml += R"(</dataBlock><program><identProgram name="S"/><STSource>A := 1;</STSource>)";
  for (int i = 0; i < n; ++i) xml += "<!--c-->";
  return xml + "</program></FEFExchangeFile>";
}

double BestUpgradeSeconds(int siblings) {
  const std::string xml = FormatOneDocument(siblings);
  double best = 1e9;
  for (int run = 0; run < 5; ++run) {
    auto services = CSRCServices::Make();
    if (services->LoadXML(Bstr(std::string_view(xml))) != S_OK) std::exit(1);
    services->fileInfo_.dtdFilePath = FromUtf8(std::string(TESSEL_BUILD_SCHEMA_ROOT) + "/SrcXmlSchema/");
    best = std::min(best, bench::ThreadSeconds([&] {
      if (services->UpdateDom() != S_OK) std::fprintf(stderr, "upgrade_bench: UpdateDom failed\n");
    }));
  }
  return best;
}

// The upgrade of a 100 MB version 1 file against its load.
void UpgradeOfALargeFile(const std::string& dir) {
  const std::string file = dir + "/format1.xef";
  {
    const std::string head = R"(<FEFExchangeFile><fileHeader DTDVersion="1"/><dataBlock>)";
    std::FILE* out = std::fopen(file.c_str(), "wb");
    std::fputs(head.c_str(), out);
    std::size_t written = head.size();
    char record[256];
    for (long i = 0; written < 100'000'000; ++i) {
      const int n = std::snprintf(record, sizeof record,
                                  "\n<variables name=\"Var_%07ld\" typeName=\"INT\" comment=\"Comment of variable %ld\">"
                                  "<variableInit value=\"%ld\"/></variables>",
                                  i, i, i % 1000);
      std::fwrite(record, 1, static_cast<std::size_t>(n), out);
      written += static_cast<std::size_t>(n);
    }
    std::fputs("</dataBlock></FEFExchangeFile>", out);
    std::fclose(out);
  }
  // The document is upgraded in place when nothing but the services object holds it, and
  // copied when something else does (a process session of a full import).
  double load = 1e9, upgrade = 1e9, sharedUpgrade = 1e9;
  for (int run = 0; run < 2; ++run)
    for (bool shared : {false, true}) {
      auto services = CSRCServices::Make();
      const double loaded = bench::ThreadSeconds([&] {
        if (services->LoadDocument(services->fileInfo_.document, FromUtf8(file)) != S_OK) std::exit(1);
      });
      load = std::min(load, loaded);
      services->fileInfo_.dtdFilePath = FromUtf8(std::string(TESSEL_BUILD_SCHEMA_ROOT) + "/SrcXmlSchema/");
      ComPtr<IXMLDOMDocument2> holder = shared ? services->fileInfo_.document : nullptr;
      const double upgraded = bench::ThreadSeconds([&] {
        if (services->UpdateDom() != S_OK) std::fprintf(stderr, "upgrade_bench: UpdateDom failed\n");
      });
      (shared ? sharedUpgrade : upgrade) = std::min(shared ? sharedUpgrade : upgrade, upgraded);
    }
  std::printf("upgrade of a 100 MB version 1 file: load %.3f s, upgrade %.3f s = %.2fx the load (target <= 2.00) %s\n",
              load, upgrade, upgrade / load, upgrade / load <= 2 ? "ok" : "MISSED");
  std::printf("  with the document held elsewhere (copied): upgrade %.3f s = %.2fx the load (target <= 2.00) %s\n",
              sharedUpgrade, sharedUpgrade / load, sharedUpgrade / load <= 2 ? "ok" : "MISSED");
}

int Main() {
  const std::string dir = bench::TemporaryDirectory("tessel-upgrade-bench");
  hostkit::DefaultHost host({.installRoot = TESSEL_BUILD_SCHEMA_ROOT, .tempDirectory = dir});
  FaultlineSetSink([](const FaultlineEntry&) {});
  const double small = BestUpgradeSeconds(50000);
  const double large = BestUpgradeSeconds(200000);
  std::printf("upgrade of a version 1 document: 50,000 siblings %.3f s, 200,000 siblings %.3f s = %.2fx "
              "(target <= 5.00) %s\n",
              small, large, large / small, large / small <= 5 ? "ok" : "MISSED");
  std::fflush(stdout);
  UpgradeOfALargeFile(dir);
  std::filesystem::remove_all(dir);
  return 0;
}

}  // namespace
}  // namespace tessel

int main() { return tessel::Main(); }
