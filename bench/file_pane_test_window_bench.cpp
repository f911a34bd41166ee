// The file pane on a folder of 100,000 entries (1,000 folders and 99,000 files of mixed names,
// sizes and times), on the file-transfer page of the stand-in core, remote pane or local pane,
// in a test window of this process: an easier road than the program's (bench_file_pane drives
// the program's own file-transfer window); kept for the stages of a listing, the sorts and the
// scrolls, which it reaches from inside.
// Run it on a display, as the program runs:
//   xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb
//     build/bench/bench_file_pane_test_window    (one command line)
// (without QT_QPA_PLATFORM it runs offscreen, where no frame reaches a display; the names of such
// runs' figures are the same, so say which one was run).
// Each step is timed from the user's action to the window repainted:
// - list: the pane opens the folder (as a double click on it does): the core reads the folder
//   and posts its listing as the page receives it, the page reads it into the model, and the
//   list's rows are painted by the window's own update and handed to the display (no forced
//   repaint); also the longest time the UI thread went without turning meanwhile (a precise 1 ms
//   heartbeat timer) and the most processor time the UI thread used within one such gap;
// - sort: a click on a column header (name flips to descending, then modified, size, name),
//   until the rows are shown in the new order; also the longest stall over the four clicks
//   ("sort_max_stall_ms");
// - scroll: page down, a wheel notch, to the end and back to the top; the slowest is reported.
// Sort and scroll give the wall-clock time and the UI thread's processor time: on a machine
// shared with other work the wall-clock time also holds other processes' turns.
// Each listing is held against its limits measured in the same run, right after it: scandir with
// alphasort and a stat of each entry ("scandir_stat_ms", "list_ratio" = list_ms over it; the goal
// is at most 1.2), and the 50 ms bound of a stall ("stall_ratio" = list_max_stall_ms over it).
// Five repetitions give the min, median and max of each figure.
// BM_FilePaneScaling lists folders of 12,500, 25,000, 50,000 and 100,000 entries (1x to 8x) on
// the remote pane the same way: "list_us_per_entry" stays flat when the cost is linear.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLayout>
#include <QListView>
#include <QMap>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <ctime>
#include <random>

#include "base/spawn.h"
#include "big_folder.h"
#include "bridge/core_library.h"
#include "file_transfer/model/file_controller.h"
#include "file_transfer/model/file_directory.h"
#include "file_transfer/model/file_model.h"
#include "file_transfer/ui/file_manager_page.h"
#include "file_transfer/ui/file_manager_view.h"
#include "pendrell_test_sessions.h"
#include "session/ffi.h"
#include "shell_fixtures/shell_window.h"
#include "widget_bench_main.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

constexpr int kEntries = 100000;

// The folders, made once for every benchmark of the run.
struct Folders {
  QTemporaryDir sandbox;
  QTemporaryDir local;
  QString folder;            // the big folder, inside the sandbox's home
  QMap<int, QString> sized;  // the folders of the scaling run by their entries

  static Folders& get() {
    static Folders folders;
    if (folders.folder.isEmpty()) {
      folders.folder = folders.sandbox.path() + QStringLiteral("/home/demo/big");
      makeBigFolder(folders.folder, kEntries);
      folders.sized[kEntries] = folders.folder;
    }
    return folders;
  }

  // The folder of count entries, made on first use; its path on the remote side.
  QString remoteFolder(int count) {
    if (!sized.contains(count)) {
      makeBigFolder(sandbox.path() + QStringLiteral("/home/demo/big-%1").arg(count), count);
      sized[count] = QStringLiteral("/home/demo/big-%1").arg(count);
    }
    return count == kEntries ? QStringLiteral("/home/demo/big") : sized[count];
  }
};

// The window and the core, one per benchmark (gone before the application is).
struct Host {
  std::unique_ptr<CoreLibrary> library;
  std::unique_ptr<ShellWindow> window;
  QTemporaryDir& sandbox;
  QTemporaryDir& local;
  const QString folder;
  static inline int peers = 0;  // peer ids go on across benchmarks

  explicit Host(Folders& folders = Folders::get())
      : library(std::make_unique<CoreLibrary>(QStringLiteral(ORVANTA_CORE_LIBRARY))),
        window(makeCoreRemoteWindow(QStringLiteral(ORVANTA_CORE_LIBRARY), QSize(1400, 800))),
        sandbox(folders.sandbox),
        local(folders.local),
        folder(folders.folder) {
    if (window->window->layout() == nullptr) new QVBoxLayout(window->window.get());
    window->window->show();
  }

