/*
 * Fills the job table, applies the core's job events to it and builds the status texts from its
 * rows. An add method makes a row with a new id and signals the table's change; later events find
 * the row by that id and change it in place. An event whose id has no row is an ordinary case,
 * since operations such as a rename have none. A delete's result also goes to the one wait of the
 * result listener. Conflict batches group jobs so that one overwrite answer can serve the group or
 * one cancel can end it, and a job leaves its batch when it ends.
 */
#include "file_transfer/model/job_controller.h"

#include <algorithm>
#include <cmath>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "context/platform_ffi.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "file_transfer/model/file_dialogs.h"

namespace orvanta {

namespace {

using namespace std::chrono_literals;

QString eventDump(const EventMap& event) {
  return fromStd(event.dump());
}

// The text must be ASCII digits with at most a leading minus: "-12" gives -12, while "", "-", "+5"
// and " 5" give nothing. toLongLong alone would take the last two; its ok flag is still needed for
// values beyond 64 bits.
std::optional<qint64> parseDecimal64(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    // isDigit also accepts the digits of other scripts, hence the bound of 128.
    if (!(c.isDigit() && c.unicode() < 128) &&
        !(i == 0 && c == QLatin1Char('-') && text.size() > 1))
      return std::nullopt;
  }
  bool ok = false;
  const qint64 v = text.toLongLong(&ok);
  return ok ? std::optional<qint64>(v) : std::nullopt;
}

// A missing field and a malformed one look the same here; a caller that must tell them apart reads
// the text first, as jobDone does.
std::optional<int> decimalField(const EventMap& event, const char* key) {
  const auto text = eventText(event, key);
  return text ? parseDecimalInt(*text) : std::nullopt;
}

std::optional<double> realField(const EventMap& event, const char* key) {
  const auto text = eventText(event, key);
  if (!text) return std::nullopt;
  bool ok = false;
  const double v = text->toDouble(&ok);
  return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

}  // namespace

// Rows -----------------------------------------------------------------------------------------

QString JobProgress::display(WindowContext& context) const {
  // The mark of a cancelled row is this text in err, written by updateJobStatus and
  // cancelTransferConflictBatch. The state alone can't tell, since a cancelled transfer may be in
  // done like a finished one.
  const bool cancelled = err == QLatin1String("cancel");
  // A transfer the user cancelled has ended; a declined file delete says so in any state. A
  // declined folder delete keeps its state's text (an error), with its count after it.
  if (type == JobType::transfer && state == JobState::done && cancelled)
    return translate(context, QStringLiteral("Cancel"));
  if (type == JobType::deleteFile && cancelled) return translate(context, QStringLiteral("Cancel"));
  // jobError puts a skipped transfer in done and leaves this text in err.
  if (type == JobType::transfer && state == JobState::done && err == QLatin1String("skipped"))
    return translate(context, QStringLiteral("Skipped"));
  return JobStateDisplay::display(context, state);
}

// Not const, because a done row gets its finished size set to the total here, which percentText
// then reads.
QString JobProgress::getStatus(WindowContext& context) {
  // fileNum counts from 0, so once progress was seen, fileNum 2 of 5 shows 3/5; before that it
  // shows as it is. The limit holds the count at 0 while a folder's numEntries is still unknown.
  int count = std::min(progressSeen ? fileNum + 1 : fileNum, numEntries);
  if (state == JobState::done) {
    count = numEntries;
    finishedSize = totalSize;
  }
  const QString countText = QString::number(count) + QLatin1Char('/') +
                            QString::number(numEntries) + QStringLiteral(" files");
  const QString totalText = totalSize > 0 ? readableFileSize(double(totalSize)) : QString();
  const QString progressText = finishedSize > 0 && totalSize > 0
                                   ? readableFileSize(double(finishedSize)) +
                                         QStringLiteral(" / ") + readableFileSize(double(totalSize))
                                   : QString();
  switch (type) {
    case JobType::deleteFile:
      return display(context);
    case JobType::deleteDir: {
      QString s =
          state == JobState::done || state == JobState::error ? display(context) : QString();
      s += (s.isEmpty() ? QString() : QStringLiteral(" ")) + countText;
      if (!totalText.isEmpty()) s += QStringLiteral(", ") + totalText;
      return s;
    }
    // A running transfer leaves out the state word and shows finished and total size, as in "3/5
    // files, " and the two sizes. Other states but none start with the state word and show the
    // total alone.
    case JobType::transfer: {
      QString s =
          state != JobState::inProgress && state != JobState::none ? display(context) : QString();
      s += (s.isEmpty() ? QString() : QStringLiteral(", ")) + countText;
      if (state != JobState::inProgress && !totalText.isEmpty())
        s += QStringLiteral(", ") + totalText;
      if (state == JobState::inProgress && !progressText.isEmpty())
        s += QStringLiteral(", ") + progressText;
      return s;
    }
  }
  return {};
}

// A total of 0 gives 0% and avoids the division. 150 of 400 is 37.5, which rounds to 38%.
QString JobProgress::percentText() const {
  const double ratio = totalSize > 0 ? double(finishedSize) / double(totalSize) : 0.0;
  return QString::number(qint64(std::llround(ratio * 100))) + QLatin1Char('%');
}

// Asks the core synchronously. When the call throws or the answer is no integer, the window's own
// counter is raised and used, so a caller gets an id in both cases.
int JobID::next(WindowContext& context) {
  QString error;
  try {
    const QString text = core(context).mainGetCommonSync(QStringLiteral("transfer-job-id"));
    if (const auto id = parseDecimalInt(text)) return *id;
    error = QStringLiteral("not an integer: ") + text;
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  }
  debugPrint(QStringLiteral("Failed to get transfer job id: ") + error);
  JobID& ids = context.jobIds();
  return ++ids.counter_;
}

// Delete results ----------------------------------------------------------------------------------

QCoro::Task<EventMap> JobResultListener::start(int jobId, int fileNum) {
  // A single set of members holds the job id, file number and timer, so a second wait would
  // overwrite the first. The exception reaches the caller through the task it awaits.
  if (waiter_) throw CompleterError(QStringLiteral("Already start listen"));
  Completer<EventMap> waiter;
  waiter_ = waiter;
  jobId_ = jobId;
  fileNum_ = fileNum;
  // The waiter is copied and cleared before it fails, so that code resumed by the failure can
  // start the next wait.
  timer_ = clock_.singleShot(5s, [this] {
    if (!waiter_) return;
    Completer<EventMap> w = *waiter_;
    waiter_.reset();
    w.fail(QStringLiteral("Time out"));
  });
  co_return co_await std::move(waiter).future();
}

void JobResultListener::complete(const EventMap& event) {
  if (!waiter_) return;
  // A missing or malformed id is an empty optional, which equals no job id, so such an event is
  // passed over.
  if (decimalField(event, "id") != jobId_) return;
  // An event without a file number matches on the job id alone. With one, both must match: a wait
  // for job 7, file 2 ignores job 7, file 3.
  if (const auto text = eventText(event, "file_num")) {
    if (parseDecimalInt(*text) != fileNum_) return;
  }
  // The timer goes first, or it could later fail a wait started after this one. As in the timeout,
  // the waiter is cleared before the result is handed over.
  timer_.cancel();
  Completer<EventMap> w = *waiter_;
  waiter_.reset();
  w.complete(event);
}

// The awaiting code gets a failure with "Cancelled", not a result. Without a wait nothing happens.
void JobResultListener::stop() {
  if (!waiter_) return;
  timer_.cancel();
  Completer<EventMap> w = *waiter_;
  waiter_.reset();
  w.fail(QStringLiteral("Cancelled"));
}

// The table ---------------------------------------------------------------------------------------

JobController::JobController(WindowContext& context, std::function<QUuid()> getSessionID,
                             std::function<FileDialogs*()> getDialogs, QObject* parent)
    : QObject(parent),
      jobResultListener(context.clock()),
      context_(context),
      getSessionID_(std::move(getSessionID)),
      getDialogs_(std::move(getDialogs)),
      lastOneWayTipTime_(context.clock().nowMs()) {}

int JobController::addJob(JobProgress row) {
  // The id is read before the row is moved from.
  const int id = row.id;
  jobTable << std::move(row);
  notify();
  return id;
}

namespace {

// Only builds the row and leaves the table alone, which lets addTransferJobs add many rows and
// signal once.
JobProgress transferRow(WindowContext& context, const Entry& entry, bool isRemote) {
  JobProgress row;
  row.type = JobType::transfer;
  row.state = JobState::inProgress;
  row.id = JobID::next(context);
  row.isRemote = isRemote;
  row.jobName = entry.path;
  row.totalSize = entry.size;
  // A file is a job of one file; a folder's count comes with the core's count of its files.
  if (entry.isFile()) row.numEntries = 1;
  return row;
}

}  // namespace

int JobController::addTransferJob(const Entry& entry, bool isRemote) {
  return addJob(transferRow(context_, entry, isRemote));
}

QList<int> JobController::addTransferJobs(const QList<EntryRef>& entries, bool isRemote) {
  QList<int> ids;
  ids.reserve(entries.size());
  for (const EntryRef& e : entries) {
    JobProgress row = transferRow(context_, *e, isRemote);
    ids << row.id;
    jobTable << std::move(row);
  }
  // The list of a send of many files changes once, not once per file.
  if (!ids.isEmpty()) notify();
  return ids;
}

// numEntries stays 0, as the status text of a file delete shows only its state.
int JobController::addDeleteFileJob(const Entry& entry, bool isRemote) {
  JobProgress row;
  row.type = JobType::deleteFile;
  row.state = JobState::none;
  row.id = JobID::next(context_);
  row.isRemote = isRemote;
  row.jobName = entry.path;
  row.totalSize = entry.size;
  return addJob(std::move(row));
}

// The file count must be right from the start, because jobDone compares each result's file number
// with it to find the last one.
int JobController::addDeleteDirJob(const Entry& entry, bool isRemote, int fileCount) {
  JobProgress row;
  row.type = JobType::deleteDir;
  row.state = JobState::none;
  row.id = JobID::next(context_);
  row.isRemote = isRemote;
  row.jobName = entry.path;
  row.totalSize = entry.size;
  row.numEntries = fileCount;
  return addJob(std::move(row));
}

// Gives the row's index, or -1. The index holds only until rows are removed, so look it up again
// after anything that may change the table.
int JobController::getJob(int id) const {
  for (qsizetype i = 0; i < jobTable.size(); ++i)
    if (jobTable[i].id == id) return int(i);
  return -1;
}

void JobController::updateJobStatus(int id, std::optional<int> fileNum,
                                    std::optional<JobState> state) {
  const int i = getJob(id);
  if (i < 0) return;
  JobProgress& row = jobTable[i];
  row.progressSeen = true;
  if (fileNum) row.fileNum = *fileNum;
  // Written whatever the state is. jobError spares a row with this mark only in state done; in
  // state error a later job error replaces the text.
  row.err = QStringLiteral("cancel");
  row.state = state.value_or(JobState::error);
  notify();
}

// The job leaves its batch and is marked as cancelled before the core is called, so a question
// that arrives during the wait already finds it cancelled. The row isn't touched here. Ids stay in
// cancelledJobs_ for the life of the controller.
QCoro::Task<void> JobController::cancelJob(int id) {
  unregisterTransferConflictJob(id);
  cancelledJobs_.insert(id);
  const QUuid session = getSessionID_();
  co_await core(context_).sessionCancelJob(session, id);
}

// The request is spawned and not awaited: the row shows as in progress at once, before the core
// has answered.
void JobController::resumeJob(int id) {
  const int i = getJob(id);
  if (i < 0) {
    debugPrint(QStringLiteral("jobId ") + QString::number(id) + QStringLiteral(" is not exists"));
    return;
  }
  JobProgress& row = jobTable[i];
  spawn(core(context_).sessionResumeJob(getSessionID_(), row.id, row.isRemote),
        QStringLiteral("session_resume_job"));
  row.state = JobState::inProgress;
  notify();
}

// Only the row goes; the core isn't told and the batch keeps the job. Later events for the id take
// the paths for jobs without a row.
void JobController::removeRow(int id) {
  const int i = getJob(id);
  if (i < 0) return;
  jobTable.removeAt(i);
  notify();
}

// Job events --------------------------------------------------------------------------------------

void JobController::tryUpdateJobProgress(const EventMap& event) {
  const auto fail = [&] {
    debugPrint(QStringLiteral("Failed to tryUpdateJobProgress, evt: ") + eventDump(event));
  };
  const auto id = decimalField(event, "id");
  if (!id) return fail();
  const int i = getJob(*id);
  // An id without a row is passed over silently; only malformed fields are logged.
  if (i < 0) return;
  JobProgress& row = jobTable[i];
  const auto fileNum = decimalField(event, "file_num");
  if (!fileNum) return fail();
  row.fileNum = *fileNum;
  const auto speed = realField(event, "speed");
  if (!speed) return fail();
  row.speed = *speed;
  const auto finished = eventText(event, "finished_size");
  const auto finishedSize = finished ? parseDecimal64(*finished) : std::nullopt;
  if (!finishedSize) return fail();
  row.finishedSize = *finishedSize;
  row.progressSeen = true;
  notify();
}

bool JobController::jobDone(const EventMap& event) {
  // The wait gets the event before the row is looked up, so it ends even if the row has been
  // removed.
  if (jobResultListener.isWaiting()) jobResultListener.complete(event);
  const int id = decimalField(event, "id").value_or(-1);
  // The watched operation has succeeded, so its entry must go, or a later error under this id
  // would be reported in its name.
  std::erase_if(watchedJobs_, [id](const auto& w) { return w.first == id; });
  const int i = getJob(id);
  if (i < 0) {
    unregisterTransferConflictJob(id);
    return true;
  }
  JobProgress& row = jobTable[i];
  row.progressSeen = true;
  switch (row.type) {
    case JobType::deleteFile:
      row.state = JobState::done;
      break;
    case JobType::deleteDir: {
      const auto text = eventText(event, "file_num");
      // A result without a file number counts as file 0, a malformed one changes nothing. With 3
      // entries, results 0 and 1 leave the row open and 2 ends it; an empty folder ends at its
      // first result, since 0 >= -1.
      const std::optional<int> fileNum = text ? parseDecimalInt(*text) : std::optional<int>(0);
      if (fileNum) {
        // A result behind the row's number must not move the count back.
        if (*fileNum < row.fileNum) return true;
        row.fileNum = *fileNum;
        if (*fileNum >= row.numEntries - 1) row.state = JobState::done;
      }
      break;
    }
    case JobType::transfer: {
      const auto text = eventText(event, "file_num");
      if (!text) {
        row.fileNum = 0;
        row.speed = 0;
      } else {
        if (const auto n = parseDecimalInt(*text)) row.fileNum = *n;
        row.speed = realField(event, "speed").value_or(0);
      }
      // err is left as it is, so a row marked "cancel" still reads as cancelled.
      row.state = JobState::done;
      break;
    }
  }
  notify();
  const bool ended = row.state == JobState::done || row.state == JobState::error;
  const JobType type = row.type;
  if (ended) unregisterTransferConflictJob(id);
  // Deleting a folder of 500 files asks for a refresh when the row has ended, not after each file
  // in turn.
  return type != JobType::deleteDir || ended;
}

void JobController::jobError(const EventMap& event) {
  // A missing err becomes "null" and a value that is no string its JSON text, so the comparisons
  // below work on plain text.
  const QString err = [&] {
    const auto it = event.find("err");
    if (it == event.end()) return QStringLiteral("null");
    return it->is_string() ? fromStd(it->get<std::string>()) : fromStd(it->dump());
  }();
  const auto id = decimalField(event, "id");
  if (!id) {
    debugPrint(QStringLiteral("Ignore job error with invalid id: ") + eventDump(event));
    return;
  }
  const int i = getJob(*id);
  if (i < 0) {
    unregisterTransferConflictJob(*id);
    // An operation without a row (rename, new folder) that failed: the user asked for it.
    const auto watched = std::find_if(watchedJobs_.begin(), watchedJobs_.end(),
                                      [&](const auto& w) { return w.first == *id; });
    if (watched != watchedJobs_.end()) {
      // The text is copied because the erase destroys the entry. Erasing before the dialog also
      // means one failure is reported once.
      const QString what = watched->second;
      watchedJobs_.erase(watched);
      if (FileDialogs* dialogs = getDialogs_(); dialogs && dialogs->available())
        dialogs->showError(QStringLiteral("custom-error-nook-nocancel-hasclose"),
                           QStringLiteral("Error"), what + QStringLiteral(": ") + err);
      else
        debugPrint(what + QStringLiteral(" failed: ") + err);
    }
  } else {
    JobProgress& row = jobTable[i];
    // A transfer cancelled with its batch is already settled; a late error from the core must not
    // turn "Cancel" into an error.
    if (row.state == JobState::done && row.err == QLatin1String("cancel")) return;
    row.state = JobState::error;
    row.err = err;
    row.progressSeen = true;
    const auto fileNum = decimalField(event, "file_num");
    switch (row.type) {
      case JobType::transfer:
        if (fileNum) row.fileNum = *fileNum;
        // The core reports a skipped transfer as an error, but the row ends as done with its full
        // size, so its percentage reads 100%.
        if (err == QLatin1String("skipped")) {
          row.state = JobState::done;
          row.finishedSize = row.totalSize;
        }
        break;
      case JobType::deleteDir:
        // The wait is completed with the error event, not failed, so the awaiting code must look
        // at err in the result.
        if (jobResultListener.isWaiting()) jobResultListener.complete(event);
        if (fileNum) row.fileNum = *fileNum;
        break;
      case JobType::deleteFile:
        if (jobResultListener.isWaiting()) jobResultListener.complete(event);
        break;
    }
    notify();
    unregisterTransferConflictJob(*id);
  }
  // Many jobs can fail with this tip in a row, so it is shown at most once in 3 s: after one at
  // 10000 ms, one at 12500 is held back and one at 13001 is shown. The time moves only when a
  // dialog was really shown, and it starts at the controller's construction.
  if (err == QLatin1String("one-way-file-transfer-tip") &&
      context_.clock().nowMs() - lastOneWayTipTime_ > 3000) {
    FileDialogs* dialogs = getDialogs_();
    if (dialogs && dialogs->available()) {
      lastOneWayTipTime_ = context_.clock().nowMs();
      dialogs->showError(QStringLiteral("custom-nocancel"), QStringLiteral("Error"), err);
    }
  }
  debugPrint(QStringLiteral("jobError ") + eventDump(event));
}

// Checks the whole stored job before it changes anything, so a malformed one throws and leaves no
// row behind. The event is taken by value because the coroutine may outlive the caller's copy.
QCoro::Task<void> JobController::loadLastJob(EventMap event) {
  debugPrint(QStringLiteral("load last job: ") + eventDump(event));
  const auto valueText = eventText(event, "value");
  if (!valueText) throw EventValueError("\"value\" of \"load_last_job\" is not a text");
  const EventMap job = decodeEventObject(*valueText);
  // The second argument is the type test to apply, such as is_string. The reference returned
  // points into job, which lives as long as the coroutine.
  const auto need = [&](const char* key, bool (EventMap::*is)() const noexcept) -> const EventMap& {
    const auto it = job.find(key);
    if (it == job.end() || !((*it).*is)())
      throw EventValueError(std::string("stored job lacks \"") + key + "\"");
    return *it;
  };
  const QString remote = fromStd(need("remote", &EventMap::is_string).get<std::string>());
  const QString to = fromStd(need("to", &EventMap::is_string).get<std::string>());
  const bool showHidden = need("show_hidden", &EventMap::is_boolean).get<bool>();
  const EventMap& fileNumValue = need("file_num", &EventMap::is_number_integer);
  const int fileNum = int(std::clamp<qint64>(fileNumValue.get<qint64>(), 0, INT32_MAX));
  const bool isRemote = need("is_remote", &EventMap::is_boolean).get<bool>();
  // auto_start and id are optional: a missing one or one of the wrong type means no automatic
  // start, not an error.
  const auto autoStartIt = job.find("auto_start");
  const bool autoStart =
      autoStartIt != job.end() && autoStartIt->is_boolean() && autoStartIt->get<bool>();
  const auto idIt = job.find("id");
  std::optional<qint64> storedId;
  if (idIt != job.end() && idIt->is_number_integer()) storedId = idIt->get<qint64>();

  // With auto_start and a stored id of 12 the job keeps 12 and gets no row here. Otherwise it
  // takes a new id and a paused row, which resumeJob can start.
  const bool start = autoStart && storedId && *storedId >= 0 && *storedId <= INT32_MAX;
  const int id = start ? int(*storedId) : JobID::next(context_);
  if (!start) {
    JobProgress row;
    row.type = JobType::transfer;
    row.state = JobState::paused;
    row.id = id;
    row.isRemote = isRemote;
    row.fileNum = fileNum;
    row.jobName = isRemote ? remote : to;
    addJob(std::move(row));
  }
  // Registered before the core hears of the job, so that an overwrite question raised during the
  // calls below finds its batch.
  registerTransferConflictBatch({id});
  // The qualified name is needed, since the local variable hides the function of the same name.
  Pendrell& core = orvanta::core(context_);
  const QUuid session = getSessionID_();
  co_await core.sessionAddJob(session, id, isRemote ? remote : to, isRemote ? to : remote, fileNum,
                              showHidden, isRemote);
  // Comes after the add has finished, as the core can resume only a job it has.
  if (start) co_await core.sessionResumeJob(session, id, isRemote);
}

void JobController::updateFolderFiles(const EventMap& event) {
  const auto infoText = eventText(event, "info");
  if (!infoText) throw EventValueError("\"info\" of \"update_folder_files\" is not a text");
  const EventMap info = decodeEventObject(*infoText);
  const auto id = info.find("id");
  const auto num = info.find("num_entries");
  const auto total = info.find("total_size");
  if (id == info.end() || !id->is_number_integer() || num == info.end() ||
      !num->is_number_integer() || total == info.end() || !total->is_number())
    throw EventValueError("malformed \"info\" of \"update_folder_files\"");
  const double totalSize = total->get<double>();
  if (!std::isfinite(totalSize)) throw EventValueError("\"total_size\" is not finite");
  // Clamping keeps an oversized id from wrapping onto another row: 4294967301 would become 5, but
  // ends up as 2147483647.
  const int i = getJob(int(std::clamp<qint64>(id->get<qint64>(), INT32_MIN, INT32_MAX)));
  if (i >= 0) {
    jobTable[i].numEntries = int(std::clamp<qint64>(num->get<qint64>(), 0, INT32_MAX));
    // Converting a double outside the range of qint64 is undefined, so the value is capped at
    // 9.0e18, just below 2^63.
    jobTable[i].totalSize = qint64(std::clamp(totalSize, 0.0, 9.0e18));
    notify();
  }
  debugPrint(QStringLiteral("update folder files: ") + eventDump(info));
}

void JobController::updateReceiveDetails(const FileDirectory& listing) {
  const int i = getJob(int(std::clamp<qint64>(listing.id, INT32_MIN, INT32_MAX)));
  if (i < 0) return;
  qint64 total = 0;
  // Negative sizes count as 0, so entries of -1 and 100 add up to 100.
  for (const EntryRef& e : listing.entries) total += std::max<qint64>(0, e->size);
  jobTable[i].totalSize = total;
  jobTable[i].numEntries = int(listing.entries.size());
  debugPrint(QStringLiteral("update receive details: ") + listing.path);
  notify();
}

// The entry lasts until the job's first result: jobDone drops it silently, jobError drops it and
// reports the text. It must be added before that result arrives, or a failure only reaches the
// log.
void JobController::watchJobWithoutRow(int id, const QString& what) {
  watchedJobs_.emplace_back(id, what);
}

// Conflict batches ----------------------------------------------------------------------------

void JobController::registerTransferConflictBatch(const QList<int>& ids) {
  if (ids.isEmpty()) return;
  const int batch = nextBatchId_++;
  for (int id : ids) {
    // A job is in one batch at most; registering it again moves it to the new one.
    std::erase_if(conflictBatches_, [id](const auto& p) { return p.first == id; });
    conflictBatches_.emplace_back(id, batch);
  }
}

bool JobController::hasTransferConflictJob(int id) const {
  return transferConflictBatchId(id).has_value();
}

std::optional<int> JobController::transferConflictBatchId(int id) const {
  for (const auto& [job, batch] : conflictBatches_)
    if (job == id) return batch;
  return std::nullopt;
}

// Called after a job has left the batch. The remembered answer lives only as long as the batch has
// jobs, and as each batch takes a new number, it can't pass to a later send.
void JobController::forgetRememberedIfEmpty(int batchId) {
  const bool left = std::any_of(conflictBatches_.begin(), conflictBatches_.end(),
                                [batchId](const auto& p) { return p.second == batchId; });
  if (!left && rememberedBatchId_ == batchId) {
    rememberedBatchId_.reset();
    rememberedDecision_.reset();
  }
}

void JobController::unregisterTransferConflictJob(int id) {
  // Looked up before the erase, after which the id no longer leads to its batch.
  const auto batch = transferConflictBatchId(id);
  if (!batch) return;
  std::erase_if(conflictBatches_, [id](const auto& p) { return p.first == id; });
  forgetRememberedIfEmpty(*batch);
}

// Only one answer is kept, so remembering one for another batch replaces it. For a job without a
// batch the stored batch is empty and no lookup matches it.
void JobController::rememberTransferConflictBatch(int id, std::optional<bool> decision) {
  rememberedBatchId_ = transferConflictBatchId(id);
  rememberedDecision_ = decision;
}

std::optional<bool> JobController::transferConflictRememberOverrideConfirm(
    std::optional<int> batchId) const {
  // batchId is tested by itself because two empty optionals compare equal, and a job without a
  // batch would otherwise match when nothing is remembered.
  if (batchId && batchId == rememberedBatchId_) return rememberedDecision_;
  return std::nullopt;
}

// Works on a list of ids gathered first, since unregistering changes conflictBatches_. Batch,
// cancel marks and rows are all settled before the first await, so events that arrive during the
// core calls see the final state. A job without a batch is cancelled alone.
TiedTask<void> JobController::cancelTransferConflictBatch(int id) {
  QList<int> ids;
  const auto batch = transferConflictBatchId(id);
  if (batch) {
    for (const auto& [job, b] : conflictBatches_)
      if (b == *batch) ids << job;
  } else {
    ids << id;
  }
  for (int job : ids) {
    unregisterTransferConflictJob(job);
    cancelledJobs_.insert(job);
  }
  bool changed = false;
  for (JobProgress& row : jobTable) {
    // Rows that are already done keep their outcome, so files sent before the cancel don't read as
    // cancelled.
    if (ids.contains(row.id) && row.state != JobState::done) {
      row.state = JobState::done;
      row.err = QStringLiteral("cancel");
      row.progressSeen = true;
      changed = true;
    }
  }
  if (changed) notify();
  for (int job : ids) {
    // Caught per job, so that one failed call doesn't keep the core from cancelling the rest.
    try {
      co_await core(context_).sessionCancelJob(getSessionID_(), job);
    } catch (const std::exception& e) {
      debugPrint(QStringLiteral("Failed to cancel transfer job ") + QString::number(job) +
                 QStringLiteral(" in conflict batch: ") + QString::fromUtf8(e.what()));
    }
  }
}

}  // namespace orvanta
