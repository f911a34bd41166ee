// The remote toolbar: its geometry (nearest edge with the previewed edge's 50 px, ties, the
// aligned drag fraction, the stored fraction text), the docking sync against the per-peer
// options and the session cache with its write-back and its guards (disposal, a newer sync, a
// drag), the commit's stored texts, the chevron, the display cycle, the privacy-mode rule, the
// displays map, and on a real toolbar: auto-collapse (fake clock), dragging to an edge, and the
// row's show rules.
#include <qcoro/qcorosignal.h>
#include <QTest>
#include <cmath>

#include "base/clock.h"
#include "base/spawn.h"
#include "context/window_context.h"
#include "remote/model/recording_model.h"
#include "remote/ui/remote_toolbar.h"
#include "remote/ui/toolbar_docking.h"
#include "remote/ui/toolbar_geometry.h"
#include "remote/ui/toolbar_monitors.h"
#include "remote/ui/toolbar_state.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/peer_info.h"
#include "session/shared_state.h"
#include "shell/menu/toolbar_buttons.h"
#include "shell_fixtures/shell_window.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// One signal that a test fires by hand to let waiting option reads go on. It is a QObject because
// the reads await it as a Qt signal.
class Gate : public QObject {
  Q_OBJECT
 signals:
  void opened();
};

// The options of one session: reads wait at the gate while one is set.
class FakeStore : public DockingStore {
 public:
  bool multi = false;
  // False stands for a session whose peer info has not come yet; syncWaitsForPeerInfo checks that
  // a sync then reads no session option at all.
  bool peerSet = true;
  QMap<QString, QString> session;
  QMap<QString, QString> local;
  // Each write as "key=value" in call order, so a test comparing the list checks the texts, their
  // order and that nothing else was written.
  QStringList peerWrites;
  QStringList localWrites;
  // The gate belongs to the test's stack; the QPointer turns null when it goes, so the store never
  // holds a dangling one.
  QPointer<Gate> gate;
  int reads = 0;

  bool multiEdgeAllowed() override { return multi; }
  bool peerInfoSet() override { return peerSet; }
  // The count goes up before the wait, so a read stuck at the gate is counted too. The value is
  // looked up only after the gate opens, so a read answers with what the session holds then, not
  // with what it held when asked.
  QCoro::Task<QString> sessionOption(QString key) override {
    ++reads;
    if (gate) co_await qCoro(gate.data(), &Gate::opened);
    co_return session.value(key);
  }
  QString localOption(const QString& key) override { return local.value(key); }
  void setLocalOption(const QString& key, const QString& value) override {
    localWrites << key + QLatin1Char('=') + value;
    local.insert(key, value);
  }
  // The write also lands in the session map, so a later read or a toolbar made again sees it, as
  // with a real option store.
  void setPeerOption(const QString& key, const QString& value) override {
    peerWrites << key + QLatin1Char('=') + value;
    session.insert(key, value);
  }
  // The member is cleared before the signal goes out. A sync woken by it goes on to its next
  // option, and that read must find no gate, or it would wait for a second opening that does not
  // come. One opening wakes every read waiting at that moment.
  void open() {
    QPointer<Gate> g = gate;
    gate = nullptr;
    if (g) emit g->opened();
  }
};

// Runs a task to its end from a plain test function by turning the event loop until the flag is
// set, for at most 3 seconds.
void runTask(QCoro::Task<void> task) {
  bool done = false;
  // The task and the flag go in as parameters, which the coroutine frame keeps. Captures would
  // live in the lambda object, a temporary that is gone after this statement, while the coroutine
  // may still be suspended.
  spawn([](QCoro::Task<void> t, bool* d) -> QCoro::Task<void> {
    co_await std::move(t);
    *d = true;
  }(std::move(task), &done));
  QVERIFY(QTest::qWaitFor([&] { return done; }, 3000));
}

}  // namespace

// The data columns pass through Qt's meta types, so both the enum and its optional must be
// declared, at global scope and before addColumn and QFETCH use them.
Q_DECLARE_METATYPE(ToolbarEdge)
Q_DECLARE_METATYPE(std::optional<ToolbarEdge>)

class TestRemoteToolbar : public QObject {
  Q_OBJECT

 private slots:
  // --- Geometry ------------------------------------------------------------------------------

  void nearestEdge_data() {
    // The distance to the previewed edge counts 50 px less, which keeps the preview from
    // flickering between two edges near a corner. At (30, 60) the left is 30 away and the top 60 -
    // 50 = 10, so the top holds; at (5, 60) the left's 5 beats that 10.
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<bool>("multi");
    QTest::addColumn<ToolbarEdge>("current");
    QTest::addColumn<std::optional<ToolbarEdge>>("preview");
    QTest::addColumn<ToolbarEdge>("expected");
    const auto top = ToolbarEdge::top;
    // View 1000 x 800.
    QTest::newRow("previewed top keeps 50 px")
        << QPointF(30, 60) << true << top << std::optional(top) << top;
    QTest::newRow("close to the left wins")
        << QPointF(5, 60) << true << top << std::optional(top) << ToolbarEdge::left;
    // Right and bottom are both 10 px away here, while the previewed top is still 740 after its 50
    // px, so only the fixed order of the edges decides.
    QTest::newRow("corner tie: right before bottom")
        << QPointF(990, 790) << true << top << std::optional(top) << ToolbarEdge::right;
    // Top and left are both 20 px away. The current dock is the bottom, so the row also shows that
    // a tie does not fall back to the current edge.
    QTest::newRow("tie without preview: top before left")
        << QPointF(20, 20) << true << ToolbarEdge::bottom << std::optional<ToolbarEdge>()
        << ToolbarEdge::top;
    QTest::newRow("single edge keeps the dock")
        << QPointF(5, 400) << false << top << std::optional(top) << top;
    // Comparisons with NaN are all false, so no edge can be nearest; the answer has to be the
    // current dock, not the previewed top.
    QTest::newRow("not a number: the dock stays")
        << QPointF(std::nan(""), std::nan("")) << true << ToolbarEdge::left << std::optional(top)
        << ToolbarEdge::left;
  }
  void nearestEdge() {
    QFETCH(QPointF, point);
    QFETCH(bool, multi);
    QFETCH(ToolbarEdge, current);
    QFETCH(std::optional<ToolbarEdge>, preview);
    QFETCH(ToolbarEdge, expected);
    QCOMPARE(nearestToolbarEdge(point, QSizeF(1000, 800), multi, current, preview), expected);
  }

