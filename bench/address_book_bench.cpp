// The full pull of the account's lists against a loopback account server: 10,000 group peers in
// 100 pages (with the users and device groups), and an address book of 10,000 peers in 100
// pages. Each iteration is one whole forced pull; "max_stall_ms" is the longest the event loop
// went without turning meanwhile (a 2 ms timer), which is what keeps the peer list responsive;
// its bound is 50 ms ("stall_ratio" is the stall over it). Beside it, in the same run, the same
// work done at once: parsing the 100 pages' JSON texts and reading the peers out of them
// ("parse_alone_ms", with "pull_over_parse" the whole pull over that, and "stall_over_parse" the
// longest stall over it: 1 would mean the whole parse held the loop in one go).
// The card's rebuild of the group tab over the 10,000 peers is timed too.
// The online reports at 2,500, 5,000, 10,000 and 20,000 peers go the program's road: the recent
// and the local-network lists loaded by their core events, the home screen's computers card
// showing the recent ones, then one "callback_query_onlines" event naming every peer online and
// one naming every peer offline, each handled as the global event stream hands it over.
// "max_stall_ms" is the longer of the two (bound 50 ms at 10,000), "us_per_peer" the cost of one
// peer, which stays flat from size to size when the cost is linear. Run by hand in a Release
// build:  build-release/bench/bench_address_book
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "account/model/ab_model.h"
#include "account/model/account_payloads.h"
#include "account/model/group_model.h"
#include "account/model/user_model.h"
#include "address_book_server.h"
#include "bridge/pendrell.h"
#include "built_files.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"
#include "engine.h"
#include "home/ui/peer_lists_card.h"
#include "session/ffi.h"
#include "session/peer_model.h"
#include "task_wait.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// A main window's context on the stand-in core, its bridge and global session started.
WindowContext* openMainWindow(Engine& engine, QWidget& window) {
  engine.setWindow(&window);
  WindowContext* context = WindowContext::create(engine);
  context->setCurrentDesktopType(DesktopType::main);
  context->platformFFI().setCoreLibraryPath(builtFile(ORVANTA_CORE_LIBRARY));
  waitTask(context->platformFFI().init(QStringLiteral("main")));
  context->initGlobalFFI();
  return context;
}

constexpr int kPeers = 10000;

constexpr int kPageSize = 100;
constexpr double kStallBoundMs = 50;

struct Setup {
  std::shared_ptr<AccountApi> accounts = std::make_shared<AccountApi>();
  std::shared_ptr<AddressBookApi> api = std::make_shared<AddressBookApi>();
  LoopbackServer server;
  std::unique_ptr<Engine> engine;
  std::unique_ptr<QWidget> window;
  QPointer<WindowContext> context;
  // The pages' texts as the server sends them, for the parse alone.
  std::vector<std::string> groupPages;
  std::vector<std::string> bookPages;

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
    const auto pages = [](const std::vector<AbServerJson>& items) {
      std::vector<std::string> out;
      for (size_t at = 0; at < items.size(); at += kPageSize) {
        AbServerJson page{{"total", items.size()}, {"data", AbServerJson::array()}};
        for (size_t i = at; i < std::min(items.size(), at + kPageSize); ++i)
          page["data"].push_back(items[i]);
        out.push_back(page.dump());
      }
      return out;
    };
    groupPages = pages(api->peers);
    bookPages = pages(book);
    api->addPersonalBook("ana", std::move(book));
    addAccountApiRoutes(server, accounts);
    addAddressBookRoutes(server, accounts, api);
    server.start();

