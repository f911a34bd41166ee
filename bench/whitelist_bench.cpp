// Checking the IP whitelist as typed, for texts up to 64 KB: valid IPv4 and IPv6 entries with
// prefixes, and the worst pieces for a backtracking pattern (long runs of hex digits and colons).
// The bar is under 10 ms for any of them.
//
// Run a Release build: scripts/build --release, then build-release/bench/bench_whitelist.
#include <benchmark/benchmark.h>

#include <QString>

#include "settings/model/ip_whitelist.h"

namespace {

constexpr int k64K = 64 * 1024;

QString repeatedTo(const QString& piece, int size) {
  QString text;
  while (text.size() < size) text += piece;
  return text.left(size);
}

void BM_WhitelistEntries(benchmark::State& state) {
  const QString text =
      repeatedTo(QStringLiteral("192.168.100.200/24, 2001:db8:85a3::8a2e:370:7334/64\n"), k64K);
  for (auto _ : state) benchmark::DoNotOptimize(orvanta::parseWhitelist(text));
  state.SetBytesProcessed(int64_t(state.iterations()) * text.size() * 2);
}
BENCHMARK(BM_WhitelistEntries)->Unit(benchmark::kMillisecond);

void BM_WhitelistHexRun(benchmark::State& state) {
  const QString text = repeatedTo(QStringLiteral("abcd:"), k64K);
  for (auto _ : state) benchmark::DoNotOptimize(orvanta::parseWhitelist(text));
}
BENCHMARK(BM_WhitelistHexRun)->Unit(benchmark::kMillisecond);

void BM_WhitelistShortBadPieces(benchmark::State& state) {
  // Many short pieces, each refused: only the first one is looked at.
  const QString text = repeatedTo(QStringLiteral("1:2:3:4:5:6:7:8:9 "), k64K);
  for (auto _ : state) benchmark::DoNotOptimize(orvanta::parseWhitelist(text));
}
BENCHMARK(BM_WhitelistShortBadPieces)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
