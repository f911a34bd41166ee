// The connection manager's log of the file work that its clients do on this computer: transfers,
// deletes, new folders and renames, reported by the core one event at a time and kept as one log
// per connection for the life of the window. Only the window's global session object's model is
// fed; the log page shows the log of the selected client.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <memory>

#include "session/event_json.h"
#include "session/ffi_sub_model.h"
#include "session/file_job_text.h"

namespace orvanta {

enum class CmFileAction { none, remoteToLocal, localToRemote, remove, createDir, rename };

struct CmFileLog {
  JobState state = JobState::none;
  int id = 0;
  // Bytes per second over the last speed interval.
  qint64 speed = 0;
  qint64 finishedSize = 0;
  qint64 totalSize = 0;
  CmFileAction action = CmFileAction::none;
  QString fileName;
  QString err;
  qint64 lastTransferred = 0;

  // "Skipped" for a skipped transfer, else the state's text.
  QString display(WindowContext& context) const;
};

// One connection's rows in the order of their first report; listeners hear of every change.
class CmFileLogTable : public QObject {
  Q_OBJECT
 public:
  QList<CmFileLog> rows;
  void notify() { emit changed(); }

 signals:
  void changed();
};

// The decoded reports; each raises EventValueError on a value of the wrong kind.
struct TransferJobSerdeData {
  int connId = 0;
  int id = 0;
  QString dataSource;
  bool isRemote = false;
  qint64 totalSize = 0;
  qint64 finishedSize = 0;
  qint64 transferred = 0;
  bool done = false;
  bool cancel = false;
  QString error;
  static TransferJobSerdeData fromJson(const EventMap& json);
};

struct FileActionLog {
  int connId = 0;
  int id = 0;
  QString path;
  bool dir = false;
  static FileActionLog fromJson(const EventMap& json);
};

struct FileRenamenLog {
  int connId = 0;
  QString path;
  QString newName;
  static FileRenamenLog fromJson(const EventMap& json);
};

// Whether name lies inside the folder path (after a "/" or "\").
bool isBelowPath(const QString& name, const QString& path);

class CmFileModel : public FfiSubModel {
  Q_OBJECT
 public:
  // Its slot among a session object's models (FFI::model<CmFileModel>()).
  static const int sessionSlot;
  explicit CmFileModel(FFI& parent);

  // The "cm_file_transfer_log" event: the first of "transfer", "remove", "create_dir" and
  // "rename" that is present is handled.
  void onFileTransferLog(const EventMap& event);
  // Makes sure the connection has a log; the current table follows on the next turn.
  void updateCurrentClientId(int id);

  const QMap<int, std::shared_ptr<CmFileLogTable>>& jobTables() const { return jobTables_; }
  // The selected connection's log (an empty table before any selection).
  CmFileLogTable& currentJobTable() const { return *currentJobTable_; }

 signals:
  // The current table is another one now.
  void currentChanged();

 private:
  void onFileTransfer(const QString& text);
  void dealOneJob(const EventMap& json, bool tick, double seconds);
  void onFileRemove(const QString& text);
  void onDirCreate(const QString& text);
  void onRename(const QString& text);
  void addUnread(int connId);
  // Whether the connection's log is on screen now.
  bool logShown(int connId) const;
  CmFileLogTable* table(int connId) const;

  QMap<int, std::shared_ptr<CmFileLogTable>> jobTables_;
  std::shared_ptr<CmFileLogTable> currentJobTable_;
  // The time of the first transfer report; the speed's time base.
  std::optional<qint64> stopwatchStartMs_;
  qint64 lastSpeedTickMs_ = 0;
};

}  // namespace orvanta
