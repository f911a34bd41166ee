// The file-transfer window's views: the type-ahead buffer and listener, the draggable divider,
// the rebuild protocol, the pane's selection, column and breadcrumb rules, and, on the real
// stand-in core with a Windows-style peer, the page with both panes: header sort, clicks,
// location bar states, type-ahead, the context menu's version gate, the new-folder rule, drops
// from the desktop, the job list, and the window's calls.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMutex>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/clock.h"
#include "base/completer.h"
#include "base/spawn.h"
#include "bridge/core_library.h"
#include "context/desktop_tab_controller.h"
#include "context/window_calls.h"
#include "file_transfer/model/file_controller.h"
#include "file_transfer/model/file_fetcher.h"
#include "file_transfer/model/file_model.h"
#include "file_transfer/model/job_controller.h"
#include "file_transfer/ui/file_manager_page.h"
#include "file_transfer/ui/file_manager_tab_page.h"
#include "file_transfer/ui/file_manager_view.h"
#include "file_transfer/ui/file_pane_toolbar.h"
#include "pendrell_test_sessions.h"
#include "session/ffi.h"
#include "shell/frame/refresh_wrapper.h"
#include "shell/theme/my_theme.h"
#include "shell/widgets/draggable_divider.h"
#include "shell/widgets/isolated_name.h"
#include "shell/widgets/list_search_action_listener.h"
#include "shell/widgets/plain_text.h"
#include "shell/widgets/svg_color.h"
#include "shell_fixtures/contrast.h"
#include "shell_fixtures/shell_window.h"
#include "stand_in_core.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

void writeFile(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(data);
}

// A bridge whose remote folder reads are held until the test answers them.
class HeldReadBridge : public FakeBridge {
 public:
  HeldReadBridge(FakeCore& core, Engine& engine, Completer<int> gate)
      : FakeBridge(core, engine), gate_(std::move(gate)) {}
  QCoro::Task<void> sessionReadRemoteDir(const QUuid&, const QString&, bool) override {
    co_await gate_.future();
  }

 private:
  Completer<int> gate_;
};

EntryRef entry(const QString& name, int type = 4) {
  auto e = std::make_shared<Entry>();
  e->name = name;
  e->path = QStringLiteral("/x/") + name;
  e->entryType = type;
  return e;
}

// Hands a job's end to the model and counts the handlings that have completed.
QCoro::Task<void> endJob(FileModel* model, EventMap event, int* finished) {
  co_await model->handleJobDone(std::move(event));
  ++*finished;
}

QStringList names(const QList<EntryRef>& entries) {
  QStringList out;
  for (const EntryRef& e : entries) out << e->name;
  return out;
}

class RebuildCounter : public QWidget, public Rebuildable {
 public:
  int rebuilds = 0;
  void rebuild() override { ++rebuilds; }
};

}  // namespace

class TestFileManager : public QObject {
  Q_OBJECT

  StandInCore core_;
  std::unique_ptr<ShellWindow> window_;
  int peerCounter_ = 0;

  void configure(const QString& peer, const QJsonObject& settings) {
    CORE_CONTROL(core_, pendrell_test_sessions_configure_peer)
    (peer.toUtf8().constData(), QJsonDocument(settings).toJson().constData());
  }
  QStringList recordedOps(const FFI& ffi) const {
    char* text = CORE_CONTROL(core_, pendrell_test_session_record)(
        ffi.sessionId().toString(QUuid::WithoutBraces).toUtf8().constData());
    QStringList out;
    for (const auto& v : QJsonDocument::fromJson(QByteArray(text)).array())
      out << v.toObject()[QStringLiteral("op")].toString();
    CORE_CONTROL(core_, pendrell_test_sessions_free)(text);
    return out;
  }

  // A page on a fresh Windows-style peer whose files lie in sandbox, and a local folder.
  struct World {
    QTemporaryDir local;
    QTemporaryDir sandbox;
    QString peer;
    FileManagerPage* page = nullptr;
    QString home() const { return sandbox.path() + QStringLiteral("/C/Users/demo"); }
    FileModel& model() const { return page->ffi()->model<FileModel>(); }
    FileManagerView& remote() const { return *page->remoteView(); }
    FileManagerView& localView() const { return *page->localView(); }
  };

  void open(World& w, QJsonObject settings = {}) {
    w.peer = QString::number(300000000 + ++peerCounter_);
    settings[QStringLiteral("platform")] = "Windows";
    settings[QStringLiteral("files")] = QJsonObject{{"root", w.sandbox.path()}};
    configure(w.peer, settings);
    waitTask(core(window_->ctx()).mainSetHomeDir(w.local.path()));
    w.page = new FileManagerPage(window_->ctx(), FileManagerPage::Options{.id = w.peer},
                                 window_->window.get());
    window_->window->layout()->addWidget(w.page);
    w.page->show();
    QVERIFY(waitUntil([&] { return w.model().ready(); }, 15000));
    QVERIFY(waitUntil([&] { return !w.remote().controller().directory().path.isEmpty(); }, 5000));
  }
  // Lets the job list catch up with its table: its updates run on the loop's next turns, and the
  // rows it replaced go after them.
  void settleJobList(World& w) {
    Q_UNUSED(w);
    for (int i = 0; i < 100; ++i) QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  void close(World& w) {
    delete w.page;
    w.page = nullptr;
    QTest::qWait(50);
  }

  QRect rowRect(FileManagerView& view, const QString& name) {
    const qsizetype i = names(view.listedEntries()).indexOf(name);
    return view.list()->visualRect(view.list()->model()->index(int(i), 0));
  }
  void clickRow(FileManagerView& view, const QString& name,
                Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::mouseClick(view.list()->viewport(), Qt::LeftButton, mods, rowRect(view, name).center());
  }

 private slots:
  void initTestCase() {
    QVERIFY(core_.load());
    window_ = makeCoreRemoteWindow(core_, QSize(1400, 800));
    if (window_->window->layout() == nullptr) new QVBoxLayout(window_->window.get());
    window_->window->show();
  }
  void cleanupTestCase() { window_.reset(); }

  // Bytes of a file name that were no UTF-8 travel as U+F780 to U+F7FF; the list shows them as
  // \xNN, everything else as it is.
  void namesShowBytesThatWereNoUtf8_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QStringLiteral("report é.txt") << QStringLiteral("report é.txt");
    QTest::newRow("two bytes") << QStringLiteral("\uF7FF\uF7FE-not-utf8.txt")
                               << QStringLiteral("\\xff\\xfe-not-utf8.txt");
    QTest::newRow("edges") << QStringLiteral("a\uF780b\uF77Fc\uF800")
                           << QStringLiteral("a\\x80b\uF77Fc\uF800");
  }
  void namesShowBytesThatWereNoUtf8() {
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QCOMPARE(FileManagerView::shownName(name), shown);
  }

