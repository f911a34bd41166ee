// The folder reads of a file-transfer session. Local reads answer in the call; remote reads,
// empty-folder reads and the recursive reads of a delete are answered by events, which find
// their read through keyed waiters (the folder path, or the job id). A waiter is registered
// before its request goes out, so that an early answer is never lost, and lives 2 s without an
// answer.
#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "base/clock.h"
#include "base/completer.h"
#include "file_transfer/model/file_directory.h"

namespace orvanta {

class WindowContext;

class FileFetcher {
 public:
  FileFetcher(WindowContext& context, std::function<QUuid()> getSessionID);

  // A listing, not yet formatted or sorted.
  QCoro::Task<FileDirectory> fetchDirectory(QString path, bool isLocal, bool showHidden);
  // The empty folders under path.
  QCoro::Task<QList<FileDirectory>> readEmptyDirs(QString path, bool isLocal, bool includeHidden);
  // Every file under path (for a delete); the names are relative to path.
  QCoro::Task<FileDirectory> fetchDirectoryRecursiveToRemove(int jobId, QString path, bool isLocal);

  // Completes the read that a "file_dir" listing answers (by its id, else by its path).
  void tryCompleteTask(FileDirectory dir);
  void tryCompleteEmptyDirsTask(const std::optional<QString>& value,
                                const std::optional<QString>& isLocal);
  void tryCompleteRecursiveTaskWithError(int jobId, const QString& error);

  bool hasReadTask(const QString& path) const { return readTasks_.tasks.contains(path); }

  // How long the peer has to answer a read before it fails (a read it cannot serve is never
  // answered). A test on a loaded machine gives a peer that always answers all the time it needs.
  void setAnswerTimeout(std::chrono::milliseconds timeout) { answerTimeout_ = timeout; }

  // An answer is being read (a big listing, on a thread of its own) until the matching end: it
  // may be the answer a read waits for, so no read times out meanwhile; one whose time is up
  // waits another full time-out.
  void beginReadingAnswer() { ++answersBeingRead_; }
  void endReadingAnswer() { --answersBeingRead_; }

 private:
  template <class Key, class T>
  struct Pending {
    QMap<Key, std::pair<Completer<T>, std::shared_ptr<ClockTimer>>> tasks;
  };
  template <class Key, class T>
  void armTimeout(Pending<Key, T>& pending, const Key& key, const Completer<T>& waiter,
                  const QString& text);
  template <class Key, class T>
  Completer<T> registerTask(Pending<Key, T>& pending, const Key& key, const char* duplicate,
                            const char* timeout);
  // Takes waiter out again when its request could not be sent.
  template <class Key, class T>
  static void dropTask(Pending<Key, T>& pending, const Key& key, const Completer<T>& waiter);
  template <class Key, class T>
  static void completeTask(Pending<Key, T>& pending, const Key& key, T value);

  WindowContext& context_;
  std::function<QUuid()> getSessionID_;
  Pending<QString, FileDirectory> readTasks_;
  Pending<QString, QList<FileDirectory>> readEmptyDirsTasks_;
  Pending<int, FileDirectory> readRecursiveTasks_;
  int answersBeingRead_ = 0;
  std::chrono::milliseconds answerTimeout_{2000};
  // Gone with this reader: a request that fails after its window closed (the window's ports
  // dropped as it goes) finds its reader gone and leaves the waiters alone.
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace orvanta