  void configure(const QString& peer, const QJsonObject& settings) {
    using Fn = pendrell_test_sessions_configure_peer_fn;
    auto fn = reinterpret_cast<Fn>(library->lookup("pendrell_test_sessions_configure_peer"));
    fn(peer.toUtf8().constData(), QJsonDocument(settings).toJson().constData());
  }
};

// The processor time of the calling thread.
double threadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The longest gap between the turns of a precise 1 ms timer on the UI thread, and the most
// processor time the UI thread used within one gap (on a loaded machine the rest of a gap is
// other processes' turn).
struct StallMeter {
  qint64 maxGap = 0;
  double maxBusy = 0;
  double lastCpu = 0;
  QElapsedTimer sinceTick;
  QTimer ticker;

  StallMeter() {
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [this] {
      maxGap = std::max(maxGap, sinceTick.restart());
      const double cpu = threadCpuMs();
      maxBusy = std::max(maxBusy, cpu - lastCpu);
      lastCpu = cpu;
    });
  }
  void start() {
    sinceTick.start();
    lastCpu = threadCpuMs();
    ticker.start();
  }
  void stop() {
    maxGap = std::max(maxGap, sinceTick.elapsed());
    ticker.stop();
  }
};

// The wall-clock and the UI thread's processor milliseconds of one step.
struct StepTime {
  double wall = 0;
  double cpu = 0;
};

// Runs step, then repaints the window and lets what it posted run.
template <class Step>
StepTime timed(QWidget& window, Step step) {
  QElapsedTimer t;
  t.start();
  const double cpu = threadCpuMs();
  step();
  QCoreApplication::processEvents();
  window.repaint();
  QCoreApplication::processEvents();
  return {t.nsecsElapsed() / 1e6, threadCpuMs() - cpu};
}

// A file-transfer page on the big folder's peer, its panes started.
struct Page {
  Host& host;
  FileManagerPage* page = nullptr;

  explicit Page(Host& host) : host(host) {
    const QString peer = QString::number(500000000 + ++host.peers);
    host.configure(peer,
                   {{"platform", "Linux"}, {"files", QJsonObject{{"root", host.sandbox.path()}}}});
    waitTask(core(host.window->ctx()).mainSetHomeDir(host.local.path()));
    page = new FileManagerPage(host.window->ctx(), FileManagerPage::Options{.id = peer},
                               host.window->window.get());
    host.window->window->layout()->addWidget(page);
    page->show();
  }
  ~Page() {
    delete page;
    waitUntil([] { return false; }, 300);
  }
  bool start() {
    FileModel& model = page->ffi()->model<FileModel>();
    if (!waitUntil([&] { return model.ready(); }, 15000)) return false;
    // The stand-in reads 100,000 entries before it answers: on a loaded machine that can take
    // longer than the pane's usual wait for a remote answer.
    model.fileFetcher().setAnswerTimeout(std::chrono::minutes(1));
    // The panes settle (start-up reads, the platform picture) before the timing.
    waitUntil([] { return false; }, 1500);
    return true;
  }
};

// Notes the first paint of the list that shows a listing of the expected rows.
class RowsPainted : public QObject {
 public:
  RowsPainted(FileManagerView& view, qsizetype rows) : view_(view), rows_(rows) {
    view.list()->viewport()->installEventFilter(this);
  }
  bool painted = false;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && view_.listedEntries().size() == rows_) painted = true;
    return false;
  }

 private:
  FileManagerView& view_;
  qsizetype rows_;
};

struct Listing {
  bool ok = false;
  double ms = 0;
  qint64 maxGap = 0;
  double maxBusy = 0;
};

// Opens path in the pane and times it until the window's own update has painted the rows and
// handed the frame on (the loop turns once more after the paint), with the UI thread's stalls.
Listing timedListing(FileManagerView& view, const QString& path, qsizetype rows) {
  FileController& pane = view.controller();
  RowsPainted paints(view, rows);
  StallMeter stalls;
  QElapsedTimer clock;
  clock.start();
  stalls.start();
  bool opened = false;
  bool answered = false;
  spawn(
      [](FileController& pane, QString path, bool& opened, bool& answered) -> QCoro::Task<void> {
        opened = co_await pane.openDirectory(path);
        answered = true;
      }(pane, path, opened, answered),
      QStringLiteral("bench openDirectory"));
  waitUntil([&] { return paints.painted || (answered && !opened); }, 60000);
  Listing out;
  out.ms = clock.nsecsElapsed() / 1e6;
  stalls.stop();
  out.maxGap = stalls.maxGap;
  out.maxBusy = stalls.maxBusy;
  waitUntil([&] { return answered; }, 60000);
  out.ok = opened && paints.painted && view.listedEntries().size() == rows;
  return out;
}