  // --- Shared views ---------------------------------------------------------------------------

  void typeAheadBuffer_data() {
    QTest::addColumn<QList<int>>("delays");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QStringList>("expected");  // "search:text" or "next:text"
    QTest::newRow("appends quickly") << QList<int>{10, 10, 10} << QStringList{"a", "b", "a"}
                                     << QStringList{"search:a", "search:ab", "search:aba"};
    QTest::newRow("repeat gives next") << QList<int>{10, 10, 10} << QStringList{"a", "a", "a"}
                                       << QStringList{"search:a", "next:a", "next:a"};
    QTest::newRow("lower case") << QList<int>{10} << QStringList{"A"} << QStringList{"search:a"};
    QTest::newRow("1501 ms restarts")
        << QList<int>{10, 1501} << QStringList{"a", "b"} << QStringList{"search:a", "search:b"};
    QTest::newRow("1500 ms appends")
        << QList<int>{10, 1500} << QStringList{"a", "b"} << QStringList{"search:a", "search:ab"};
    QTest::newRow("first input after a pause")
        << QList<int>{5000, 10} << QStringList{"x", "y"} << QStringList{"search:x", "search:xy"};
  }
  void typeAheadBuffer() {
    QFETCH(QList<int>, delays);
    QFETCH(QStringList, typed);
    QFETCH(QStringList, expected);
    ManualClock clock;
    TimeoutStringBuffer buffer(clock);
    QStringList got;
    for (int i = 0; i < typed.size(); ++i) {
      clock.advance(std::chrono::milliseconds(delays[i]));
      const ListSearchAction a = buffer.input(typed[i]);
      got << (a == ListSearchAction::next ? "next:" : "search:") + buffer.text();
    }
    QCOMPARE(got, expected);
  }

  void listenerTakesOnlyCharacters() {
    ManualClock clock;
    TimeoutStringBuffer buffer(clock);
    QWidget target;
    QStringList calls;
    new ListSearchActionListener(
        &target, buffer, [&](const QString& t) { calls << "next:" + t; },
        [&](const QString& t) { calls << "search:" + t; });
    QTest::keyClick(&target, Qt::Key_D);
    QTest::keyClick(&target, Qt::Key_D);
    QTest::keyClick(&target, Qt::Key_Left);
    QTest::keyClick(&target, Qt::Key_Shift);
    QTest::keyRelease(&target, Qt::Key_D);
    QTest::keyClick(&target, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(calls, (QStringList{"search:d", "next:d"}));
    QCOMPARE(buffer.text(), QStringLiteral("d"));
  }

  void dividerReportsEachMove() {
    QList<double> moves;
    DraggableDivider divider(DraggableDivider::Options{
        .onPointerMove = [&](double dx) { moves << dx; },
        .padding = QMargins(1, 1, 1, 1),
    });
    divider.resize(3, 40);
    divider.show();
    QTest::mousePress(&divider, Qt::LeftButton, {}, QPoint(1, 10));
    // Moves with the button held, also outside the line.
    for (int x : {-4, -10, 20}) {
      QMouseEvent move(QEvent::MouseMove, QPointF(x, 10), divider.mapToGlobal(QPointF(x, 10)),
                       Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&divider, &move);
    }
    QTest::mouseRelease(&divider, Qt::LeftButton, {}, QPoint(20, 10));
    QCOMPARE(moves, (QList<double>{-5, -6, 30}));
  }

  void rebuildKeepsStatefulContent() {
    LogCapture log;
    QPointer<RebuildCounter> outer, inner;
    int builds = 0;
    RefreshWrapper wrapper([&]() -> QWidget* {
      ++builds;
      outer = new RebuildCounter;
      inner = new RebuildCounter;
      inner->setParent(outer);
      return outer;
    });
    wrapper.rebuild();
    QCOMPARE(builds, 1);
    QVERIFY(outer && inner);
    QVERIFY(log.has(QStringLiteral("=====Global State Rebuild (win-main)=====")));
  }

  // --- Pane rules -----------------------------------------------------------------------------

  void selectionRules_data() {
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("clicked");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QStringList>("after");
    const int ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
    QTest::newRow("plain") << QStringList{"r1", "r3"} << "r5" << 0 << QStringList{"r5"};
    QTest::newRow("plain drive empties") << QStringList{"r1"} << "C:" << 0 << QStringList{};
    QTest::newRow("ctrl adds") << QStringList{"r1"} << "r3" << ctrl << QStringList{"r1", "r3"};
    QTest::newRow("ctrl removes") << QStringList{"r1", "r3"} << "r1" << ctrl << QStringList{"r3"};
    QTest::newRow("ctrl drive nothing") << QStringList{"r1"} << "C:" << ctrl << QStringList{"r1"};
    QTest::newRow("shift from empty") << QStringList{} << "r5" << shift << QStringList{"r5"};
    QTest::newRow("shift spans") << QStringList{"r2", "r8"} << "r5" << shift
                                 << QStringList{"r2", "r3", "r4", "r5", "r6", "r7", "r8"};
    QTest::newRow("shift leaves drives out")
        << QStringList{"r1"} << "r3" << shift << QStringList{"r1", "r2", "r3"};
    QTest::newRow("shift ignores unlisted")
        << QStringList{"hidden", "r6"} << "r4" << shift << QStringList{"r4", "r5", "r6"};
    QTest::newRow("ctrl wins") << QStringList{"r1"} << "r4" << (ctrl | shift)
                               << QStringList{"r1", "r4"};
  }
  void selectionRules() {
    QFETCH(QStringList, before);
    QFETCH(QString, clicked);
    QFETCH(int, modifiers);
    QFETCH(QStringList, after);
    // Listed: r1, C: (a drive, between r1 and r2), r2 ... r8; "hidden" is not listed.
    QList<EntryRef> listed;
    listed << entry("r1") << entry("C:", kEntryTypeDrive);
    for (int i = 2; i <= 8; ++i) listed << entry(QStringLiteral("r%1").arg(i));
    const EntryRef hidden = entry("hidden");
    const auto byName = [&](const QString& n) {
      if (n == "hidden") return hidden;
      return listed[names(listed).indexOf(n)];
    };
    SelectedItems selected(true);
    for (const QString& n : before) selected.add(byName(n));
    FileManagerView::onSelectedChanged(selected, listed, byName(clicked),
                                       Qt::KeyboardModifiers(modifiers));
    QCOMPARE(names(selected.items()), after);
  }

  void columnDrag_data() {
    QTest::addColumn<double>("dx");
    QTest::addColumn<bool>("moved");
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("right");
    QTest::newRow("moves") << 10.0 << true << 110.0 << 90.0;
    QTest::newRow("left would reach minimum") << -70.0 << false << 100.0 << 100.0;
    QTest::newRow("right would reach minimum") << 70.0 << false << 100.0 << 100.0;
    QTest::newRow("just above minimum") << -69.0 << true << 31.0 << 169.0;
  }
  void columnDrag() {
    QFETCH(double, dx);
    QFETCH(bool, moved);
    QFETCH(double, left);
    QFETCH(double, right);
    double l = 100, r = 100;
    QCOMPARE(FileManagerView::onDrag(l, r, dx, 30), moved);
    QCOMPARE(l, left);
    QCOMPARE(r, right);
  }

  void breadCrumbs_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QStringList>("paths");
    QTest::newRow("this pc") << "/" << true << QStringList{"This PC"} << QStringList{"/"};
    QTest::newRow("windows") << "C:\\Users\\demo" << true << QStringList{"C:\\", "Users", "demo"}
                             << QStringList{"C:\\", "C:\\Users", "C:\\Users\\demo"};
    QTest::newRow("posix root") << "/" << false << QStringList{"/"} << QStringList{"/"};
    QTest::newRow("posix") << "/home/demo" << false << QStringList{"/", "home", "demo"}
                           << QStringList{"/", "/home", "/home/demo"};
    QTest::newRow("empty") << "" << false << QStringList{} << QStringList{};
  }
  void breadCrumbs() {
    QFETCH(QString, path);
    QFETCH(bool, windows);
    QFETCH(QStringList, labels);
    QFETCH(QStringList, paths);
    QStringList gotLabels, gotPaths;
    for (const BreadCrumb& c : FilePaneToolbar::breadCrumbItems(path, windows)) {
      gotLabels << c.label;
      gotPaths << c.path;
    }
    QCOMPARE(gotLabels, labels);
    QCOMPARE(gotPaths, paths);
  }

