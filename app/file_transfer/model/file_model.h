// The model behind the two-pane file manager of one file-transfer session: the local and the
// remote pane, the job table, the keyed folder reads and the queue of overwrite questions. It
// talks to the core with its session's id and takes the core's file events from the session's
// event dispatcher.
#pragma once

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QUuid>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "base/clock.h"
#include "base/tied_task.h"
#include "file_transfer/model/file_controller.h"
#include "file_transfer/model/file_dialog_event_loop.h"
#include "file_transfer/model/file_dialogs.h"
#include "file_transfer/model/file_fetcher.h"
#include "file_transfer/model/job_controller.h"
#include "session/event_json.h"

namespace orvanta {

class FFI;

class FileModel : public QObject {
  Q_OBJECT
 public:
  // Its slot among a session object's models (FFI::model<FileModel>()).
  static const int sessionSlot;
  explicit FileModel(FFI& parent);
  ~FileModel() override;

  FileFetcher& fileFetcher() { return *fileFetcher_; }
  JobController& jobController() { return *jobController_; }
  FileController& localController() { return *localController_; }
  FileController& remoteController() { return *remoteController_; }
  FileDialogEventLoop& evtLoop() { return *evtLoop_; }

  // The session id; fails when the session object is gone.
  QUuid getSessionID() const;
  // The questions' answerer: the session's overlay dialogs, or one a test sets. Null when the
  // session object is gone.
  FileDialogs* dialogs() const;
  void setDialogs(std::shared_ptr<FileDialogs> dialogs);

  bool applyToAllConflicts = false;
  // Both panes have run their start-up.
  bool ready() const { return ready_; }

  TiedTask<void> onReady();
  TiedTask<void> close();
  TiedTask<void> refreshAll();

  // The clock that paces the panes' re-reads after jobs end; the window's when none is set.
  void setRereadClock(Clock* clock) { rereadClock_ = clock; }
  // While jobs keep ending, a pane is read again at most once in this time.
  static constexpr std::chrono::milliseconds kRereadInterval{250};

 signals:
  void readyChanged();

 public:
  // The file events of the session. A listing's text is taken over from its event.
  void receiveFileDir(EventMap event);
  void receiveEmptyDirs(const EventMap& event);
  void handleJobProgress(const EventMap& event);
  TiedTask<void> handleJobDone(EventMap event);
  void handleJobError(const EventMap& event);
  void postOverrideFileConfirm(const EventMap& event);
  TiedTask<void> loadLastJob(EventMap event);
  void updateFolderFiles(const EventMap& event);

  // Answers one overwrite question (the event loop's callback).
  TiedTask<void> overrideFileConfirm(EventMap event, std::optional<bool> decision, bool skip);
  TiedTask<std::optional<bool>> showFileConfirmDialog(QString title, QString path, bool identical);

 private:
  // Answers a question the window will not ask: skip, without remembering, so that a job the
  // window lost track of does not wait for ever. A job the user cancelled gets no answer: the
  // core has dropped it.
  void answerSkip(const EventMap& event);

  // A listing read from its text, or the reason it could not be.
  using ParsedListing = std::variant<FileDirectory, QString>;
  // Listings below this size are read at once, on the window's thread.
  static constexpr size_t kInlineListingBytes = 256 * 1024;
  static ParsedListing parseListing(const std::string& text);
  TiedTask<void> readFileDir(std::string text, std::optional<QString> isLocal);
  void deliverFileDir(ParsedListing parsed, const std::optional<QString>& isLocal);

  // Both panes read again after a job ended. The first end after a quiet while is shown at once;
  // the ends that come while a re-read runs or soon after one are shown together, by one re-read
  // once the interval since the last one has passed, so a burst of ended jobs reads the panes a
  // few times a second at most, and the last re-read follows the last job.
  TiedTask<void> refreshAfterJob();
  Clock& rereadClock() const;

  QPointer<FFI> parent_;
  bool started_ = false;
  bool refreshing_ = false;
  // Jobs ended since the last re-read began, and when it began.
  bool rereadPending_ = false;
  std::optional<qint64> lastRereadMs_;
  Clock* rereadClock_ = nullptr;
  bool ready_ = false;
  std::shared_ptr<FileDialogs> dialogs_;
  std::unique_ptr<FileFetcher> fileFetcher_;
  std::unique_ptr<JobController> jobController_;
  std::unique_ptr<FileController> localController_;
  std::unique_ptr<FileController> remoteController_;
  std::unique_ptr<FileDialogEventLoop> evtLoop_;
  // The listings being read on listingReader_'s thread.
  int listingsInFlight_ = 0;
  QThreadPool listingReader_;
};

}  // namespace orvanta