  void alignedDragFraction_data() {
    QTest::addColumn<double>("position");
    QTest::addColumn<double>("grab");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("screen");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("toolbar");
    QTest::addColumn<double>("expected");
    // The fraction is the toolbar's start over the free room: (500 - 100) / (1000 - 200) = 0.5.
    // The next rows leave the range and are clamped: -100 / 800 = -0.125 rises to 0.2, and 1000 /
    // 800 = 1.25 falls to 0.8.
    QTest::newRow("middle") << 500.0 << 100.0 << 0.0 << 1000.0 << 1.0 << 200.0 << 0.5;
    QTest::newRow("far left, bounds 0.2") << 0.0 << 100.0 << 0.2 << 1000.0 << 0.8 << 200.0 << 0.2;
    QTest::newRow("far right, bounds 0.8") << 1000.0 << 0.0 << 0.2 << 1000.0 << 0.8 << 200.0 << 0.8;
    // A 400 px toolbar on a 300 px screen leaves negative room, and dividing by it would give a
    // senseless place. The middle is taken instead and still clamped to the bounds, which gives
    // 0.6 and 0.4 in the two rows below.
    QTest::newRow("no room: 0.5") << 10.0 << 0.0 << 0.0 << 300.0 << 1.0 << 400.0 << 0.5;
    QTest::newRow("no room, min above") << 10.0 << 0.0 << 0.6 << 300.0 << 1.0 << 400.0 << 0.6;
    QTest::newRow("no room, max below") << 10.0 << 0.0 << 0.0 << 300.0 << 0.4 << 400.0 << 0.4;
  }
  void alignedDragFraction() {
    QFETCH(double, position);
    QFETCH(double, grab);
    QFETCH(double, min);
    QFETCH(double, screen);
    QFETCH(double, max);
    QFETCH(double, toolbar);
    QFETCH(double, expected);
    QCOMPARE(fractionForAlignedDrag(position, grab, min, screen, max, toolbar), expected);
  }

  // The arguments after the edge are the drag-x text, the multi-edge flag and the stored fraction
  // text. With multi-edge on, the stored fraction comes first; without one, drag-x serves the top
  // but not a side, which gets the middle.
  void rawFractionAndSizes() {
    const QString e;
    QCOMPARE(toolbarRawFraction(ToolbarEdge::left, QStringLiteral("0.2"), true, e),
             QStringLiteral("0.5"));
    QCOMPARE(toolbarRawFraction(ToolbarEdge::top, QStringLiteral("0.2"), true, e),
             QStringLiteral("0.2"));
    QCOMPARE(
        toolbarRawFraction(ToolbarEdge::left, QStringLiteral("0.2"), true, QStringLiteral("0.7")),
        QStringLiteral("0.7"));
    // With a single edge the stored fraction 0.7 is passed over: only drag-x counts there, and as
    // it is empty the result is the middle.
    QCOMPARE(toolbarRawFraction(ToolbarEdge::left, e, false, QStringLiteral("0.7")),
             QStringLiteral("0.5"));
    // The toolbar's long side follows the edge, whichever way the given size lies, so turning an
    // already turned size is harmless. Without a measured size, 360 x 40 is assumed and turned in
    // the same way.
    QCOMPARE(toolbarSizeForEdge(ToolbarEdge::left, QSizeF(360, 40)), QSizeF(40, 360));
    QCOMPARE(toolbarSizeForEdge(ToolbarEdge::bottom, QSizeF(40, 360)), QSizeF(360, 40));
    QCOMPARE(toolbarSizeForEdge(ToolbarEdge::right, std::nullopt), QSizeF(40, 360));
    // Alignment runs from -1 to 1, so the fraction 0.25 becomes 2 * 0.25 - 1 = -0.5 along the
    // edge, and the right edge itself is 1.
    QCOMPARE(alignmentForEdge(ToolbarEdge::right, 0.25), QPointF(1, -0.5));
    // Along the edge the offset is the fraction of the free room, (1000 - 200) * 0.5 = 400; across
    // it the toolbar touches the bottom, 800 - 40 = 760.
    QCOMPARE(toolbarOffsetForEdge(ToolbarEdge::bottom, QSizeF(1000, 800), QSizeF(200, 40), 0.5),
             QPointF(400, 760));
    QCOMPARE(fractionText(0.5), QStringLiteral("0.5"));
    // Whole numbers keep their ".0" and other values enough digits to read back the same double.
    // These texts are what the peer options store, so a change here changes stored data.
    QCOMPARE(fractionText(0), QStringLiteral("0.0"));
    QCOMPARE(fractionText(1), QStringLiteral("1.0"));
    QCOMPARE(fractionText(1.0 / 3), QStringLiteral("0.3333333333333333"));
    // Edge names are case-sensitive, and any name that is not known gives the top.
    QCOMPARE(parseToolbarEdge(QStringLiteral("Left")), ToolbarEdge::top);
  }

  void chevron() {
    struct Row {
      ToolbarEdge edge;
      ChevronDirection expanded, collapsed;
    };
    const Row rows[] = {
        {ToolbarEdge::top, ChevronDirection::up, ChevronDirection::down},
        {ToolbarEdge::right, ChevronDirection::right, ChevronDirection::left},
        {ToolbarEdge::bottom, ChevronDirection::down, ChevronDirection::up},
        {ToolbarEdge::left, ChevronDirection::left, ChevronDirection::right},
    };
    // The arrow shows where the toolbar will go: towards its edge while it is expanded, away from
    // the edge once it is collapsed.
    for (const Row& row : rows) {
      QCOMPARE(collapseChevron(row.edge, false), row.expanded);
      QCOMPARE(collapseChevron(row.edge, true), row.collapsed);
    }
  }

