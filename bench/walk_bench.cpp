// A walk over 1,000,000 `variables` elements, as an importing editor makes it: select them
// all through a list wrapper, GetNext over all, GetAttributeValue("name") on each; with the
// wrapper pool on and off, and the same walk in raw libxml2 (XPath + xmlGetProp).
#include <benchmark/benchmark.h>

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <string>

#include "element/element.h"
#include "element/pool.h"
#include "frame/settings.h"
#include "tessel/tessel.h"

namespace tessel {
namespace {

constexpr int kElements = 1000000;

std::string Generated() {
  std::string xml = "<VariablesExchangeFile><dataBlock>\n";
  xml.reserve(kElements * 48);
  for (int i = 0; i < kElements; ++i)
    xml += "<variables name=\"Var_" + std::to_string(i) + "\" typeName=\"INT\"/>\n";
  return xml + "</dataBlock></VariablesExchangeFile>\n";
}

const std::string& Text() {
  static const std::string text = Generated();
  return text;
}

ComPtr<ISRCElement> Root() {
  static ComPtr<ISRCElement> root = [] {
    ComPtr<IXMLDOMDocument2> doc;
    CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                     doc.ReleaseAndGetVoidAddress());
    VARIANT_BOOL ok = VARIANT_FALSE;
    if (!doc || FAILED(doc->loadXML(Bstr(std::string_view(Text())), &ok)) || ok != VARIANT_TRUE) return ComPtr<ISRCElement>();
    ComPtr<IXMLDOMElement> element;
    doc->get_documentElement(&element);
    return MakeElement(element.Get());
  }();
  return root;
}

void Count(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kElements);
  // Seconds of CPU per element, shown with its SI prefix (n).
  state.counters["per_element"] = benchmark::Counter(
      kElements, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The document element's node, or null when the document did not load (the run is skipped).
ComPtr<IXMLDOMNode> RootNode(benchmark::State& state) {
  ComPtr<IUnknown> unk;
  if (auto root = Root()) root->GetXMLDOMNode(&unk);
  if (!unk) state.SkipWithError("document not loaded");
  return unk.As<IXMLDOMNode>();
}

// Reads names with `nextName` until it has none; all elements must have one.
template <class NextName>
void CheckWalk(benchmark::State& state, NextName nextName) {
  long found = 0;
  for (Bstr value; nextName(value); value.Reset()) found += value.Length() > 0;
  if (found != kElements) state.SkipWithError("walk incomplete");
}

constexpr std::u16string_view kQuery = u"//variables", kName = u"name";

void WalkWrappers(benchmark::State& state, bool pooling) {
  if (!RootNode(state)) return;
  auto root = Root();
  SetPoolingEnabled(pooling);
  Bstr query(kQuery), name(kName);
  for (auto _ : state) {
    ComPtr<IUnknown> unk, item;
    root->GetFirstChildList(query, &unk);
    auto list = unk.As<ISRCElementList>();
    CheckWalk(state, [&](Bstr& value) {
      return list->GetNext(&item) == S_OK && item.As<ISRCElement>()->GetAttributeValue(name, &value) == S_OK;
    });
  }
  ClearUnusedPools();
  Count(state);
}

void BM_WalkPooled(benchmark::State& state) { WalkWrappers(state, true); }
void BM_WalkUnpooled(benchmark::State& state) { WalkWrappers(state, false); }

// The same walk on the DOM interfaces without wrappers: what the DOM layer itself costs.
void BM_WalkDomOnly(benchmark::State& state) {
  auto node = RootNode(state);
  if (!node) return;
  Bstr query(kQuery), name(kName);
  for (auto _ : state) {
    ComPtr<IXMLDOMNodeList> list;
    node->selectNodes(query, &list);
    ComPtr<IXMLDOMNode> item;
    CheckWalk(state, [&](Bstr& value) {
      return list->nextNode(&item) == S_OK && item.As<IXMLDOMElement>()->getAttribute(name, &value) == S_OK;
    });
  }
  Count(state);
}

// One wrapper made for a node and dropped again: the part of a walk that the pool serves.
void MakeAndDrop(benchmark::State& state, bool pooling) {
  auto node = RootNode(state);
  if (!node) return;
  SetPoolingEnabled(pooling);
  for (auto _ : state) benchmark::DoNotOptimize(MakeElement(node.Get()));
  ClearUnusedPools();
}

void BM_MakeElementPooled(benchmark::State& state) { MakeAndDrop(state, true); }
void BM_MakeElementUnpooled(benchmark::State& state) { MakeAndDrop(state, false); }

void BM_WalkRawLibxml2(benchmark::State& state) {
  xmlDocPtr doc = xmlReadMemory(Text().data(), static_cast<int>(Text().size()), nullptr, "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOBLANKS);
  xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
  ctx->node = xmlDocGetRootElement(doc);
  for (auto _ : state) {
    xmlXPathObjectPtr result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>("//variables"), ctx);
    long found = 0;
    for (int i = 0; result && result->nodesetval && i < result->nodesetval->nodeNr; ++i) {
      xmlChar* value = xmlGetProp(result->nodesetval->nodeTab[i], reinterpret_cast<const xmlChar*>("name"));
      found += value != nullptr;
      xmlFree(value);
    }
    xmlXPathFreeObject(result);
    if (found != kElements) state.SkipWithError("walk incomplete");
  }
  xmlXPathFreeContext(ctx);
  xmlFreeDoc(doc);
  Count(state);
}

BENCHMARK(BM_WalkRawLibxml2)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WalkDomOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WalkPooled)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WalkUnpooled)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MakeElementPooled);
BENCHMARK(BM_MakeElementUnpooled);

}  // namespace
}  // namespace tessel

BENCHMARK_MAIN();
