// The file transfer as the user drives it: a file-transfer page on the stand-in core between a
// local temporary folder and the simulated peer's sandbox; the entry is selected in its pane and
// the pane's send button pressed, then the job runs on the core's worker thread until its row is
// finished. Four loads, each uploaded and downloaded: a folder of 1,000 small files, a tree of
// 1,203 files and 202 MiB (1,200 files of 4 to 256 KiB in 100 folders two levels deep, and three
// of 16.5 MiB), one file of 1 GiB, and 200 files of 256 KiB selected together in a folder's
// listing, a job (and a row of the job list) each. The first two run five times each (min,
// median and max); BM_FileTransferScaling sends 250, 500, 1,000 and 2,000 small files (1x to 8x):
// "us_per_file" stays flat when the cost is linear.
// Reported: MB per second of payload, and the transfer's time against a copy of the same source
// to the same file system right before and right after it (their mean), `cp -a` for the tree and
// `cp -r` for the others ("cp_ms", "cp_ratio" = the transfer's time over it; the goal is at most
// 1.3); the longest time the UI thread's event loop went without
// turning (a precise 1 ms timer measures it) from the press to the finished row, and the most
// processor time the UI thread itself used within one such gap (on a loaded machine the rest of
// a gap is other processes' turn); and whether the progress shown matches the bytes written:
// while the big file streams, the row's finished size never runs ahead of the bytes on disk (how
// far it falls behind is reported), and at the end the row shows the whole size and file count
// and the target holds exactly the source's bytes.
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLayout>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "bridge/core_library.h"
#include "file_transfer/model/file_controller.h"
#include "file_transfer/model/file_model.h"
#include "file_transfer/model/job_controller.h"
#include "file_transfer/ui/file_manager_page.h"
#include "file_transfer/ui/file_manager_view.h"
#include "file_transfer/ui/file_pane_toolbar.h"
#include "pendrell_test_sessions.h"
#include "session/ffi.h"
#include "shell_fixtures/shell_window.h"
#include "widget_bench_main.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

constexpr int kSmallFiles = 1000;
constexpr qint64 kBigFile = qint64(1) << 30;

enum Load { smallFiles = 0, bigFile = 1, manyJobs = 2, tree = 3 };
constexpr int kTreeFiles = 1200;
constexpr qint64 kTreeBigFile = qint64(33) << 19;  // 16.5 MiB, three of them
constexpr int kJobs = 200;
enum Direction { upload = 0, download = 1 };

// The window and the core, one per benchmark (gone before the application is); peer ids go on
// across benchmarks.
struct Host {
  std::unique_ptr<CoreLibrary> library =
      std::make_unique<CoreLibrary>(QStringLiteral(ORVANTA_CORE_LIBRARY));
  std::unique_ptr<ShellWindow> window =
      makeCoreRemoteWindow(QStringLiteral(ORVANTA_CORE_LIBRARY), QSize(1400, 800));
  int& peers = counter();

  Host() {
    if (window->window->layout() == nullptr) new QVBoxLayout(window->window.get());
    window->window->show();
  }
  static int& counter() {
    static int peers = 0;
    return peers;
  }

  void configure(const QString& peer, const QJsonObject& settings) {
    using Fn = pendrell_test_sessions_configure_peer_fn;
    auto fn = reinterpret_cast<Fn>(library->lookup("pendrell_test_sessions_configure_peer"));
    fn(peer.toUtf8().constData(), QJsonDocument(settings).toJson().constData());
  }
};

// Writes a file of size bytes, its content depending on seed.
bool writeFile(const QString& path, qint64 size, int seed) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  QByteArray block(1 << 20, Qt::Uninitialized);
  for (int i = 0; i < block.size(); ++i) block[i] = char((i * 31 + seed * 7) & 0xFF);
  for (qint64 left = size; left > 0;) {
    const qint64 n = std::min<qint64>(left, block.size());
    if (f.write(block.constData(), n) != n) return false;
    left -= n;
  }
  return true;
}

// The bytes of the files under path (a file: its size), and their count.
std::pair<qint64, int> bytesUnder(const QString& path) {
  const QFileInfo info(path);
  if (info.isFile()) return {info.size(), 1};
  qint64 bytes = 0;
  int count = 0;
  QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    bytes += it.fileInfo().size();
    ++count;
  }
  return {bytes, count};
}

