/*
 * Turns folder reads into awaitable tasks and pairs requests with answers that arrive separately.
 * A read answered by an event puts a waiter and a timer into a map under its key, sends the
 * request and suspends. The completing calls later look the key up, stop the timer, take the entry
 * out and settle the waiter, which lets the read go on. An entry ends by an answer, a failed
 * request or its timer, whichever comes first. Local listings and local empty-folder reads use no
 * map: they parse the text their call returns.
 */
#include "file_transfer/model/file_fetcher.h"

#include <qcoro/qcorofuture.h>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <exception>
#include <memory>
#include <utility>

#include "base/debug_print.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"

namespace orvanta {

namespace {

// A listing read from its text, or the parser's error.
using ParsedListing = std::pair<FileDirectory, std::exception_ptr>;

// Runs on a pool thread, so an exception is caught and carried back as a value; fetchDirectory
// throws it again where its caller can catch it.
ParsedListing parseListing(const QString& text) {
  try {
    return {FileDirectory::fromJsonText(text), nullptr};
  } catch (...) {
    return {FileDirectory{}, std::current_exception()};
  }
}

}  // namespace

FileFetcher::FileFetcher(WindowContext& context, std::function<QUuid()> getSessionID)
    : context_(context), getSessionID_(std::move(getSessionID)) {}

template <class Key, class T>
void FileFetcher::armTimeout(Pending<Key, T>& pending, const Key& key, const Completer<T>& waiter,
                             const QString& text) {
  const auto it = pending.tasks.find(key);
  // A key can be freed and registered again by a later read; the identity check keeps an old
  // waiter from setting the newer one's timer.
  if (it == pending.tasks.end() || !it->first.sameAs(waiter)) return;
  *it->second = context_.clock().singleShot(
      answerTimeout_, [this, &pending, key, w = Completer<T>(waiter), text]() mutable {
        // With 2000 ms, a read registered at 0 while an answer is parsed from 1900 to 2100 is not
        // failed at 2000 but armed again, until 4000.
        if (answersBeingRead_ > 0) {
          armTimeout(pending, key, w, text);
          return;
        }
        // The entry goes first, so whatever the failure sets going finds the key free.
        pending.tasks.remove(key);
        if (!w.isCompleted()) w.fail(text);
      });
}

template <class Key, class T>
Completer<T> FileFetcher::registerTask(Pending<Key, T>& pending, const Key& key,
                                       const char* duplicate, const char* timeout) {
  // Inserting over an existing key would replace its waiter and leave the first read without an
  // answer. For listings the key is the path alone, so reads differing only in showHidden also
  // collide.
  if (pending.tasks.contains(key)) throw CompleterError(QString::fromLatin1(duplicate));
  Completer<T> waiter;
  pending.tasks.insert(key, {waiter, std::make_shared<ClockTimer>()});
  armTimeout(pending, key, waiter, QString::fromLatin1(timeout));
  return waiter;
}

template <class Key, class T>
void FileFetcher::dropTask(Pending<Key, T>& pending, const Key& key, const Completer<T>& waiter) {
  const auto it = pending.tasks.find(key);
  // While the request was pending, the entry may have timed out and the key been taken by another
  // read; only the caller's own waiter is erased.
  if (it != pending.tasks.end() && it->first.sameAs(waiter)) pending.tasks.erase(it);
}

// An answer whose key has no entry, because it is late or nobody asked for it, is ignored.
template <class Key, class T>
void FileFetcher::completeTask(Pending<Key, T>& pending, const Key& key, T value) {
  const auto it = pending.tasks.find(key);
  if (it == pending.tasks.end()) return;
  // Copied out because the erase ends the life of the map's own waiter.
  Completer<T> waiter = it->first;
  it->second->cancel();
  pending.tasks.erase(it);
  waiter.complete(std::move(value));
}

QCoro::Task<FileDirectory> FileFetcher::fetchDirectory(QString path, bool isLocal,
                                                       bool showHidden) {
  Pendrell& core = orvanta::core(context_);
  // Asked before a waiter is registered: if it throws because the session is gone, no entry is
  // left behind.
  const QUuid session = getSessionID_();
  if (isLocal) {
    const QString text = co_await core.sessionReadLocalDirSync(session, path, showHidden);
    // Read on a pool thread: the text of a folder of many entries takes long enough to hold up
    // the window.
    auto promise = std::make_shared<QPromise<ParsedListing>>();
    QFuture<ParsedListing> parsing = promise->future();
    // The job holds the promise and its own copy of the text, nothing of this reader.
    QThreadPool::globalInstance()->start([promise, text] {
      promise->start();
      promise->addResult(parseListing(text));
      promise->finish();
    });
    ParsedListing parsed = co_await parsing;
    if (parsed.second) std::rethrow_exception(parsed.second);
    co_return std::move(parsed.first);
  }
  // The waiter is in place before the request: the answer may come before the call returns.
  Completer<FileDirectory> waiter =
      registerTask(readTasks_, path, "Failed to registerReadTask, already have same read job",
                   "Failed to read dir, timeout");
  // Kept in the coroutine's own frame, so the check after the wait does not touch a reader that
  // may be gone.
  const std::weak_ptr<const bool> alive = alive_;
  try {
    co_await core.sessionReadRemoteDir(session, path, showHidden);
  } catch (...) {
    if (!alive.expired()) dropTask(readTasks_, path, waiter);
    throw;
  }
  co_return co_await std::move(waiter).future();
}

QCoro::Task<QList<FileDirectory>> FileFetcher::readEmptyDirs(QString path, bool isLocal,
                                                             bool includeHidden) {
  Pendrell& core = orvanta::core(context_);
  const QUuid session = getSessionID_();
  if (isLocal) {
    const QString text =
        co_await core.sessionReadLocalEmptyDirsRecursiveSync(session, path, includeHidden);
    // Parsed in place, without a pool thread; one malformed folder fails the whole read.
    const EventMap list = decodeJson(text);
    if (!list.is_array()) throw EventValueError("the empty folders are not a list");
    QList<FileDirectory> dirs;
    for (const EventMap& item : list) dirs << FileDirectory::fromJson(item);
    co_return dirs;
  }
  Completer<QList<FileDirectory>> waiter = registerTask(
      readEmptyDirsTasks_, path, "Failed to registerReadEmptyDirsTask, already have same read job",
      "Failed to read empty dirs, timeout");
  const std::weak_ptr<const bool> alive = alive_;
  try {
    co_await core.sessionReadRemoteEmptyDirsRecursiveSync(session, path, includeHidden);
  } catch (...) {
    if (!alive.expired()) dropTask(readEmptyDirsTasks_, path, waiter);
    throw;
  }
  co_return co_await std::move(waiter).future();
}

// Local reads wait for an event here too. The key is the job id, so two jobs may read the same
// path at once.
QCoro::Task<FileDirectory> FileFetcher::fetchDirectoryRecursiveToRemove(int jobId, QString path,
                                                                        bool isLocal) {
  Pendrell& core = orvanta::core(context_);
  const QUuid session = getSessionID_();
  Completer<FileDirectory> waiter =
      registerTask(readRecursiveTasks_, jobId,
                   "Failed to registerRemoveTask, already have same ReadRecursive job",
                   "Failed to read dir, timeout");
  const std::weak_ptr<const bool> alive = alive_;
  try {
    co_await core.sessionReadDirToRemoveRecursive(session, jobId, path, !isLocal, true);
  } catch (...) {
    if (!alive.expired()) dropTask(readRecursiveTasks_, jobId, waiter);
    throw;
  }
  co_return co_await std::move(waiter).future();
}

void FileFetcher::tryCompleteTask(FileDirectory dir) {
  if (dir.id > 0) {
    // The id has 64 bits and the key 32: without the check, 4294967301 would typically be cut to 5
    // and complete job 5's read.
    if (dir.id <= INT32_MAX) completeTask(readRecursiveTasks_, int(dir.id), std::move(dir));
  } else if (!dir.path.isEmpty()) {
    // The key needs its own copy, since moving dir into the call would empty dir.path while it is
    // still used for the lookup.
    const QString path = dir.path;
    completeTask(readTasks_, path, std::move(dir));
  }
}

void FileFetcher::tryCompleteEmptyDirsTask(const std::optional<QString>& value,
                                           const std::optional<QString>& isLocal) {
  // isLocal only has to be present; its value plays no part.
  if (!value || !isLocal) return;
  try {
    const EventMap object = decodeEventObject(*value);
    const auto path = object.find("path");
    const auto list = object.find("empty_dirs");
    if (path == object.end() || !path->is_string() || list == object.end() || !list->is_array())
      throw EventValueError("malformed empty folders");
    QList<FileDirectory> dirs;
    for (const EventMap& item : *list) dirs << FileDirectory::fromJson(item);
    completeTask(readEmptyDirsTasks_, fromStd(path->get<std::string>()), std::move(dirs));
  } catch (const std::exception& e) {
    // A malformed answer completes nothing, so the read it was meant for ends by its time-out.
    debugPrint(QStringLiteral("tryCompleteJob err: ") + QString::fromUtf8(e.what()));
  }
}

// Called for job errors of every kind; an id without a recursive read waiting is passed over.
void FileFetcher::tryCompleteRecursiveTaskWithError(int jobId, const QString& error) {
  const auto it = readRecursiveTasks_.tasks.find(jobId);
  if (it == readRecursiveTasks_.tasks.end()) return;
  Completer<FileDirectory> waiter = it->first;
  it->second->cancel();
  readRecursiveTasks_.tasks.erase(it);
  if (!waiter.isCompleted()) waiter.fail(error);
}

}  // namespace orvanta
