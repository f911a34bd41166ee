// The file-transfer engine on the real stand-in core, headless: a session in file-transfer mode
// between a local temporary folder and the simulated peer's sandbox, with the dialogs answered
// by the test. Listing and the Windows pane rules, uploads and downloads with overwrite
// questions (answered once for a batch, skipped, cancelled), a stored job that resumes in the
// next session, a folder delete with its questions and clean-up, rename and new-folder failures
// shown to the user, and names from the peer that would leave the target folder.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <algorithm>
#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>
#include <set>

#include "base/clock.h"
#include "file_transfer/model/file_model.h"
#include "file_transfer/model/path_util.h"
#include "pendrell_test_sessions.h"
#include "session/ffi.h"
#include "session/shared_state.h"
#include "shell_fixtures/shell_window.h"
#include "stand_in_core.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// Time enough for any answer the stand-in gives on a loaded machine.
constexpr std::chrono::minutes kPatient{1};

// Answers the questions from scripts and writes down what was asked.
struct ScriptedDialogs : FileDialogs {
  std::deque<FileDialogAnswer> overwriteAnswers;
  std::deque<FileDialogAnswer> removeAnswers;
  QStringList renameTexts;
  QStringList overwriteAsked;
  QStringList removeTitles;
  QStringList renameErrors;
  QStringList errors;

  bool available() const override { return true; }
  QCoro::Task<FileDialogAnswer> confirmOverwrite(QString, QString path, bool) override {
    overwriteAsked << path;
    FileDialogAnswer a;
    if (!overwriteAnswers.empty()) {
      a = overwriteAnswers.front();
      overwriteAnswers.pop_front();
    }
    co_return a;
  }
  QCoro::Task<FileDialogAnswer> confirmRemove(QString title, QString, bool) override {
    removeTitles << title;
    FileDialogAnswer a{true, false};
    if (!removeAnswers.empty()) {
      a = removeAnswers.front();
      removeAnswers.pop_front();
    }
    co_return a;
  }
  QCoro::Task<void> rename(QString, QString, RenameSubmit submit) override {
    for (const QString& text : renameTexts) {
      const std::optional<QString> error = co_await submit(text);
      if (!error) co_return;
      renameErrors << *error;
    }
  }
  void showError(QString, QString title, QString text) override { errors << title + ": " + text; }
  void showLoading(QString) override {}
  void dismissAll() override {}
};

void writeFile(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(data);
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

EntryRef find(const FileDirectory& dir, const QString& name) {
  for (const EntryRef& e : dir.entries)
    if (e->name == name) return e;
  return nullptr;
}

// The text of a listing of folder as the core has always written it: the entries in the order the
// folder is read, each looked at with stat (a link as what it points to, a link to nothing as a
// file of no size and time), the listing as the JSON library writes it. Names are valid UTF-8
// here except those in wire, given as the text they travel as.
QString expectedListing(const QByteArray& folder, bool showHidden,
                        const std::map<std::string, std::string>& wire) {
  EventMap entries = EventMap::array();
  DIR* dir = ::opendir(folder.constData());
  if (dir == nullptr) return QStringLiteral("cannot read the folder");
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == ".." || (!showHidden && name[0] == '.')) continue;
    struct stat st {};
    const bool ok = ::stat((folder + '/' + e->d_name).constData(), &st) == 0;
    const bool isFolder = ok && S_ISDIR(st.st_mode);
    const auto it = wire.find(name);
    entries.push_back(EventMap{{"entry_type", isFolder ? 1 : 4},
                               {"modified_time", ok ? int64_t(st.st_mtim.tv_sec) : 0},
                               {"name", it == wire.end() ? name : it->second},
                               {"size", ok && !isFolder ? int64_t(st.st_size) : 0}});
  }
  ::closedir(dir);
  return QString::fromStdString(
      EventMap{{"id", 0}, {"path", folder.toStdString()}, {"entries", std::move(entries)}}.dump());
}

// Hands a job's end to the model and counts the handlings that have completed.
QCoro::Task<void> endJob(FileModel* model, EventMap event, int* finished) {
  co_await model->handleJobDone(std::move(event));
  ++*finished;
}

EventMap jobDoneEvent(int id) {
  EventMap event;
  event["name"] = "job_done";
  event["id"] = std::to_string(id);
  event["file_num"] = "0";
  return event;
}

}  // namespace

class TestFileTransfer : public QObject {
  Q_OBJECT

  StandInCore core_;
  std::unique_ptr<ShellWindow> window_;
  int peerCounter_ = 0;

  // One session's world: the local folder, the peer's sandbox and its home inside it.
  struct World {
    QTemporaryDir local;
    QTemporaryDir sandbox;
    QString peer;
    std::unique_ptr<FFI> ffi;
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    QString remoteHome() const { return sandbox.path() + QStringLiteral("/home/demo"); }
    FileModel& model() const { return ffi->model<FileModel>(); }
    FileController& local_() const { return model().localController(); }
    FileController& remote() const { return model().remoteController(); }
    JobController& jobs() const { return model().jobController(); }
  };

  void configure(const QString& peer, const QJsonObject& settings) {
    CORE_CONTROL(core_, pendrell_test_sessions_configure_peer)
    (peer.toUtf8().constData(), QJsonDocument(settings).toJson().constData());
  }

  QJsonArray record(const FFI& ffi) const { return record(ffi.sessionId()); }
  QJsonArray record(const QUuid& session) const {
    char* text = CORE_CONTROL(core_, pendrell_test_session_record)(
        session.toString(QUuid::WithoutBraces).toUtf8().constData());
    const QJsonArray out = QJsonDocument::fromJson(QByteArray(text)).array();
    CORE_CONTROL(core_, pendrell_test_sessions_free)(text);
    return out;
  }
  // The arguments of every recorded call of op.
  QList<QJsonArray> calls(const FFI& ffi, const QString& op) const {
    return calls(ffi.sessionId(), op);
  }
  QList<QJsonArray> calls(const QUuid& session, const QString& op) const {
    QList<QJsonArray> out;
    for (const auto& v : record(session))
      if (v.toObject()[QStringLiteral("op")].toString() == op)
        out << v.toObject()[QStringLiteral("args")].toArray();
    return out;
  }

  void startSession(World& w) {
    initSharedStates(window_->ctx().locator(), w.peer);
    w.ffi = std::make_unique<FFI>(window_->ctx());
    w.model().setDialogs(w.dialogs);
    // The stand-in answers every read it can serve, however loaded the machine: only the reads
    // meant to fail may run out of time.
    w.model().fileFetcher().setAnswerTimeout(kPatient);
    waitTask(core(window_->ctx()).mainSetHomeDir(w.local.path()));
    FFI::StartOptions options;
    options.isFileTransfer = true;
    waitTask(w.ffi->start(w.peer, options));
    QVERIFY(waitUntil([&] { return w.model().ready(); }, 15000));
    QVERIFY(!w.remote().directory().path.isEmpty());
    QCOMPARE(w.local_().directory().path, w.local.path());
  }