// The processor time of the calling thread.
double threadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The milliseconds of a `cp` of source to target (a folder recursively; with -a its times and
// modes too), or -1 when it failed.
double cpMs(const QString& source, const QString& target, bool archive) {
  QProcess cp;
  QElapsedTimer t;
  t.start();
  cp.start(QStringLiteral("cp"),
           {archive ? QStringLiteral("-a") : QStringLiteral("-r"), source, target});
  if (!cp.waitForFinished(10 * 60 * 1000) || cp.exitStatus() != QProcess::NormalExit ||
      cp.exitCode() != 0)
    return -1;
  return t.nsecsElapsed() / 1e6;
}

bool sameBytes(const QString& a, const QString& b) {
  QFile fa(a), fb(b);
  if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly)) return false;
  while (!fa.atEnd()) {
    if (fa.read(1 << 20) != fb.read(1 << 20)) return false;
  }
  return fb.atEnd();
}

// Whether every file under a lies under b with the same bytes.
bool sameTree(const QString& a, const QString& b) {
  if (QFileInfo(a).isFile()) return sameBytes(a, b);
  QDirIterator it(a, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (!sameBytes(path, b + path.mid(a.size()))) return false;
  }
  return true;
}

EntryRef entryNamed(const FileManagerView& view, const QString& name) {
  for (const EntryRef& e : view.listedEntries())
    if (e->name == name) return e;
  return nullptr;
}

