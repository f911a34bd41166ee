// The full pull of the account's lists against a loopback account server: 10,000 group peers in
// 100 pages (with the users and device groups), and an address book of 10,000 peers in 100
// pages. Each iteration is one whole forced pull; "max_stall_ms" is the longest the event loop
// went without turning meanwhile (a 2 ms timer), which is what keeps the peer list responsive.
// The card's rebuild of the group tab over the 10,000 peers is timed too. Run by hand in a
// Release build:  build-release/bench/bench_address_book
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include "address_book_server.h"
#include "built_files.h"
#include "common/window_context.h"
#include "desktop/pages/peer_lists_card.h"
#include "engine.h"
#include "models/ab_model.h"
#include "models/ffi.h"
#include "models/group_model.h"
#include "models/platform_ffi.h"
#include "models/user_model.h"
#include "pendrell.h"
#include "task_wait.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

constexpr int kPeers = 10000;

struct Setup {
  std::shared_ptr<AccountApi> accounts = std::make_shared<AccountApi>();
  std::shared_ptr<AddressBookApi> api = std::make_shared<AddressBookApi>();
  LoopbackServer server;
  std::unique_ptr<Engine> engine;
  std::unique_ptr<QWidget> window;
  QPointer<WindowContext> context;

  Setup() {
    accounts->addAccount("ana", {.password = "pw", .displayName = "Ana"});
    std::vector<AbServerJson> book;
    for (int i = 0; i < kPeers; ++i) {
      const std::string id = std::to_string(200000000 + i);
      api->peers.push_back(groupPeerPayload(id, i % 2 ? "ana" : "bia", i % 3 ? "Office" : "Lab",
                                            "Windows / 11", "pc-" + std::to_string(i)));
      book.push_back(bookPeer(id, "host-" + std::to_string(i), "Linux", {"work"}));
    }
    api->users = {AbServerJson{{"name", "ana"}}, AbServerJson{{"name", "bia"}}};
    api->deviceGroups = {AbServerJson{{"name", "Office"}}, AbServerJson{{"name", "Lab"}}};
    api->addPersonalBook("ana", std::move(book));
    addAccountApiRoutes(server, accounts);
    addAddressBookRoutes(server, accounts, api);
    server.start();

    engine = std::make_unique<Engine>();
    window = std::make_unique<QWidget>();
    engine->setWindow(window.get());
    context = WindowContext::create(*engine);
    context->setCurrentDesktopType(DesktopType::main);
    context->platformFFI().setCoreLibraryPath(builtFile(ORVANTA_CORE_LIBRARY));
    waitTask(context->platformFFI().init(QStringLiteral("main")));
    context->initGlobalFFI();
    Pendrell& core = context->platformFFI().ffiBind();
    waitTask(core.mainSetOption(QStringLiteral("api-server"), server.url("")));
    waitTask(core.mainSetLocalOption(QStringLiteral("access_token"),
                                     QString::fromStdString(accounts->issueToken("ana"))));
    // Signs in; the first pulls run here.
    waitTask(context->globalFFI()->userModel().refreshCurrentUser(), 60000);
    waitUntil([&] { return !context->globalFFI()->abModel().current().pulling(); }, 60000);
  }
  ~Setup() {
    context.clear();
    engine.reset();
    window.reset();
    server.stop();
  }
};

Setup& setup() {
  static Setup* s = new Setup;
  return *s;
}

// The longest gap between turns of the loop while fn's task runs.
template <class Fn>
double runMeasuringStalls(Fn fn) {
  QElapsedTimer clock;
  clock.start();
  qint64 last = 0;
  qint64 longest = 0;
  QTimer ticker;
  ticker.setInterval(2);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    longest = std::max(longest, now - last);
    last = now;
  });
  ticker.start();
  fn();
  longest = std::max(longest, clock.elapsed() - last);
  return double(longest);
}

void BM_GroupFullPull(benchmark::State& state) {
  Setup& s = setup();
  GroupModel& groups = s.context->globalFFI()->groupModel();
  double stall = 0;
  for (auto _ : state) {
    stall = std::max(stall, runMeasuringStalls([&] { waitTask(groups.pull(), 60000); }));
    if (groups.peers()->size() != size_t(kPeers)) state.SkipWithError("not every peer arrived");
  }
  state.counters["peers"] = double(groups.peers()->size());
  state.counters["max_stall_ms"] = stall;
}
BENCHMARK(BM_GroupFullPull)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_AddressBookFullPull(benchmark::State& state) {
  Setup& s = setup();
  AbModel& books = s.context->globalFFI()->abModel();
  double stall = 0;
  for (auto _ : state) {
    stall = std::max(stall, runMeasuringStalls([&] {
                       waitTask(books.pullAb(ForcePullAb::current), 60000);
                       waitUntil([&] { return !books.current().pulling(); }, 60000);
                     }));
    if (books.current().peers()->size() != size_t(kPeers))
      state.SkipWithError("not every peer arrived");
  }
  state.counters["peers"] = double(books.current().peers()->size());
  state.counters["max_stall_ms"] = stall;
}
BENCHMARK(BM_AddressBookFullPull)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The card showing the group tab over 10,000 peers (it builds at most kMaxRows rows).
void BM_GroupTabRebuild(benchmark::State& state) {
  Setup& s = setup();
  PeerListsCard card(*s.context);
  for (auto _ : state) {
    card.selectTab(0);
    card.selectTab(4);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  state.counters["rows"] = double(card.shownRows().size());
}
BENCHMARK(BM_GroupTabRebuild)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir config;
  qputenv("PENDRELL_CONFIG_DIR", config.path().toUtf8());
  qputenv("LOCALAPPDATA", config.path().toUtf8());
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Quiet: the debug output of the pulls is not part of the figure.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