  // A session to a new peer whose files lie in the world's sandbox.
  void open(World& w, QJsonObject settings = {}, QJsonObject files = {}) {
    w.peer = QString::number(200000000 + ++peerCounter_);
    files[QStringLiteral("root")] = w.sandbox.path();
    if (!settings.contains(QStringLiteral("platform")))
      settings[QStringLiteral("platform")] = "Linux";
    settings[QStringLiteral("files")] = files;
    configure(w.peer, settings);
    // The remote pane opens the folder it showed last: a first session would try the home it
    // does not know yet, a read never answered, and find it only once that read timed out.
    const QString home = settings[QStringLiteral("platform")].toString() == QLatin1String("Windows")
                             ? QStringLiteral("C:\\Users\\demo")
                             : QStringLiteral("/home/demo");
    waitTask(core(window_->ctx()).mainSetPeerOption(w.peer, QStringLiteral("remote_dir"), home));
    startSession(w);
  }

  bool refreshed(FileController& pane) { return waitTask(pane.refresh()); }
  // Asks pane for an order and waits until the listing is shown in it.
  bool sorted(FileController& pane, SortBy sortBy, bool ascending) {
    bool shown = false;
    const auto connection =
        connect(&pane, &FileController::directoryChanged, this, [&] { shown = true; });
    pane.changeSortStyle(sortBy, ascending);
    const bool ok = waitUntil([&] { return shown; });
    disconnect(connection);
    return ok;
  }
  // Opens path; a read of the same folder still under way (a refresh after a job) is waited out.
  // Each try is a read of its own: the wait asks once more at its end, so the last result is kept
  // instead.
  bool opened(FileController& pane, const QString& path, int timeoutMs = 10000) {
    bool done = false;
    waitUntil([&] { return done || (done = waitTask(pane.openDirectory(path))); }, timeoutMs);
    return done;
  }

  void sendToRemote(World& w, const QStringList& names) {
    QList<EntryRef> items;
    for (const QString& n : names) {
      const EntryRef e = find(w.local_().directory(), n);
      QVERIFY2(e, qPrintable(n));
      items << e;
    }
    spawn(w.local_().sendFiles(items, true, w.remote().directoryData()));
  }

  bool allDone(World& w, int rows) {
    if (w.jobs().jobTable.size() != rows) return false;
    for (const JobProgress& r : w.jobs().jobTable)
      if (r.state != JobState::done && r.state != JobState::error) return false;
    return true;
  }

 private slots:
  void initTestCase() {
    QVERIFY(core_.load());
    window_ = makeCoreRemoteWindow(core_);
  }
  void cleanupTestCase() { window_.reset(); }

  void listingAndNavigation() {
    World w;
    writeFile(w.sandbox.path() + "/home/demo/docs/a.txt", "aaaa");
    writeFile(w.sandbox.path() + "/home/demo/.hidden", "h");
    open(w);
    QCOMPARE(w.remote().directory().path, QStringLiteral("/home/demo"));
    QCOMPARE(w.remote().homePath(), QStringLiteral("/home/demo"));
    QVERIFY(find(w.remote().directory(), "docs"));
    QVERIFY(!find(w.remote().directory(), ".hidden"));
    QVERIFY(waitTask(w.remote().openDirectory(QStringLiteral("/home/demo/docs"))));
    const EntryRef a = find(w.remote().directory(), "a.txt");
    QVERIFY(a);
    QCOMPARE(a->path, QStringLiteral("/home/demo/docs/a.txt"));
    QCOMPARE(a->size, 4);
    QCOMPARE(w.remote().history().last(), QStringLiteral("/home/demo"));
    // A folder that is not there leaves the pane as it was.
    w.model().fileFetcher().setAnswerTimeout(std::chrono::milliseconds(100));
    QVERIFY(!waitTask(w.remote().openDirectory(QStringLiteral("/nowhere"))));
    w.model().fileFetcher().setAnswerTimeout(kPatient);
    QCOMPARE(w.remote().directory().path, QStringLiteral("/home/demo/docs"));
    // Back skips the entry of the folder still shown.
    w.remote().goBack();
    QVERIFY(waitUntil([&] { return w.remote().directory().path == QLatin1String("/home/demo"); }));
    w.remote().toggleShowHidden();
    QVERIFY(waitUntil([&] { return find(w.remote().directory(), ".hidden") != nullptr; }));
    // Closing stores the folder and the hidden choice for the peer.
    waitTask(w.model().close());
    QCOMPARE(w.remote().directory().path, QString());
  }

  void windowsPaneRules() {
    World w;
    writeFile(w.sandbox.path() + "/C/Users/demo/x.txt", "x");
    QDir().mkpath(w.sandbox.path() + "/D");
    open(w, {{"platform", "Windows"}});
    QVERIFY(w.remote().options().isWindows);
    QCOMPARE(w.remote().directory().path, QStringLiteral("C:\\Users\\demo"));
    QCOMPARE(find(w.remote().directory(), "x.txt")->path, QStringLiteral("C:\\Users\\demo\\x.txt"));
    QVERIFY(waitTask(w.remote().openDirectory(QStringLiteral("/"))));
    const EntryRef c = find(w.remote().directory(), "C:");
    QVERIFY(c && find(w.remote().directory(), "D:"));
    QCOMPARE(c->path, QStringLiteral("/C:"));
    // The drive entry opens the drive's root.
    QVERIFY(waitTask(w.remote().openDirectory(c->path)));
    QCOMPARE(w.remote().directory().path, QStringLiteral("C:\\"));
    QVERIFY(find(w.remote().directory(), "Users"));
    // Up from a drive root is the drive list; up from the drive list stays there.
    w.remote().goToParentDirectory();
    QVERIFY(waitUntil([&] { return w.remote().directory().path == QLatin1String("/"); }));
    w.remote().goToParentDirectory();
    QVERIFY(waitUntil([&] { return w.remote().history().last() == QLatin1String("/"); }));
    QCOMPARE(w.remote().directory().path, QStringLiteral("/"));
  }