  void platformPictures() {
    QCOMPARE(platformImageAsset("Mac OS"), QStringLiteral("assets/mac.svg"));
    QCOMPARE(platformImageAsset("Linux"), QStringLiteral("assets/linux.svg"));
    QCOMPARE(platformImageAsset("Android"), QStringLiteral("assets/android.svg"));
    QCOMPARE(platformImageAsset("Windows"), QStringLiteral("assets/win.svg"));
    QCOMPARE(platformImageAsset("Haiku"), QStringLiteral("assets/win.svg"));
    QCOMPARE(platformImageAsset(""), QString());
  }

  // A dropped folder is sent as a folder, and names follow the platform's rule.
  void droppedEntries() {
    QTemporaryDir dir;
    writeFile(dir.path() + "/a b.txt", "12345");
    writeFile(dir.path() + "/back\\slash", "xy");
    QDir().mkpath(dir.path() + "/folder/inner");
    const QList<EntryRef> items = FileManagerPage::droppedEntries(
        {dir.path() + "/folder", dir.path() + "/a b.txt", dir.path() + "/back\\slash"});
    QCOMPARE(names(items), (QStringList{"folder", "a b.txt", "back\\slash"}));
    QVERIFY(items[0]->isFolder());
    QCOMPARE(items[0]->size, 0);
    QVERIFY(items[1]->isFile());
    QCOMPARE(items[1]->size, 5);
    QCOMPARE(items[2]->size, 2);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             FileManagerPage::droppedEntries({dir.path() + "/gone.txt"}));
  }

  // --- The page on the stand-in core ----------------------------------------------------------

  void pageShowsBothPanes() {
    World w;
    writeFile(w.home() + "/docs/a.txt", "aaaa");
    writeFile(w.local.path() + "/up.txt", "local");
    open(w);
    QCOMPARE(w.remote().controller().directory().path, QStringLiteral("C:\\Users\\demo"));
    QVERIFY(w.remote().controller().options().isWindows);
    QCOMPARE(names(w.localView().listedEntries()), QStringList{"up.txt"});
    QStringList crumbs;
    for (QPushButton* b : w.remote().toolbar()->crumbButtons()) crumbs << b->text();
    QCOMPARE(crumbs, (QStringList{"C:\\", "Users", "demo"}));
    // No job yet.
    QVERIFY(w.page->statusList()->findChild<QLabel*>("NoTransfers"));
    // The platform pictures arrive.
    QVERIFY(waitUntil([&] { return !w.remote().toolbar()->platformPicture()->pixmap().isNull(); }));
    // The column widths follow the window.
    const double name = w.remote().columnWidths().name;
    QVERIFY(name > 0);
    // The header's columns line up with the rows' cells.
    QTest::qWait(20);
    QCOMPARE(w.remote().header()->columnWidget(SortBy::name)->width(), int(name) - 1);
    QVERIFY(w.remote().header()->columnWidget(SortBy::modified)->x() >= int(name));
    window_->window->resize(2800, 800);
    QVERIFY(waitUntil([&] { return w.remote().columnWidths().name > name * 1.9; }));
    QCOMPARE(w.remote().columnWidths().name, name * 2);
    window_->window->resize(1400, 800);
    close(w);
  }

  void headerSortFlips() {
    World w;
    writeFile(w.home() + "/b.txt", "22");
    writeFile(w.home() + "/a.txt", "1");
    writeFile(w.home() + "/c.txt", "333");
    open(w);
    FileManagerView& v = w.remote();
    QCOMPARE(names(v.listedEntries()), (QStringList{"a.txt", "b.txt", "c.txt"}));
    QVERIFY(v.header()->labelText(SortBy::name).endsWith(QStringLiteral("\u25B2")));
    QTest::mouseClick(v.header()->columnWidget(SortBy::name), Qt::LeftButton);
    QCOMPARE(names(v.listedEntries()), (QStringList{"c.txt", "b.txt", "a.txt"}));
    QVERIFY(v.header()->labelText(SortBy::name).endsWith(QStringLiteral("\u25BC")));
    QTest::mouseClick(v.header()->columnWidget(SortBy::size), Qt::LeftButton);
    QCOMPARE(v.controller().sortBy(), SortBy::size);
    QVERIFY(v.controller().sortAscending());
    // Ascending by size starts with the largest.
    QCOMPARE(names(v.listedEntries()), (QStringList{"c.txt", "b.txt", "a.txt"}));
    QVERIFY(!v.header()->labelText(SortBy::name).contains(QStringLiteral("\u25BC")));
    close(w);
  }

  // The entries of a big folder shown before are let go off the window's thread when another
  // listing replaces them: their last release alone would hold up the window.
  void replacedBigListingIsLetGoOffTheWindowThread() {
    World w;
    open(w);
    FileManagerView& v = w.remote();
    FileController& pane = v.controller();
    QMutex mutex;
    int released = 0;
    int releasedOnWindowThread = 0;
    QThread* const windowThread = QThread::currentThread();
    const auto deleter = [&](Entry* e) {
      QMutexLocker lock(&mutex);
      ++released;
      if (QThread::currentThread() == windowThread) ++releasedOnWindowThread;
      delete e;
    };
    constexpr int kEntries = 5000;
    {
      QList<EntryRef> big;
      for (int i = 0; i < kEntries; ++i) {
        EntryRef e(new Entry, deleter);
        e->name = QStringLiteral("f%1").arg(i);
        big << e;
      }
      pane.directoryData().directory->entries = std::move(big);
    }
    emit pane.directoryChanged();
    QCOMPARE(v.listedEntries().size(), kEntries);
    QVERIFY(waitTask(pane.openDirectory(pane.directory().path)));
    QVERIFY(v.listedEntries().size() < kEntries);
    QVERIFY(waitUntil([&] {
      QMutexLocker lock(&mutex);
      return released == kEntries;
    }));
    QCOMPARE(releasedOnWindowThread, 0);
    close(w);
  }

  void clicksSelectAndOpen() {
    World w;
    QDir().mkpath(w.home() + "/data");
    QDir().mkpath(w.home() + "/docs");
    writeFile(w.home() + "/docs/inside.txt", "x");
    writeFile(w.home() + "/file.txt", "x");
    open(w);
    FileManagerView& v = w.remote();
    clickRow(v, "data");
    QCOMPARE(names(v.selectedItems().items()), QStringList{"data"});
    // Another row within the interval only selects it.
    clickRow(v, "file.txt");
    QCOMPARE(names(v.selectedItems().items()), QStringList{"file.txt"});
    // A double click on a file leaves the listing and clears the selection.
    clickRow(v, "file.txt");
    QVERIFY(v.selectedItems().items().isEmpty());
    QCOMPARE(v.controller().directory().path, QStringLiteral("C:\\Users\\demo"));
    // Ctrl adds.
    QTest::qWait(700);
    clickRow(v, "data");
    clickRow(v, "docs", Qt::ControlModifier);
    QCOMPARE(names(v.selectedItems().items()), (QStringList{"data", "docs"}));
    // A double click on a folder opens it.
    clickRow(v, "docs");
    QVERIFY(waitUntil([&] { return v.controller().directory().path.endsWith("docs"); }));
    QCOMPARE(names(v.listedEntries()), QStringList{"inside.txt"});
    close(w);
  }

  void locationBarStates() {
    World w;
    writeFile(w.home() + "/alpha.txt", "x");
    writeFile(w.home() + "/beta.txt", "x");
    open(w);
    FileManagerView& v = w.remote();
    FilePaneToolbar& bar = *v.toolbar();
    window_->window->activateWindow();
    bar.tapLocationBar();
    QCOMPARE(v.locationStatus(), LocationStatus::pathLocation);
    QCOMPARE(bar.locationField()->text(), QStringLiteral("C:\\Users\\demo"));
    QVERIFY(waitUntil([&] { return bar.locationField()->hasFocus(); }));
    // The search button is inert here.
    bar.searchButton()->click();
    QCOMPARE(v.locationStatus(), LocationStatus::pathLocation);
    // Focus lost: back to the breadcrumb.
    v.list()->setFocus();
    QVERIFY(waitUntil([&] { return v.locationStatus() == LocationStatus::bread; }));
    // Search filters as typed (same case) and stays after the focus goes.
    bar.searchButton()->click();
    QCOMPARE(v.locationStatus(), LocationStatus::fileSearchBar);
    QVERIFY(waitUntil([&] { return bar.locationField()->hasFocus(); }));
    QTest::keyClicks(bar.locationField(), "alp");
    QCOMPARE(names(v.listedEntries()), QStringList{"alpha.txt"});
    v.list()->setFocus();
    QTest::qWait(20);
    QCOMPARE(v.locationStatus(), LocationStatus::fileSearchBar);
    // Tapping the bar returns to the breadcrumb and keeps the filter; Clear ends it.
    bar.tapLocationBar();
    QCOMPARE(v.locationStatus(), LocationStatus::bread);
    QCOMPARE(names(v.listedEntries()), QStringList{"alpha.txt"});
    bar.searchButton()->click();
    bar.searchButton()->click();
    QCOMPARE(v.locationStatus(), LocationStatus::bread);
    QCOMPARE(names(v.listedEntries()), (QStringList{"alpha.txt", "beta.txt"}));
    close(w);
  }

  void typeAheadCyclesMatches() {
    World w;
    QDir().mkpath(w.home() + "/data");
    QDir().mkpath(w.home() + "/docs");
    writeFile(w.home() + "/zeta.txt", "x");
    open(w);
    FileManagerView& v = w.remote();
    for (const char* expected : {"data", "docs", "data"}) {
      QTest::keyClick(v.list(), Qt::Key_D);
      QCOMPARE(names(v.selectedItems().items()), QStringList{QString::fromLatin1(expected)});
    }
    QTest::qWait(1600);
    QTest::keyClick(v.list(), Qt::Key_Q);
    QVERIFY(v.selectedItems().items().isEmpty());
    close(w);
  }

  void contextMenuFollowsVersion() {
    World modern;
    writeFile(modern.home() + "/a.txt", "x");
    open(modern);
    const EntryRef a = modern.remote().listedEntries().first();
    QMenu* menu = modern.remote().showContextMenu(a, QPoint(10, 10));
    QVERIFY(menu);
    QCOMPARE(modern.remote().contextMarked(), a);
    QCOMPARE(menu->actions().size(), 1);
    menu->close();
    QVERIFY(!modern.remote().contextMarked());
    close(modern);
    World old;
    writeFile(old.home() + "/a.txt", "x");
    open(old, QJsonObject{{"version", "1.2.9"}});
    // Also on the local pane.
    writeFile(old.local.path() + "/l.txt", "x");
    QVERIFY(waitTask(old.localView().controller().refresh()));
    QVERIFY(!old.remote().showContextMenu(old.remote().listedEntries().first(), QPoint()));
    QVERIFY(!old.localView().showContextMenu(old.localView().listedEntries().first(), QPoint()));
    close(old);
  }

  void newFolderRule() {
    World w;
    open(w);
    FilePaneToolbar& bar = *w.remote().toolbar();
    QCOMPARE(bar.submitNewFolder(""), QString());
    QCOMPARE(bar.submitNewFolder("bad|name"), QStringLiteral("Invalid folder name"));
    QCOMPARE(bar.submitNewFolder("NewDir"), QString());
    QVERIFY(waitUntil([&] { return QFileInfo(w.home() + "/NewDir").isDir(); }));
    // The dialog: an invalid name keeps it open with the message, typing clears it.
    spawn(bar.showNewFolderDialog());
    QLineEdit* field = nullptr;
    QVERIFY(waitUntil([&] { return (field = w.page->findChild<QLineEdit*>("NewFolderName")); }));
    QTest::keyClicks(field, "a:b");
    QTest::keyClick(field, Qt::Key_Return);
    auto* error = w.page->findChild<QLabel*>("NewFolderError");
    QVERIFY(error && error->isVisible());
    QCOMPARE(error->text(), QStringLiteral("Invalid folder name"));
    QTest::keyClick(field, Qt::Key_Backspace);
    QVERIFY(!error->isVisible());
    QPointer<QLineEdit> guard(field);
    QTest::keyClick(field, Qt::Key_Escape);
    QVERIFY(waitUntil([&] { return !guard || !guard->isVisible(); }));
    QVERIFY(!QFileInfo(w.home() + "/a:").exists());
    close(w);
  }

  void dropUploadsFilesAndFolders() {
    World w;
    open(w);
    QTemporaryDir desktop;
    writeFile(desktop.path() + "/one.txt", "first");
    writeFile(desktop.path() + "/two.bin", QByteArray(70000, 'z'));
    writeFile(desktop.path() + "/album/pic.png", "png");
    const auto drop = [&](QWidget* target, const QStringList& paths) {
      QMimeData mime;
      QList<QUrl> urls;
      for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
      mime.setUrls(urls);
      QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(target, &enter);
      QDropEvent dropEvent(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(target, &dropEvent);
    };
    // The local pane takes no drop.
    drop(w.page->localView(), {desktop.path() + "/one.txt"});
    QTest::qWait(50);
    QVERIFY(w.model().jobController().jobTable.isEmpty());
    drop(w.page->remoteView(),
         {desktop.path() + "/album", desktop.path() + "/one.txt", desktop.path() + "/two.bin"});
    QVERIFY(waitUntil([&] { return w.model().jobController().jobTable.size() == 3; }));
    QVERIFY(waitUntil(
        [&] {
          return QFile(w.home() + "/album/pic.png").size() == 3 &&
                 QFile(w.home() + "/one.txt").size() == 5 &&
                 QFile(w.home() + "/two.bin").size() == 70000;
        },
        15000));
    // The job list shows the rows; Delete removes one at once and still tells the core.
    QVERIFY(waitUntil(
        [&] { return w.page->statusList()->findChildren<QWidget*>("JobRow").size() == 3; }));
    // The empty list's text goes with the rows' turn (hidden at once, deleted after it).
    QVERIFY(waitUntil([&] { return !w.page->statusList()->findChild<QLabel*>("NoTransfers"); }));
    QToolButton* del =
        w.page->statusList()->findChildren<QWidget*>("JobRow").first()->findChild<QToolButton*>(
            "Delete");
    QVERIFY(del);
    del->click();
    QCOMPARE(w.model().jobController().jobTable.size(), 2);
    QVERIFY(waitUntil([&] { return recordedOps(*w.page->ffi()).contains("session_cancel_job"); }));
    // A missing file sends nothing of its drop.
    drop(w.page->remoteView(), {desktop.path() + "/one.txt", desktop.path() + "/gone.txt"});
    QTest::qWait(50);
    QCOMPARE(w.model().jobController().jobTable.size(), 2);
    close(w);
  }

  // The job list changes row by row: jobs added get rows of their own, progress reports change a
  // running job's status line and bar in place, a transfer that ends loses its bar in place, and
  // one that fails with a reason gets its row made anew with it; no other row is made anew. A job
  // removed rebuilds the list.
  void progressUpdatesJobRowsInPlace() {
    World w;
    open(w);
    JobController& jobs = w.model().jobController();
    QList<int> ids;
    for (int i = 0; i < 20; ++i) {
      Entry e;
      e.name = QStringLiteral("f%1").arg(i);
      e.path = QStringLiteral("/x/") + e.name;
      e.size = 1000;
      ids << jobs.addTransferJob(e, false);
    }
    settleJobList(w);
    const QList<QWidget*> rows = w.page->statusList()->findChildren<QWidget*>("JobRow");
    QCOMPARE(rows.size(), 20);
    const QList<QPointer<QWidget>> kept(rows.begin(), rows.end());
    const auto progress = [&](int id, const char* finished) {
      jobs.tryUpdateJobProgress(EventMap{{"name", "job_progress"},
                                         {"id", std::to_string(id)},
                                         {"file_num", "0"},
                                         {"speed", "10.0"},
                                         {"finished_size", finished}});
      settleJobList(w);
    };
    const auto barsAt = [&](const QString& format) {
      int n = 0;
      for (const QProgressBar* bar :
           w.page->statusList()->findChildren<QProgressBar*>("JobProgress"))
        n += bar->format() == format ? 1 : 0;
      return n;
    };
    const auto statusesWith = [&](const QString& text) {
      int n = 0;
      for (const QLabel* status : w.page->statusList()->findChildren<QLabel*>("JobStatus"))
        n += status->text().contains(text) ? 1 : 0;
      return n;
    };
    progress(ids[3], "500");
    progress(ids[7], "1000");
    progress(ids[3], "250");
    for (const QPointer<QWidget>& row : kept) QVERIFY(row);
    QCOMPARE(w.page->statusList()->findChildren<QWidget*>("JobRow").size(), 20);
    QCOMPARE(barsAt(QStringLiteral("25%")), 1);
    QCOMPARE(barsAt(QStringLiteral("100%")), 1);
    QCOMPARE(barsAt(QStringLiteral("0%")), 18);
    QCOMPARE(statusesWith(QStringLiteral("250.00 B / 1000.00 B")), 1);

    // A transfer that ended keeps its row, without its bar; one that failed with a reason gets
    // a row made anew that shows it.
    const QString runningStatus = kept[7]->findChild<QLabel*>("JobStatus")->text();
    jobs.updateJobStatus(ids[7], 0, JobState::done);
    jobs.jobError(EventMap{{"name", "job_error"},
                           {"id", std::to_string(ids[9])},
                           {"err", "No space left on device"},
                           {"file_num", "0"}});
    settleJobList(w);
    for (int i = 0; i < 20; ++i) QCOMPARE(bool(kept[i]), i != 9);
    QCOMPARE(w.page->statusList()->findChildren<QWidget*>("JobRow").size(), 20);
    QCOMPARE(w.page->statusList()->findChildren<QProgressBar*>("JobProgress").size(), 18);
    QCOMPARE(barsAt(QStringLiteral("25%")), 1);
    QVERIFY(!kept[7]->findChild<QProgressBar*>("JobProgress"));
    const QString endedStatus = kept[7]->findChild<QLabel*>("JobStatus")->text();
    QVERIFY(endedStatus != runningStatus);
    const QSize endedSize = kept[7]->sizeHint();
    // The rows keep the table's order.
    const auto* list = qobject_cast<QVBoxLayout*>(w.page->statusList()->layout());
    QVERIFY(list);
    QCOMPARE(list->count(), 21);  // the rows and the stretch after them
    QCOMPARE(list->itemAt(7)->widget()->findChild<QWidget*>("JobRow"), kept[7].data());
    QVERIFY(list->itemAt(9)->widget()->findChild<QWidget*>("JobRow"));
    QVERIFY(list->itemAt(9)->widget()->findChild<QLabel*>("JobError"));
    QVERIFY(!list->itemAt(9)->widget()->findChild<QProgressBar*>("JobProgress"));
    jobs.removeRow(ids[0]);
    settleJobList(w);
    QVERIFY(std::none_of(kept.begin(), kept.end(), [](const auto& row) { return bool(row); }));
    QCOMPARE(w.page->statusList()->findChildren<QWidget*>("JobRow").size(), 19);
    // Made anew, the ended job's row looks as the one changed in place did.
    const QWidget* remade = list->itemAt(6)->widget()->findChild<QWidget*>("JobRow");
    QVERIFY(remade);
    QCOMPARE(remade->findChild<QLabel*>("JobStatus")->text(), endedStatus);
    QCOMPARE(remade->sizeHint(), endedSize);
    close(w);
  }

  // Many jobs added at once (a send of many files) and changed in one burst: the list shows a row
  // per job in the table's order, none twice, also when it is made anew with them.
  void manyJobsShowInTableOrder() {
    World w;
    open(w);
    JobController& jobs = w.model().jobController();
    QList<EntryRef> entries;
    for (int i = 0; i < 70; ++i) {
      auto e = std::make_shared<Entry>();
      e->name = QStringLiteral("f%1").arg(i);
      e->path = QStringLiteral("/x/") + e->name;
      e->size = 1000;
      entries << e;
    }
    int changes = 0;
    const auto counted =
        connect(&jobs, &JobController::tableChanged, this, [&changes] { ++changes; });
    const QList<int> ids = jobs.addTransferJobs(entries.mid(0, 40), false);
    QCOMPARE(changes, 1);
    disconnect(counted);
    // More jobs and some ended, before the list has caught up.
    for (const EntryRef& e : entries.mid(40)) jobs.addTransferJob(*e, false);
    for (int i : {0, 17, 39}) jobs.updateJobStatus(ids[i], 0, JobState::done);
    const auto shownNames = [&] {
      QStringList out;
      const auto* list = qobject_cast<QVBoxLayout*>(w.page->statusList()->layout());
      for (int i = 0; list && i < list->count(); ++i) {
        const QWidget* card = list->itemAt(i)->widget();
        const QLabel* name = card ? card->findChild<QLabel*>("JobName") : nullptr;
        if (name) out << name->toolTip();
      }
      return out;
    };
    const auto tableNames = [&] {
      QStringList out;
      for (const JobProgress& job : jobs.jobTable) out << job.jobName;
      return out;
    };
    settleJobList(w);
    QCOMPARE(shownNames(), tableNames());
    QCOMPARE(w.page->statusList()->findChildren<QProgressBar*>("JobProgress").size(), 67);
    // Every row is shown and laid out, one below the other.
    const auto laidOut = [&] {
      const auto* list = qobject_cast<QVBoxLayout*>(w.page->statusList()->layout());
      int bottom = -1;
      for (int i = 0; list && i < list->count(); ++i) {
        const QWidget* card = list->itemAt(i)->widget();
        if (card == nullptr) continue;
        if (!card->isVisible() || card->height() <= 0 || card->y() <= bottom) return false;
        bottom = card->geometry().bottom();
      }
      return list && bottom > 0;
    };
    QVERIFY(w.page->statusList()->isVisible());
    QVERIFY(laidOut());
    // A job removed makes the list anew: again every job once, in order.
    jobs.removeRow(ids[5]);
    settleJobList(w);
    QCOMPARE(tableNames().size(), 69);
    QCOMPARE(shownNames(), tableNames());
    QVERIFY(laidOut());
    close(w);
  }

  // A job's name shows as the panes show names: as written, bytes that were no UTF-8 as \xNN,
  // and a name with direction controls set apart from them, never reversed.
  void jobNamesShowAsWritten_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("shown");
    QTest::newRow("markup") << QStringLiteral("/x/<i>bold</i> & co.txt")
                            << QStringLiteral("/x/<i>bold</i> & co.txt");
    QTest::newRow("not utf-8") << QStringLiteral("/x/\uF7FF\uF7FEname.bin")
                               << QStringLiteral("/x/\\xff\\xfename.bin");
    QTest::newRow("override") << QStringLiteral("/x/invoice\u202Efdp.exe")
                              << QStringLiteral("\u2068/x/invoicefdp.exe\u2069");
  }
  void jobNamesShowAsWritten() {
    QFETCH(QString, path);
    QFETCH(QString, shown);
    World w;
    open(w);
    Entry e;
    e.name = QFileInfo(path).fileName();
    e.path = path;
    e.size = 10;
    w.model().jobController().addTransferJob(e, false);
    settleJobList(w);
    auto* name = w.page->statusList()->findChild<QLabel*>("JobName");
    QVERIFY(name);
    QVERIFY(waitUntil([&] { return name->text() == shown; }));
    QCOMPARE(name->textFormat(), Qt::PlainText);
    QCOMPARE(name->toolTip(), plainToolTip(shown));
    close(w);
  }

  // A new job comes into the list's view, however many jobs are above it.
  void newJobScrollsIntoView() {
    World w;
    open(w);
    JobController& jobs = w.model().jobController();
    auto* scroll = w.page->findChild<QScrollArea*>("JobList");
    QVERIFY(scroll);
    Entry e;
    e.size = 10;
    for (int i = 0; i < 30; ++i) {
      e.name = QStringLiteral("f%1").arg(i);
      e.path = QStringLiteral("/x/") + e.name;
      jobs.addTransferJob(e, false);
      settleJobList(w);
    }
    QScrollBar* bar = scroll->verticalScrollBar();
    QVERIFY(waitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
    // Scrolled back to the top by the user, the list stays there while jobs change; a new job
    // brings it down to that job again.
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    QCOMPARE(bar->value(), 0);
    jobs.updateJobStatus(jobs.jobTable.first().id, 0, JobState::done);
    settleJobList(w);
    QCOMPARE(bar->value(), 0);
    e.name = QStringLiteral("newest");
    e.path = QStringLiteral("/x/newest");
    jobs.addTransferJob(e, false);
    settleJobList(w);
    QLabel* newest = nullptr;
    for (QLabel* label : w.page->statusList()->findChildren<QLabel*>("JobName"))
      if (label->toolTip() == e.path) newest = label;
    QVERIFY(newest);
    QVERIFY(waitUntil([&] {
      const QRect inView = QRect(newest->mapTo(scroll->viewport(), QPoint(0, 0)), newest->size());
      return bar->value() > 0 && scroll->viewport()->rect().contains(inView);
    }));
    close(w);
  }

  // Jobs that end in a burst read the panes again once after the read that runs, not once per
  // job; after the burst both panes show the folders as they are then.
  void burstOfEndedJobsRefreshesOnce() {
    World w;
    open(w);
    const auto reads = [&] {
      return recordedOps(*w.page->ffi()).count(QStringLiteral("session_read_remote_dir"));
    };
    const qsizetype before = reads();
    for (int i = 0; i < 30; ++i) writeFile(w.home() + QStringLiteral("/new%1.txt").arg(i), "x");
    writeFile(w.local.path() + "/local-new.txt", "y");
    int finished = 0;
    for (int i = 0; i < 30; ++i) {
      EventMap event;
      event["name"] = "job_done";
      event["id"] = std::to_string(900000 + i);
      event["file_num"] = "0";
      spawn(endJob(&w.model(), std::move(event), &finished), QStringLiteral("job done"));
    }
    QVERIFY(waitUntil([&] { return finished == 30; }, 30000));
    // Both panes end up showing the folders as they were when the jobs ended.
    QVERIFY(waitUntil(
        [&] {
          return names(w.remote().listedEntries()).filter(QStringLiteral("new")).size() == 30 &&
                 names(w.localView().listedEntries()).contains(QStringLiteral("local-new.txt"));
        },
        30000));
    // One read that began with the first job's end and one after it for all the others.
    const qsizetype after = reads();
    QVERIFY2(after - before >= 1 && after - before <= 2,
             qPrintable(QString::number(after - before)));
    close(w);
  }

  // A job that fails says why under its status: here a folder whose link points nowhere.
  void failedJobShowsTheReason() {
    World w;
    open(w);
    QTemporaryDir desktop;
    writeFile(desktop.path() + "/album/pic.png", "png");
    QVERIFY(QFile::link(desktop.path() + "/album/missing", desktop.path() + "/album/gone"));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(desktop.path() + "/album")});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.page->remoteView(), &enter);
    QDropEvent dropEvent(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.page->remoteView(), &dropEvent);
    QVERIFY(waitUntil([&] { return w.page->statusList()->findChild<QLabel*>("JobError"); }, 15000));
    const QLabel* reason = w.page->statusList()->findChild<QLabel*>("JobError");
    QCOMPARE(reason->text(),
             QStringLiteral("1 symbolic link to a folder or to nothing skipped: gone"));
    QCOMPARE(reason->textFormat(), Qt::PlainText);
    QCOMPARE(QFile(w.home() + "/album/pic.png").size(), 3);
    close(w);
  }

  // The toolbar follows each switch of the theme, both ways: the Receive button's text reads
  // on its ground, and the arrows between the path's parts show on the location bar.
  void toolbarFollowsTheThemeBothWays() {
    World w;
    writeFile(w.home() + "/docs/a.txt", "aaaa");
    open(w);
    MyTheme& theme = window_->ctx().theme();
    theme.attachWindow(window_->window.get());
    FilePaneToolbar& bar = *w.remote().toolbar();
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark, ThemeMode::light}) {
      theme.setThemeMode(mode);
      const QString when =
          mode == ThemeMode::dark ? QStringLiteral("dark") : QStringLiteral("light");
      QPushButton* receive = bar.sendButton();
      QCOMPARE(receive->text(), QStringLiteral("Receive"));
      const QImage button = receive->grab().toImage();
      const QColor ground = button.pixelColor(button.width() / 2, 1);
      const double text = strongestContrast(button, button.rect(), ground);
      QVERIFY2(text >= 4.5,
               qPrintable(when + QStringLiteral(": Receive at ") + QString::number(text)));
      const QColor barGround = theme.current().cardColor;
      // The path's arrows (the new row shows on the loop's next turns).
      const auto arrows = [&bar] {
        QList<QLabel*> shown;
        for (QLabel* label : bar.findChildren<QLabel*>())
          if (label != bar.platformPicture() && !label->pixmap().isNull() && label->isVisible())
            shown << label;
        return shown;
      };
      QVERIFY(waitUntil([&] { return arrows().size() >= 2; }));
      for (QLabel* label : arrows()) {
        const double seen =
            strongestContrast(label->pixmap().toImage(), label->pixmap().rect(), barGround);
        QVERIFY2(seen >= 3,
                 qPrintable(when + QStringLiteral(": path arrow at ") + QString::number(seen)));
      }
    }
    theme.setThemeMode(ThemeMode::system);
    close(w);
  }

  void sendAndReceiveWithButtons() {
    World w;
    writeFile(w.local.path() + "/up.txt", "upload");
    writeFile(w.home() + "/down.txt", "download");
    open(w);
    QVERIFY(waitTask(w.localView().controller().refresh()));
    FilePaneToolbar& localBar = *w.localView().toolbar();
    QVERIFY(!localBar.deleteButton()->isEnabled());
    clickRow(w.localView(), "up.txt");
    QVERIFY(localBar.deleteButton()->isEnabled());
    localBar.sendButton()->click();
    QVERIFY(w.localView().selectedItems().items().isEmpty());
    QTest::qWait(600);
    clickRow(w.remote(), "down.txt");
    w.remote().toolbar()->sendButton()->click();
    QVERIFY(waitUntil(
        [&] {
          return QFile(w.home() + "/up.txt").size() == 6 &&
                 QFile(w.local.path() + "/down.txt").size() == 8;
        },
        15000));
    close(w);
  }

  // --- The window -----------------------------------------------------------------------------

  // A remote read whose request is still on its way when its reader goes (the file-transfer
  // window closing): the request's failure reaches the read's caller and leaves the gone reader
  // untouched.
  void readRequestFailingAfterTheReaderWent() {
    FakeCore core;
    Completer<int> gate;
    auto w = makeShellWindow(core, {.init = false});
    w->ffi().setBridgeFactory(
        [&core, gate](Engine& engine, const CoreLibrary&) -> std::unique_ptr<Pendrell> {
          return std::make_unique<HeldReadBridge>(core, engine, gate);
        });
    waitTask(w->ffi().init(QStringLiteral("main")));
    auto fetcher = std::make_unique<FileFetcher>(w->ctx(), [] { return QUuid::createUuid(); });
    const QString path = QStringLiteral("/remote/folder");
    QCoro::Task<FileDirectory> read = fetcher->fetchDirectory(path, false, false);
    QVERIFY(fetcher->hasReadTask(path));
    fetcher.reset();
    gate.fail(QStringLiteral("the window is closing"));
    QVERIFY_THROWS_EXCEPTION(CompleterError, waitTask(std::move(read)));
  }

  void windowCalls() {
    World w;  // only for its peer's sandbox
    w.peer = QString::number(300000000 + ++peerCounter_);
    configure(w.peer, QJsonObject{{"platform", "Windows"},
                                  {"files", QJsonObject{{"root", w.sandbox.path()}}}});
    LogCapture log;
    auto* tabs = static_cast<FileManagerTabPage*>(
        makeFileManagerTabPage(window_->ctx(), QVariantMap{{"id", w.peer}}));
    tabs->setParent(window_->window.get());
    tabs->start();
    DesktopTabController& controller = tabs->tabController();
    QCOMPARE(controller.length(), 1);
    QVERIFY(qobject_cast<FileManagerPage*>(controller.page(w.peer)));
    for (const char* method : {"new_file_transfer", "onDestroy", "rebuild"})
      QVERIFY(tabs->calls().handles(method));
    const auto call = [&](const QString& method, const QVariant& args) {
      return waitTask(tabs->calls().dispatch(MethodCall{method, args}, 0));
    };
    // A second request for the same peer selects its tab and starts no second session.
    QPointer<QObject> page = controller.page(w.peer);
    call("new_file_transfer", QString(R"({"id":")" + w.peer + R"("})"));
    QCOMPARE(controller.length(), 1);
    QCOMPARE(controller.page(w.peer), page.data());
    QVERIFY(log.has(QStringLiteral("[FileTransfer] call new_file_transfer with args")));
    // "rebuild" keeps the tab and its session.
    call("rebuild", QVariant());
    QTest::qWait(20);
    QVERIFY(page);
    // "onDestroy" removes every tab without the removal callback; the page ends its session.
    bool removed = false;
    controller.onRemoved = [&](int, const QString&) { removed = true; };
    call("onDestroy", QVariant());
    QCOMPARE(controller.length(), 0);
    QVERIFY(!removed);
    QVERIFY(waitUntil([&] { return page.isNull(); }));
    delete tabs;
  }
};

QTEST_MAIN(TestFileManager)
#include "test_file_manager.moc"