  // --- Docking sync --------------------------------------------------------------------------

  void dockingSync_data() {
    // Each row sets what the cache and the options hold before a sync, then gives the edge and
    // fraction that must come out and the exact peer writes, in order.
    QTest::addColumn<bool>("multi");
    QTest::addColumn<QString>("cache");  // "edge,fraction,multi" or empty
    QTest::addColumn<QString>("storedEdge");
    QTest::addColumn<QString>("frac");
    QTest::addColumn<QString>("dragX");
    QTest::addColumn<QString>("bounds");  // "left,right" local options, or empty
    QTest::addColumn<QString>("edge");
    QTest::addColumn<double>("fraction");
    QTest::addColumn<QStringList>("writes");
    const QStringList none;
    QTest::newRow("single edge: top at the middle")
        << false << ""
        << ""
        << ""
        << ""
        << ""
        << "top" << 0.5 << QStringList{"remote-menubar-edge=top", "remote-menubar-frac=0.5"};
    // In single-edge mode the stored edge "right" and fraction 0.9 give way to the top edge and to
    // drag-x. Its 0.1 lies under the left bound, so 0.2 is applied, and the corrected place is
    // written back.
    QTest::newRow("single edge: drag-x clamped to the bounds")
        << false << ""
        << "right"
        << "0.9"
        << "0.1"
        << "0.2,0.8"
        << "top" << 0.2 << QStringList{"remote-menubar-edge=top", "remote-menubar-frac=0.2"};
    // A drag-x of 0.1 describes a place along the top, so it is not carried over to a side edge;
    // without a stored fraction the left edge starts at the middle.
    QTest::newRow("multi: left edge at the middle, bounds ignored") << true << ""
                                                                    << "left"
                                                                    << ""
                                                                    << "0.1"
                                                                    << "0.2,0.8"
                                                                    << "left" << 0.5 << none;
    QTest::newRow("multi: left edge, stored fraction kept") << true << ""
                                                            << "left"
                                                            << "0.95"
                                                            << ""
                                                            << "0.2,0.8"
                                                            << "left" << 0.95 << none;
    QTest::newRow("multi: top edge takes drag-x") << true << ""
                                                  << "top"
                                                  << ""
                                                  << "0.3"
                                                  << ""
                                                  << "top" << 0.3 << none;
    QTest::newRow("multi: unknown edge is the top") << true << ""
                                                    << "diagonal"
                                                    << "0.4"
                                                    << ""
                                                    << ""
                                                    << "top" << 0.4 << none;
    QTest::newRow("multi: unreadable fraction") << true << ""
                                                << "bottom"
                                                << "abc"
                                                << ""
                                                << ""
                                                << "bottom" << 0.5 << none;
    QTest::newRow("multi: unreadable bounds") << true << ""
                                              << "bottom"
                                              << "0.95"
                                              << ""
                                              << "x,y"
                                              << "bottom" << 0.95 << none;
    // The cache was filled in single-edge mode and the mode is now multi-edge. The place on screen
    // wins over the stored bottom and 0.9, so the toolbar does not jump, and it is written so that
    // the options agree with it.
    QTest::newRow("multi just on: the cached place stays and is stored")
        << true << "right,0.25,false"
        << "bottom"
        << "0.9"
        << ""
        << ""
        << "right" << 0.25 << QStringList{"remote-menubar-edge=right", "remote-menubar-frac=0.25"};
    // The opposite change: a right dock is no longer possible, so the cached place is dropped. The
    // toolbar goes to the top with drag-x's 0.6, not the 0.25 that belonged to the right edge.
    QTest::newRow("multi just off: back to the top")
        << false << "right,0.25,true"
        << "right"
        << "0.25"
        << "0.6"
        << ""
        << "top" << 0.6 << QStringList{"remote-menubar-edge=top", "remote-menubar-frac=0.6"};
    QTest::newRow("usable cache: nothing read, nothing written") << true << "left,0.3,true"
                                                                 << "bottom"
                                                                 << "0.9"
                                                                 << ""
                                                                 << ""
                                                                 << "left" << 0.3 << none;
  }
  void dockingSync() {
    QFETCH(bool, multi);
    QFETCH(QString, cache);
    QFETCH(QString, storedEdge);
    QFETCH(QString, frac);
    QFETCH(QString, dragX);
    QFETCH(QString, bounds);
    QFETCH(QString, edge);
    QFETCH(double, fraction);
    QFETCH(QStringList, writes);
    auto store = std::make_shared<FakeStore>();
    store->multi = multi;
    if (!storedEdge.isEmpty())
      store->session.insert(QStringLiteral("remote-menubar-edge"), storedEdge);
    if (!frac.isEmpty()) store->session.insert(QStringLiteral("remote-menubar-frac"), frac);
    if (!dragX.isEmpty()) store->session.insert(QStringLiteral("remote-menubar-drag-x"), dragX);
    if (!bounds.isEmpty()) {
      store->local.insert(QStringLiteral("remote-menubar-drag-left"), bounds.section(',', 0, 0));
      store->local.insert(QStringLiteral("remote-menubar-drag-right"), bounds.section(',', 1, 1));
    }
    ToolbarDockingCache cacheStore;
    if (!cache.isEmpty()) {
      const QStringList parts = cache.split(',');
      // The column text is edge, fraction, mode, but the cache takes edge, mode, session id,
      // fraction. The id must be the one given to the docking below, or its cached place is not
      // found.
      cacheStore.cache(parseToolbarEdge(parts[0]), parts[2] == QLatin1String("true"),
                       QStringLiteral("s"), parts[1].toDouble());
    }
    ToolbarDocking docking(store, cacheStore, QStringLiteral("s"));
    // The cached place is applied first, as the toolbar does when it is made, and the result tells
    // whether the sync that follows has to be forced.
    const bool force = docking.applyCachedAtStart();
    runTask(docking.syncDockingOptions(force));
    QVERIFY(docking.dockingOptionsLoaded.value());
    QCOMPARE(toolbarEdgeName(docking.edge.value()), edge);
    QCOMPARE(docking.fraction.value(), fraction);
    QCOMPARE(docking.multiEdgeDockAllowed.value(), multi);
    QCOMPARE(store->peerWrites, writes);
    // The cache holds what was applied.
    const auto record = cacheStore.cached(QStringLiteral("s"));
    QVERIFY(record);
    QCOMPARE(toolbarEdgeName(record->edge), edge);
    QCOMPARE(record->fraction, fraction);
  }