  // Three conflicting files in one send, answered once with "for all": one dialog, three answers
  // with remember on, all three overwritten.
  void overwriteBatchAnsweredForAll() {
    World w;
    for (const char* n : {"a", "b", "c"}) {
      writeFile(w.local.path() + "/" + n, QByteArray("new ") + n);
      writeFile(w.remoteHome() + "/" + n, QByteArray("old ") + n);
    }
    open(w);
    QVERIFY(refreshed(w.local_()));
    w.dialogs->overwriteAnswers.push_back({true, true});
    sendToRemote(w, {"a", "b", "c"});
    QVERIFY(waitUntil([&] { return allDone(w, 3); }));
    QCOMPARE(w.dialogs->overwriteAsked.size(), 1);
    const auto answers = calls(*w.ffi, "session_set_confirm_override_file");
    QCOMPARE(answers.size(), 3);
    for (const QJsonArray& a : answers) {
      QCOMPARE(a[2].toBool(), true);  // overwrite
      QCOMPARE(a[3].toBool(), true);  // remember
      QCOMPARE(a[4].toBool(), true);  // upload
    }
    for (const char* n : {"a", "b", "c"})
      QCOMPARE(readFile(w.remoteHome() + "/" + n), QByteArray("new ") + n);
    for (JobProgress& r : w.jobs().jobTable) {
      QCOMPARE(r.display(window_->ctx()), QStringLiteral("Finished"));
      QCOMPARE(r.percentText(), QStringLiteral("100%"));
      // A job of one file counts that file.
      QCOMPARE(r.getStatus(window_->ctx()), QStringLiteral("Finished, 1/1 files, 5.00 B"));
    }
  }

  // A folder with conflicts: each conflict asked on its own; the empty folder inside comes too.
  void uploadFolderWithConflicts() {
    World w;
    writeFile(w.local.path() + "/pics/a", "new a");
    writeFile(w.local.path() + "/pics/b", "new b");
    writeFile(w.local.path() + "/pics/sub/c", "new c");
    QDir().mkpath(w.local.path() + "/pics/empty");
    writeFile(w.remoteHome() + "/pics/a", "old a");
    writeFile(w.remoteHome() + "/pics/b", "old b");
    open(w);
    QVERIFY(refreshed(w.local_()));
    w.dialogs->overwriteAnswers = {{true, false}, {std::nullopt, false}};
    sendToRemote(w, {"pics"});
    QVERIFY(waitUntil([&] { return allDone(w, 1); }));
    QCOMPARE(w.dialogs->overwriteAsked.size(), 2);
    QVERIFY(waitUntil([&] { return QDir(w.remoteHome() + "/pics/empty").exists(); }));
    const QStringList contents{readFile(w.remoteHome() + "/pics/a"),
                               readFile(w.remoteHome() + "/pics/b"),
                               readFile(w.remoteHome() + "/pics/sub/c")};
    // One overwritten, one skipped (either may be asked first), the new one copied.
    QVERIFY(contents.contains("new a") != contents.contains("old a"));
    QVERIFY(contents.contains("new b") != contents.contains("old b"));
    QVERIFY(contents.contains("new a") != contents.contains("new b"));
    QCOMPARE(contents[2], QStringLiteral("new c"));
    const JobProgress& row = w.jobs().jobTable.first();
    QCOMPARE(row.state, JobState::done);
    QCOMPARE(row.numEntries, 3);
    QCOMPARE(row.totalSize, 15);
  }

  void downloadWithSkip() {
    World w;
    writeFile(w.remoteHome() + "/report.txt", "peer's");
    writeFile(w.local.path() + "/report.txt", "mine");
    open(w);
    w.dialogs->overwriteAnswers.push_back({std::nullopt, false});
    spawn(w.remote().sendFiles({find(w.remote().directory(), "report.txt")}, false,
                               w.local_().directoryData()));
    QVERIFY(waitUntil([&] { return allDone(w, 1); }));
    QCOMPARE(readFile(w.local.path() + "/report.txt"), QByteArray("mine"));
    JobProgress& row = w.jobs().jobTable.first();
    QCOMPARE(row.err, QStringLiteral("skipped"));
    QCOMPARE(row.display(window_->ctx()), QStringLiteral("Skipped"));
    QCOMPARE(row.percentText(), QStringLiteral("100%"));
    QVERIFY(row.isRemote);
  }

  // Cancel on the first question cancels the whole batch of four; later questions are ignored.
  void cancelOfABatchCancelsEveryJob() {
    LogCapture log;
    World w;
    for (const char* n : {"a", "b", "c", "d"}) {
      writeFile(w.local.path() + "/" + n, "new");
      writeFile(w.remoteHome() + "/" + n, "old");
    }
    open(w);
    QVERIFY(refreshed(w.local_()));
    w.dialogs->overwriteAnswers.push_back({false, false});
    sendToRemote(w, {"a", "b", "c", "d"});
    QVERIFY(waitUntil([&] { return calls(*w.ffi, "session_cancel_job").size() == 4; }));
    QVERIFY(allDone(w, 4));
    for (JobProgress& r : w.jobs().jobTable)
      QCOMPARE(r.display(window_->ctx()), QStringLiteral("Cancel"));
    // Each of the other three jobs had asked about its file too (before or after the cancel):
    // those questions are dropped without a dialog and without an answer.
    QVERIFY(waitUntil([&] {
      return log.count("Ignore override confirm for inactive job: ") +
                 log.count("Ignore stale override confirm event: ") ==
             3;
    }));
    QCOMPARE(w.dialogs->overwriteAsked.size(), 1);
    QCOMPARE(calls(*w.ffi, "session_set_confirm_override_file").size(), 0);
    for (const char* n : {"a", "b", "c", "d"})
      QCOMPARE(readFile(w.remoteHome() + "/" + n), QByteArray("old"));
  }

  // A send of many files reaches the core over several turns of the loop: a row removed before
  // its turn is never started, every other job runs to its end.
  void manyFilesAreSentOverSeveralTurns() {
    World w;
    QStringList names;
    for (int i = 0; i < 40; ++i) {
      names << QStringLiteral("s%1.txt").arg(i, 2, 10, QLatin1Char('0'));
      writeFile(w.local.path() + "/" + names.last(), "data");
    }
    open(w);
    QVERIFY(refreshed(w.local_()));
    sendToRemote(w, names);
    QCOMPARE(w.jobs().jobTable.size(), 40);
    const int dropped = w.jobs().jobTable[30].id;
    w.jobs().removeRow(dropped);
    QVERIFY(waitUntil([&] { return allDone(w, 39); }, 60000));
    for (int i = 0; i < 40; ++i) QCOMPARE(QFile::exists(w.remoteHome() + "/" + names[i]), i != 30);
    const QList<QJsonArray> sends = calls(*w.ffi, "session_send_files");
    QCOMPARE(sends.size(), 39);
    for (const QJsonArray& args : sends) QVERIFY(args[0].toInt() != dropped);
  }