    engine = std::make_unique<Engine>();
    window = std::make_unique<QWidget>();
    context = openMainWindow(*engine, *window);
    Pendrell& core = orvanta::core(*context);
    waitTask(core.mainSetOption(QStringLiteral("api-server"), server.url("")));
    waitTask(core.mainSetLocalOption(QStringLiteral("access_token"),
                                     QString::fromStdString(accounts->issueToken("ana"))));
    // Signs in; the first pulls run here.
    waitTask(context->globalFFI()->model<UserModel>().refreshCurrentUser(), 60000);
    waitUntil([&] { return !context->globalFFI()->model<AbModel>().current().pulling(); }, 60000);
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

// The same work as a pull's, at once: each page's text parsed and its peers read.
template <class ReadPeer>
double parseAloneMs(const std::vector<std::string>& pages, ReadPeer readPeer) {
  std::vector<double> runs;
  for (int run = 0; run < 3; ++run) {
    QElapsedTimer t;
    t.start();
    size_t peers = 0;
    for (const std::string& text : pages) {
      const AbJson page = AbJson::parse(text);
      for (const AbJson& item : page["data"]) {
        const Peer peer = readPeer(item);
        peers += peer.id.isEmpty() ? 0 : 1;
      }
    }
    benchmark::DoNotOptimize(peers);
    runs.push_back(t.nsecsElapsed() / 1e6);
  }
  std::sort(runs.begin(), runs.end());
  return runs[1];
}

void reportAgainstParse(benchmark::State& state, const std::vector<double>& pulls, double stall,
                        double parse) {
  std::vector<double> sorted = pulls;
  std::sort(sorted.begin(), sorted.end());
  const double pull = sorted.empty() ? 0 : sorted[sorted.size() / 2];
  state.counters["max_stall_ms"] = stall;
  state.counters["stall_ratio"] = stall / kStallBoundMs;
  state.counters["pull_ms"] = pull;
  state.counters["parse_alone_ms"] = parse;
  state.counters["pull_over_parse"] = parse > 0 ? pull / parse : 0;
  state.counters["stall_over_parse"] = parse > 0 ? stall / parse : 0;
}

void BM_GroupFullPull(benchmark::State& state) {
  Setup& s = setup();
  GroupModel& groups = s.context->globalFFI()->model<GroupModel>();
  double stall = 0;
  std::vector<double> pulls;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    stall = std::max(stall, runMeasuringStalls([&] { waitTask(groups.pull(), 60000); }));
    pulls.push_back(t.nsecsElapsed() / 1e6);
    if (groups.peers()->size() != size_t(kPeers)) state.SkipWithError("not every peer arrived");
  }
  state.counters["peers"] = double(groups.peers()->size());
  reportAgainstParse(state, pulls, stall, parseAloneMs(s.groupPages, [](const AbJson& item) {
                       return PeerPayload::fromJson(item).toPeer();
                     }));
}
BENCHMARK(BM_GroupFullPull)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_AddressBookFullPull(benchmark::State& state) {
  Setup& s = setup();
  AbModel& books = s.context->globalFFI()->model<AbModel>();
  double stall = 0;
  std::vector<double> pulls;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    stall = std::max(stall, runMeasuringStalls([&] {
                       waitTask(books.pullAb(ForcePullAb::current), 60000);
                       waitUntil([&] { return !books.current().pulling(); }, 60000);
                     }));
    pulls.push_back(t.nsecsElapsed() / 1e6);
    if (books.current().peers()->size() != size_t(kPeers))
      state.SkipWithError("not every peer arrived");
  }
  state.counters["peers"] = double(books.current().peers()->size());
  reportAgainstParse(state, pulls, stall, parseAloneMs(s.bookPages, [](const AbJson& item) {
                       return Peer::fromJson(item);
                     }));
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

// A window of its own, without the account server: the lists are filled by their load events.
struct OnlineSetup {
  std::unique_ptr<Engine> engine = std::make_unique<Engine>();
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  QPointer<WindowContext> context;

  OnlineSetup() { context = openMainWindow(*engine, *window); }
  ~OnlineSetup() {
    context.clear();
    engine.reset();
    window.reset();
  }

  // One event of the global stream, handled to its end.
  void deliver(const QJsonObject& event) {
    const QString text = QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact));
    waitTask(PlatformFFI::handleGlobalEvent(&context->platformFFI(), text));
  }
};

OnlineSetup& onlineSetup() {
  static OnlineSetup* s = new OnlineSetup;
  return *s;
}

void BM_OnlineReport(benchmark::State& state) {
  OnlineSetup& s = onlineSetup();
  const int count = int(state.range(0));
  QStringList ids;
  AbJson records = AbJson::array();
  for (int i = 0; i < count; ++i) {
    ids << QString::number(300000000 + i);
    records.push_back(AbJson{{"id", ids.back().toStdString()},
                             {"hostname", "pc-" + std::to_string(i)},
                             {"platform", "Linux"}});
  }
  const QString peersText = QString::fromStdString(records.dump());
  s.deliver(
      QJsonObject{{"name", QString::fromLatin1(peer_lists::kRecentEvent)}, {"peers", peersText}});
  s.deliver(
      QJsonObject{{"name", QString::fromLatin1(peer_lists::kLanEvent)}, {"peers", peersText}});
  PeerListsCard card(*s.context, s.window.get());
  card.selectTab(0);
  card.show();
  const QString all = ids.join(QLatin1Char(','));
  const QJsonObject onlines{{"name", QString::fromLatin1(peer_lists::kOnlinesEvent)},
                            {"onlines", all},
                            {"offlines", QString()}};
  const QJsonObject offlines{{"name", QString::fromLatin1(peer_lists::kOnlinesEvent)},
                             {"onlines", QString()},
                             {"offlines", all}};
  Peers& recent = s.context->globalFFI()->recentPeersModel();
  Peers& lan = s.context->globalFFI()->lanPeersModel();
  const auto timed = [&s](const QJsonObject& event) {
    QElapsedTimer t;
    t.start();
    s.deliver(event);
    return t.nsecsElapsed() / 1e6;
  };
  // Once before the figures: the first rows the card builds load fonts and styles.
  s.deliver(onlines);
  s.deliver(offlines);
  double stall = 0;
  std::vector<double> reports;
  for (auto _ : state) {
    const double on = timed(onlines);
    if (recent.getPeersCount() != count || !recent.peers().back()->online ||
        !lan.peers().back()->online || !card.shownRows().value(0).endsWith(" online"))
      state.SkipWithError("the online report did not reach the lists and the card");
    const double off = timed(offlines);
    if (recent.peers().back()->online || lan.peers().back()->online)
      state.SkipWithError("the offline report did not reach the lists");
    stall = std::max({stall, on, off});
    reports.push_back(on);
    reports.push_back(off);
  }
  std::sort(reports.begin(), reports.end());
  const double report = reports.empty() ? 0 : reports[reports.size() / 2];
  state.counters["peers"] = count;
  state.counters["report_ms"] = report;
  state.counters["max_stall_ms"] = stall;
  state.counters["stall_ratio"] = stall / kStallBoundMs;
  state.counters["us_per_peer"] = report * 1000 / count;
}
BENCHMARK(BM_OnlineReport)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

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