void BM_FileTransfer(benchmark::State& state) {
  const auto load = Load(state.range(0));
  const auto direction = Direction(state.range(1));
  // The scaling run's count of small files.
  const int smallCount = int(state.range(2));
  Host host;
  QTemporaryDir local;
  QTemporaryDir sandbox;
  const QString home = sandbox.path() + QStringLiteral("/home/demo");
  const QString sourceFolder = direction == upload ? local.path() : home;
  const QString targetFolder = direction == upload ? home : local.path();
  const QString name = load == bigFile    ? QStringLiteral("big.bin")
                       : load == manyJobs ? QStringLiteral("batch")
                       : load == tree     ? QStringLiteral("tree")
                                          : QStringLiteral("many");
  const QString source = sourceFolder + QLatin1Char('/') + name;
  const QString target = targetFolder + QLatin1Char('/') + name;
  QDir().mkpath(home);
  // The source: 1,000 files of 1 to 16 KiB in ten sub-folders, or one file of 1 GiB, or the
  // 200 files.
  if (load == bigFile) {
    if (!writeFile(source, kBigFile, 1)) return state.SkipWithError("cannot write the source");
  } else if (load == manyJobs) {
    for (int i = 0; i < kJobs; ++i) {
      if (!writeFile(source + QStringLiteral("/j%1.dat").arg(i, 3, 10, QLatin1Char('0')),
                     256 * 1024, i))
        return state.SkipWithError("cannot write the source");
    }
  } else if (load == tree) {
    for (int i = 0; i < kTreeFiles; ++i) {
      const QString path = source + QStringLiteral("/d%1/e%2/t%3.dat")
                                        .arg(i % 10)
                                        .arg(i / 10 % 10)
                                        .arg(i, 4, 10, QLatin1Char('0'));
      if (!writeFile(path, 4096 * (1 + i % 64), i))
        return state.SkipWithError("cannot write the source");
    }
    for (int i = 0; i < 3; ++i) {
      if (!writeFile(source + QStringLiteral("/d%1/big%1.bin").arg(i), kTreeBigFile, i))
        return state.SkipWithError("cannot write the source");
    }
  } else {
    for (int i = 0; i < smallCount; ++i) {
      const QString path =
          source + QStringLiteral("/d%1/f%2.dat").arg(i % 10).arg(i, 4, 10, QLatin1Char('0'));
      if (!writeFile(path, 1024 * (1 + i % 16), i))
        return state.SkipWithError("cannot write the source");
    }
  }
  const auto [sourceBytes, sourceFiles] = bytesUnder(source);

  // The limit: the same bytes copied by cp to the same place, right before the transfer and
  // right after it (the mean of the two: the machine's page cache and disk are not in the same
  // state before and after a copy of this size).
  const QString copy = targetFolder + QStringLiteral("/cp-") + name;
  const auto cpOnce = [&] {
    const double ms = cpMs(source, copy, load == tree);
    QDir(copy).removeRecursively();
    QFile::remove(copy);
    return ms;
  };

  for (auto _ : state) {
    QDir(target).removeRecursively();
    QFile::remove(target);
    const double cpBefore = cpOnce();
    const QString peer = QString::number(400000000 + ++host.peers);
    host.configure(peer, {{"platform", "Linux"}, {"files", QJsonObject{{"root", sandbox.path()}}}});
    waitTask(core(host.window->ctx()).mainSetHomeDir(local.path()));
    auto* page = new FileManagerPage(host.window->ctx(), FileManagerPage::Options{.id = peer},
                                     host.window->window.get());
    host.window->window->layout()->addWidget(page);
    page->show();
    FileModel& model = page->ffi()->model<FileModel>();
    if (!waitUntil([&] { return model.ready(); }, 15000)) {
      delete page;
      return state.SkipWithError("the panes did not start");
    }
    FileManagerView& from = direction == upload ? *page->localView() : *page->remoteView();
    FileManagerView& to = direction == upload ? *page->remoteView() : *page->localView();
    QList<EntryRef> selected;
    if (load == manyJobs) {
      // Each pane in its batch folder: the files go into the other pane's folder.
      QDir().mkpath(target);
      const QString remoteFolder = QStringLiteral("/home/demo/") + name;
      const QString localFolder = local.path() + QLatin1Char('/') + name;
      waitTask(from.controller().openDirectory(direction == upload ? localFolder : remoteFolder),
               60000);
      waitTask(to.controller().openDirectory(direction == upload ? remoteFolder : localFolder),
               60000);
      for (const EntryRef& e : from.listedEntries())
        if (e->isFile()) selected << e;
    } else {
      waitUntil([&] { return entryNamed(from, name) != nullptr; }, 5000);
      if (const EntryRef entry = entryNamed(from, name)) selected << entry;
    }
    if (selected.size() != (load == manyJobs ? kJobs : 1)) {
      delete page;
      return state.SkipWithError("the source is not listed");
    }
    const int rows = int(selected.size());
    JobController& jobs = model.jobController();

    // The progress shown against the bytes on disk, at each change of the row.
    qint64 aheadBytes = 0;   // the most the row showed beyond the bytes written
    qint64 behindBytes = 0;  // the most the bytes written ran ahead of the row
    int updates = 0;
    QObject::connect(&jobs, &JobController::tableChanged, page, [&] {
      if (jobs.jobTable.isEmpty()) return;
      const JobProgress& row = jobs.jobTable.first();
      if (row.state != JobState::inProgress || !row.progressSeen) return;
      ++updates;
      if (load != bigFile) return;
      const qint64 written = QFileInfo(target).size();
      aheadBytes = std::max(aheadBytes, row.finishedSize - written);
      behindBytes = std::max(behindBytes, written - row.finishedSize);
    });

    // The ticker: the longest wall-clock gap between its turns, and the longest time the UI
    // thread spent running its own work within one gap (the rest of a gap is the machine's
    // scheduler giving the processor to other threads).
    qint64 maxGap = 0;
    double maxBusyMs = 0;
    QElapsedTimer sinceTick;
    double lastCpu = threadCpuMs();
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QElapsedTimer clock;
    // ORVANTA_BENCH_STALLS=N writes each gap over N ms (or in which the UI thread itself ran over
    // N/4 ms), with when it ended and the row's state.
    const int logOver = qEnvironmentVariableIsSet("ORVANTA_BENCH_STALLS")
                            ? qEnvironmentVariableIntValue("ORVANTA_BENCH_STALLS")
                            : -1;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      const qint64 gap = sinceTick.restart();
      const double cpu = threadCpuMs();
      const double busy = cpu - lastCpu;
      lastCpu = cpu;
      maxGap = std::max(maxGap, gap);
      maxBusyMs = std::max(maxBusyMs, busy);
      if (logOver >= 0 && (gap > logOver || busy > logOver / 4.0)) {
        const JobProgress* row = jobs.jobTable.isEmpty() ? nullptr : &jobs.jobTable.first();
        fprintf(
            stderr,
            "stall %lld ms (UI thread busy %.1f ms) ending at %lld ms, row %s, %lld bytes shown\n",
            static_cast<long long>(gap), busy, static_cast<long long>(clock.elapsed()),
            row ? (row->state == JobState::inProgress ? "in progress" : "ended") : "none",
            static_cast<long long>(row ? row->finishedSize : 0));
      }
    });
    clock.start();
    sinceTick.start();
    lastCpu = threadCpuMs();
    ticker.start();
    from.selectedItems().selectAll(selected);
    from.toolbar()->sendButton()->click();
    const bool finished = waitUntil(
        [&] {
          return jobs.jobTable.size() == rows &&
                 std::all_of(jobs.jobTable.begin(), jobs.jobTable.end(), [](const JobProgress& r) {
                   return r.state == JobState::done || r.state == JobState::error;
                 });
        },
        10 * 60 * 1000);
    const double seconds = clock.nsecsElapsed() / 1e9;
    ticker.stop();
    if (!finished || std::any_of(jobs.jobTable.begin(), jobs.jobTable.end(),
                                 [](const JobProgress& r) { return r.state != JobState::done; })) {
      delete page;
      return state.SkipWithError("the transfer did not finish");
    }
    // What the rows show at the end (a finished row shows its whole size and count).
    qint64 shownBytes = 0;
    int shownFiles = 0;
    QString status;
    for (JobProgress row : jobs.jobTable) {
      const QString rowStatus = row.getStatus(host.window->ctx());
      if (status.isEmpty()) status = rowStatus;
      shownBytes += row.finishedSize;
      shownFiles += row.numEntries;
    }
    const auto [writtenBytes, writtenFiles] = bytesUnder(target);
    const bool same = sameTree(source, target);
    state.SetIterationTime(seconds);
    state.counters["MB_per_s"] = double(sourceBytes) / 1e6 / seconds;
    state.counters["max_stall_ms"] = double(maxGap);
    state.counters["max_busy_ms"] = maxBusyMs;
    state.counters["progress_updates"] = updates;
    // At the end: the row's size and count against what was written.
    state.counters["rows"] = rows;
    state.counters["shown_MB"] = double(shownBytes) / 1e6;
    state.counters["written_MB"] = double(writtenBytes) / 1e6;
    state.counters["shown_files"] = shownFiles;
    state.counters["written_files"] = writtenFiles;
    state.counters["bytes_equal"] = same ? 1 : 0;
    if (load == bigFile) {
      state.counters["max_ahead_MB"] = double(aheadBytes) / 1e6;
      state.counters["max_behind_MB"] = double(behindBytes) / 1e6;
    }
    if (shownBytes != writtenBytes || writtenBytes != sourceBytes ||
        ((load == smallFiles || load == tree) &&
         (shownFiles != writtenFiles || writtenFiles != sourceFiles)) ||
        !same || aheadBytes > 0)
      state.SkipWithError(
          ("the progress shown does not match the bytes written: " + status).toStdString().c_str());
    state.SetLabel(status.toStdString());
    delete page;
    waitUntil([] { return false; }, 300);
    QDir(target).removeRecursively();
    QFile::remove(target);
    const double cpAfter = cpOnce();
    const double cp = cpBefore > 0 && cpAfter > 0 ? (cpBefore + cpAfter) / 2 : -1;
    state.counters["transfer_ms"] = seconds * 1e3;
    state.counters["cp_ms"] = cp;
    state.counters["cp_ratio"] = cp > 0 ? seconds * 1e3 / cp : 0;
    state.counters["stall_ratio"] = double(maxGap) / 50.0;
    state.counters["files"] = sourceFiles;
    state.counters["us_per_file"] = seconds * 1e6 / sourceFiles;
  }
}

