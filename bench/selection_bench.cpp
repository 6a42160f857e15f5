// Selections by name on a generated 100 MB data-like exchange file (about 536,000
// variables), as an importing editor makes them: 1,000 lookups through the walking interface
// (SelectElementsWithAttributeValue) and 1,000 through the data block's element wrapper
// (SelectChildElementsWithAttributeValue), the index made on the way, against one load of
// the document; and each lookup after the first against pugixml's XPath for the same
// expression on the same file (when the benchmark is built with pugixml).
// Targets: 1,000 lookups <= 0.5 of the load; a lookup after the first >= 100x faster than
// pugixml's. Times are the CPU time of the thread.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "element/query.h"
#include "platform/com/utf.h"
#include "platform/xml/dom.h"
#include "services/services.h"
#include "tessel/hostkit.h"
#include "tessel/tessel.h"

#ifdef TESSEL_BENCH_PUGIXML
#include <pugixml.hpp>
#endif

namespace tessel {
namespace {

constexpr int kLookups = 1000;
constexpr int kPugixmlLookups = 20;

using bench::ThreadSeconds;


std::string Name(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "Var_%07d", i);
  return name;
}

// The times of a run of lookups: all of them, the first, and the median of the others.
struct Lookups {
  double all = 0, first = 0, median = 0;
};

template <class Lookup>
Lookups Run(const std::vector<std::string>& names, Lookup&& lookup) {
  Lookups out;
  std::vector<double> each;
  for (const std::string& name : names) each.push_back(ThreadSeconds([&] { lookup(name); }));
  for (double s : each) out.all += s;
  out.first = each.front();
  std::vector<double> rest(each.begin() + 1, each.end());
  std::nth_element(rest.begin(), rest.begin() + static_cast<long>(rest.size() / 2), rest.end());
  out.median = rest[rest.size() / 2];
  return out;
}

// A list of exactly one element, or the run is not what it claims to be.
void ExpectOne(IUnknown* listUnknown, const std::string& name) {
  LONG n = -1;
  if (auto list = QueryAs<ISRCElementList>(listUnknown)) list->Length(&n);
  if (n != 1) {
    std::fprintf(stderr, "selection_bench: %s found %ld times\n", name.c_str(), static_cast<long>(n));
    std::exit(1);
  }
}

int Main() {
  const std::string dir = bench::TemporaryDirectory("tessel-selection-bench");
  const std::string file = dir + "/variables.xsy";
  const int variables = bench::WriteDataLikeFile(file, 100u << 20);
  hostkit::DefaultHost host({.installRoot = TESSEL_BUILD_SCHEMA_ROOT, .tempDirectory = dir});

  auto services = CSRCServices::Make();
  services->CreateDocument(services->fileInfo_.document);
  VARIANT_BOOL ok = VARIANT_FALSE;
  const double load = ThreadSeconds([&] { services->fileInfo_.document->load(Bstr(file.c_str()), &ok); });
  if (ok != VARIANT_TRUE) return std::fprintf(stderr, "selection_bench: the document did not load\n"), 1;

  std::vector<std::string> names;
  for (int i = 0; i < kLookups; ++i) names.push_back(Name(static_cast<int>((static_cast<long long>(i) * 7919) % variables)));

  SetQueryMode(true);  // as during an import: names compared without regard to case
  const Bstr element(u"variables"), attribute(u"name");
  const Lookups walk = Run(names, [&](const std::string& name) {
    ComPtr<IUnknown> list;
    services->SelectElementsWithAttributeValue(element, attribute, Bstr(name), &list);
    ExpectOne(list.Get(), name);
  });
  ComPtr<IUnknown> blockUnknown;
  services->SelectSingleElement(Bstr(u"dataBlock"), &blockUnknown);
  auto block = QueryAs<ISRCElement>(blockUnknown.Get());
  const Lookups children = Run(names, [&](const std::string& name) {
    ComPtr<IUnknown> list;
    block->SelectChildElementsWithAttributeValue(element, attribute, Bstr(name), &list);
    ExpectOne(list.Get(), name);
  });
  services = nullptr;

  std::printf("%d variables, 100 MiB; load of the document %.3f s (CPU)\n", variables, load);
  auto report = [&](const char* what, const Lookups& l) {
    std::printf("%-44s %d lookups %.3f s = %.3f of the load (target <= 0.50) %s; first %.1f ms, then %.1f us each\n",
                what, kLookups, l.all, l.all / load, l.all / load <= 0.5 ? "ok" : "MISSED", l.first * 1e3,
                l.median * 1e6);
  };
  report("SelectElementsWithAttributeValue", walk);
  report("SelectChildElementsWithAttributeValue", children);

#ifdef TESSEL_BENCH_PUGIXML
  pugi::xml_document doc;
  if (!doc.load_file(file.c_str())) return std::fprintf(stderr, "selection_bench: pugixml did not load\n"), 1;
  std::vector<std::string> some(names.begin() + 1, names.begin() + 1 + kPugixmlLookups);
  auto pugixml = [&](auto expression) {
    return Run(some, [&](const std::string& name) {
      const std::string query = ToUtf8(expression(Bstr(name)));
      if (doc.select_nodes(query.c_str()).size() != 1) std::fprintf(stderr, "selection_bench: pugixml missed %s\n", name.c_str());
    });
  };
  const Lookups all = pugixml([&](const Bstr& v) { return ElementsWithAttributeExpression(element, attribute, v); });
  const Lookups child = pugixml([&](const Bstr& v) {
    return u"/VariablesExchangeFile/dataBlock" + ChildrenWithAttributeExpression(element, attribute, v).substr(1);
  });
  auto compare = [](const char* what, const Lookups& ours, const Lookups& theirs) {
    const double speedup = theirs.median / ours.median;
    std::printf("%-44s after the first %.1f us, pugixml's XPath %.2f ms: %.0fx faster (target >= 100) %s\n", what,
                ours.median * 1e6, theirs.median * 1e3, speedup, speedup >= 100 ? "ok" : "MISSED");
  };
  compare("SelectElementsWithAttributeValue", walk, all);
  compare("SelectChildElementsWithAttributeValue", children, child);
#else
  std::printf("(built without pugixml: no comparison with its XPath)\n");
#endif
  std::filesystem::remove_all(dir);
  return 0;
}

}  // namespace
}  // namespace tessel

int main() { return tessel::Main(); }
