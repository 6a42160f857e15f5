// Releasing the handles of a deep built tree, as an export of a deeply nested document does
// when it empties its wrapper pools: it must grow with the number of nodes, not with its
// square. One element created and left detached keeps the document's detached-node
// bookkeeping at work.
#include <benchmark/benchmark.h>

#include <vector>

#include "tessel/tessel.h"

namespace tessel {
namespace {

void ReleaseDeepChain(benchmark::State& state) {
  const auto levels = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    ComPtr<IXMLDOMDocument2> doc;
    CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                     doc.ReleaseAndGetVoidAddress());
    ComPtr<IXMLDOMElement> detached, root;
    doc->createElement(Bstr(u"detached"), &detached);
    doc->createElement(Bstr(u"r"), &root);
    doc->appendChild(root.Get(), nullptr);
    std::vector<ComPtr<IXMLDOMNode>> chain{ComPtr<IXMLDOMNode>(root.Get())};
    for (int i = 0; i < levels; ++i) {
      ComPtr<IXMLDOMElement> child;
      doc->createElement(Bstr(u"d"), &child);
      chain.back()->appendChild(child.Get(), nullptr);
      chain.emplace_back(child.Get());
    }
    state.ResumeTiming();
    while (!chain.empty()) chain.pop_back();  // the deepest first
  }
  state.SetComplexityN(levels);
}
BENCHMARK(ReleaseDeepChain)->RangeMultiplier(2)->Range(5000, 40000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
}  // namespace tessel

BENCHMARK_MAIN();
