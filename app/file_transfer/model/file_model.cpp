#include "file_transfer/model/file_model.h"

#include <qcoro/qcorofuture.h>
#include <QFuture>
#include <QPromise>
#include <stdexcept>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "base/wait_ended.h"
#include "context/platform_ffi.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "session/ffi.h"

namespace orvanta {

namespace {

QString dump(const EventMap& event) {
  return fromStd(event.dump());
}

std::optional<int> jobIdOf(const EventMap& event) {
  const auto text = eventText(event, "id");
  return text ? parseDecimalInt(*text) : std::nullopt;
}

QString optionalText(const std::optional<bool>& v) {
  return v ? (*v ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("null");
}

}  // namespace

FileModel::FileModel(FFI& parent) : parent_(&parent) {
  WindowContext& context = parent.context();
  auto getSessionID = [this] { return this->getSessionID(); };
  auto getDialogs = [this] { return dialogs(); };
  dialogs_ = std::make_shared<OverlayFileDialogs>(parent);
  fileFetcher_ = std::make_unique<FileFetcher>(context, getSessionID);
  jobController_ = std::make_unique<JobController>(context, getSessionID, getDialogs);
  localController_ = std::make_unique<FileController>(FileController::Deps{
      context, *fileFetcher_, [this] { return remoteController_->directoryData(); }, getSessionID,
      true, *jobController_, parent_, getDialogs});
  remoteController_ = std::make_unique<FileController>(FileController::Deps{
      context, *fileFetcher_, [this] { return localController_->directoryData(); }, getSessionID,
      false, *jobController_, parent_, getDialogs});
  evtLoop_ = std::make_unique<FileDialogEventLoop>(context.clock());
  listingReader_.setMaxThreadCount(1);
}

FileModel::~FileModel() {
  // The members go in reverse order, the fetcher last: as it goes it lets its waiters go, and the
  // reads they belong to (a pane's refresh, the re-read after a job) would run on into controllers
  // already destroyed. Marked going, every task tied to this model ends at that wait instead.
  markOwnerGoing(*this);
}

QUuid FileModel::getSessionID() const {
  if (!parent_) throw std::runtime_error("the session of the file transfer is gone");
  return parent_->sessionId();
}

FileDialogs* FileModel::dialogs() const {
  return parent_ ? dialogs_.get() : nullptr;
}

void FileModel::setDialogs(std::shared_ptr<FileDialogs> dialogs) {
  dialogs_ = std::move(dialogs);
}

TiedTask<void> FileModel::onReady() {
  // A reconnect brings the peer's description again; the panes start once.
  if (started_) co_return;
  started_ = true;
  evtLoop_->onReady();
  co_await localController_->onReady();
  co_await remoteController_->onReady();
  ready_ = true;
  emit readyChanged();
}

TiedTask<void> FileModel::close() {
  evtLoop_->close();
  if (FileDialogs* d = dialogs()) d->dismissAll();
  co_await localController_->close();
  co_await remoteController_->close();
}

TiedTask<void> FileModel::refreshAll() {
  co_await localController_->refresh();
  co_await remoteController_->refresh();
}

// Events
// --------------------------------------------------------------------------------------------

void FileModel::receiveFileDir(EventMap event) {
  const auto isLocal = eventText(event, "is_local");
  const auto value = event.is_object() ? event.find("value") : event.end();
  if (value == event.end() || !value->is_string()) {
    const QString error = QStringLiteral("\"value\" of \"file_dir\" is not a text");
    if (isLocal == QStringLiteral("false"))
      debugPrint(QStringLiteral("initDirAndHome err=") + error);
    return;
  }
  std::string& text = value->get_ref<std::string&>();
  // A listing of many entries is read on a thread of its own, so that the window keeps turning;
  // the reads waiting for an answer do not time out meanwhile, as this may be theirs. Listings
  // are handed on in the order they came, so a small one waits for a big one before it.
  if (text.size() < kInlineListingBytes && listingsInFlight_ == 0) {
    deliverFileDir(parseListing(text), isLocal);
    return;
  }
  spawn(readFileDir(std::move(text), isLocal), QStringLiteral("file_dir"));
}

FileModel::ParsedListing FileModel::parseListing(const std::string& text) {
  try {
    return FileDirectory::fromJsonUtf8(text);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  }
}

TiedTask<void> FileModel::readFileDir(std::string text, std::optional<QString> isLocal) {
  ++listingsInFlight_;
  fileFetcher_->beginReadingAnswer();
  auto promise = std::make_shared<QPromise<ParsedListing>>();
  QFuture<ParsedListing> parsing = promise->future();
  // One listing at a time, in the order they came: their answers keep that order.
  listingReader_.start([promise, text = std::move(text)] {
    promise->start();
    promise->addResult(parseListing(text));
    promise->finish();
  });
  ParsedListing parsed = co_await parsing;
  --listingsInFlight_;
  fileFetcher_->endReadingAnswer();
  deliverFileDir(std::move(parsed), isLocal);
}

void FileModel::deliverFileDir(ParsedListing parsed, const std::optional<QString>& isLocal) {
  const bool remote = isLocal == QStringLiteral("false");
  if (const QString* error = std::get_if<QString>(&parsed)) {
    if (remote) debugPrint(QStringLiteral("initDirAndHome err=") + *error);
    if (isLocal) debugPrint(QStringLiteral("tryCompleteJob err: ") + *error);
    return;
  }
  FileDirectory& dir = std::get<FileDirectory>(parsed);
  // The pane's copy shares the entries; formatting them again for the read gives the same paths.
  if (remote) remoteController_->initDirAndHome(dir);
  if (isLocal) fileFetcher_->tryCompleteTask(std::move(dir));
}

void FileModel::receiveEmptyDirs(const EventMap& event) {
  fileFetcher_->tryCompleteEmptyDirsTask(eventText(event, "value"), eventText(event, "is_local"));
}

void FileModel::handleJobProgress(const EventMap& event) {
  jobController_->tryUpdateJobProgress(event);
}

TiedTask<void> FileModel::handleJobDone(EventMap event) {
  if (jobController_->jobDone(event)) co_await refreshAfterJob();
}

Clock& FileModel::rereadClock() const {
  return rereadClock_ != nullptr ? *rereadClock_ : parent_->context().clock();
}

TiedTask<void> FileModel::refreshAfterJob() {
  rereadPending_ = true;
  // The re-read that runs, or waits for its turn, may have begun before this job ended: the
  // one after it covers this job and every other that ends before that one begins.
  if (refreshing_ || !parent_) co_return;
  refreshing_ = true;
  try {
    while (rereadPending_) {
      if (lastRereadMs_) {
        const qint64 left = *lastRereadMs_ + kRereadInterval.count() - rereadClock().nowMs();
        if (left > 0) co_await rereadClock().sleep(std::chrono::milliseconds(left));
      }
      rereadPending_ = false;
      lastRereadMs_ = rereadClock().nowMs();
      co_await refreshAll();
    }
  } catch (const OwnerGone&) {
    throw;
  } catch (const WaitEnded&) {
    // The window's clock ended: the window is going, and the panes with it.
    refreshing_ = false;
    co_return;
  } catch (...) {
    refreshing_ = false;
    throw;
  }
  refreshing_ = false;
}

void FileModel::handleJobError(const EventMap& event) {
  if (const auto id = jobIdOf(event)) {
    const auto err = eventText(event, "err");
    fileFetcher_->tryCompleteRecursiveTaskWithError(*id,
                                                    err.value_or(QStringLiteral("Unknown error")));
  }
  jobController_->jobError(event);
}

TiedTask<void> FileModel::loadLastJob(EventMap event) {
  co_await jobController_->loadLastJob(std::move(event));
}

void FileModel::updateFolderFiles(const EventMap& event) {
  jobController_->updateFolderFiles(event);
}

// Overwrite questions ----------------------------------------------------------------------------

void FileModel::answerSkip(const EventMap& event) {
  const auto id = jobIdOf(event);
  const auto fileNum = eventText(event, "file_num");
  const auto num = fileNum ? parseDecimalInt(*fileNum) : std::nullopt;
  if (!id || !num || !parent_ || jobController_->cancelledByUser(*id)) return;
  spawn(core(parent_->context())
            .sessionSetConfirmOverrideFile(getSessionID(), *id, *num, false, false,
                                           eventText(event, "is_upload") == QStringLiteral("true")),
        QStringLiteral("session_set_confirm_override_file"));
}

void FileModel::postOverrideFileConfirm(const EventMap& event) {
  const auto id = jobIdOf(event);
  if (id && jobController_->hasTransferConflictJob(*id)) {
    auto e = std::make_shared<FileDialogEvent>();
    e->data = event;
    e->model = this;
    evtLoop_->pushEvent(std::move(e));
    return;
  }
  debugPrint(QStringLiteral("Ignore stale override confirm event: ") + dump(event));
  // A job the core still runs waits for an answer: it gets a skip rather than none.
  answerSkip(event);
}

TiedTask<std::optional<bool>> FileModel::showFileConfirmDialog(QString title, QString path,
                                                               bool identical) {
  applyToAllConflicts = false;
  FileDialogs* d = dialogs();
  if (d == nullptr || !d->available()) co_return std::nullopt;
  const FileDialogAnswer answer = co_await d->confirmOverwrite(title, path, identical);
  applyToAllConflicts = answer.applyToAll;
  co_return answer.decision;
}

TiedTask<void> FileModel::overrideFileConfirm(EventMap event, std::optional<bool> decision,
                                              bool skip) {
  const int id = jobIdOf(event).value_or(0);
  if (id == 0 || !jobController_->hasTransferConflictJob(id)) {
    debugPrint(QStringLiteral("Ignore override confirm for inactive job: ") + dump(event));
    answerSkip(event);
    co_return;
  }
  if (!decision && !skip) {
    applyToAllConflicts = false;
    decision = co_await showFileConfirmDialog(
        translate(parent_->context(), QStringLiteral("Overwrite")), eventTextOr(event, "read_path"),
        eventText(event, "is_identical") == QStringLiteral("true"));
  }
  if (!jobController_->hasTransferConflictJob(id)) {
    debugPrint(QStringLiteral("Ignore override confirm result for inactive job: ") + dump(event));
    answerSkip(event);
    co_return;
  }
  if (decision == false) {
    co_await jobController_->cancelTransferConflictBatch(id);
  } else {
    const bool remember = applyToAllConflicts;
    if (remember) {
      jobController_->rememberTransferConflictBatch(id, decision);
      evtLoop_->skip = !decision.has_value();
    }
    const auto fileNum = eventText(event, "file_num");
    const int num = fileNum ? parseDecimalInt(*fileNum).value_or(0) : 0;
    co_await core(parent_->context())
        .sessionSetConfirmOverrideFile(getSessionID(), id, num, decision == true, remember,
                                       eventText(event, "is_upload") == QStringLiteral("true"));
  }
  if (applyToAllConflicts) evtLoop_->overrideConfirm = decision;
}

// The loop ----------------------------------------------------------------------------------------

void FileDialogEventLoop::onPreConsume(FileDialogEvent& event) {
  FileModel* model = event.model.data();
  const auto idText = eventText(event.data, "id");
  const auto id = idText ? parseDecimalInt(*idText) : std::nullopt;
  const std::optional<int> batch =
      model && id ? model->jobController().transferConflictBatchId(*id) : std::nullopt;
  const bool remembered = model && batch && batch == model->jobController().rememberedBatchId();
  if (batchId == batch || remembered) {
    batchId = batch;
  } else {
    batchId = batch;
    overrideConfirm.reset();
    skip = false;
  }
  if (remembered) {
    overrideConfirm = model->jobController().transferConflictRememberOverrideConfirm(batch);
    skip = !overrideConfirm.has_value();
  }
  event.overrideConfirm = overrideConfirm;
  event.skip = skip;
  debugPrint(QStringLiteral("FileDialogEventLoop: consuming<jobId: ") + idText.value_or(QString()) +
             QStringLiteral(" batchId: ") +
             (batch ? QString::number(*batch) : QStringLiteral("null")) +
             QStringLiteral(" overrideConfirm: ") + optionalText(overrideConfirm) +
             QStringLiteral(", skip: ") +
             (skip ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(">"));
}

void FileDialogEventLoop::onEventsClear() {
  batchId.reset();
  overrideConfirm.reset();
  skip = false;
}

QCoro::Task<void> FileDialogEventLoop::consume(std::shared_ptr<FileDialogEvent> event) {
  // Without its model the question has no callback.
  if (FileModel* model = event->model.data())
    co_await model->overrideFileConfirm(event->data, event->overrideConfirm, event->skip);
}

}  // namespace orvanta
