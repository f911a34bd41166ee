// The file pane on a folder of 100,000 entries (1,000 folders and 99,000 files of mixed names,
// sizes and times), on the file-transfer page of the stand-in core, remote pane or local pane.
// Each step is timed from the user's action to the window repainted:
// - list: the pane opens the folder (as a double click on it does) until its rows are shown;
//   also the longest time the UI thread went without turning meanwhile (a precise 1 ms timer)
//   and the most processor time the UI thread used within one such gap;
// - sort: a click on a column header (name flips to descending, then modified, size, name),
//   until the rows are shown in the new order; also the longest stall over the four clicks
//   ("sort_max_stall_ms");
// - scroll: page down, a wheel notch, to the end and back to the top; the slowest is reported.
// Sort and scroll give the wall-clock time and the UI thread's processor time: on a machine
// shared with other work the wall-clock time also holds other processes' turns.
// Each listing is held against its limits measured in the same run: a bare scandir+stat of the
// folder ("scandir_stat_ms", "list_ratio" = list_ms over it; the goal is at most 1.2), and the
// 50 ms bound of a stall ("stall_ratio" = list_max_stall_ms over it).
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
constexpr int kFolders = 1000;

// The folders, made once for every benchmark of the run.
struct Folders {
  QTemporaryDir sandbox;
  QTemporaryDir local;
  QString folder;  // the big folder, inside the sandbox's home

  static Folders& get() {
    static Folders folders;
    if (folders.folder.isEmpty()) {
      folders.folder = folders.sandbox.path() + QStringLiteral("/home/demo/big");
      folders.makeFolder();
    }
    return folders;
  }

  // Names in a shuffled order of creation, mixed case, a few extensions; file sizes from 0 to
  // some MiB (sparse) and times spread over a year.
  void makeFolder() {
    QDir().mkpath(folder);
    static const char* words[] = {"Report",  "photo", "Budget", "notes", "draft",
                                  "Invoice", "scan",  "Movie",  "song",  "backup"};
    static const char* exts[] = {".txt", ".jpg", ".pdf", ".csv", ".mp4", ".bin", ""};
    std::mt19937 random(42);
    std::vector<int> order(kEntries);
    for (int i = 0; i < kEntries; ++i) order[size_t(i)] = i;
    std::shuffle(order.begin(), order.end(), random);
    const QByteArray base = QFile::encodeName(folder);
    for (int i : order) {
      const bool isFolder = i % (kEntries / kFolders) == 0;
      QByteArray path = base + '/' + words[i % 10] + '-' + QByteArray::number(i * 7919 % kEntries);
      if (isFolder) {
        ::mkdir(path.constData(), 0755);
        continue;
      }
      path += exts[i % 7];
      const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
      if (fd < 0) continue;
      const bool sized = ::ftruncate(fd, off_t(random() % (8u << 20))) == 0;
      const timespec times[2] = {{time_t(1700000000 + random() % 31536000), 0},
                                 {time_t(1700000000 + random() % 31536000), 0}};
      if (sized) ::futimens(fd, times);
      ::close(fd);
    }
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

// A bare listing of the folder, the work every listing must do: scandir, then a stat of each
// entry; the median of three.
double scandirStatMs(const QString& folder) {
  const QByteArray path = QFile::encodeName(folder);
  std::vector<double> runs;
  for (int run = 0; run < 3; ++run) {
    QElapsedTimer t;
    t.start();
    dirent** names = nullptr;
    const int n = ::scandir(path.constData(), &names, nullptr, alphasort);
    qint64 bytes = 0;
    for (int i = 0; i < n; ++i) {
      struct stat st {};
      const QByteArray file = path + '/' + names[i]->d_name;
      if (::stat(file.constData(), &st) == 0) bytes += st.st_size;
      ::free(names[i]);
    }
    ::free(names);
    benchmark::DoNotOptimize(bytes);
    runs.push_back(t.nsecsElapsed() / 1e6);
  }
  std::sort(runs.begin(), runs.end());
  return runs[1];
}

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

void BM_FilePane100k(benchmark::State& state) {
  const bool remote = state.range(0) == 1;
  Host host;
  QWidget& window = *host.window->window;
  const QString peer = QString::number(500000000 + ++host.peers);
  host.configure(peer,
                 {{"platform", "Linux"}, {"files", QJsonObject{{"root", host.sandbox.path()}}}});
  waitTask(core(host.window->ctx()).mainSetHomeDir(host.local.path()));
  auto* page = new FileManagerPage(host.window->ctx(), FileManagerPage::Options{.id = peer},
                                   host.window->window.get());
  window.layout()->addWidget(page);
  page->show();
  FileModel& model = page->ffi()->fileModel();
  if (!waitUntil([&] { return model.ready(); }, 15000)) {
    delete page;
    return state.SkipWithError("the panes did not start");
  }
  // The stand-in reads 100,000 entries before it answers: on a loaded machine that can take
  // longer than the pane's usual wait for a remote answer.
  model.fileFetcher().setAnswerTimeout(std::chrono::minutes(1));
  FileManagerView& view = remote ? *page->remoteView() : *page->localView();
  FileController& pane = view.controller();
  const QString path = remote ? QStringLiteral("/home/demo/big") : host.folder;
  // The panes settle (start-up reads, the platform picture) before the timing.
  waitUntil([] { return false; }, 1500);

  for (auto _ : state) {
    // List.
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
    waitUntil([&] { return answered; }, 60000);
    window.repaint();
    const double listMs = clock.nsecsElapsed() / 1e6;
    stalls.stop();
    const qint64 maxGap = stalls.maxGap;
    const double maxBusy = stalls.maxBusy;
    if (!opened || view.listedEntries().size() != kEntries) {
      state.SkipWithError(QStringLiteral("the folder was not listed (%1 rows)")
                              .arg(view.listedEntries().size())
                              .toStdString()
                              .c_str());
      break;
    }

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
    const double bare = scandirStatMs(host.folder);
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
    // Back home, for the next run.
    waitTask(pane.openDirectory(remote ? QStringLiteral("/home/demo") : host.local.path()), 60000);
  }
  delete page;
  waitUntil([] { return false; }, 300);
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
  if (!waitUntil([&] { return page->ffi()->fileModel().ready(); }, 15000)) {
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

// The argument: 0 the local pane, 1 the remote pane.
BENCHMARK(BM_FilePane100k)
    ->ArgName("remote")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

ORVANTA_WIDGET_BENCHMARK_MAIN()