  // A download cut off by the end of its session is stored by the peer, comes back paused in
  // the next session and resumes to the whole file.
  void restoredPausedJobResumes() {
    World w;
    QByteArray big(6 << 20, 'x');
    for (int i = 0; i < big.size(); i += 4096) big[i] = char('a' + (i / 4096) % 26);
    writeFile(w.remoteHome() + "/big.bin", big);
    open(w, {}, {{"chunk_delay_ms", 150}});
    spawn(w.remote().sendFiles({find(w.remote().directory(), "big.bin")}, false,
                               w.local_().directoryData()));
    QVERIFY(waitUntil([&] { return w.jobs().jobTable.first().progressSeen; }));
    waitTask(w.ffi->close());
    w.ffi.reset();
    QVERIFY(waitUntil([&] {
      return readFile(core_.configPath() + "/file-transfer-jobs.json").contains(w.peer.toUtf8());
    }));
    QVERIFY(!QFile::exists(w.local.path() + "/big.bin"));

    startSession(w);
    QVERIFY(waitUntil([&] { return w.jobs().jobTable.size() == 1; }));
    const JobProgress restored = w.jobs().jobTable.first();
    QCOMPARE(restored.state, JobState::paused);
    QCOMPARE(restored.jobName, QStringLiteral("/home/demo/big.bin"));
    QVERIFY(restored.isRemote);
    QVERIFY(waitUntil([&] { return !calls(*w.ffi, "session_add_job").isEmpty(); }));
    w.jobs().resumeJob(restored.id);
    QVERIFY(waitUntil([&] { return allDone(w, 1); }, 20000));
    QCOMPARE(w.jobs().jobTable.first().state, JobState::done);
    QCOMPARE(readFile(w.local.path() + "/big.bin"), big);
  }

  // The session goes while the panes are read again after a job ended, with another job's read
  // to follow: the remote pane's folder went away meanwhile, so its read is still waiting for an
  // answer. The model's end ends both handlings there; no read runs on into the panes already
  // gone.
  void sessionGoesWithPanesBeingReadAgain() {
    World w;
    writeFile(w.remoteHome() + "/sub/a.txt", "a");
    open(w);
    QVERIFY(opened(w.remote(), QStringLiteral("/home/demo/sub")));
    QVERIFY(QDir(w.remoteHome() + "/sub").removeRecursively());
    const QUuid session = w.ffi->sessionId();
    const auto remoteReads = [&] { return calls(session, "session_read_remote_dir").size(); };
    const qsizetype readsBefore = remoteReads();
    int finished = 0;
    spawn(endJob(&w.model(), jobDoneEvent(900001), &finished), QStringLiteral("job done"));
    spawn(endJob(&w.model(), jobDoneEvent(900002), &finished), QStringLiteral("job done"));
    // The second job's handling leaves its read to follow the one that runs.
    QVERIFY(waitUntil([&] {
      return finished == 1 && w.model().fileFetcher().hasReadTask(QStringLiteral("/home/demo/sub"));
    }));
    w.ffi.reset();
    QVERIFY(waitUntil([&] { return finished == 2; }));
    QCOMPARE(remoteReads(), readsBefore + 1);
  }

  // A job's end reads both panes again, whatever the job: a transfer either way, a delete on
  // either side, an operation without a row (a new folder, a rename).
  void jobEndRereadsBothPanes_data() {
    QTest::addColumn<int>("kind");  // 0: transfer, 1: file delete, 2: no row
    QTest::addColumn<bool>("isRemote");
    QTest::newRow("upload") << 0 << false;
    QTest::newRow("download") << 0 << true;
    QTest::newRow("delete on the peer") << 1 << true;
    QTest::newRow("delete here") << 1 << false;
    QTest::newRow("no row") << 2 << false;
  }
  void jobEndRereadsBothPanes() {
    QFETCH(int, kind);
    QFETCH(bool, isRemote);
    World w;
    open(w);
    QVERIFY(waitTask(w.local_().openDirectory(w.local.path())));
    Entry entry;
    entry.name = QStringLiteral("a.txt");
    entry.path = QStringLiteral("/x/a.txt");
    entry.size = 1;
    const int id = kind == 0   ? w.jobs().addTransferJob(entry, isRemote)
                   : kind == 1 ? w.jobs().addDeleteFileJob(entry, isRemote)
                               : 900010;
    // What the job did: a file new on each side, which a pane shows only once read again.
    writeFile(w.local.path() + "/fresh-local.txt", "l");
    writeFile(w.remoteHome() + "/fresh-remote.txt", "r");
    waitTask(w.model().handleJobDone(jobDoneEvent(id)));
    QVERIFY(find(w.local_().directory(), QStringLiteral("fresh-local.txt")) != nullptr);
    QVERIFY(find(w.remote().directory(), QStringLiteral("fresh-remote.txt")) != nullptr);
  }

  // Jobs that keep ending read a pane again at most once per interval: the first end at once,
  // the ends soon after it together once the interval has passed, and none is left unshown.
  void jobEndsInABurstAreReadOncePerInterval() {
    ManualClock clock;
    World w;
    open(w);
    w.model().setRereadClock(&clock);
    QList<int> ids;
    for (const char* name : {"a", "b", "c"}) {
      Entry entry;
      entry.name = QString::fromUtf8(name);
      entry.path = QStringLiteral("/x/") + entry.name;
      entry.size = 1;
      ids << w.jobs().addTransferJob(entry, false);
    }
    const auto remoteReads = [&] { return calls(*w.ffi, "session_read_remote_dir").size(); };
    const auto listed = [&](const char* name) {
      return find(w.remote().directory(), QString::fromUtf8(name)) != nullptr;
    };
    writeFile(w.remoteHome() + "/first.txt", "1");
    const qint64 start = clock.nowMs();
    waitTask(w.model().handleJobDone(jobDoneEvent(ids[0])));
    QVERIFY(listed("first.txt"));
    const qsizetype reads = remoteReads();
    // Two more jobs end within the interval: neither reads the pane before it has passed.
    writeFile(w.remoteHome() + "/second.txt", "2");
    int finished = 0;
    spawn(endJob(&w.model(), jobDoneEvent(ids[1]), &finished), QStringLiteral("job done"));
    spawn(endJob(&w.model(), jobDoneEvent(ids[2]), &finished), QStringLiteral("job done"));
    const qint64 due = start + FileModel::kRereadInterval.count();
    QVERIFY(waitUntil([&] { return finished == 1 && clock.hasTimerDueAt(due); }));
    QCOMPARE(remoteReads(), reads);
    QVERIFY(!listed("second.txt"));
    // Once it has, one read shows what both did.
    clock.advance(FileModel::kRereadInterval);
    QVERIFY(waitUntil([&] { return finished == 2; }));
    QCOMPARE(remoteReads(), reads + 1);
    QVERIFY(listed("second.txt"));
  }