void BM_FilePane100k(benchmark::State& state) {
  const bool remote = state.range(0) == 1;
  Host host;
  QWidget& window = *host.window->window;
  Page page(host);
  if (!page.start()) return state.SkipWithError("the panes did not start");
  FileManagerView& view = remote ? *page.page->remoteView() : *page.page->localView();
  FileController& pane = view.controller();
  const QString path = remote ? QStringLiteral("/home/demo/big") : host.folder;

  for (auto _ : state) {
    // List.
    const Listing listing = timedListing(view, path, kEntries);
    // The limit, right after.
    const double bare = scandirStatMs(host.folder);
    if (!listing.ok) {
      state.SkipWithError(QStringLiteral("the folder was not listed (%1 rows)")
                              .arg(view.listedEntries().size())
                              .toStdString()
                              .c_str());
      break;
    }
    const double listMs = listing.ms;
    const qint64 maxGap = listing.maxGap;
    const double maxBusy = listing.maxBusy;

    // Sort: the header's columns, as clicked.
    // A large listing is sorted off the UI thread: each click is timed until its order is shown.
    StepTime sortMax;
    StallMeter sortStalls;
    sortStalls.start();
    for (SortBy column : {SortBy::name, SortBy::modified, SortBy::size, SortBy::name}) {
      QWidget* header = view.header()->columnWidget(column);
      bool shown = false;
      const auto connection =
          QObject::connect(&pane, &FileController::directoryChanged, [&shown] { shown = true; });
      const StepTime t = timed(window, [&] {
        QTest::mouseClick(header, Qt::LeftButton, Qt::NoModifier, header->rect().center());
        waitUntil([&] { return shown; }, 60000);
      });
      QObject::disconnect(connection);
      sortMax.wall = std::max(sortMax.wall, t.wall);
      sortMax.cpu = std::max(sortMax.cpu, t.cpu);
    }
    sortStalls.stop();
    if (view.controller().sortBy() != SortBy::name || !view.controller().sortAscending())
      state.SkipWithError("the header clicks did not sort");

    // Scroll.
    QListView& list = *view.list();
    QScrollBar& bar = *list.verticalScrollBar();
    StepTime scrollMax;
    double scrollSum = 0;
    int scrolls = 0;
    const auto scroll = [&](auto step) {
      const StepTime t = timed(window, step);
      scrollMax.wall = std::max(scrollMax.wall, t.wall);
      scrollMax.cpu = std::max(scrollMax.cpu, t.cpu);
      scrollSum += t.wall;
      ++scrolls;
    };
    for (int i = 0; i < 10; ++i)
      scroll([&] { bar.triggerAction(QAbstractSlider::SliderPageStepAdd); });
    for (int i = 0; i < 10; ++i) {
      scroll([&] {
        const QPoint at = list.viewport()->rect().center();
        QWheelEvent wheel(at, list.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(list.viewport(), &wheel);
      });
    }
    scroll([&] { bar.triggerAction(QAbstractSlider::SliderToMaximum); });
    const bool atEnd = bar.value() == bar.maximum() && bar.maximum() > 0;
    scroll([&] { bar.triggerAction(QAbstractSlider::SliderToMinimum); });
    if (!atEnd) state.SkipWithError("the list did not scroll to its end");

    state.SetIterationTime(listMs / 1e3);
    state.counters["list_ms"] = listMs;
    state.counters["scandir_stat_ms"] = bare;
    state.counters["list_ratio"] = bare > 0 ? listMs / bare : 0;
    state.counters["list_max_stall_ms"] = double(maxGap);
    state.counters["stall_ratio"] = double(maxGap) / 50.0;
    state.counters["list_max_busy_ms"] = maxBusy;
    state.counters["sort_max_ms"] = sortMax.wall;
    state.counters["sort_max_cpu_ms"] = sortMax.cpu;
    state.counters["sort_max_stall_ms"] = double(sortStalls.maxGap);
    state.counters["scroll_max_ms"] = scrollMax.wall;
    state.counters["scroll_max_cpu_ms"] = scrollMax.cpu;
    state.counters["scroll_mean_ms"] = scrollSum / scrolls;
    state.counters["rows"] = double(view.listedEntries().size());
    // Back home, for the next run; the stall of leaving the big folder is the list's too.
    StallMeter leaving;
    leaving.start();
    waitTask(pane.openDirectory(remote ? QStringLiteral("/home/demo") : host.local.path()), 60000);
    waitUntil([] { return false; }, 50);
    leaving.stop();
    state.counters["leave_max_stall_ms"] = double(leaving.maxGap);
  }
}

// The remote pane's listing of folders of 1x to 8x 12,500 entries, each timed as above.
void BM_FilePaneScaling(benchmark::State& state) {
  const int count = int(state.range(0));
  Host host;
  Page page(host);
  if (!page.start()) return state.SkipWithError("the panes did not start");
  FileManagerView& view = *page.page->remoteView();
  const QString path = Folders::get().remoteFolder(count);
  const QString hostPath = host.sandbox.path() + path;
  for (auto _ : state) {
    const Listing listing = timedListing(view, path, count);
    const double bare = scandirStatMs(hostPath);
    if (!listing.ok) {
      state.SkipWithError("the folder was not listed");
      break;
    }
    state.SetIterationTime(listing.ms / 1e3);
    state.counters["list_ms"] = listing.ms;
    state.counters["list_us_per_entry"] = listing.ms * 1e3 / count;
    state.counters["scandir_stat_ms"] = bare;
    state.counters["list_ratio"] = bare > 0 ? listing.ms / bare : 0;
    state.counters["list_max_stall_ms"] = double(listing.maxGap);
    waitTask(view.controller().openDirectory(QStringLiteral("/home/demo")), 60000);
  }
}

// The stages of a listing, each timed alone on the same folder, to find where the time of a
// step goes: the core's read with the bridge's answer, the parse of the listing's text (and, for
// comparison, the same text through the general JSON parser), the paths, and each sort.
void BM_ListingStages(benchmark::State& state) {
  Host host;
  const QString peer = QString::number(500000000 + ++host.peers);
  host.configure(peer,
                 {{"platform", "Linux"}, {"files", QJsonObject{{"root", host.sandbox.path()}}}});
  waitTask(core(host.window->ctx()).mainSetHomeDir(host.local.path()));
  auto* page = new FileManagerPage(host.window->ctx(), FileManagerPage::Options{.id = peer},
                                   host.window->window.get());
  host.window->window->layout()->addWidget(page);
  page->show();
  if (!waitUntil([&] { return page->ffi()->model<FileModel>().ready(); }, 15000)) {
    delete page;
    return state.SkipWithError("the panes did not start");
  }
  Pendrell& core = orvanta::core(host.window->ctx());
  const QUuid session = page->ffi()->sessionId();
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    const QString text = waitTask(core.sessionReadLocalDirSync(session, host.folder, false), 60000);
    state.counters["core_read_ms"] = t.nsecsElapsed() / 1e6;
    state.counters["text_MB"] = double(text.size()) / 1e6;
    t.restart();
    double cpu = threadCpuMs();
    FileDirectory dir = FileDirectory::fromJsonText(text);
    state.counters["parse_ms"] = t.nsecsElapsed() / 1e6;
    state.counters["parse_cpu_ms"] = threadCpuMs() - cpu;
    // The same text through the general JSON parser (a document tree, then the entries), which
    // the listing's own reader replaces; the same entries come out.
    cpu = threadCpuMs();
    const FileDirectory general = FileDirectory::fromJson(decodeJson(text));
    state.counters["parse_general_cpu_ms"] = threadCpuMs() - cpu;
    if (general.entries.size() != dir.entries.size())
      state.SkipWithError("the two reads of the listing differ");
    t.restart();
    dir.format(false);
    state.counters["paths_ms"] = t.nsecsElapsed() / 1e6;
    for (auto [sortBy, name] : {std::pair{SortBy::name, "sort_name_cpu_ms"},
                                {SortBy::modified, "sort_modified_cpu_ms"},
                                {SortBy::size, "sort_size_cpu_ms"},
                                {SortBy::type, "sort_type_cpu_ms"}}) {
      cpu = threadCpuMs();
      dir.changeSortStyle(sortBy, true);
      state.counters[name] = threadCpuMs() - cpu;
    }
    state.SetIterationTime(1);
  }
  delete page;
  waitUntil([] { return false; }, 300);
}

}  // namespace

BENCHMARK(BM_ListingStages)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Min, median and max over the repetitions.
double minimum(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}
double maximum(const std::vector<double>& v) {
  return *std::max_element(v.begin(), v.end());
}

// The argument: 0 the local pane, 1 the remote pane.
BENCHMARK(BM_FilePane100k)
    ->ArgName("remote")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", minimum)
    ->ComputeStatistics("max", maximum)
    ->Unit(benchmark::kMillisecond);

// The argument: the folder's entries.
BENCHMARK(BM_FilePaneScaling)
    ->ArgName("entries")
    ->Arg(12500)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

ORVANTA_WIDGET_BENCHMARK_MAIN()
