/*
 * Keeps a log table of file actions for each connection, fed by JSON reports of transfers,
 * removals, created folders and renames. onFileTransferLog picks the handler for a report; the
 * handler decodes it, finds the connection's table, adds or updates rows, raises the client's
 * unread count unless that log is on screen, and notifies the table's listeners.
 * updateCurrentClientId has to run for a connection first, since it creates the table and reports
 * without one are dropped. It also selects the table shown as current.
 */
#include "connection_manager/model/cm_file_model.h"

#include <QTimer>

#include "base/debug_print.h"
#include "connection_manager/model/chat_model.h"
#include "connection_manager/model/server_model.h"
#include "context/translation.h"
#include "session/ffi.h"

namespace orvanta {

namespace {

// Compared with a strict "greater than" on whole milliseconds, so speeds are refreshed at the
// earliest 1000 ms after the last refresh.
constexpr qint64 kSpeedTickMs = 999;

// The pointer refers into json and is valid only as long as json lives and is unchanged. Null
// means the key is absent, which the readers below treat as a default and not as an error.
const EventMap* member(const EventMap& json, const char* key) {
  const auto it = json.find(key);
  return it == json.end() ? nullptr : &*it;
}

std::string missingKind(const char* key, const char* kind) {
  return std::string("\"") + key + "\" is not " + kind;
}

qint64 intOf(const EventMap& json, const char* key, qint64 fallback = 0) {
  const EventMap* v = member(json, key);
  if (v == nullptr) return fallback;
  if (!v->is_number_integer()) throw EventValueError(missingKind(key, "an integer"));
  // Checked before the conversion, since an unsigned value above INT64_MAX would turn negative in
  // a qint64.
  if (v->is_number_unsigned() && v->get<quint64>() > quint64(INT64_MAX))
    throw EventValueError(missingKind(key, "a 64-bit integer"));
  return v->get<qint64>();
}

int int32Of(const EventMap& json, const char* key) {
  const qint64 v = intOf(json, key);
  if (v < INT32_MIN || v > INT32_MAX) throw EventValueError(missingKind(key, "a 32-bit integer"));
  return int(v);
}

bool boolOf(const EventMap& json, const char* key) {
  const EventMap* v = member(json, key);
  if (v == nullptr) return false;
  if (!v->is_boolean()) throw EventValueError(missingKind(key, "a bool"));
  return v->get<bool>();
}

QString textOf(const EventMap& json, const char* key) {
  const EventMap* v = member(json, key);
  if (v == nullptr) return QString();
  if (!v->is_string()) throw EventValueError(missingKind(key, "a text"));
  return fromStd(v->get<std::string>());
}

// Without this check an array or a number would pass as a report with every field absent, and so
// as a row of defaults for connection 0.
void requireObject(const EventMap& json) {
  if (!json.is_object()) throw EventValueError("the report is not a JSON object");
}

}  // namespace

// A skipped or cancelled job has no state of its own: dealOneJob stores it as done with the error
// "skipped", and this pair is told apart here. Other rows show the text of their state.
QString CmFileLog::display(WindowContext& context) const {
  if (state == JobState::done && err == QLatin1String("skipped"))
    return translate(context, QStringLiteral("Skipped"));
  return JobStateDisplay::display(context, state);
}

TransferJobSerdeData TransferJobSerdeData::fromJson(const EventMap& json) {
  requireObject(json);
  TransferJobSerdeData d;
  d.connId = int32Of(json, "connId");
  if (const EventMap* id = member(json, "id")) {
    // The job id comes as a number or as its decimal text; a text that is no integer is 0.
    if (id->is_string()) {
      d.id = parseDecimalInt(fromStd(id->get<std::string>())).value_or(0);
    } else {
      d.id = int32Of(json, "id");
    }
  }
  d.dataSource = textOf(json, "dataSource");
  d.isRemote = boolOf(json, "isRemote");
  d.totalSize = intOf(json, "totalSize");
  d.finishedSize = intOf(json, "finishedSize");
  d.transferred = intOf(json, "transferred");
  d.done = boolOf(json, "done");
  d.cancel = boolOf(json, "cancel");
  d.error = textOf(json, "error");
  return d;
}

FileActionLog FileActionLog::fromJson(const EventMap& json) {
  requireObject(json);
  FileActionLog d;
  d.connId = int32Of(json, "connId");
  d.id = int32Of(json, "id");
  d.path = textOf(json, "path");
  d.dir = boolOf(json, "dir");
  return d;
}

FileRenamenLog FileRenamenLog::fromJson(const EventMap& json) {
  requireObject(json);
  FileRenamenLog d;
  d.connId = int32Of(json, "connId");
  d.path = textOf(json, "path");
  d.newName = textOf(json, "newName");
  return d;
}

// True only for entries strictly inside path, with either separator. For path "/a/b", "/a/b/c" is
// below it, while "/a/bc" fails on the character after the prefix and "/a/b" itself fails on
// length.
bool isBelowPath(const QString& name, const QString& path) {
  if (!name.startsWith(path) || name.size() <= path.size()) return false;
  const QChar next = name.at(path.size());
  return next == QLatin1Char('/') || next == QLatin1Char('\\');
}

CmFileModel::CmFileModel(FFI& parent)
    : FfiSubModel(parent), currentJobTable_(std::make_shared<CmFileLogTable>()) {}

CmFileLogTable* CmFileModel::table(int connId) const {
  const auto it = jobTables_.find(connId);
  return it == jobTables_.end() ? nullptr : it->get();
}

void CmFileModel::onFileTransferLog(const EventMap& event) {
  // Each kind is handled as one unit: a failure ends it with one line and keeps what was done.
  struct Kind {
    const char* key;
    void (CmFileModel::*handle)(const QString&);
    const char* prefix;
  };
  static const Kind kinds[] = {
      {"transfer", &CmFileModel::onFileTransfer, "onFileTransferLog: "},
      {"remove", &CmFileModel::onFileRemove, ""},
      {"create_dir", &CmFileModel::onDirCreate, ""},
      {"rename", &CmFileModel::onRename, ""},
  };
  // The first kind found in the table's order is the only one handled, since the loop returns
  // after it, whether it succeeded or failed.
  for (const Kind& kind : kinds) {
    if (!event.is_object() || !event.contains(kind.key)) continue;
    // Decoding errors end here as a debug line, so a malformed report doesn't throw into the
    // caller. Rows changed before the error stay.
    try {
      const std::optional<QString> text = eventText(event, kind.key);
      if (!text) throw EventValueError(missingKind(kind.key, "a text"));
      (this->*kind.handle)(*text);
    } catch (const std::exception& e) {
      debugPrint(QString::fromLatin1(kind.prefix) + QString::fromUtf8(e.what()));
    }
    return;
  }
}

void CmFileModel::onFileTransfer(const QString& text) {
  const EventMap json = decodeJson(text);
  WindowContext* ctx = windowContextOf();
  const qint64 now = ctx ? ctx->nowMs() : 0;
  // The first report starts the stopwatch, and later times are measured from it.
  if (!stopwatchStartMs_) stopwatchStartMs_ = now;
  const qint64 elapsed = now - *stopwatchStartMs_;
  // Decided once per report and passed to every job in it, so all jobs of an array share one
  // interval. With the last tick at 1000, an elapsed time of 1999 gives no tick; 2000 gives one
  // with seconds = 1.0. The last tick may move only after seconds has been computed from it.
  const bool tick = elapsed - lastSpeedTickMs_ > kSpeedTickMs;
  // The speed is the bytes of the interval over the interval's own length.
  const double seconds = double(elapsed - lastSpeedTickMs_) / 1000.0;
  if (tick) lastSpeedTickMs_ = elapsed;
  // A destructor does the notifying so that it also happens when an element throws: the jobs
  // before it are already applied, and the listeners of the current table must hear of them.
  struct Notify {
    CmFileModel* model;
    ~Notify() { model->currentJobTable_->notify(); }
  } notify{this};
  if (json.is_array()) {
    for (const EventMap& element : json) dealOneJob(element, tick, seconds);
  } else {
    dealOneJob(json, tick, seconds);
  }
}

// Applies one job's progress to its row, creating the row on the first report. Decoding comes
// before any change, so a bad element leaves the table as it was.
void CmFileModel::dealOneJob(const EventMap& json, bool tick, double seconds) {
  const TransferJobSerdeData data = TransferJobSerdeData::fromJson(json);
  CmFileLogTable* log = table(data.connId);
  if (log == nullptr) {
    debugPrint(QStringLiteral("jobTable should not be null"));
    return;
  }
  qsizetype index = -1;
  for (qsizetype i = 0; i < log->rows.size(); ++i) {
    if (log->rows[i].id == data.id) {
      index = i;
      break;
    }
  }
  // Only a new row counts as unread; later progress of the same job updates the row silently.
  if (index < 0) {
    log->rows.append(CmFileLog{});
    index = log->rows.size() - 1;
    addUnread(data.connId);
  }
  // Taken after the append, which may move the rows in memory and would leave an earlier reference
  // dangling.
  CmFileLog& row = log->rows[index];
  row.id = data.id;
  row.action = data.isRemote ? CmFileAction::remoteToLocal : CmFileAction::localToRemote;
  row.fileName = data.dataSource;
  row.totalSize = data.totalSize;
  // Capped at the total, so 120 of 100 bytes is stored as 100 and gives the state done. With 0
  // finished bytes the state is left alone, and 50 of 100 gives inProgress.
  row.finishedSize = std::min(data.finishedSize, data.totalSize);
  if (row.finishedSize > 0)
    row.state = row.finishedSize < row.totalSize ? JobState::inProgress : JobState::done;
  // The explicit flags override the state derived from the sizes. Done wins over cancel, and
  // cancel over an error text.
  if (data.done) {
    row.state = JobState::done;
  } else if (data.cancel || data.error == QLatin1String("skipped")) {
    row.state = JobState::done;
    row.err = QStringLiteral("skipped");
  } else if (!data.error.isEmpty()) {
    row.state = JobState::error;
    row.err = data.error;
  }
  // Between ticks lastTransferred stays put, so the bytes add up until the next one. For example,
  // 3000000 bytes moved in 1.5 seconds give a speed of 2000000.
  if (tick) {
    const qint64 moved = data.transferred - row.lastTransferred;
    row.speed = seconds > 0 ? qint64(double(moved) / seconds) : moved;
    row.lastTransferred = data.transferred;
  }
  log->notify();
}

// Logs a removal. For a folder, the earlier removal rows of its contents are replaced by the
// single row of the folder.
void CmFileModel::onFileRemove(const QString& text) {
  const FileActionLog data = FileActionLog::fromJson(decodeJson(text));
  ClientRef client;
  if (FFI* ffi = parentFFI()) {
    for (const ClientRef& c : ffi->model<ServerModel>().clients()) {
      if (c->id == data.connId) {
        client = c;
        break;
      }
    }
  }
  CmFileLogTable* log = table(data.connId);
  if (log == nullptr) {
    debugPrint(QStringLiteral("jobTable should not be null"));
    return;
  }
  int n = 0;
  if (data.dir) {
    n = int(log->rows.removeIf([&](const CmFileLog& row) {
      return row.action == CmFileAction::remove && isBelowPath(row.fileName, data.path);
    }));
  }
  CmFileLog row;
  row.action = CmFileAction::remove;
  row.id = data.id;
  row.fileName = data.path;
  row.state = JobState::done;
  log->rows.append(row);
  if (!logShown(data.connId) && client) {
    // The n folded rows leave the unread count and the folder's row joins it: with 5 unread and 2
    // rows folded, it goes to 3 and then 4. The comparison keeps the subtraction from going below
    // zero.
    Observable<int>& unread = client->unreadChatMessageCount;
    if (unread.value() >= n) unread.setValue(unread.value() - n);
    unread.setValue(unread.value() + 1);
  }
  log->notify();
}

void CmFileModel::onDirCreate(const QString& text) {
  const FileActionLog data = FileActionLog::fromJson(decodeJson(text));
  CmFileLogTable* log = table(data.connId);
  if (log == nullptr) {
    debugPrint(QStringLiteral("jobTable should not be null"));
    return;
  }
  CmFileLog row;
  row.action = CmFileAction::createDir;
  row.id = data.id;
  row.fileName = data.path;
  row.state = JobState::done;
  log->rows.append(row);
  addUnread(data.connId);
  log->notify();
}

// A rename carries no job id, so the row's id keeps its default; the file name holds both names,
// as in "/a/old.txt -> new.txt".
void CmFileModel::onRename(const QString& text) {
  const FileRenamenLog data = FileRenamenLog::fromJson(decodeJson(text));
  CmFileLogTable* log = table(data.connId);
  if (log == nullptr) {
    debugPrint(QStringLiteral("jobTable should not be null"));
    return;
  }
  CmFileLog row;
  row.action = CmFileAction::rename;
  row.fileName = data.path + QStringLiteral(" -> ") + data.newName;
  row.state = JobState::done;
  log->rows.append(row);
  addUnread(data.connId);
  log->notify();
}

// The log counts as seen when the side page is open and the selected tab is this connection's, tab
// keys being the connection id in decimal: 7 matches "7".
bool CmFileModel::logShown(int connId) const {
  FFI* ffi = parentFFI();
  if (ffi == nullptr || !ffi->model<ChatModel>().isShowCMSidePage()) return false;
  return ffi->model<ServerModel>().tabController().selectedKey() == QString::number(connId);
}

// Raises the same counter that chat messages use, so the two add up. An id that matches no client
// changes nothing.
void CmFileModel::addUnread(int connId) {
  FFI* ffi = parentFFI();
  if (ffi == nullptr || logShown(connId)) return;
  for (const ClientRef& c : ffi->model<ServerModel>().clients()) {
    if (c->id == connId) {
      c->unreadChatMessageCount.setValue(c->unreadChatMessageCount.value() + 1);
      return;
    }
  }
}

void CmFileModel::updateCurrentClientId(int id) {
  // Created at once, not in the deferred step, so that reports arriving before the switch already
  // find their table.
  if (!jobTables_.contains(id)) jobTables_.insert(id, std::make_shared<CmFileLogTable>());
  QPointer<CmFileModel> self(this);
  // The switch waits for the event loop. The table is looked up again then, because it may be
  // gone, and choosing the current table again emits no signal.
  QTimer::singleShot(0, this, [self, id] {
    if (!self) return;
    const auto it = self->jobTables_.find(id);
    if (it == self->jobTables_.end() || *it == self->currentJobTable_) return;
    self->currentJobTable_ = *it;
    emit self->currentChanged();
  });
}

}  // namespace orvanta