  // A folder delete asks per file with "(i/n)", then removes the emptied folders.
  void folderDeleteWithQuestions() {
    World w;
    writeFile(w.remoteHome() + "/old/a", "1");
    writeFile(w.remoteHome() + "/old/b", "2");
    writeFile(w.remoteHome() + "/old/deep/c", "3");
    QDir().mkpath(w.remoteHome() + "/old/vacant");
    open(w);
    QVERIFY(opened(w.remote(), QStringLiteral("/home/demo/old/deep")));
    QVERIFY(opened(w.remote(), QStringLiteral("/home/demo")));
    waitTask(w.remote().removeAction({find(w.remote().directory(), "old")}, false), 30000);
    QCOMPARE(w.dialogs->removeTitles.size(), 3);
    for (int i = 0; i < 3; ++i)
      QVERIFY2(w.dialogs->removeTitles[i].endsWith(QStringLiteral(" (%1/3)").arg(i + 1)),
               qPrintable(w.dialogs->removeTitles[i]));
    // The core answers the clean-up call before it removes the folders: the delete ends only
    // with the clean-up's result, so the emptied folders are gone by then and the refresh that
    // follows the delete no longer lists the folder.
    QCOMPARE(calls(*w.ffi, "session_remove_all_empty_dirs").size(), 1);
    QVERIFY(!QDir(w.remoteHome() + "/old").exists());
    QVERIFY(QDir(w.remoteHome()).exists());
    QVERIFY(waitUntil([&] {
      const auto& entries = w.remote().directory().entries;
      return w.remote().directory().path == "/home/demo" &&
             std::none_of(entries.begin(), entries.end(),
                          [](const EntryRef& e) { return e->name == "old"; });
    }));
    const JobProgress& row = w.jobs().jobTable.first();
    QCOMPARE(row.type, JobType::deleteDir);
    QCOMPARE(row.state, JobState::done);
    // The deleted folder and what was below it left the history; nothing else did.
    QVERIFY(!w.remote().history().contains(QStringLiteral("/home/demo/old/deep")));
    QVERIFY(w.remote().history().contains(QStringLiteral("/home/demo")));
  }

  // A link to a file goes as the file it points to (as the pane lists it); links to a folder or
  // to nothing are left out, and the job says so with their count instead of ending as if every
  // file had gone.
  void symbolicLinksAreSentOrReported() {
    World w;
    writeFile(w.local.path() + "/pics/a", "aaa");
    QDir().mkpath(w.local.path() + "/elsewhere");
    QVERIFY(QFile::link(w.local.path() + "/pics/a", w.local.path() + "/pics/to-a"));
    QVERIFY(QFile::link(w.local.path() + "/elsewhere", w.local.path() + "/pics/to-folder"));
    QVERIFY(QFile::link(w.local.path() + "/nowhere", w.local.path() + "/pics/to-nothing"));
    // A loop, and a link to the folder itself sent beside it.
    QVERIFY(QFile::link(w.local.path(), w.local.path() + "/pics/up"));
    QVERIFY(QFile::link(w.local.path() + "/pics", w.local.path() + "/pics-again"));
    open(w);
    QVERIFY(refreshed(w.local_()));
    sendToRemote(w, {"pics", "pics-again"});
    QVERIFY(waitUntil([&] { return allDone(w, 2); }));
    const JobProgress& row = w.jobs().jobTable.first();
    QCOMPARE(row.state, JobState::error);
    QVERIFY2(row.err.startsWith("3 symbolic links to a folder or to nothing skipped: "),
             qPrintable(row.err));
    QCOMPARE(readFile(w.remoteHome() + "/pics/a"), QByteArray("aaa"));
    QCOMPARE(readFile(w.remoteHome() + "/pics/to-a"), QByteArray("aaa"));
    QVERIFY(!QFileInfo(w.remoteHome() + "/pics/to-a").isSymLink());
    QVERIFY(!QFileInfo::exists(w.remoteHome() + "/pics/to-folder"));
    QVERIFY(!QFileInfo::exists(w.remoteHome() + "/pics/to-nothing"));
    QVERIFY(!QFileInfo::exists(w.remoteHome() + "/pics/up"));
    const JobProgress& again = w.jobs().jobTable.last();
    QCOMPARE(again.state, JobState::error);
    QCOMPARE(again.err, "1 symbolic link to a folder or to nothing skipped: " + w.local.path() +
                            "/pics-again");
    QVERIFY(!QFileInfo::exists(w.remoteHome() + "/pics-again"));
  }

  // Deleting a link to a folder deletes the link, never the files of the folder it leads to.
  void deletingALinkToAFolderKeepsTheFolder() {
    World w;
    writeFile(w.remoteHome() + "/real/a", "1");
    writeFile(w.remoteHome() + "/real/deep/b", "2");
    QDir().mkpath(w.remoteHome() + "/real/vacant");
    QVERIFY(QFile::link(w.remoteHome() + "/real", w.remoteHome() + "/shortcut"));
    open(w);
    waitTask(w.remote().removeAction({find(w.remote().directory(), "shortcut")}, false), 30000);
    QVERIFY(waitUntil([&] { return !QFileInfo(w.remoteHome() + "/shortcut").isSymLink(); }));
    QCOMPARE(readFile(w.remoteHome() + "/real/a"), QByteArray("1"));
    QCOMPARE(readFile(w.remoteHome() + "/real/deep/b"), QByteArray("2"));
    QVERIFY(QDir(w.remoteHome() + "/real/vacant").exists());
  }

  // A write that fails (here the target is the device that is always full) ends the job with the
  // system's reason.
  void fullDiskGivesTheReason() {
    if (!QFileInfo::exists("/dev/full")) QSKIP("no /dev/full here");
    World w;
    writeFile(w.local.path() + "/big.bin", QByteArray(4096, 'b'));
    QDir().mkpath(w.remoteHome());
    QVERIFY(QFile::link("/dev/full", w.remoteHome() + "/big.bin"));
    open(w);
    QVERIFY(refreshed(w.local_()));
    w.dialogs->overwriteAnswers.push_back({true, false});
    sendToRemote(w, {"big.bin"});
    QVERIFY(waitUntil([&] { return allDone(w, 1); }));
    const JobProgress& row = w.jobs().jobTable.first();
    QCOMPARE(row.state, JobState::error);
    // The file that could not be written is named, as the target side names it.
    QCOMPARE(row.err,
             QStringLiteral("Failed to write /home/demo/big.bin: No space left on device"));
  }

