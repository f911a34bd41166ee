// The page of one file-transfer tab: its own session object to the peer in file-transfer mode,
// the local and the remote pane side by side (3:3) with the job list (2) to their right, the
// session's dialogs over this page only, keep-awake while it lives, and files dropped from the
// desktop onto the remote pane sent into the remote pane's folder. The session ends when the
// page goes (with its tab).
#pragma once

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "context/desktop_tab_controller.h"
#include "file_transfer/model/file_directory.h"
#include "file_transfer/model/job_controller.h"
#include "shell/frame/refresh_wrapper.h"

class QScrollArea;
class QVBoxLayout;

namespace orvanta {

class DesktopTabController;
class FFI;
class FileManagerView;
class WindowContext;

class FileManagerPage : public QWidget, public Rebuildable, public TabSessionPage {
  Q_OBJECT
 public:
  struct Options {
    QString id;
    std::optional<QString> password;
    std::optional<bool> isSharedPassword;
    QPointer<DesktopTabController> tabController;
    std::optional<bool> forceRelay;
    std::optional<QString> connToken;
  };

  FileManagerPage(WindowContext& context, Options options, QWidget* parent = nullptr);
  ~FileManagerPage() override;

  const QString& id() const { return options_.id; }
  FFI* ffi() const { return ffi_.get(); }
  // The transfer's session (no camera here).
  FFI* tabSession(bool isCamera) const override { return isCamera ? nullptr : ffi_.get(); }
  FileManagerView* localView() const { return local_; }
  FileManagerView* remoteView() const { return remote_; }
  QWidget* statusList() const { return statusList_; }

  // The selection a drop of local paths makes: in the given order, each with its own name (the
  // platform's file-name rule), a folder as a folder of size 0, a file with its length. Fails
  // ("Cannot retrieve length of file" and the path) when a path cannot be read.
  static QList<EntryRef> droppedEntries(const QStringList& paths);
  // A finished drop on a pane: nothing on the local pane; on the remote pane every dropped path
  // is sent into the remote pane's current folder. False when nothing was sent.
  bool handleDragDone(const QStringList& paths, bool isLocal);

  // The application came back: the job list rebuilds.
  void didChangeAppLifecycleState(Qt::ApplicationState state);
  void rebuild() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The job list made anew from the table.
  void rebuildStatusList();
  // An update of the job list on the loop's next turn: the changes of the table until then (a
  // burst of progress reports, of jobs added or ended) are shown with one update.
  void scheduleStatusUpdate();
  // The job list after a change of the table, row by row: a job shown in the same state (a
  // running job's progress) gets its status line and bar changed in place, as does a transfer
  // that ended with nothing more to show (its bar goes), a job whose state changed otherwise
  // gets a row made anew in its place, and new jobs at the table's end get rows added,
  // a bounded number per turn of the loop (the rest on the next turns); a list of many jobs is
  // not made anew at every report or at each job added or ended. A job gone from the list
  // rebuilds it.
  void updateStatusList();
  // The record of a row made for job.
  void recordShown(size_t at, const JobProgress& job, QWidget* row);
  QWidget* jobRow(const JobProgress& job);

  // A shown job row: what it was made from that a progress report does not change, and its
  // parts that do.
  struct ShownJob {
    int id = 0;
    JobType type = JobType::transfer;
    JobState state = JobState::none;
    bool isRemote = false;
    QString jobName;
    QString err;
    // What the status line and the bar were made from: a row whose job changed none of it is
    // left as it is.
    bool progressSeen = false;
    int fileNum = 0;
    int numEntries = 0;
    qint64 finishedSize = 0;
    qint64 totalSize = 0;
    QPointer<QWidget> row;
    QPointer<QLabel> status;
    QPointer<QProgressBar> bar;
  };
  // Turns the row of a running transfer into the row of job, the same transfer ended, when it
  // looks as a row made anew for it would (its status line, no bar); false when job needs a
  // row of its own (a reason to show, a button to resume).
  bool endRowInPlace(ShownJob& shown, JobProgress& job);
  std::vector<ShownJob> shownJobs_;
  bool statusUpdateScheduled_ = false;
  // Brings the newest job's row into the list's view once it is laid out.
  void scheduleScrollToNewest();
  void scrollToNewest();
  bool followNewest_ = false;

  QPointer<WindowContext> context_;
  Options options_;
  std::shared_ptr<FFI> ffi_;
  QString pageKey_;
  FileManagerView* local_ = nullptr;
  FileManagerView* remote_ = nullptr;
  QWidget* statusList_ = nullptr;
  QVBoxLayout* statusLayout_ = nullptr;
  QScrollArea* statusScroll_ = nullptr;
};

}  // namespace orvanta
