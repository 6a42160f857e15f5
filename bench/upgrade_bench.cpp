// The upgrade of a format-version-1 document by the shipped upgrade sheets: 20,000 and then
// 80,000 variables with comment attributes in one data block and as many sibling comments in
// one section. Four times the siblings must take at most about five times as long (an upgrade
// that is quadratic in the siblings of one parent takes sixteen times). Times are the best CPU
// time of the thread over five runs.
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

int Main() {
  const std::string dir = bench::TemporaryDirectory("tessel-upgrade-bench");
  hostkit::DefaultHost host({.installRoot = TESSEL_BUILD_SCHEMA_ROOT, .tempDirectory = dir});
  FaultlineSetSink([](const FaultlineEntry&) {});
  const double small = BestUpgradeSeconds(20000);
  const double large = BestUpgradeSeconds(80000);
  std::printf("upgrade of a version 1 document: 20,000 siblings %.3f s, 80,000 siblings %.3f s = %.2fx "
              "(target <= 5.00) %s\n",
              small, large, large / small, large / small <= 5 ? "ok" : "MISSED");
  std::filesystem::remove_all(dir);
  return 0;
}

}  // namespace
}  // namespace tessel

int main() { return tessel::Main(); }