  void syncWaitsForPeerInfo() {
    auto store = std::make_shared<FakeStore>();
    store->peerSet = false;
    ToolbarDockingCache cache;
    ToolbarDocking docking(store, cache, QStringLiteral("s"));
    runTask(docking.syncDockingOptions(true));
    QVERIFY(!docking.dockingOptionsLoaded.value());
    // No session option may be asked for while the peer info is missing, so the sync has to leave
    // before its first read.
    QCOMPARE(store->reads, 0);
    store->peerSet = true;
    // Nothing has been applied yet, so even a sync that is not forced must load the options now.
    runTask(docking.syncDockingOptions(false));
    QVERIFY(docking.dockingOptionsLoaded.value());
  }

  // A sync whose reads answer after the toolbar went, after a newer sync began, or across a
  // drag applies nothing; the drag's one runs again after it.
  void syncGuards() {
    ToolbarDockingCache cache;
    {
      // First guard: the docking is disposed and destroyed while its sync is waiting. The sync
      // must still run to its end once the gate opens, without touching the destroyed object, the
      // options or the cache.
      auto store = std::make_shared<FakeStore>();
      Gate gate;
      // The gate must be set before the sync starts, because the coroutine runs at once up to its
      // first wait.
      store->gate = &gate;
      auto docking = std::make_unique<ToolbarDocking>(store, cache, QStringLiteral("gone"));
      bool done = false;
      spawn([](QCoro::Task<void> t, bool* d) -> QCoro::Task<void> {
        co_await std::move(t);
        *d = true;
      }(docking->syncDockingOptions(true), &done));
      docking->dispose();
      docking.reset();
      store->open();
      QVERIFY(QTest::qWaitFor([&] { return done; }, 2000));
      QVERIFY(store->peerWrites.isEmpty());
      QVERIFY(!cache.cached(QStringLiteral("gone")));
    }
    {
      // Second guard: two syncs wait at the same gate, and one opening wakes both.
      auto store = std::make_shared<FakeStore>();
      store->session.insert(QStringLiteral("remote-menubar-drag-x"), QStringLiteral("0.1"));
      Gate gate;
      store->gate = &gate;
      ToolbarDocking docking(store, cache, QStringLiteral("newer"));
      spawn(docking.syncDockingOptions(true));
      store->session.insert(QStringLiteral("remote-menubar-drag-x"), QStringLiteral("0.9"));
      spawn(docking.syncDockingOptions(true));
      store->open();
      QVERIFY(QTest::qWaitFor([&] { return docking.dockingOptionsLoaded.value(); }, 2000));
      // Gives the older sync its turn as well before the writes are counted. Both syncs read after
      // the gate opened and so both see 0.9; it is the single pair of writes that shows only the
      // newer one applied anything.
      QCoreApplication::processEvents();
      QCOMPARE(docking.fraction.value(), 0.9);
      QCOMPARE(store->peerWrites,
               (QStringList{"remote-menubar-edge=top", "remote-menubar-frac=0.9"}));
    }
    {
      // Third guard: a drag begins while the sync waits, so its answer must not move the toolbar
      // under the pointer. The sync is noted as pending instead.
      auto store = std::make_shared<FakeStore>();
      store->session.insert(QStringLiteral("remote-menubar-drag-x"), QStringLiteral("0.3"));
      Gate gate;
      store->gate = &gate;
      ToolbarDocking docking(store, cache, QStringLiteral("drag"));
      spawn(docking.syncDockingOptions(true));
      // A drag starts while the sync waits on the core.
      docking.markDragEpoch();
      docking.dragging.setValue(true);
      store->open();
      // A fixed wait, because the check that follows is that loading did not happen, and that
      // gives no change to wait for.
      QTest::qWait(20);
      QVERIFY(!docking.dockingOptionsLoaded.value());
      QVERIFY(docking.pendingDockingSync());
      // A sync asked for during the drag is put off too.
      runTask(docking.syncDockingOptions(false));
      QVERIFY(!docking.dockingOptionsLoaded.value());
      // The order matters: the flag must be down before the pending sync is asked to run, since a
      // sync during a drag is put off again. The gate is gone by now, so the new reads answer at
      // once.
      docking.dragging.setValue(false);
      docking.markDragEpoch();
      docking.syncAfterDragIfNeeded();
      QVERIFY(QTest::qWaitFor([&] { return docking.dockingOptionsLoaded.value(); }, 2000));
      QCOMPARE(docking.fraction.value(), 0.3);
      QVERIFY(!docking.pendingDockingSync());
    }
  }

  void commitTexts() {
    for (const bool multi : {false, true}) {
      auto store = std::make_shared<FakeStore>();
      ToolbarDockingCache cache;
      ToolbarDocking docking(store, cache, QStringLiteral("s"));
      docking.commit(ToolbarEdge::right, 1.0 / 3, multi);
      QStringList expected{"remote-menubar-edge=right", "remote-menubar-frac=0.3333333333333333"};
      // Only single-edge docking reads its place from drag-x, so only that mode stores the
      // fraction there as well. The cache, checked below, keeps the full double and the mode it
      // was committed in.
      if (!multi) expected << QStringLiteral("remote-menubar-drag-x=0.3333333333333333");
      QCOMPARE(store->peerWrites, expected);
      QCOMPARE(cache.cached(QStringLiteral("s")),
               std::optional(ToolbarDockingOptions{ToolbarEdge::right, 1.0 / 3, multi}));
    }
  }

