// One pane of the file manager, local or remote: the folder shown, the pane's options, the back
// history, the sort and the selection, and the user's commands on the pane (navigation, send to
// the other pane, delete, rename, new folder), each turned into core operations.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <memory>

#include "base/tied_task.h"
#include "file_transfer/model/file_directory.h"

namespace orvanta {

class FFI;
class FileDialogs;
class FileFetcher;
class JobController;
class WindowContext;

class FileController : public QObject {
  Q_OBJECT
 public:
  struct Deps {
    WindowContext& context;
    FileFetcher& fileFetcher;
    std::function<DirectoryData()> getOtherSideDirectoryData;
    std::function<QUuid()> getSessionID;
    bool isLocal;
    JobController& jobController;
    QPointer<FFI> parent;
    std::function<FileDialogs*()> getDialogs;
  };
  explicit FileController(Deps deps, QObject* parent = nullptr);
  ~FileController() override;

  const bool isLocal;

  // Observable state; each change is followed by its signal.
  const DirectoryOptions& options() const { return *options_; }
  const FileDirectory& directory() const { return *directory_; }
  const QStringList& history() const { return history_; }
  SortBy sortBy() const { return sortBy_; }
  bool sortAscending() const { return sortAscending_; }
  SelectedItems& selectedItems();
  bool removeApplyToAll() const { return removeApplyToAll_; }

  // Start-up and close (the file model's).
  TiedTask<void> onReady();
  TiedTask<void> close();

  // Navigation.
  TiedTask<bool> openDirectory(QString path);
  void goBack();
  void goToParentDirectory();
  void goToHomeDirectory();
  TiedTask<bool> refresh();
  void toggleShowHidden();
  void changeSortStyle(SortBy sortBy, bool ascending = true);
  DirectoryData directoryData() const;
  QString homePath() const { return options_->home; }

  // Commands.
  TiedTask<void> sendFiles(QList<EntryRef> items, bool selectionIsLocal, DirectoryData other);
  TiedTask<void> removeAction(QList<EntryRef> items, bool selectionIsLocal);
  TiedTask<void> renameAction(EntryRef entry, bool entryIsLocal);
  void createDir(const QString& path);
  void createDirWithRemote(const QString& path, bool isRemote);

  // A remote listing from a "file_dir" event (remote pane only): a received folder's totals,
  // or the peer's home while it is unknown.
  void initDirAndHome(FileDirectory dir);

 signals:
  void directoryChanged();
  void optionsChanged();
  void historyChanged();
  void sortChanged();

 private:
  TiedTask<bool> openDirectoryPath(QString path, bool isBack);
  TiedTask<bool> openCandidates();
  // Sorts a large listing on a pool thread and shows the order when it is still wanted.
  TiedTask<void> sortOffThread();
  void pushHistory();
  // Drops entries whose names could leave their folder; recursive lists may hold separators.
  void dropUnsafeEntries(FileDirectory& dir, bool recursive) const;
  static void dropUnsafeEntriesOf(FileDirectory& dir, bool recursive, bool isWindows);
  TiedTask<std::optional<bool>> showRemoveDialog(QString title, QString content, bool withCheckbox);
  void sendRemoveFile(const QString& path, int fileNum, int rowId);
  TiedTask<void> sendRemoveEmptyDir(QString path, int rowId);
  TiedTask<void> removeEntry(EntryRef entry, bool selectionIsLocal);
  void dropFromHistory(const QString& path);
  std::function<QCoro::Task<std::optional<QString>>(QString)> makeRenameSubmit(EntryRef entry,
                                                                               bool entryIsLocal);
  TiedTask<std::optional<QString>> renameSubmit(EntryRef entry, bool entryIsLocal, QString text);

  WindowContext& context_;
  FileFetcher& fileFetcher_;
  std::function<DirectoryData()> getOtherSideDirectoryData_;
  std::function<QUuid()> getSessionID_;
  JobController& jobController_;
  QPointer<FFI> parent_;
  std::function<FileDialogs*()> getDialogs_;
  std::shared_ptr<DirectoryOptions> options_;
  std::shared_ptr<FileDirectory> directory_;
  QStringList history_;
  SortBy sortBy_ = SortBy::name;
  bool sortAscending_ = true;
  // Grows whenever the listing shown is replaced or sorted, so that a sort that was running
  // meanwhile is dropped.
  quint64 listingGeneration_ = 0;
  SelectedItems* selectedItems_ = nullptr;
  bool removeApplyToAll_ = false;
  QString stored_;  // the folder stored for the peer, read at start-up
};

}  // namespace orvanta
