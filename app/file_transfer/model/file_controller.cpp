/*
 * Runs one side, local or remote, of a file transfer window: it lists folders, keeps the way back,
 * sorts, sends, deletes and renames. Opening a folder always ends in openDirectoryPath, which
 * fetches, checks and sorts a listing before it replaces the shown one; onReady, refresh and the
 * navigation methods all lead there. Large listings are worked on by pool threads, and a
 * generation counter, raised whenever the listing or its order is replaced, lets a late sort see
 * that its result is stale. Sends and deletes get their rows from the job controller, and deletes
 * also wait there for the core's results. Coroutines can be interleaved at each co_await, so
 * shared state may have changed after one.
 */
#include "file_transfer/model/file_controller.h"

#include <qcoro/qcorofuture.h>
#include <QRegularExpression>
#include <algorithm>

#include "base/debug_print.h"
#include "base/delay.h"
#include "base/pool_work.h"
#include "base/spawn.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "file_transfer/model/file_dialogs.h"
#include "file_transfer/model/file_fetcher.h"
#include "file_transfer/model/job_controller.h"
#include "file_transfer/model/path_util.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/peer_info.h"

namespace orvanta {

using namespace std::chrono_literals;

namespace {

// From this many entries on, a listing is checked, given its paths and sorted off the UI thread.
constexpr qsizetype kPreparedOffThread = 2000;

// The transfers a send of many files asks the core for in one turn of the loop. Each starts at
// once on the core's side and each end comes back as a row to change: a few per turn keep the
// window's turns short and leave the processors to it.
constexpr qsizetype kSendsPerTurn = 8;

bool localIsWindows() {
#ifdef Q_OS_WIN
  return true;
#else
  return false;
#endif
}

// A drive of the Windows drive list ("C:").
bool isDriveName(const QString& name) {
  return name.size() == 2 && name[1] == QLatin1Char(':') && name[0].isLetter() &&
         name[0].unicode() < 128;
}

}  // namespace

FileController::FileController(Deps deps, QObject* parent)
    : QObject(parent),
      isLocal(deps.isLocal),
      context_(deps.context),
      fileFetcher_(deps.fileFetcher),
      getOtherSideDirectoryData_(std::move(deps.getOtherSideDirectoryData)),
      getSessionID_(std::move(deps.getSessionID)),
      jobController_(deps.jobController),
      parent_(deps.parent),
      getDialogs_(std::move(deps.getDialogs)),
      options_(std::make_shared<DirectoryOptions>()),
      directory_(std::make_shared<FileDirectory>()) {}

FileController::~FileController() = default;

SelectedItems& FileController::selectedItems() {
  // Made on first use and kept from then on, so callers get the same object each time.
  if (selectedItems_ == nullptr) selectedItems_ = new SelectedItems(isLocal, this);
  return *selectedItems_;
}

// Hands out the shared objects themselves, not a snapshot: later changes to this side's folder or
// options show through them.
DirectoryData FileController::directoryData() const {
  return DirectoryData{options_, directory_};
}

void FileController::dropUnsafeEntries(FileDirectory& dir, bool recursive) const {
  dropUnsafeEntriesOf(dir, recursive, options_->isWindows);
}

// Takes the platform as an argument and touches no member, so that openDirectoryPath can run it on
// a pool thread.
void FileController::dropUnsafeEntriesOf(FileDirectory& dir, bool recursive, bool isWindows) {
  const qsizetype before = dir.entries.size();
  dir.entries.removeIf([&](const EntryRef& e) {
    // Drives are let through ahead of the name checks, but only as one ASCII letter and a colon:
    // "C:" passes here, while "CD:" has to pass the checks below. With recursive set, names may be
    // paths through sub-folders.
    if (e->isDrive() && isDriveName(e->name)) return false;
    return recursive ? !PathUtil::isSafeRelativePath(e->name, isWindows)
                     : !PathUtil::isSafeName(e->name, isWindows);
  });
  if (dir.entries.size() != before)
    debugPrint(QStringLiteral("Refused ") + QString::number(before - dir.entries.size()) +
               QStringLiteral(" entries with unsafe names in ") + dir.path);
}

// Start-up and close
// -------------------------------------------------------------------------------

TiedTask<void> FileController::onReady() {
  Pendrell& core = orvanta::core(context_);
  const QUuid session = getSessionID_();
  // Only the local home is asked for here; the remote one arrives with a listing in
  // initDirAndHome.
  if (isLocal) options_->home = co_await core.mainGetHomeDir();
  const QString hidden = co_await loadSessionPeerOption(
      core, session, isLocal ? kSessionLocalShowHidden : kSessionRemoteShowHidden);
  // Any text counts as on; close writes "Y" or an empty string.
  options_->showHidden = !hidden.isEmpty();
  if (isLocal) {
    options_->isWindows = localIsWindows();
  } else {
    options_->isWindows = parent_ && parent_->ffiModel().pi().platform == QLatin1String("Windows");
  }
  emit optionsChanged();
  co_await context_.clock().sleep(100ms);
  stored_ =
      co_await loadSessionPeerOption(core, session, isLocal ? kSessionLocalDir : kSessionRemoteDir);
  // If no candidate opens, the whole list is tried once more a second later. By then the home may
  // have become known, and openCandidates builds its list afresh.
  const bool opened = co_await openCandidates();
  co_await context_.clock().sleep(1s);
  if (!opened) co_await openCandidates();
}

// Tries the current folder, then the stored one, then home, and stops at the first that opens.
// Home is tried even when it is empty. The folders are opened as a step back, so that start-up
// leaves no history.
TiedTask<bool> FileController::openCandidates() {
  QStringList candidates;
  if (!directory_->path.isEmpty()) candidates << directory_->path;
  if (!stored_.isEmpty()) candidates << stored_;
  candidates << options_->home;
  candidates.removeDuplicates();
  for (const QString& path : candidates) {
    if (co_await openDirectoryPath(path, true)) co_return true;
  }
  co_return false;
}

TiedTask<void> FileController::close() {
  Pendrell& core = orvanta::core(context_);
  const QUuid session = getSessionID_();
  // Both values are saved before the clearing below, which would wipe them.
  co_await writeSessionOption(core, session, isLocal ? kSessionLocalDir : kSessionRemoteDir,
                              directory_->path);
  co_await writeSessionOption(core, session,
                              isLocal ? kSessionLocalShowHidden : kSessionRemoteShowHidden,
                              options_->showHidden ? QStringLiteral("Y") : QString());
  // A sort still running would otherwise put its entries into the cleared folder.
  ++listingGeneration_;
  directory_->clear();
  options_->clear();
}

// Navigation --------------------------------------------------------------------------------------

void FileController::pushHistory() {
  // Records the folder being left, and not twice in a row.
  const QString current = directory_->path;
  if (!history_.isEmpty() && history_.last() == current) return;
  history_ << current;
  emit historyChanged();
}

// The history is written before the fetch, so a failed open leaves the current folder as its last
// entry; goBack skips entries equal to the current folder for that reason. Failure is logged and
// returned as false, and the shown listing stays as it was.
TiedTask<bool> FileController::openDirectoryPath(QString path, bool isBack) {
  if (!isBack) pushHistory();
  // On Windows "/C:" becomes "C:\", while a lone "/" is kept as it is.
  if (options_->isWindows && path.size() > 1 && path.startsWith(QLatin1Char('/'))) {
    path = path.mid(1);
    if (!path.endsWith(QLatin1Char('\\'))) path += QLatin1Char('\\');
  }
  const bool showHidden = options_->showHidden;
  try {
    FileDirectory dir = co_await fileFetcher_.fetchDirectory(path, isLocal, showHidden);
    // The platform and the order are copied here because the work on the pool thread must not read
    // the controller's members.
    const bool isWindows = options_->isWindows;
    SortBy sortBy = sortBy_;
    bool ascending = sortAscending_;
    // The checks, the paths and the order of a large folder take long enough to hold up the
    // window: they run on a pool thread when nothing else holds the entries (the home listing
    // may share them with the pane's copy, which the window reads meanwhile).
    const bool alone = std::all_of(dir.entries.cbegin(), dir.entries.cend(),
                                   [](const EntryRef& e) { return e.use_count() == 1; });
    // Both conditions must hold: a short listing is not worth a thread, and shared entries must
    // not be changed while the window reads them.
    if (alone && dir.entries.size() >= kPreparedOffThread) {
      // The futures are named before they are awaited: g++ 12 mishandles temporaries of a
      // coroutine's awaited expression.
      QFuture<FileDirectory> prepared =
          onPoolThread([fetched = std::move(dir), isWindows, sortBy, ascending]() mutable {
            dropUnsafeEntriesOf(fetched, false, isWindows);
            fetched.format(isWindows, sortBy, ascending);
            return std::move(fetched);
          });
      dir = co_await prepared;
      // A header clicked meanwhile: the order it asked for, also off the thread.
      while (sortBy_ != sortBy || sortAscending_ != ascending) {
        sortBy = sortBy_;
        ascending = sortAscending_;
        QFuture<QList<EntryRef>> sorted =
            onPoolThread([entries = std::move(dir.entries), sortBy, ascending]() mutable {
              return FileDirectory::sortedEntries(std::move(entries), sortBy, ascending);
            });
        dir.entries = co_await sorted;
      }
    } else {
      dropUnsafeEntries(dir, false);
      dir.format(isWindows, sortBy, ascending);
    }
    ++listingGeneration_;  // a sort of the listing shown before is of no use now
    // The object is filled anew rather than replaced, so whoever holds it through directoryData
    // sees the new folder. The old contents are kept until the signal below has been handled.
    FileDirectory before = std::exchange(*directory_, std::move(dir));
    emit directoryChanged();
    // The view has let go of the entries shown before: this may be the last hold on them.
    if (before.entries.size() >= kPreparedOffThread) releaseOnPoolThread(std::move(before.entries));
    co_return true;
  } catch (const OwnerGone&) {
    // Passed on rather than turned into false, which would make openCandidates go on to its next
    // path.
    throw;
  } catch (...) {
    debugPrint(QStringLiteral("Failed to openDirectory ") + path + QStringLiteral(": ") +
               exceptionText(std::current_exception()));
    co_return false;
  }
}

// The listing's "." and ".." are commands here. For ".." the result is true at once, before the
// parent folder has been fetched.
TiedTask<bool> FileController::openDirectory(QString path) {
  if (path == QLatin1String(".")) co_return co_await refresh();
  if (path == QLatin1String("..")) {
    goToParentDirectory();
    co_return true;
  }
  co_return co_await openDirectoryPath(path, false);
}

// With a history of A, B and B as the current folder, B is taken off and skipped, and A is opened.
// An empty entry ends the search. The folder being left is not recorded, so there is no way
// forward again.
void FileController::goBack() {
  while (!history_.isEmpty()) {
    const QString last = history_.takeLast();
    emit historyChanged();
    if (last.isEmpty()) return;
    if (last == directory_->path) continue;
    spawn(openDirectoryPath(last, true), QStringLiteral("goBack"));
    return;
  }
}

void FileController::goToParentDirectory() {
  const QString current = directory_->path;
  const QString parent = PathUtil::dirname(current, options_->isWindows);
  // A folder that is its own parent is a root. On Windows the step up from there leads to "/";
  // elsewhere the root is simply opened again.
  if (parent == current && options_->isWindows) {
    spawn(openDirectoryPath(QStringLiteral("/"), false), QStringLiteral("goToParentDirectory"));
  } else {
    spawn(openDirectoryPath(parent, false), QStringLiteral("goToParentDirectory"));
  }
}

void FileController::goToHomeDirectory() {
  if (!isLocal) {
    // Emptying the remote home lets initDirAndHome accept a new one, as it ignores listings while
    // a home is set. The empty path is then what gets opened.
    options_->home.clear();
    emit optionsChanged();
  }
  spawn(openDirectoryPath(options_->home, false), QStringLiteral("goToHomeDirectory"));
}

// Opened as a step back, so that a reload adds nothing to the history.
TiedTask<bool> FileController::refresh() {
  co_return co_await openDirectoryPath(directory_->path, true);
}

void FileController::toggleShowHidden() {
  options_->showHidden = !options_->showHidden;
  emit optionsChanged();
  spawn(refresh(), QStringLiteral("toggleShowHidden"));
}

void FileController::changeSortStyle(SortBy sortBy, bool ascending) {
  // Set before any sorting, because an openDirectoryPath under way compares these fields with the
  // order it used and sorts again if they differ.
  sortBy_ = sortBy;
  sortAscending_ = ascending;
  emit sortChanged();
  if (directory_->entries.size() < kPreparedOffThread) {
    ++listingGeneration_;  // a large sort still running is of no use now
    directory_->changeSortStyle(sortBy, ascending);
    emit directoryChanged();
    return;
  }
  spawn(sortOffThread(), QStringLiteral("changeSortStyle"));
}

TiedTask<void> FileController::sortOffThread() {
  // The window keeps showing the listing in its old order until the new order is ready; a
  // later click or another listing makes this one's result stale.
  const quint64 generation = ++listingGeneration_;
  // Named before it is awaited: g++ 12 mishandles temporaries of an awaited expression.
  QFuture<QList<EntryRef>> sorting = onPoolThread(
      [entries = directory_->entries, sortBy = sortBy_, ascending = sortAscending_]() mutable {
        return FileDirectory::sortedEntries(std::move(entries), sortBy, ascending);
      });
  QList<EntryRef> sorted = co_await sorting;
  if (generation != listingGeneration_) co_return;
  directory_->entries = std::move(sorted);
  emit directoryChanged();
}

// Takes listings that arrive on their own. One with a positive id belongs to a job and only
// updates its totals; any other becomes both home and shown folder, but only while no home is
// known.
void FileController::initDirAndHome(FileDirectory dir) {
  if (dir.id > 0) {
    // The totals need no paths or order.
    jobController_.updateReceiveDetails(dir);
    return;
  }
  if (!options_->home.isEmpty()) return;
  dropUnsafeEntries(dir, false);
  dir.format(options_->isWindows, sortBy_, sortAscending_);
  options_->home = dir.path;
  debugPrint(QStringLiteral("init remote home: ") + dir.path);
  // The shown listing is replaced outside openDirectoryPath, so running sorts must be made stale
  // here too.
  ++listingGeneration_;
  *directory_ = std::move(dir);
  emit optionsChanged();
  emit directoryChanged();
}

// Sending -----------------------------------------------------------------------------------------

TiedTask<void> FileController::sendFiles(QList<EntryRef> items, bool selectionIsLocal,
                                         DirectoryData other) {
  // The selection must come from this side, and the other side must have both its options and its
  // folder; otherwise nothing is sent.
  if (selectionIsLocal != isLocal || !other.options || !other.directory) co_return;
  // True when the files come from the remote side, that is, for a download.
  const bool isRemote = !isLocal;
  const QString target = other.directory->path;
  const bool targetWindows = other.options->isWindows;
  const bool includeHidden = other.options->showHidden;

  // A name from the other side is joined onto the target folder only when the result stays
  // inside it.
  QList<EntryRef> safe;
  for (const EntryRef& e : items) {
    if (!e) continue;
    const QString to = PathUtil::join(target, e->name, targetWindows);
    if (!PathUtil::isSafeName(e->name, targetWindows) ||
        !PathUtil::isUnder(target, to, targetWindows)) {
      debugPrint(QStringLiteral("Refused to send ") + e->path + QStringLiteral(" to ") + target +
                 QStringLiteral(": unsafe name"));
      continue;
    }
    safe << e;
  }
  // Rows are made only for the names that passed, so ids[i] belongs to safe[i] in the loop below.
  const QList<int> ids = jobController_.addTransferJobs(safe, isRemote);
  jobController_.registerTransferConflictBatch(ids);
  const QUuid session = getSessionID_();
  // With 20 files the loop pauses before numbers 8 and 16, counted from 0.
  for (qsizetype i = 0; i < safe.size(); ++i) {
    // A send of many files goes to the core a slice per turn of the loop, so that the window
    // keeps answering meanwhile; a job whose row was removed in between is not started.
    if (i > 0 && i % kSendsPerTurn == 0) co_await delay(std::chrono::milliseconds(0));
    if (jobController_.getJob(ids[i]) < 0) continue;
    const EntryRef& e = safe[i];
    const QString to = PathUtil::join(target, e->name, targetWindows);
    // Not awaited, so one transfer doesn't hold up the start of the next.
    spawn(core(context_).sessionSendFiles(session, ids[i], e->path, to, 0, includeHidden, isRemote,
                                          e->isFolder()),
          QStringLiteral("session_send_files"));
    debugPrint(QStringLiteral("path: ") + e->path + QStringLiteral(", toPath: ") + target +
               QStringLiteral(", to: ") + to);
  }

  if (!isLocal && parent_ &&
      versionCmp(context_, parent_->ffiModel().pi().version, QStringLiteral("1.3.3")) < 0)
    co_return;
  // Reached for a local source, or for a remote one from version 1.3.3 on; an older remote side is
  // not asked for its empty folders.
  const QString base = directory_->path;
  const bool thisWindows = options_->isWindows;
  // Empty folders hold no file that would be sent, so they are looked up in each sent folder and
  // created on the target side separately.
  for (const EntryRef& e : safe) {
    if (!e->isFolder()) continue;
    const QList<FileDirectory> empties =
        co_await fileFetcher_.readEmptyDirs(e->path, isLocal, includeHidden);
    for (const FileDirectory& dir : empties) {
      const auto otherPath =
          PathUtil::getOtherSidePath(base, dir.path, thisWindows, target, targetWindows);
      // The path may be missing, or lead out of the target; either way the folder is skipped and
      // the rest go on.
      if (!otherPath || !PathUtil::isUnder(target, *otherPath, targetWindows)) {
        debugPrint(QStringLiteral("Refused to create the empty folder of ") + dir.path +
                   QStringLiteral(" under ") + target);
        continue;
      }
      // The receiving side is the remote one exactly when this side is local.
      createDirWithRemote(*otherPath, isLocal);
    }
  }
}

// Creates a folder on either side without watching for the result, unlike createDir, which works
// on this controller's own side.
void FileController::createDirWithRemote(const QString& path, bool isRemote) {
  const int id = JobID::next(context_);
  spawn(core(context_).sessionCreateDir(getSessionID_(), id, path, isRemote),
        QStringLiteral("session_create_dir"));
}

void FileController::createDir(const QString& path) {
  const int id = JobID::next(context_);
  // Watched before the request goes out, so that an early result finds its id known.
  jobController_.watchJobWithoutRow(id, translate(context_, QStringLiteral("Create Folder")));
  spawn(core(context_).sessionCreateDir(getSessionID_(), id, path, !isLocal),
        QStringLiteral("session_create_dir"));
}

// Deleting ----------------------------------------------------------------------------------------

TiedTask<std::optional<bool>> FileController::showRemoveDialog(QString title, QString content,
                                                               bool withCheckbox) {
  // No value means that no question could be asked. Callers compare the answer with true, so
  // nothing is deleted without a yes.
  FileDialogs* dialogs = getDialogs_();
  if (dialogs == nullptr || !dialogs->available()) co_return std::nullopt;
  const FileDialogAnswer answer = co_await dialogs->confirmRemove(title, content, withCheckbox);
  // Without a checkbox the earlier value stays in place.
  if (withCheckbox) removeApplyToAll_ = answer.applyToAll;
  co_return answer.decision;
}

// Does not wait: the caller starts a listener for the same row and file number beforehand and
// awaits that.
void FileController::sendRemoveFile(const QString& path, int fileNum, int rowId) {
  spawn(core(context_).sessionRemoveFile(getSessionID_(), rowId, path, fileNum, !isLocal),
        QStringLiteral("session_remove_file"));
}

void FileController::dropFromHistory(const QString& path) {
  const bool isWindows = options_->isWindows;
  const qsizetype before = history_.size();
  history_.removeIf(
      [&](const QString& h) { return h == path || PathUtil::isUnder(path, h, isWindows); });
  // Signalled only if something was dropped.
  if (history_.size() != before) emit historyChanged();
}

TiedTask<void> FileController::sendRemoveEmptyDir(QString path, int rowId) {
  // The folder and everything below it leave the history; paths that merely start with the
  // same text stay.
  dropFromHistory(path);
  // The core answers the call before it removes the folders, and reports their removal with the
  // job's result: the delete ends with that, so that the refresh after it no longer shows them.
  QCoro::Task<EventMap> result = jobController_.jobResultListener.start(rowId, 0);
  try {
    co_await core(context_).sessionRemoveAllEmptyDirs(getSessionID_(), rowId, path, !isLocal);
  } catch (...) {
    // The request failed, so the listener started above must not be left waiting for its result.
    jobController_.jobResultListener.stop();
    throw;
  }
  co_await std::move(result);
}

TiedTask<void> FileController::removeAction(QList<EntryRef> items, bool selectionIsLocal) {
  // The choice holds for one delete action and must not carry over from the last.
  removeApplyToAll_ = false;
  if (selectionIsLocal != isLocal) {
    debugPrint(QStringLiteral("Failed to removeFile, wrong files"));
    co_return;
  }
  // One entry after another, since each may open dialogs and wait for the core; the listing is
  // reloaded once, after the last.
  for (const EntryRef& entry : items)
    if (entry) co_await removeEntry(entry, selectionIsLocal);
  spawn(refresh(), QStringLiteral("refresh after delete"));
}

// Deletes one entry after asking. A file is a list of one; a folder is first listed with all its
// sub-folders, its files are then deleted one at a time, and the folder goes last. An empty folder
// gets a single question, and a listing that fails ends the delete with an error.
TiedTask<void> FileController::removeEntry(EntryRef entry, bool selectionIsLocal) {
  const int readId = JobID::next(context_);
  const bool isWindows = options_->isWindows;
  const bool isFolder = entry->isFolder();
  QString title;
  QList<EntryRef> files;
  if (entry->isFile()) {
    title = translate(context_, QStringLiteral("Are you sure you want to delete this file?"));
    files << entry;
  } else if (isFolder) {
    title = translate(context_, QStringLiteral("Not an empty directory"));
    // Asked for anew after each wait instead of being kept, because the dialogs may be gone by
    // then.
    FileDialogs* dialogs = getDialogs_();
    if (dialogs && dialogs->available())
      dialogs->showLoading(translate(context_, QStringLiteral("Waiting")));
    FileDirectory listing;
    try {
      listing = co_await fileFetcher_.fetchDirectoryRecursiveToRemove(readId, entry->path,
                                                                      selectionIsLocal);
    } catch (const OwnerGone&) {
      throw;
    } catch (...) {
      const QString error = exceptionText(std::current_exception());
      FileDialogs* d = getDialogs_();
      if (d && d->available()) {
        d->dismissAll();
        d->showError(QStringLiteral("custom-error-nook-nocancel-hasclose"),
                     translate(context_, QStringLiteral("Error")), error);
      } else {
        debugPrint(QStringLiteral("removeAction error msgbox failed: ") + error);
      }
      co_return;
    }
    // Must be set before format, which gives the entries their paths.
    if (listing.path.isEmpty()) listing.path = entry->path;
    // The files of a folder may sit in sub-folders, but none may lead out of it.
    dropUnsafeEntries(listing, true);
    listing.format(isWindows);
    // Closes the waiting notice before the first question appears.
    if (FileDialogs* d = getDialogs_(); d && d->available()) d->dismissAll();
    files = listing.entries;
    // No files are left to ask about, though empty sub-folders may exist; the core's call removes
    // those along with the folder.
    if (files.isEmpty()) {
      const int rowId = jobController_.addDeleteDirJob(*entry, !isLocal, 0);
      const auto ok = co_await showRemoveDialog(
          translate(context_,
                    QStringLiteral("Are you sure you want to delete this empty directory?")),
          entry->name, false);
      if (ok == true) {
        co_await sendRemoveEmptyDir(entry->path, rowId);
      } else {
        // The row was added before the question, so after a no it has to be closed here.
        jobController_.updateJobStatus(rowId, std::nullopt, JobState::done);
      }
      co_return;
    }
  } else {
    co_return;  // a drive is never deleted
  }

  const int count = int(files.size());
  // The row carries the number of files, and each file's index in the list serves as its number in
  // requests and results.
  const int rowId = isFolder ? jobController_.addDeleteDirJob(*entry, !isLocal, count)
                             : jobController_.addDeleteFileJob(*entry, !isLocal);
  const auto waitResult = [this, rowId](int fileNum) {
    return jobController_.jobResultListener.start(rowId, fileNum);
  };
  for (int i = 0; i < count; ++i) {
    try {
      QString content = files[i]->path;
      if (isFolder)
        content =
            translate(
                context_,
                QStringLiteral("Are you sure you want to delete the file of this directory?")) +
            QStringLiteral("\n\n\n") + content;
      content = content.trimmed();
      QString question = title;
      if (count > 1)
        question += QStringLiteral(" (") + QString::number(i + 1) + QLatin1Char('/') +
                    QString::number(count) + QLatin1Char(')');
      const auto ok = co_await showRemoveDialog(question, content, isFolder);
      if (ok == true) {
        // The listener starts before the request, so that a quick answer is not missed.
        QCoro::Task<EventMap> result = waitResult(i);
        sendRemoveFile(files[i]->path, i, rowId);
        const EventMap done = co_await std::move(result);
        // The result of the last file, number 2 of 3, means that the folder itself can be removed.
        if (isFolder && eventText(done, "file_num") == QString::number(count - 1))
          co_await sendRemoveEmptyDir(entry->path, rowId);
      } else {
        // A declined file only moves the row on to its number; the loop then asks about the next
        // one.
        jobController_.updateJobStatus(rowId, i);
      }
      // The answer just given now stands for the rest. With 5 files and the box ticked at i = 1, a
      // yes deletes numbers 2 to 4 without asking, and the result of number 4 brings the folder's
      // removal. Anything else closes the row.
      if (removeApplyToAll_) {
        if (ok == true) {
          for (int j = i + 1; j < count; ++j) {
            QCoro::Task<EventMap> result = waitResult(j);
            sendRemoveFile(files[j]->path, j, rowId);
            const EventMap done = co_await std::move(result);
            if (isFolder && eventText(done, "file_num") == QString::number(count - 1))
              co_await sendRemoveEmptyDir(entry->path, rowId);
          }
        } else {
          jobController_.updateJobStatus(rowId, count, JobState::done);
        }
        co_return;
      }
    } catch (const OwnerGone&) {
      throw;
    } catch (...) {
      // An error with one file is logged and the loop goes on, so the other files are still asked
      // about.
      debugPrint(QStringLiteral("remove error: ") + exceptionText(std::current_exception()));
    }
  }
}

// Renaming ----------------------------------------------------------------------------------------

static QCoro::Task<std::optional<QString>> noRenameError() {
  // A finished task with no error text, for the rename callback when the controller is gone.
  co_return std::nullopt;
}

// Returns the text the dialog should show as an error, or no value if there is nothing to complain
// about. An empty or unchanged name ends here without a call to the core.
TiedTask<std::optional<QString>> FileController::renameSubmit(EntryRef entry, bool entryIsLocal,
                                                              QString text) {
  if (text.isEmpty() || text == entry->name) co_return std::nullopt;
  // Looks only at the listing shown now, so a file created since the last refresh is not noticed
  // here.
  for (const EntryRef& e : directory_->entries)
    if (e->name == text) co_return translate(context_, QStringLiteral("Already exists"));
  if (!PathUtil::validName(text, options_->isWindows))
    co_return translate(context_, entry->isFolder() ? QStringLiteral("Invalid folder name")
                                                    : QStringLiteral("Invalid file name"));
  const int id = JobID::next(context_);
  // The rename has no row in the job list; its id is watched under this title, and before the call
  // is made.
  jobController_.watchJobWithoutRow(id, translate(context_, QStringLiteral("Rename")));
  co_await core(context_).sessionRenameFile(getSessionID_(), id, entry->path, text, !entryIsLocal);
  co_return std::nullopt;
}

std::function<QCoro::Task<std::optional<QString>>(QString)> FileController::makeRenameSubmit(
    EntryRef entry, bool entryIsLocal) {
  // The dialog may outlive the controller, and this pointer turns null when the controller is
  // destroyed.
  QPointer<FileController> self(this);
  // A plain lambda that returns a task, not a coroutine itself: a coroutine would read its
  // captures from the lambda object after a suspension, when that may be gone. renameSubmit takes
  // its arguments by value instead.
  return [self, entry, entryIsLocal](QString text) -> QCoro::Task<std::optional<QString>> {
    if (!self) return noRenameError();
    return self->renameSubmit(entry, entryIsLocal, std::move(text));
  };
}

TiedTask<void> FileController::renameAction(EntryRef entry, bool entryIsLocal) {
  FileDialogs* dialogs = getDialogs_();
  if (dialogs == nullptr || !dialogs->available()) co_return;
  // The dialog gets the present name to start from and calls the submit function with what was
  // typed.
  co_await dialogs->rename(
      translate(context_, QStringLiteral("Rename")) + QLatin1Char(' ') + entry->name, entry->name,
      makeRenameSubmit(entry, entryIsLocal));
}

}  // namespace orvanta