  // A transfer over a file that is there writes beside it and puts the new file in its place
  // only once it is whole: while the new one is being written (where a crash would leave it) and
  // after a cancel, the old file is as it was, and nothing else is left behind. The source is a
  // pipe the test writes, so that the job waits for the test at each step.
  void overwriteReplacesOnlyAWholeFile_data() {
    QTest::addColumn<bool>("download");
    QTest::addColumn<bool>("cancel");
    QTest::newRow("upload, cancelled") << false << true;
    QTest::newRow("download, cancelled") << true << true;
    QTest::newRow("upload, whole") << false << false;
    QTest::newRow("download, whole") << true << false;
  }
  void overwriteReplacesOnlyAWholeFile() {
    QFETCH(bool, download);
    QFETCH(bool, cancel);
    World w;
    const QString source = (download ? w.remoteHome() : w.local.path()) + "/big.bin";
    const QString target = (download ? w.local.path() : w.remoteHome()) + "/big.bin";
    const QByteArray old(3 << 20, 'o');
    writeFile(target, old);
    QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QDir().mkpath(QFileInfo(source).path());
    QCOMPARE(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
    open(w);
    QVERIFY(refreshed(w.local_()));
    w.dialogs->overwriteAnswers.push_back({true, false});
    FileController& from = download ? w.remote() : w.local_();
    FileController& to = download ? w.local_() : w.remote();
    spawn(from.sendFiles({find(from.directory(), "big.bin")}, !download, to.directoryData()));
    // The job opens the pipe once the overwrite is answered.
    int pipe = -1;
    const auto openPipe = [&] {
      if (pipe < 0)
        pipe = ::open(QFile::encodeName(source).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      return pipe >= 0;
    };
    // However the test ends, the job reads the pipe to its end and is not left waiting on it.
    const auto closePipe = qScopeGuard([&] {
      openPipe();
      if (pipe >= 0) ::close(pipe);
    });
    QVERIFY(waitUntil(openPipe));
    QCOMPARE(::fcntl(pipe, F_SETFL, 0), 0);
    const QByteArray fresh(2 << 20, 'n');
    for (qsizetype at = 0; at < fresh.size();) {
      const ssize_t n = ::write(pipe, fresh.constData() + at, size_t(fresh.size() - at));
      QVERIFY(n > 0);
      at += n;
    }
    const QString folder = QFileInfo(target).path();
    const QString part = folder + "/.big.bin.part";
    QVERIFY(waitUntil([&] { return QFileInfo(part).size() == fresh.size(); }));
    QCOMPARE(readFile(target), old);
    const int id = w.jobs().jobTable.first().id;
    if (cancel) {
      w.jobs().removeRow(id);
      waitTask(w.jobs().cancelJob(id));
      // The core takes the cancel after its answer: the pipe goes on giving data, never its end,
      // until the job has stopped reading it.
      const auto ignored = std::signal(SIGPIPE, SIG_IGN);
      const auto restore = qScopeGuard([&] { std::signal(SIGPIPE, ignored); });
      QCOMPARE(::fcntl(pipe, F_SETFL, O_NONBLOCK), 0);
      const QByteArray more(64 << 10, 'n');
      QVERIFY(waitUntil([&] {
        [[maybe_unused]] const ssize_t n = ::write(pipe, more.constData(), size_t(more.size()));
        return !QFileInfo::exists(part);
      }));
    }
    ::close(pipe);
    pipe = -1;
    QVERIFY(waitUntil([&] { return !QFileInfo::exists(part); }));
    if (cancel) {
      QCOMPARE(readFile(target), old);
    } else {
      QVERIFY(waitUntil([&] { return allDone(w, 1); }));
      QCOMPARE(w.jobs().jobTable.first().state, JobState::done);
      QCOMPARE(readFile(target), fresh);
    }
    // The file keeps its permissions, replaced or not.
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                    QDir::NoDotAndDotDot),
             QStringList{"big.bin"});
  }

  // A path longer than the system takes fails with that reason, not as a refusal.
  void overlongPathSaysSo() {
    World w;
    writeFile(w.local.path() + "/a.txt", "a");
    open(w);
    QVERIFY(refreshed(w.local_()));
    QString deep = QStringLiteral("/home/demo");
    while (deep.size() <= 4200) deep += "/" + QString(200, QLatin1Char('d'));
    const EntryRef entry = find(w.local_().directory(), "a.txt");
    const int id = w.jobs().addTransferJob(*entry, false);
    waitTask(core(window_->ctx())
                 .sessionSendFiles(w.ffi->sessionId(), id, entry->path, deep + "/a.txt", 0, false,
                                   false, false));
    QVERIFY(waitUntil([&] { return allDone(w, 1); }));
    const JobProgress& row = w.jobs().jobTable.first();
    QCOMPARE(row.state, JobState::error);
    QVERIFY2(row.err.endsWith(": File name too long"), qPrintable(row.err));
    QVERIFY2(row.err.startsWith("Failed to write /home/demo/ddd"), qPrintable(row.err));
  }

  // A declined file delete shows "Cancel"; a declined folder delete keeps its state's text.
  void declinedDeletes() {
    World w;
    writeFile(w.remoteHome() + "/keep.txt", "k");
    writeFile(w.remoteHome() + "/folder/a", "1");
    open(w);
    w.dialogs->removeAnswers = {{false, false}, {false, false}};
    waitTask(w.remote().removeAction({find(w.remote().directory(), "keep.txt")}, false), 30000);
    waitTask(w.remote().removeAction({find(w.remote().directory(), "folder")}, false), 30000);
    QCOMPARE(w.jobs().jobTable.size(), 2);
    const JobProgress& file = w.jobs().jobTable[0];
    const JobProgress& folder = w.jobs().jobTable[1];
    QCOMPARE(file.type, JobType::deleteFile);
    QCOMPARE(file.display(window_->ctx()), QStringLiteral("Cancel"));
    QCOMPARE(folder.type, JobType::deleteDir);
    QCOMPARE(folder.state, JobState::error);
    QCOMPARE(folder.display(window_->ctx()), QStringLiteral("Error"));
    QVERIFY(QFile::exists(w.remoteHome() + "/keep.txt"));
    QVERIFY(QFile::exists(w.remoteHome() + "/folder/a"));
  }

  void renameAndNewFolderFailuresAreShown() {
    World w;
    writeFile(w.remoteHome() + "/a.txt", "a");
    writeFile(w.remoteHome() + "/b.txt", "b");
    open(w, {}, {{"denied", QJsonArray{"locked"}}});
    w.dialogs->renameTexts = {"b.txt", "bad/name", "c.txt"};
    waitTask(w.remote().renameAction(find(w.remote().directory(), "a.txt"), false));
    QCOMPARE(w.dialogs->renameErrors, (QStringList{"Already exists", "Invalid file name"}));
    QVERIFY(waitUntil([&] { return QFile::exists(w.remoteHome() + "/c.txt"); }));
    w.remote().createDir(QStringLiteral("/home/demo/locked"));
    QVERIFY(waitUntil([&] { return !w.dialogs->errors.isEmpty(); }));
    QVERIFY2(w.dialogs->errors.first().contains("Permission denied"),
             qPrintable(w.dialogs->errors.first()));
    QCOMPARE(w.jobs().jobTable.size(), 0);
  }