double minimum(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}
double maximum(const std::vector<double>& v) {
  return *std::max_element(v.begin(), v.end());
}

}  // namespace

// Arguments: the load (0: 1,000 small files, 1: one 1 GiB file, 2: 200 files as 200 jobs, 3: the
// tree of 1,203 files), the direction (0: upload, 1: download).
BENCHMARK(BM_FileTransfer)
    ->ArgNames({"load", "download", "files"})
    ->Args({smallFiles, upload, kSmallFiles})
    ->Args({smallFiles, download, kSmallFiles})
    ->Args({tree, upload, kSmallFiles})
    ->Args({tree, download, kSmallFiles})
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", minimum)
    ->ComputeStatistics("max", maximum)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileTransfer)
    ->ArgNames({"load", "download", "files"})
    ->Args({bigFile, upload, kSmallFiles})
    ->Args({bigFile, download, kSmallFiles})
    ->Args({manyJobs, upload, kSmallFiles})
    ->Args({manyJobs, download, kSmallFiles})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
// The scaling of the small files' upload: 1x to 8x 250 files.
BENCHMARK(BM_FileTransfer)
    ->Name("BM_FileTransferScaling")
    ->ArgNames({"load", "download", "files"})
    ->Args({smallFiles, upload, 250})
    ->Args({smallFiles, upload, 500})
    ->Args({smallFiles, upload, 1000})
    ->Args({smallFiles, upload, 2000})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

ORVANTA_WIDGET_BENCHMARK_MAIN()
