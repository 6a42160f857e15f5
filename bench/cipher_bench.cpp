// Enciphering 64 MiB of text through EncryptBuffer (code page choice, conversion, RC4 and
// the uppercase hexadecimal text) against nettle's raw RC4 over the same bytes. The target
// is at least half of the raw throughput.
#include <benchmark/benchmark.h>
#include <nettle/arcfour.h>
#include <nettle/md5.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tessel/tessel.h"

namespace {

constexpr std::size_t kSize = 64u << 20;

// The best throughput of each side, in MB/s: ASCII text, UTF-8 text, raw RC4.
double gBest[3] = {0, 0, 0};

void Record(int side, benchmark::State& state, double seconds) {
  if (seconds > 0) gBest[side] = std::max(gBest[side], static_cast<double>(kSize) / 1e6 / seconds);
  state.SetIterationTime(seconds);
}

template <class Body>
double Seconds(Body body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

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
    const double seconds = Seconds([&] {
      if (utilities->EncryptBuffer(source, &hex, phrase) != S_OK) state.SkipWithError("EncryptBuffer failed");
    });
    benchmark::DoNotOptimize(hex.Get());
    Record(state.range(0) != 0 ? 0 : 1, state, seconds);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}
BENCHMARK(BM_EncryptBuffer)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(3);

void BM_RawRc4(benchmark::State& state) {
  const std::string phrase = "KESTR-Anchor";
  uint8_t key[MD5_DIGEST_SIZE];
  md5_ctx md5;
  md5_init(&md5);
  md5_update(&md5, phrase.size(), reinterpret_cast<const uint8_t*>(phrase.data()));
  md5_digest(&md5, sizeof key, key);
  std::vector<uint8_t> in(kSize, 'x'), out(kSize);
  for (auto _ : state) {
    Record(2, state, Seconds([&] {
             arcfour_ctx context;
             arcfour_set_key(&context, sizeof key, key);
             arcfour_crypt(&context, in.size(), out.data(), in.data());
           }));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}
BENCHMARK(BM_RawRc4)->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gBest[2] <= 0) return 0;
  std::printf("\nbest of the runs, 64 MiB (each EncryptBuffer writes its text of hexadecimal digits afresh):\n");
  const char* names[] = {"ASCII text", "UTF-8 text"};
  for (int side = 0; side < 2; ++side)
    if (gBest[side] > 0)
      std::printf("EncryptBuffer, %s %7.1f MB/s   raw RC4 %7.1f MB/s   ratio %.2f (target >= 0.50) %s\n", names[side],
                  gBest[side], gBest[2], gBest[side] / gBest[2], gBest[side] / gBest[2] >= 0.5 ? "ok" : "MISSED");
  return 0;
}