  // File names that are no UTF-8 (and one holding a character of the form they travel in) list
  // with a text for each, and a download by folder or by name writes the same bytes; the
  // overwrite question names the file in the same form.
  void namesThatAreNoUtf8TravelBothWays() {
    World w;
    const std::string folder = (w.remoteHome() + "/mixed/").toStdString();
    const std::vector<std::string> names = {"\xff\xfe-not-utf8.txt", "\xef\x9e\x81-escape.txt",
                                            "half-\xc3.txt", "plain.txt"};
    QDir().mkpath(QString::fromStdString(folder));
    for (const std::string& n : names) std::ofstream(folder + n, std::ios::binary) << n;
    open(w);
    // Each download refreshes the panes; a read may wait for the one before it.
    const auto openedSlowly = [this](FileController& pane, const QString& path) {
      return opened(pane, path, 30000);
    };
    // The whole folder from the home the pane opens on, then one file by its listed name.
    QVERIFY(waitTask(w.local_().openDirectory(w.local.path())));
    spawn(w.remote().sendFiles({find(w.remote().directory(), QStringLiteral("mixed"))}, false,
                               w.local_().directoryData()));
    QVERIFY(waitUntil([&] { return allDone(w, 1); }));
    QCOMPARE(w.jobs().jobTable.first().state, JobState::done);
    // The download's end reads the remote pane's folder again (the first read was the session's
    // start): that read ends before the pane opens another folder, or it would show the home again.
    QVERIFY(waitUntil([&] {
      return calls(*w.ffi, "session_read_remote_dir").size() == 2 &&
             !w.model().fileFetcher().hasReadTask(QStringLiteral("/home/demo"));
    }));
    QVERIFY(openedSlowly(w.remote(), QStringLiteral("/home/demo/mixed")));
    QStringList listed;
    for (const EntryRef& e : w.remote().directory().entries) listed << e->name;
    listed.sort();
    const QStringList expected = {QStringLiteral("half-\uF7C3.txt"), QStringLiteral("plain.txt"),
                                  QStringLiteral("\uF7EF\uF79E\uF781-escape.txt"),
                                  QStringLiteral("\uF7FF\uF7FE-not-utf8.txt")};
    QCOMPARE(listed, expected);
    spawn(w.remote().sendFiles({find(w.remote().directory(), expected[3])}, false,
                               w.local_().directoryData()));
    QVERIFY(waitUntil([&] { return allDone(w, 2); }));
    QCOMPARE(w.jobs().jobTable.last().state, JobState::done);
    const auto bytesIn = [](const std::string& dir) {
      std::set<std::string> found;
      for (const auto& e : std::filesystem::directory_iterator(dir))
        found.insert(e.path().filename().string());
      return found;
    };
    const std::string local = w.local.path().toStdString();
    QVERIFY(bytesIn(local) == (std::set<std::string>{names[0], "mixed"}));
    QVERIFY(bytesIn(local + "/mixed") == std::set<std::string>(names.begin(), names.end()));
    for (const std::string& n : names) {
      std::ifstream in(local + "/mixed/" + n, std::ios::binary);
      QCOMPARE(std::string(std::istreambuf_iterator<char>(in), {}), n);
    }

    // Again: the file exists, the question names it as listed, the answer skips it.
    w.dialogs->overwriteAnswers.push_back({std::nullopt, false});
    spawn(w.remote().sendFiles({find(w.remote().directory(), expected[3])}, false,
                               w.local_().directoryData()));
    QVERIFY(waitUntil([&] { return allDone(w, 3); }));
    QCOMPARE(w.dialogs->overwriteAsked,
             QStringList{QStringLiteral("/home/demo/mixed/") + expected[3]});
    // QTemporaryDir cannot name these files to remove them.
    std::filesystem::remove_all(local + "/mixed");
    std::filesystem::remove(local + "/" + names[0]);
    std::filesystem::remove_all(folder);
  }

  // Names from the peer that would leave the target folder never reach the core.
  void hostileNamesNeverWriteOutside() {
    World w;
    writeFile(w.remoteHome() + "/..\\x", "plain name on a POSIX side");
    QTemporaryDir outer;
    const QString target = outer.path() + "/in";
    QDir().mkpath(target);
    open(w);
    QVERIFY(waitTask(w.local_().openDirectory(target)));
    QList<EntryRef> items;
    for (const char* name : {"..", "../x", "..\\x", "C:\\x", "/etc/x", ""}) {
      auto e = std::make_shared<Entry>();
      e->name = QString::fromUtf8(name);
      e->path = QStringLiteral("/home/demo/") + QString::fromUtf8(name);
      items << e;
    }
    waitTask(w.remote().sendFiles(items, false, w.local_().directoryData()));
    // Only "..\x" and "C:\x", plain names on the POSIX local side, are sent.
    const auto sent = calls(*w.ffi, "session_send_files");
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent[0][2].toString(), target + "/..\\x");
    QCOMPARE(sent[1][2].toString(), target + "/C:\\x");
    QVERIFY(waitUntil([&] { return allDone(w, 2); }));
    QCOMPARE(QDir(outer.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"in"});
    QCOMPARE(QDir(target).entryList(QDir::Files | QDir::Hidden), QStringList{"..\\x"});