  // --- Monitors ------------------------------------------------------------------------------

  void monitorCycle() {
    struct Row {
      int total, current;
      const char* label;
      const char* tooltip;
      std::optional<int> next;
    };
    // The next display is the following one, with a wrap after the last: 1 gives 2, and 2 gives 0.
    // An index out of range shows "*" and starts again at 0; for 7 a plain modulo would give 8 % 3
    // = 2 instead. A single display has nowhere to go.
    const Row rows[] = {
        {3, 1, "2", "Switch display (2/3)", 2},
        {3, 2, "3", "Switch display (3/3)", 0},
        {3, -1, "*", "Switch display (*/3)", 0},
        {3, 7, "*", "Switch display (*/3)", 0},
        {1, 0, "1", "Switch display (1/1)", std::nullopt},
    };
    for (const Row& row : rows) {
      const MonitorCycle cycle{row.total, row.current};
      QCOMPARE(cycle.label(), QLatin1String(row.label));
      QCOMPARE(cycle.tooltip(QStringLiteral("Switch display")), QLatin1String(row.tooltip));
      QCOMPARE(cycle.next(), row.next);
    }
  }

  // The arguments are the active privacy mode, the peer's platform and whether the peer can switch
  // displays within that mode. No active mode always allows switching.
  void privacyRule() {
    const QString mag = QStringLiteral("privacy_mode_impl_mag");
    QVERIFY(displaySwitchAllowed(QString(), QStringLiteral("Windows"), false));
    QVERIFY(!displaySwitchAllowed(mag, QStringLiteral("Windows"), false));
    QVERIFY(displaySwitchAllowed(mag, QStringLiteral("Windows"), true));
    QVERIFY(displaySwitchAllowed(QStringLiteral("privacy_mode_impl_exclude_from_capture"),
                                 QStringLiteral("Windows"), true));
    // On Windows the peer's support opens the switch for the two modes above but not for the
    // virtual display.
    QVERIFY(!displaySwitchAllowed(QStringLiteral("privacy_mode_impl_virtual_display"),
                                  QStringLiteral("Windows"), true));
    // A Mac OS peer may switch even without that support, while a Linux peer may not even with it.
    QVERIFY(displaySwitchAllowed(QStringLiteral("anything"), QStringLiteral("Mac OS"), false));
    QVERIFY(!displaySwitchAllowed(mag, QStringLiteral("Linux"), true));
  }

  // A union without area draws no map (it would divide by zero).
  void displaysMapGeometry() {
    QVERIFY(!displaysMap({}));
    orvanta::Display flat;
    flat.width = 1920;
    flat.height = 0;
    QVERIFY(!displaysMap({flat}));
    orvanta::Display a;
    a.width = 1920;
    a.height = 1080;
    orvanta::Display b = a;
    b.x = 1920;
    const auto map = displaysMap({a, b});
    QVERIFY(map);
    // The map is 32 high with a 4 px margin around the boxes. The 1080 px union scales by 32 /
    // 1080 * 0.75 to 24, and 24 + 8 = 32. Its 3840 px width becomes about 85.3 + 8, and the second
    // box starts at about 42.7 + 4.
    QCOMPARE(map->size.height(), 32.0);
    const double k = 32.0 / 1080 * 0.75;
    QCOMPARE(map->size.width(), 3840 * k + 8);
    QCOMPARE(map->boxes.size(), 2);
    QCOMPARE(map->boxes[1].rect.left(), 1920 * k + 4);
  }

