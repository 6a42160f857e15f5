// Enciphering 64 MiB of text through EncryptBuffer (code page choice, conversion, RC4 and
// the uppercase hexadecimal text) against nettle's raw RC4 over the same bytes, and
// deciphering it again through DecryptBuffer (digits checked and decoded, RC4, the text
// made) against raw RC4 after a plain decoding of the digits. Targets: EncryptBuffer at
// least 0.6 of the raw throughput, DecryptBuffer at least 0.5.
#include <benchmark/benchmark.h>
#include <nettle/arcfour.h>
#include <nettle/md5.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "tessel/tessel.h"

namespace {

// 64 MiB, or 67,108,864, counts both the bytes handed to raw RC4 and the UTF-16 code units of
// SourceText, and every throughput is computed from it. For the UTF-8 text that means the same
// unit count whatever its encoded size.
constexpr std::size_t kSize = 64u << 20;

// The best throughput of each side, in MB/s of plain text.
enum Side { kEncryptAscii, kEncryptUtf8, kRawRc4, kDecryptAscii, kDecryptUtf8, kRawHexRc4, kSides };
// Entries stay at zero until Record sees a positive time. main prints no line for a pair where
// either side is still zero.
double gBest[kSides] = {};

void Record(int side, benchmark::State& state, double seconds) {
  // The guard keeps a zero reading from dividing by zero. Example: 0.5 s gives 67,108,864 / 1e6 /
  // 0.5 = 134.2 MB/s, kept only if above the previous best.
  if (seconds > 0) gBest[side] = std::max(gBest[side], static_cast<double>(kSize) / 1e6 / seconds);
  // UseManualTime makes this thread CPU time the reported iteration time.
  state.SetIterationTime(seconds);
}

// Times are the CPU time of the thread (bench_support.h).
template <class Body>
double Seconds(Body body) {
  return tessel::bench::ThreadSeconds(body);
}

// Exchange-file-like ASCII text, or the same with one non-ASCII character per line (the
// UTF-8 path).
std::u16string SourceText(bool ascii) {
  const std::u16string line = ascii ? u"<variable name=\"Speed_17\" type=\"INT\"><comment>line 4</comment></variable>\n"
                                    : u"<variable name=\"Vitesse_17\" type=\"INT\"><comment>r\u00e9gl\u00e9</comment></variable>\n";
  std::u16string text;
  // Reserving one line beyond kSize lets the last append fit without reallocating. resize then
  // cuts to exactly kSize units, possibly mid-line.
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
  // Arg(1) selects the ASCII text and Arg(0) the UTF-8 one, in that order.
  const std::u16string text = SourceText(state.range(0) != 0);
  Bstr source{std::u16string_view(text)}, phrase(u"KESTR-Anchor");
  for (auto _ : state) {
    Bstr hex;
    // Only the call is timed. hex is fresh each iteration, so building the result is inside the
    // measured time.
    const double seconds = Seconds([&] {
      if (utilities->EncryptBuffer(source, &hex, phrase) != S_OK) state.SkipWithError("EncryptBuffer failed");
    });
    benchmark::DoNotOptimize(hex.Get());
    Record(state.range(0) != 0 ? kEncryptAscii : kEncryptUtf8, state, seconds);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}
BENCHMARK(BM_EncryptBuffer)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5);

void BM_DecryptBuffer(benchmark::State& state) {
  ComPtr<ISRCUtilities> utilities;
  if (CoCreateInstance(CLSID_SRCServices, nullptr, CLSCTX_INPROC_SERVER, IID_ISRCUtilities,
                       utilities.ReleaseAndGetVoidAddress()) != S_OK) {
    state.SkipWithError("no services object");
    return;
  }
  const std::u16string text = SourceText(state.range(0) != 0);
  Bstr source{std::u16string_view(text)}, phrase(u"KESTR-Anchor"), hex;
  // The ciphertext is made once, before the loop, and every iteration deciphers the same one.
  if (utilities->EncryptBuffer(source, &hex, phrase) != S_OK) state.SkipWithError("EncryptBuffer failed");
  for (auto _ : state) {
    Bstr plain;
    const double seconds = Seconds([&] {
      if (utilities->DecryptBuffer(hex, &plain, phrase) != S_OK) state.SkipWithError("DecryptBuffer failed");
    });
    // The comparison runs outside the timed lambda, so checking the round trip costs no measured
    // time.
    if (plain.View() != source.View()) state.SkipWithError("DecryptBuffer gave another text");
    Record(state.range(0) != 0 ? kDecryptAscii : kDecryptUtf8, state, seconds);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}
BENCHMARK(BM_DecryptBuffer)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5);

// MD5 of the phrase's bytes gives the 16-byte RC4 key used by both raw sides.
std::array<uint8_t, MD5_DIGEST_SIZE> DefaultKey() {
  const std::string phrase = "KESTR-Anchor";
  std::array<uint8_t, MD5_DIGEST_SIZE> key;
  md5_ctx md5;
  md5_init(&md5);
  md5_update(&md5, phrase.size(), reinterpret_cast<const uint8_t*>(phrase.data()));
  md5_digest(&md5, key.size(), key.data());
  return key;
}

// Raw RC4 after the digits are decoded by a plain loop (uppercase digits only, no check).
void BM_RawHexDecodeRc4(benchmark::State& state) {
  const auto key = DefaultKey();
  std::u16string digits(2 * kSize, u'0');
  // Since 7 and 16 share no factor, (i*7)%16 cycles through all sixteen digits: i = 0, 1, 2 give
  // '0', '7', 'E'. The digits are made before the loop and are not timed.
  for (std::size_t i = 0; i < digits.size(); ++i) digits[i] = u"0123456789ABCDEF"[(i * 7) % 16];
  std::vector<uint8_t> bytes(kSize);
  for (auto _ : state) {
    Record(kRawHexRc4, state, Seconds([&] {
             // '0'..'9' map to 0..9 and 'A'..'F' to 10..15, so 'E' gives 14. Any other character
             // gives a wrong value unnoticed.
             auto value = [](char16_t c) { return c <= u'9' ? c - u'0' : c - u'A' + 10; };
             for (std::size_t i = 0; i < kSize; ++i)
               bytes[i] = static_cast<uint8_t>(value(digits[2 * i]) << 4 | value(digits[2 * i + 1]));
             arcfour_ctx context;
             // The key schedule runs inside the timed region on every iteration. RC4 then works in
             // place on the decoded bytes.
             arcfour_set_key(&context, key.size(), key.data());
             arcfour_crypt(&context, bytes.size(), bytes.data(), bytes.data());
           }));
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}
BENCHMARK(BM_RawHexDecodeRc4)->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5);

void BM_RawRc4(benchmark::State& state) {
  const auto key = DefaultKey();
  // The input is constant 'x' bytes, written to a separate output buffer.
  std::vector<uint8_t> in(kSize, 'x'), out(kSize);
  for (auto _ : state) {
    Record(kRawRc4, state, Seconds([&] {
             arcfour_ctx context;
             arcfour_set_key(&context, key.size(), key.data());
             arcfour_crypt(&context, in.size(), out.data(), in.data());
           }));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}
BENCHMARK(BM_RawRc4)->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto line = [](const char* what, Side side, Side raw, const char* rawName, double target) {
    if (gBest[side] <= 0 || gBest[raw] <= 0) return;
    // Example: 300 MB/s for EncryptBuffer against 450 MB/s raw gives 0.67, which meets the 0.6
    // target and prints "ok".
    const double ratio = gBest[side] / gBest[raw];
    std::printf("%-26s %7.1f MB/s   %-22s %7.1f MB/s   ratio %.2f (target >= %.2f) %s\n", what, gBest[side], rawName,
                gBest[raw], ratio, target, ratio >= target ? "ok" : "MISSED");
  };
  // The values printed are the maxima kept in gBest across all five repetitions of each benchmark.
  std::printf("\nbest of the runs in CPU time, 64 MiB of plain text (each call makes its result anew):\n");
  line("EncryptBuffer, ASCII text", kEncryptAscii, kRawRc4, "raw RC4", 0.6);
  line("EncryptBuffer, UTF-8 text", kEncryptUtf8, kRawRc4, "raw RC4", 0.6);
  line("DecryptBuffer, ASCII text", kDecryptAscii, kRawHexRc4, "raw hex decode + RC4", 0.5);
  line("DecryptBuffer, UTF-8 text", kDecryptUtf8, kRawHexRc4, "raw hex decode + RC4", 0.5);
  return 0;
}