    // On a Windows-style side the same names are refused in the listing itself.
    World win;
    writeFile(win.sandbox.path() + "/C/Users/demo/..\\x", "1");
    writeFile(win.sandbox.path() + "/C/Users/demo/C:x", "2");
    writeFile(win.sandbox.path() + "/C/Users/demo/fine", "3");
    open(win, {{"platform", "Windows"}});
    QVERIFY(refreshed(win.remote()));
    QStringList names;
    for (const EntryRef& e : win.remote().directory().entries) names << e->name;
    QCOMPARE(names, QStringList{"fine"});
  }

  // The core's listing text of a local folder large enough to be looked at by several threads,
  // with names that need escaping, that are no UTF-8, hidden ones, links to a folder and to
  // nothing, a folder and files of many sizes and times: byte for byte the text of a plain
  // read-and-stat of the folder, with and without the hidden entries. The same folder on the
  // remote pane (whose listing travels inside an event's text) lists the same entries.
  void listingTextOfABigFolder() {
    World w;
    open(w);
    const QByteArray folder = QFile::encodeName(w.remoteHome() + QStringLiteral("/big"));
    QVERIFY(QDir().mkpath(QString::fromUtf8(folder)));
    constexpr int kFiles = 20000;
    for (int i = 0; i < kFiles; ++i) {
      const QByteArray path = folder + QByteArray("/file-") + QByteArray::number(i * 7919 % kFiles);
      const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
      QVERIFY(fd >= 0);
      QVERIFY(::ftruncate(fd, off_t(i % 13) * 1000) == 0);
      const timespec times[2] = {{time_t(1700000000 + i * 17), 0},
                                 {time_t(1700000000 + i * 31), 0}};
      QVERIFY(::futimens(fd, times) == 0);
      ::close(fd);
    }
    const std::vector<std::string> odd = {"quote\"d",
                                          "back\\slash",
                                          "tab\tand\nline",
                                          "\x7f",
                                          "caf\xc3\xa9 \xe2\x82\xac",
                                          ".hidden",
                                          "\xef\x9e\x80 escape-like",
                                          "raw\xff\xfe"};
    for (const std::string& name : odd) {
      const int fd = ::open((folder + '/' + name.c_str()).constData(), O_CREAT | O_WRONLY, 0644);
      QVERIFY(fd >= 0);
      ::close(fd);
    }
    // The temporary folder's clean-up reads names as text: the name that is no UTF-8 goes here.
    const auto removeRaw = qScopeGuard([&] { ::unlink((folder + "/raw\xff\xfe").constData()); });
    QVERIFY(QDir().mkpath(QString::fromUtf8(folder + "/sub")));
    QVERIFY(::symlink("sub", (folder + "/to-sub").constData()) == 0);
    QVERIFY(::symlink("nowhere", (folder + "/to-nothing").constData()) == 0);
    // A name's bytes that are no UTF-8, and those of the characters that stand for such bytes,
    // travel as one of those characters each (U+F700 + the byte).
    const std::map<std::string, std::string> wire = {
        {"raw\xff\xfe", "raw\xef\x9f\xbf\xef\x9f\xbe"},
        {"\xef\x9e\x80 escape-like", "\xef\x9f\xaf\xef\x9e\x9e\xef\x9e\x80 escape-like"}};
    Pendrell& core = orvanta::core(window_->ctx());
    for (const bool showHidden : {false, true}) {
      const QString text = waitTask(
          core.sessionReadLocalDirSync(w.ffi->sessionId(), QFile::decodeName(folder), showHidden),
          60000);
      QCOMPARE(text, expectedListing(folder, showHidden, wire));
      QVERIFY(text.count(QStringLiteral("\"entry_type\"")) >= kFiles + 10);
    }
    // Each entry as the pane holds it; the pane leaves out what it does not show.
    const auto rows = [](const QList<EntryRef>& entries) {
      QStringList out;
      for (const EntryRef& e : entries)
        out << QStringLiteral("%1 %2 %3 ").arg(e->entryType).arg(e->modifiedTime).arg(e->size) +
                   e->name;
      out.sort();
      return out;
    };
    FileDirectory expected = FileDirectory::fromJsonText(expectedListing(folder, false, wire));
    expected.entries.removeIf(
        [](const EntryRef& e) { return !PathUtil::isSafeName(e->name, false); });
    QVERIFY(opened(w.remote(), QStringLiteral("/home/demo/big"), 60000));
    QCOMPARE(rows(w.remote().directory().entries), rows(expected.entries));
    QVERIFY(w.remote().directory().entries.size() >= kFiles + 8);
  }

  // A folder large enough to be prepared off the UI thread, on a Windows-style side: the unsafe
  // names are refused there too, every entry gets its Windows path, folders come first and the
  // rest in the order asked for, also when the order is asked for again after the listing.
  void largeListingIsCheckedAndOrdered() {
    World w;
    const QString folder = w.sandbox.path() + "/C/Users/demo/big";
    QDir().mkpath(folder);
    constexpr int kFiles = 2600;
    // Created in an order that is not the listing's.
    for (int i = 0; i < kFiles; ++i) {
      const int n = (i * 7919) % kFiles;
      writeFile(folder + QStringLiteral("/File-%1").arg(n, 4, 10, QLatin1Char('0')),
                QByteArray(n % 5, 'x'));
    }
    for (const char* name : {"zeta", "Alpha"}) QDir().mkpath(folder + "/" + name);
    writeFile(folder + "/..\\x", "1");
    writeFile(folder + "/C:x", "2");
    open(w, {{"platform", "Windows"}});
    QVERIFY(waitTask(w.remote().openDirectory(QStringLiteral("C:\\Users\\demo\\big"))));
    const QList<EntryRef>& entries = w.remote().directory().entries;
    QCOMPARE(entries.size(), kFiles + 2);
    QCOMPARE(entries[0]->name, QStringLiteral("Alpha"));
    QCOMPARE(entries[1]->name, QStringLiteral("zeta"));
    for (int i = 0; i < kFiles; ++i) {
      const QString name = QStringLiteral("File-%1").arg(i, 4, 10, QLatin1Char('0'));
      QCOMPARE(entries[i + 2]->name, name);
      QCOMPARE(entries[i + 2]->path, QStringLiteral("C:\\Users\\demo\\big\\") + name);
    }
    // Largest first among the files, then the name order back. A large listing is sorted off the
    // thread: the window keeps the old order until the new one is shown at once.
    QVERIFY(sorted(w.remote(), SortBy::size, true));
    QCOMPARE(w.remote().directory().entries[2]->size, 4);
    QCOMPARE(w.remote().directory().entries.last()->size, 0);
    QVERIFY(refreshed(w.remote()));
    QCOMPARE(w.remote().directory().entries.size(), kFiles + 2);
    QCOMPARE(w.remote().directory().entries[2]->size, 4);
    QVERIFY(sorted(w.remote(), SortBy::name, true));
    QCOMPARE(w.remote().directory().entries[2]->name, QStringLiteral("File-0000"));

    // Clicks in a row: the last order asked for is the one shown, whichever sort ends first; a
    // sort of a listing that was replaced meanwhile is dropped too.
    int shown = 0;
    const auto connection =
        connect(&w.remote(), &FileController::directoryChanged, this, [&] { ++shown; });
    w.remote().changeSortStyle(SortBy::size, true);
    w.remote().changeSortStyle(SortBy::modified, true);
    w.remote().changeSortStyle(SortBy::name, false);
    QThreadPool::globalInstance()->waitForDone();
    QVERIFY(waitUntil([&] { return shown > 0; }));
    // The earlier sorts' results, delivered after the last one, leave the order alone.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(w.remote().directory().entries[0]->name, QStringLiteral("zeta"));
    QCOMPARE(w.remote().directory().entries[2]->name, QStringLiteral("File-2599"));
    QCOMPARE(w.remote().directory().entries.last()->name, QStringLiteral("File-0000"));
    const QList<EntryRef> before = w.remote().directory().entries;
    w.remote().changeSortStyle(SortBy::size, true);
    QVERIFY(refreshed(w.remote()));
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    disconnect(connection);
    // The refreshed listing came in the size order asked for, and the stale sort left it alone.
    QCOMPARE(w.remote().directory().entries.size(), kFiles + 2);
    QCOMPARE(w.remote().directory().entries[2]->size, 4);
    QCOMPARE(w.remote().directory().entries.last()->size, 0);
    QVERIFY(!before.contains(w.remote().directory().entries[2]));
  }
};

QTEST_MAIN(TestFileTransfer)
#include "test_file_transfer.moc"