  // A toolbar button is pressed by a click on it. A release whose press went elsewhere (to the
  // strip's expand button, which gives way to the toolbar under the pointer) presses nothing, nor
  // does a press released outside the button.
  void buttonPressesOnlyOnItsOwnClick() {
    int pressed = 0;
    QWidget window;
    window.resize(200, 100);
    IconMenuButton::Options options;
    options.onPressed = [&pressed] { ++pressed; };
    auto* button = new IconMenuButton(options, &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A release with no press before it, as when the button appears under a pointer that is
    // already held down.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(pressed, 0);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(pressed, 1);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    // The press above landed on the button, so it still receives this release, but x = 150 lies
    // outside it and the press is given up.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(150, 5));
    QCOMPARE(pressed, 1);
  }

  // --- The toolbar ---------------------------------------------------------------------------

  void initTestCase() {
    // Qt Test runs initTestCase before the other tests, wherever it stands, so each Rig finds the
    // loaded core and the shown window.
    QVERIFY(core_.load());
    window_ = makeCoreRemoteWindow(core_, QSize(1000, 700));
    window_->window->show();
  }
  void cleanupTestCase() { window_.reset(); }

  void autoCollapse() {
    Rig rig(*this);
    auto* clock = new ManualClock;
    // The context owns the clock from here on; the raw pointer only serves to advance it and must
    // not be used after the real clock is put back at the end.
    window_->ctx().setClock(std::unique_ptr<Clock>(clock));
    struct Case {
      const char* name;
      bool pinned, leave, dragging;
      bool collapses;
    };
    // Only the first case may collapse the toolbar: the pointer rests over the image, nothing is
    // dragged and the toolbar is not pinned. Each other case changes just one of these.
    const Case cases[] = {{"unpinned over the image", false, false, false, true},
                          {"pointer left", false, true, false, false},
                          {"dragging", false, false, true, false},
                          {"pinned", true, false, false, false}};
    for (const Case& c : cases) {
      rig.make();
      RemoteToolbar& toolbar = *rig.toolbar;
      if (c.pinned) rig.state->pinState().setValue(true);
      rig.hook(true);
      QVERIFY(toolbar.isCursorOverImage());
      // The delay is 5000 ms. At 4999 nothing may have happened; then the pointer leaves or a drag
      // starts, and the last millisecond shows whether that still stops the collapse.
      clock->advance(std::chrono::milliseconds(4999));
      QVERIFY2(!rig.state->collapse.value(), c.name);
      if (c.leave) rig.hook(false);
      if (c.dragging) toolbar.docking().dragging.setValue(true);
      clock->advance(std::chrono::milliseconds(1));
      QCOMPARE(rig.state->collapse.value(), c.collapses);
      rig.clear();
    }
    window_->ctx().setClock(std::make_unique<SystemClock>());
  }

  void dragToEachEdge() {
    Rig rig(*this);
    // Must be set before make(), because the toolbar takes its docking options while it is being
    // made.
    rig.store->multi = true;
    rig.make();
    RemoteToolbar& toolbar = *rig.toolbar;
    QWidget& page = *rig.page;
    const QSize size = page.size();
    struct Target {
      QPoint at;
      const char* edge;
    };
    // Each target is 3 px from the middle of an edge, far from the corners, so the previewed
    // edge's 50 px cannot change the result. The first drag leaves the top and the last returns to
    // it, so each drop changes the edge.
    const Target targets[] = {{QPoint(3, size.height() / 2), "left"},
                              {QPoint(size.width() / 2, size.height() - 3), "bottom"},
                              {QPoint(size.width() - 3, size.height() / 2), "right"},
                              {QPoint(size.width() / 2, 3), "top"}};
    for (const Target& t : targets) {
      // The strip and its handle are looked up again in each round, because the previous drop
      // docked the toolbar elsewhere and an old pointer may no longer be valid.
      QVERIFY(QTest::qWaitFor([&] { return toolbar.strip() != nullptr; }, 2000));
      QWidget* handle = toolbar.strip()->findChild<QWidget*>(QStringLiteral("toolbar-drag-handle"));
      QVERIFY(handle);
      // The drag is driven by its own calls, in the order a real one makes them: press, start,
      // move, end. Points are global, so the window's place on the screen does not matter.
      toolbar.pressHandle(handle->mapToGlobal(QPointF(10, 10)));
      toolbar.startDrag();
      toolbar.updateDrag(page.mapToGlobal(QPointF(t.at)));
      // The preview shows the target edge with the toolbar turned to it.
      QVERIFY(toolbar.preview()->isVisible());
      const QSizeF turned = toolbarSizeForEdge(*toolbar.docking().previewEdge.value(),
                                               toolbar.docking().toolbarSize.value());
      // A widget has whole pixels, so the wanted size is rounded the same way before comparing.
      QCOMPARE(QSizeF(toolbar.preview()->size()), QSizeF(turned.toSize()));
      toolbar.endDrag();
      QCOMPARE(toolbarEdgeName(toolbar.docking().edge.value()), QLatin1String(t.edge));
      QVERIFY(!toolbar.preview()->isVisible());
      QCOMPARE(rig.store->session.value(QStringLiteral("remote-menubar-edge")),
               QLatin1String(t.edge));
      // Multi-edge drops leave drag-x alone; it belongs to single-edge docking.
      QVERIFY(!rig.store->session.contains(QStringLiteral("remote-menubar-drag-x")));
      // The toolbar lies against that edge.
      QVERIFY(QTest::qWaitFor(
          [&] {
            const QRect g = toolbar.geometry();
            // QRect's right() and bottom() name the last pixel inside, so a toolbar against the
            // right of a 1000 px page has right() == 999.
            if (qstrcmp(t.edge, "left") == 0) return g.left() == 0;
            if (qstrcmp(t.edge, "right") == 0) return g.right() == size.width() - 1;
            if (qstrcmp(t.edge, "bottom") == 0) return g.bottom() == size.height() - 1;
            return g.top() == 0;
          },
          2000));
    }
    // A toolbar made again for the session shows at once where it was left.
    rig.store->session.insert(QStringLiteral("remote-menubar-edge"), QStringLiteral("left"));
    toolbar.docking().commit(ToolbarEdge::left, 0.25, true);
    // The session's state object is kept and only the toolbar goes. The reference "toolbar" is
    // dead from here, so the checks below use the pointer in the rig.
    delete rig.toolbar;
    rig.toolbar = new RemoteToolbar(window_->ctx(), rig.peer, *rig.ffi, *rig.state, rig.hooks(),
                                    rig.page, rig.store);
    // Checked without turning the event loop, since the place has to be there as soon as the
    // constructor returns.
    QVERIFY(rig.toolbar->docking().dockingOptionsLoaded.value());
    QCOMPARE(rig.toolbar->docking().edge.value(), ToolbarEdge::left);
    QCOMPARE(rig.toolbar->docking().fraction.value(), 0.25);
  }

  // Icons are drawn once and kept: each colour and size asked for is its own.
  void iconsKeepTheirColour() {
    // Takes the first fully opaque pixel, because the smoothed borders of the drawing are partly
    // transparent and may not give the exact colour.
    const auto colourOf = [](const QPixmap& icon) {
      const QImage image = icon.toImage();
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
          if (qAlpha(image.pixel(x, y)) == 255) return QColor(image.pixel(x, y));
      return QColor();
    };
    // Red is asked for twice with blue in between, so an icon kept under its name alone would come
    // back in the wrong colour.
    const QColor colours[] = {Qt::red, Qt::blue, Qt::red};
    for (const QColor& colour : colours) {
      const QPixmap icon = svgIcon(QStringLiteral("assets/close.svg"), QSize(32, 32), colour, 1);
      QCOMPARE(icon.size(), QSize(32, 32));
      QCOMPARE(colourOf(icon), colour);
    }
    // The size is in logical pixels: 16 x 16 at a ratio of 2 gives a 32 x 32 pixmap that carries
    // the ratio. The ratio must therefore tell kept icons apart too.
    QCOMPARE(svgIcon(QStringLiteral("assets/close.svg"), QSize(16, 16), Qt::red, 2).size(),
             QSize(32, 32));
    QCOMPARE(
        svgIcon(QStringLiteral("assets/close.svg"), QSize(16, 16), Qt::red, 2).devicePixelRatio(),
        2.0);
    QVERIFY(
        svgIcon(QStringLiteral("assets/no-such-asset.svg"), QSize(16, 16), Qt::red, 1).isNull());
  }

  // The panels cast their shadow without a graphics effect (one would render the whole toolbar
  // again with every frame of the image below it); the strip's shadow goes while a drag takes
  // the strip off the screen.
  void panelShadows() {
    Rig rig(*this);
    rig.make();
    RemoteToolbar& toolbar = *rig.toolbar;
    QVERIFY(QTest::qWaitFor([&] { return toolbar.strip() != nullptr; }, 2000));
    QWidget* row = toolbar.findChild<QWidget*>(QStringLiteral("toolbar-row"));
    QVERIFY(row);
    QWidget* strip = toolbar.strip();
    // The strip must be clearly narrower than the row, so that there is empty space beside it in
    // which its shadow can be measured.
    QVERIFY(strip->width() + 24 < row->width());
    QCOMPARE(row->graphicsEffect(), nullptr);
    QCOMPARE(strip->graphicsEffect(), nullptr);
    // Beside the strip, below the reach of the row's shadow.
    const QPoint beside(strip->x() - 2, strip->y() + strip->height() - 4);
    QVERIFY(beside.y() - row->geometry().bottom() > 10);
    const auto alphaAt = [&](QPoint at) {
      QImage image(toolbar.size(), QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      // Only the children are drawn, without the window background, so a pixel that no panel or
      // shadow reaches stays fully transparent.
      toolbar.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
      return qAlpha(image.pixel(at));
    };
    // At the same height but 12 px from the strip nothing may be painted. This shows that the
    // alpha found 2 px away is the strip's shadow and not the row's.
    const QPoint far(strip->x() - 12, beside.y());
    QVERIFY(alphaAt(beside) > 0);
    QCOMPARE(alphaAt(far), 0);
    // During a drag the strip does get an effect, which takes it off the screen. Its shadow is
    // painted separately and has to go too, hence the alpha of 0; both return when the drag ends.
    toolbar.docking().dragging.setValue(true);
    QVERIFY(strip->graphicsEffect() != nullptr);
    QCOMPARE(alphaAt(beside), 0);
    toolbar.docking().dragging.setValue(false);
    QCOMPARE(strip->graphicsEffect(), nullptr);
    QVERIFY(alphaAt(beside) > 0);
  }

  // Single-edge docking: the handle moves sideways only and each drop stores the fraction in
  // both "remote-menubar-frac" and "remote-menubar-drag-x".
  void dragAlongTheTop() {
    Rig rig(*this);
    rig.store->local.insert(QStringLiteral("remote-menubar-drag-left"), QStringLiteral("0.2"));
    rig.make();
    RemoteToolbar& toolbar = *rig.toolbar;
    QWidget* handle = toolbar.strip()->findChild<QWidget*>(QStringLiteral("toolbar-drag-handle"));
    toolbar.pressHandle(handle->mapToGlobal(QPointF(10, 10)));
    toolbar.startDrag();
    // The pointer goes to the far left and 400 px down. The height is ignored with a single edge,
    // and the place would fall below the left bound, so 0.2 is stored.
    toolbar.updateDrag(rig.page->mapToGlobal(QPointF(0, 400)));
    toolbar.endDrag();
    QCOMPARE(toolbar.docking().edge.value(), ToolbarEdge::top);
    QCOMPARE(toolbar.docking().fraction.value(), 0.2);
    QCOMPARE(rig.store->session.value(QStringLiteral("remote-menubar-drag-x")),
             QStringLiteral("0.2"));
    QCOMPARE(rig.store->session.value(QStringLiteral("remote-menubar-frac")),
             QStringLiteral("0.2"));
    // The missing right bound was stored as its default.
    QVERIFY(rig.store->localWrites.contains(QStringLiteral("remote-menubar-drag-right=1.0")));
  }

  void rowShowRules() {
    Rig rig(*this);
    PeerInfo& pi = rig.ffi->ffiModel().pi();
    QList<orvanta::Display> displays;
    for (int i = 0; i < 3; ++i) {
      orvanta::Display d;
      d.x = 1920 * i;
      displays << d;
    }
    // The session data is filled in before make(), so the first row is already built from it.
    pi.displays.setValue(displays);
    pi.displaysCount.setValue(3);
    pi.platform = QStringLiteral("Windows");
    pi.version = QStringLiteral("1.4.7");
    rig.make();
    const auto has = [&](const char* name) {
      // Lets a pending rebuild of the row run before the button is looked for.
      QCoreApplication::processEvents();
      return rig.toolbar->findChild<QWidget*>(QLatin1String(name)) != nullptr;
    };
    QVERIFY(has("select-monitor"));
    QVERIFY(has("toolbar-record"));
    QVERIFY(!has("toolbar-mobile-actions"));
    QVERIFY(!has("toolbar-call-waiting"));
    // Privacy mode with a peer too old to switch displays in it.
    PrivacyModeState::find(window_->ctx().locator(), rig.peer)
        .setValue(QStringLiteral("privacy_mode_impl_mag"));
    QVERIFY(QTest::qWaitFor([&] { return !has("select-monitor"); }, 2000));
    pi.version = QStringLiteral("1.4.8");
    // The version is a plain field, so changing it tells nobody; the listeners must be notified
    // for the row to be built again.
    rig.ffi->ffiModel().notifyListeners();
    QVERIFY(QTest::qWaitFor([&] { return has("select-monitor"); }, 2000));
    // A refused recording permission hides the button, except while recording.
    rig.ffi->ffiModel().setPermissions({{QStringLiteral("recording"), false}});
    rig.ffi->ffiModel().notifyListeners();
    QVERIFY(QTest::qWaitFor([&] { return !has("toolbar-record"); }, 2000));
    // The button has to stay while recording, or there would be no way to stop it from the row
    // once the permission is refused.
    rig.ffi->model<RecordingModel>().updateStatus(true);
    QVERIFY(QTest::qWaitFor([&] { return has("toolbar-record"); }, 2000));
    // Pinning turns the pin button blue and stores the state for the tabs made from now on.
    auto* pin = qobject_cast<IconMenuButton*>(
        rig.toolbar->findChild<QWidget*>(QStringLiteral("toolbar-pin")));
    QCOMPARE(pin->options().color, toolbar_theme::kInactive);
    pin->press();
    QVERIFY(QTest::qWaitFor(
        [&] {
          // The button is looked up on each try, because a rebuild of the row may have replaced
          // the one that was pressed.
          auto* now = qobject_cast<IconMenuButton*>(
              rig.toolbar->findChild<QWidget*>(QStringLiteral("toolbar-pin")));
          return now && now->options().color == toolbar_theme::kBlue;
        },
        2000));
    ToolbarState later(window_->ctx());
    QVERIFY(QTest::qWaitFor(
        [&] {
          // Each try makes a new state, since the question is what was stored for later toolbars,
          // not what this rig's own state holds.
          ToolbarState fresh(window_->ctx());
          return fresh.pin();
        },
        2000));
    // Switching the pin back off for the next tests.
    spawn(rig.state->switchPin());
  }

  // Each toolbar reads its own menu providers: one toolbar's do not leak into another's.
  void menuProvidersPerToolbar() {
    const auto one = [](FFI&) { return MenuEntries{std::make_shared<MenuEntryDivider>()}; };
    const auto none = [](FFI&) { return MenuEntries{}; };
    Rig withMenus(*this);
    // Must be set before make(), which copies the providers into the toolbar's hooks.
    withMenus.menus = {one, one, one};
    Rig without(*this);
    without.menus = {none, none, none};
    withMenus.make();
    without.make();
    const auto has = [](Rig& rig, const char* name) {
      QCoreApplication::processEvents();
      return rig.toolbar->findChild<QWidget*>(QLatin1String(name)) != nullptr;
    };
    QVERIFY(QTest::qWaitFor([&] { return has(withMenus, "toolbar-control"); }, 2000));
    QVERIFY(has(withMenus, "toolbar-display"));
    // Waiting for the pin button first proves that this row has been built, so the missing menu
    // buttons below mean their empty menus and not an unfinished row.
    QVERIFY(QTest::qWaitFor([&] { return has(without, "toolbar-pin"); }, 2000));
    QVERIFY(!has(without, "toolbar-control"));
    QVERIFY(!has(without, "toolbar-display"));
    QVERIFY(!has(without, "toolbar-keyboard"));
  }

 private:
  // Declared before the window, so that it is destroyed after it.
  StandInCore core_;
  std::unique_ptr<ShellWindow> window_;

  // A toolbar over a page of a session that is made but not started; the docking options come
  // from a fake store.
  struct Rig {
    // Each rig takes a new peer id, 70001, then 70002 and so on. Shared states and the docking
    // cache are kept per peer and outlast a toolbar, so a reused id would start a test from an
    // earlier one's place. The shared states must exist before the session and the toolbar are
    // made.
    explicit Rig(TestRemoteToolbar& test) : t(test) {
      peer = QStringLiteral("7000%1").arg(++counter());
      initSharedStates(t.window_->ctx().locator(), peer);
      ffi = new FFI(t.window_->ctx());
      ffi->setParent(t.window_->window.get());
      store = std::make_shared<FakeStore>();
      page = new QWidget(t.window_->window.get());
      page->setObjectName(QStringLiteral("RemotePage"));
      page->setGeometry(0, 28, 1000, 672);
      page->show();
    }
    // The toolbar goes first, because it holds references to the session and the page. Those two
    // are children of the window shared by all tests and would otherwise stay until it closes.
    ~Rig() {
      clear();
      delete page;
      delete ffi;
    }
    static int& counter() {
      static int n = 0;
      return n;
    }
    // The toolbar's hover callback is kept in "hook", so a test plays the pointer entering or
    // leaving the image by calling it. The lambdas capture this rig, so the toolbar must not
    // outlive it.
    RemoteToolbar::Hooks hooks() {
      RemoteToolbar::Hooks h;
      h.registerImageHoverHook = [this](const void*, std::function<void(bool)> f) {
        hook = std::move(f);
      };
      h.clearImageHoverHook = [this](const void*) { hook = nullptr; };
      h.menus = menus;
      return h;
    }
    // Starts over with a new toolbar and state for the same peer and waits until the content is
    // built and shown, which does not happen within the constructor.
    void make() {
      clear();
      state = new ToolbarState(t.window_->ctx());
      toolbar = new RemoteToolbar(t.window_->ctx(), peer, *ffi, *state, hooks(), page, store);
      QVERIFY(QTest::qWaitFor([&] { return toolbar->root() && toolbar->isVisible(); }, 3000));
    }
    // The toolbar goes before the state it refers to. Deleting null does nothing, so this may run
    // twice, as it does when a test clears the rig before the destructor.
    void clear() {
      delete toolbar;
      toolbar = nullptr;
      delete state;
      state = nullptr;
    }
    TestRemoteToolbar& t;
    QString peer;
    FFI* ffi = nullptr;
    std::shared_ptr<FakeStore> store;
    QWidget* page = nullptr;
    // A QPointer, so that it turns null if the toolbar is destroyed in another way and clear()
    // does not delete it twice.
    QPointer<RemoteToolbar> toolbar;
    QPointer<ToolbarState> state;
    std::function<void(bool)> hook;
    ToolbarMenuProviders menus;
  };
};

// Creates the application and runs the test slots. The include below it is needed because classes
// with Q_OBJECT are declared in this source file, so their generated code has to be compiled with
// it.
QTEST_MAIN(TestRemoteToolbar)
#include "test_remote_toolbar.moc"
