// "//" selections over a document of 1,000,000 elements: selectNodes and selectSingleNode of
// the DOM layer (the tree walk of the simple forms) against libxml2's XPath on the same text.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <string>

#include "platform/xml/dom.h"
#include "tessel/comptr.h"

namespace {

// Two elements per record give the 1,000,000 elements. The names are zero-padded to seven digits.
constexpr int kRecords = 500'000;  // two elements each: variables and comment
// The record sought by name sits at index 400000, four fifths of the way in, so even a search that
// stops at the first match walks most of the document.
constexpr char kName[] = "Var_0400000";

// Built once on first use, with about 90 bytes reserved per record. snprintf's return value is the
// length of the record formatted into the 160-byte buffer, and that many bytes are appended.
const std::string& Text() {
  static const std::string text = [] {
    std::string s = "<VariablesExchangeFile><dataBlock>";
    s.reserve(static_cast<std::size_t>(kRecords) * 90);
    char record[160];
    for (int i = 0; i < kRecords; ++i) {
      int n = std::snprintf(record, sizeof record,
                            "<variables name=\"Var_%07d\" typeName=\"INT\"><comment>c%d</comment></variables>", i, i);
      s.append(record, static_cast<std::size_t>(n));
    }
    return s + "</dataBlock></VariablesExchangeFile>";
  }();
  return text;
}

// Parsed once on first use and kept until the process ends. Each benchmark calls it before its
// timed loop, so the parse is never timed.
IXMLDOMDocument2* OurDocument() {
  static IXMLDOMDocument2* doc = [] {
    IXMLDOMDocument2* d = nullptr;
    tessel::CreateDOMDocument(&d);
    VARIANT_BOOL ok;
    d->loadXML(Bstr(Text()), &ok);
    return d;
  }();
  return doc;
}

xmlDocPtr TheirDocument() {
  // The libxml2 copy is parsed from the same text, so both sides search identical content.
  static xmlDocPtr doc = xmlReadMemory(Text().data(), static_cast<int>(Text().size()), nullptr, nullptr, 0);
  return doc;
}

// An exact-match predicate on the name attribute, which selects exactly one element.
const std::string kByName = std::string("//variables[@name=\"") + kName + "\"]";

// With single set, selectSingleNode reports found as 0 or 1. Otherwise found is the list length
// from selectNodes. The counter holds the value from the last iteration.
void Ours(benchmark::State& state, const std::string& query, bool single) {
  ComPtr<IXMLDOMElement> root;
  OurDocument()->get_documentElement(root.GetAddressOf());
  Bstr q(query);
  LONG found = 0;
  for (auto _ : state) {
    if (single) {
      ComPtr<IXMLDOMNode> node;
      root->selectSingleNode(q, node.GetAddressOf());
      found = node ? 1 : 0;
    } else {
      ComPtr<IXMLDOMNodeList> list;
      root->selectNodes(q, list.GetAddressOf());
      list->get_length(&found);
    }
  }
  state.counters["found"] = found;
}

// Evaluates with the root element as the context node and frees each result inside the loop. found
// is 0 when evaluation returns null or no node set.
void Libxml2(benchmark::State& state, const std::string& query) {
  xmlXPathContextPtr ctx = xmlXPathNewContext(TheirDocument());
  ctx->node = xmlDocGetRootElement(TheirDocument());
  int found = 0;
  for (auto _ : state) {
    xmlXPathObjectPtr r = xmlXPathEvalExpression(BAD_CAST query.c_str(), ctx);
    found = r && r->nodesetval ? r->nodesetval->nodeNr : 0;
    xmlXPathFreeObject(r);
  }
  xmlXPathFreeContext(ctx);
  state.counters["found"] = found;
}

// What a walk of the element model costs in this layer: every selected element taken from
// the list, asked for its attribute, and let go.
void OursWalk(benchmark::State& state) {
  ComPtr<IXMLDOMElement> root;
  OurDocument()->get_documentElement(root.GetAddressOf());
  Bstr q("//variables"), name("name");
  for (auto _ : state) {
    ComPtr<IXMLDOMNodeList> list;
    root->selectNodes(q, list.GetAddressOf());
    for (;;) {
      ComPtr<IXMLDOMNode> node;
      if (list->nextNode(node.GetAddressOf()) != S_OK) break;
      ComPtr<IXMLDOMElement> element;
      node->QueryInterface(element.GetAddressOf());
      Bstr value;
      element->getAttribute(name, value.GetAddressOf());
      benchmark::DoNotOptimize(value.Get());
    }
  }
  // //variables selects one element per record, so each iteration processes kRecords items.
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void Libxml2Walk(benchmark::State& state) {
  xmlXPathContextPtr ctx = xmlXPathNewContext(TheirDocument());
  ctx->node = xmlDocGetRootElement(TheirDocument());
  for (auto _ : state) {
    xmlXPathObjectPtr r = xmlXPathEvalExpression(BAD_CAST "//variables", ctx);
    // The nodesetval check covers a result that has no node set.
    for (int i = 0; r->nodesetval && i < r->nodesetval->nodeNr; ++i) {
      xmlChar* value = xmlGetProp(r->nodesetval->nodeTab[i], BAD_CAST "name");
      benchmark::DoNotOptimize(value);
      xmlFree(value);
    }
    xmlXPathFreeObject(r);
  }
  xmlXPathFreeContext(ctx);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

}  // namespace

BENCHMARK(Libxml2Walk)->Unit(benchmark::kMillisecond);
BENCHMARK(OursWalk)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Libxml2, all_variables, std::string("//variables"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, all_variables, std::string("//variables"), false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Libxml2, variables_by_name, kByName)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, variables_by_name, kByName, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, first_variables_by_name, kByName, true)->Unit(benchmark::kMillisecond);
// translate upper-cases v, a and r, turning Var_0400000 into VAR_0400000. A single match is still
// expected, now with a function call in the predicate for each element.
BENCHMARK_CAPTURE(Libxml2, variables_by_name_folded,
                  std::string("//variables[translate(@name,'var','VAR')=\"VAR_0400000\"]"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, variables_by_name_folded,
                  std::string("//variables[translate(@name,'var','VAR')=\"VAR_0400000\"]"), false)
    ->Unit(benchmark::kMillisecond);

// Supplies main, which runs the registered benchmarks in the order above.
BENCHMARK_MAIN();
