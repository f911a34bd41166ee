// The cost of one core call through the bridge and the real shared library: a synchronous option
// read, and an asynchronous one from the API call to the completed task on the GUI loop.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include "core_bridge_fixture.h"

using namespace orvanta;

namespace {

using bench::coreBridge;

void BM_SyncOptionRead(benchmark::State& state) {
  PendrellImpl& api = coreBridge().api;
  const QString key = QStringLiteral("custom-rendezvous-server");
  for (auto _ : state) {
    benchmark::DoNotOptimize(api.mainGetOptionSync(key));
  }
}
BENCHMARK(BM_SyncOptionRead);

QCoro::Task<void> readOnce(PendrellImpl& api, const QString& key, bool& done) {
  benchmark::DoNotOptimize(co_await api.mainGetOption(key));
  done = true;
}

void BM_AsyncOptionRead(benchmark::State& state) {
  PendrellImpl& api = coreBridge().api;
  const QString key = QStringLiteral("custom-rendezvous-server");
  for (auto _ : state) {
    bool done = false;
    auto task = readOnce(api, key, done);
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}
BENCHMARK(BM_AsyncOptionRead)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir config;
  qputenv("PENDRELL_CONFIG_DIR", config.path().toUtf8());
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
