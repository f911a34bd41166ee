// Synchronous reads of the stand-in core's option stores through the bridge and the real shared
// library, as the UI makes them inside widget updates: a global, a local and a local UI option
// that hold values, an unset key, and a translation. Run with --benchmark_repetitions=10
// --benchmark_report_aggregates_only=true for the median.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "core_bridge_fixture.h"

using namespace orvanta;

namespace {

using bench::coreBridge;

void fillStores(PendrellImpl& api) {
  static bool filled = false;
  if (filled) return;
  filled = true;
  // A store of realistic size: a few hundred keys.
  for (int i = 0; i < 300; ++i) {
    const QString key = QStringLiteral("option-%1").arg(i);
    api.mainSetPeerUiOptionSync(QStringLiteral("123456789"), key, key);
  }
  api.mainSetEnv(QStringLiteral("BENCH"), QStringLiteral("1"));
}

template <class Read>
void readLoop(benchmark::State& state, Read read) {
  PendrellImpl& api = coreBridge().api;
  fillStores(api);
  for (auto _ : state) benchmark::DoNotOptimize(read(api));
}

void BM_GlobalOptionSync(benchmark::State& state) {
  readLoop(state, [](PendrellImpl& api) {
    return api.mainGetOptionSync(QStringLiteral("enable-keyboard"));
  });
}
BENCHMARK(BM_GlobalOptionSync);

void BM_LocalOption(benchmark::State& state) {
  readLoop(state,
           [](PendrellImpl& api) { return api.mainGetLocalOption(QStringLiteral("theme")); });
}
BENCHMARK(BM_LocalOption);

void BM_PeerUiOption(benchmark::State& state) {
  readLoop(state, [](PendrellImpl& api) {
    return api.mainGetPeerUiOptionSync(QStringLiteral("123456789"), QStringLiteral("option-150"));
  });
}
BENCHMARK(BM_PeerUiOption);

void BM_LocalUiOptionUnset(benchmark::State& state) {
  readLoop(state, [](PendrellImpl& api) {
    return api.getLocalUiOption(QStringLiteral("remoteMenubarState"));
  });
}
BENCHMARK(BM_LocalUiOptionUnset);

void BM_Translate(benchmark::State& state) {
  readLoop(state, [](PendrellImpl& api) {
    return api.translate(QStringLiteral("Connection Manager"), QStringLiteral("pt_BR"));
  });
}
BENCHMARK(BM_Translate);

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir config;
  qputenv("PENDRELL_CONFIG_DIR", config.path().toUtf8());
  QCoreApplication app(argc, argv);
  {
    PendrellImpl& api = coreBridge().api;
    // Values in the stores the benchmarks read.
    bool done = false;
    auto set = [&]() -> QCoro::Task<void> {
      co_await api.mainSetOption(QStringLiteral("enable-keyboard"), QStringLiteral("N"));
      co_await api.mainSetLocalOption(QStringLiteral("theme"), QStringLiteral("dark"));
      done = true;
    };
    auto task = set();
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
