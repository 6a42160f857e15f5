// Enciphering 64 MiB of text through EncryptBuffer (code page choice, conversion, RC4 and
// the uppercase hexadecimal text) against nettle's raw RC4 over the same bytes. The target
// is at least half of the raw throughput.
#include <benchmark/benchmark.h>
#include <nettle/arcfour.h>
#include <nettle/md5.h>

#include <string>
#include <vector>

#include "tessel/tessel.h"

namespace {

constexpr std::size_t kSize = 64u << 20;

// Exchange-file-like ASCII text, or the same with one non-ASCII character per line (the
// UTF-8 path).
std::u16string SourceText(bool ascii) {
  const std::u16string line = ascii ? u"<variable name=\"Speed_17\" type=\"INT\"><comment>line 4</comment></variable>\n"
                                    : u"<variable name=\"Vitesse_17\" type=\"INT\"><comment>r\u00e9gl\u00e9</comment></variable>\n";
  std::u16string text;
  text.reserve(kSize + line.size());
  while (text.size() < kSize) text += line;
  text.resize(kSize);
  return text;
}

void BM_EncryptBuffer(benchmark::State& state) {
  ComPtr<ISRCUtilities> utilities;
  if (CoCreateInstance(CLSID_SRCServices, nullptr, CLSCTX_ALL, IID_ISRCUtilities,
                       utilities.ReleaseAndGetVoidAddress()) != S_OK) {
    state.SkipWithError("no services object");
    return;
  }
  const std::u16string text = SourceText(state.range(0) != 0);
  Bstr source{std::u16string_view(text)}, phrase(u"KESTR-Anchor");
  for (auto _ : state) {
    Bstr hex;
    if (utilities->EncryptBuffer(source, &hex, phrase) != S_OK) state.SkipWithError("EncryptBuffer failed");
    benchmark::DoNotOptimize(hex.Get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}
BENCHMARK(BM_EncryptBuffer)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawRc4(benchmark::State& state) {
  const std::string phrase = "KESTR-Anchor";
  uint8_t key[MD5_DIGEST_SIZE];
  md5_ctx md5;
  md5_init(&md5);
  md5_update(&md5, phrase.size(), reinterpret_cast<const uint8_t*>(phrase.data()));
  md5_digest(&md5, sizeof key, key);
  std::vector<uint8_t> in(kSize, 'x'), out(kSize);
  for (auto _ : state) {
    arcfour_ctx context;
    arcfour_set_key(&context, sizeof key, key);
    arcfour_crypt(&context, in.size(), out.data(), in.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}
BENCHMARK(BM_RawRc4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
