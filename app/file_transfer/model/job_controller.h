// The job table of a file-transfer session: one JobProgress row per transfer or delete started
// in this window or restored by the core, updated from the core's job events; the row texts;
// the wait for one delete result; and the registry of conflict batches that the overwrite
// questions are grouped by (all jobs of one send action, or one restored job).
#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/completer.h"
#include "base/tied_task.h"
#include "file_transfer/model/file_directory.h"
#include "session/event_json.h"

namespace orvanta {

class FileDialogs;
class WindowContext;

enum class JobType { transfer, deleteFile, deleteDir };
struct JobProgress {
  JobType type = JobType::transfer;
  JobState state = JobState::none;
  bool progressSeen = false;
  int id = 0;
  int fileNum = 0;
  double speed = 0;
  qint64 finishedSize = 0;
  qint64 totalSize = 0;
  int numEntries = 0;
  bool isRemote = false;
  QString jobName;
  QString err;

  // The status line; a finished row counts all its files and shows its whole size.
  QString getStatus(WindowContext& context);
  QString percentText() const;
  QString display(WindowContext& context) const;
};

// The job ids of a window: the core's counter, or one of the window's own from 1.
class JobID {
 public:
  static int next(WindowContext& context);

 private:
  int counter_ = 0;
};

// One wait at a time for the result of one deleted file, keyed by its job id and file number:
// the results of other jobs and files pass it by.
class JobResultListener {
 public:
  explicit JobResultListener(Clock& clock) : clock_(clock) {}
  // The result; fails at once with "Already start listen" while a wait runs, and with "Time out"
  // when no result comes within 5 s.
  QCoro::Task<EventMap> start(int jobId, int fileNum);
  // Completes the wait with event when it is the result waited for.
  void complete(const EventMap& event);
  // Ends the wait at once (its request could not be sent), so that the next one can start.
  void stop();
  bool isWaiting() const { return waiter_.has_value(); }

 private:
  Clock& clock_;
  std::optional<Completer<EventMap>> waiter_;
  int jobId_ = 0;
  int fileNum_ = 0;
  ClockTimer timer_;
};

class JobController : public QObject {
  Q_OBJECT
 public:
  JobController(WindowContext& context, std::function<QUuid()> getSessionID,
                std::function<FileDialogs*()> getDialogs, QObject* parent = nullptr);

  QList<JobProgress> jobTable;
  JobResultListener jobResultListener;

  int addTransferJob(const Entry& entry, bool isRemote);
  // A row per entry, in their order, with one change of the table for all of them; their ids.
  QList<int> addTransferJobs(const QList<EntryRef>& entries, bool isRemote);
  int addDeleteFileJob(const Entry& entry, bool isRemote);
  int addDeleteDirJob(const Entry& entry, bool isRemote, int fileCount);
  int getJob(int id) const;
  // Marks the row cancelled by the user: err "cancel", state given or error.
  void updateJobStatus(int id, std::optional<int> fileNum = std::nullopt,
                       std::optional<JobState> state = std::nullopt);
  QCoro::Task<void> cancelJob(int id);
  void resumeJob(int id);
  // Removes the row (the page's remove).
  void removeRow(int id);

  void tryUpdateJobProgress(const EventMap& event);
  // Whether both panes refresh.
  bool jobDone(const EventMap& event);
  void jobError(const EventMap& event);
  QCoro::Task<void> loadLastJob(EventMap event);
  void updateFolderFiles(const EventMap& event);
  // A "file_dir" listing of a folder being received: the row's totals.
  void updateReceiveDetails(const FileDirectory& listing);

  // Conflict batches.
  void registerTransferConflictBatch(const QList<int>& ids);
  bool hasTransferConflictJob(int id) const;
  std::optional<int> transferConflictBatchId(int id) const;
  void unregisterTransferConflictJob(int id);
  void rememberTransferConflictBatch(int id, std::optional<bool> decision);
  std::optional<bool> transferConflictRememberOverrideConfirm(std::optional<int> batchId) const;
  std::optional<int> rememberedBatchId() const { return rememberedBatchId_; }
  TiedTask<void> cancelTransferConflictBatch(int id);
  // Whether the user cancelled the job (on its own or with its batch): the core has dropped it,
  // so its late questions get no answer.
  bool cancelledByUser(int id) const { return cancelledJobs_.contains(id); }

  // Job ids of operations without a row whose failures the user must see (rename, new folder),
  // with the text that names the operation.
  void watchJobWithoutRow(int id, const QString& what);

  WindowContext& context() const { return context_; }

 signals:
  void tableChanged();

 private:
  int addJob(JobProgress row);
  void notify() { emit tableChanged(); }
  void forgetRememberedIfEmpty(int batchId);

  WindowContext& context_;
  int nextBatchId_ = 1;
  std::vector<std::pair<int, int>> conflictBatches_;  // job id -> batch id, in insertion order
  std::optional<int> rememberedBatchId_;
  std::optional<bool> rememberedDecision_;
  QSet<int> cancelledJobs_;
  std::function<QUuid()> getSessionID_;
  std::function<FileDialogs*()> getDialogs_;
  qint64 lastOneWayTipTime_;
  std::vector<std::pair<int, QString>> watchedJobs_;
};

}  // namespace orvanta
