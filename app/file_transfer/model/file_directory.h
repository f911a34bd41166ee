// The plain records of the file manager: a folder listing as the core delivers it (FileDirectory
// with its Entry rows), the options of one pane, the pair one pane hands the other, the
// selection of a pane, the listing sort and the size formatter. None of them call the core.
#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "session/event_json.h"
#include "session/file_job_text.h"

namespace orvanta {

// Kinds of entry: below 3 a folder, 3 a drive (the Windows drive list), above 3 a file.
inline constexpr int kEntryTypeDrive = 3;

struct Entry {
  int entryType = 4;
  qint64 modifiedTime = 0;  // seconds since the epoch
  QString name;
  QString path;  // the listing's path joined with the name, once formatted
  qint64 size = 0;
  // The name in lower case, the key of the sorts by name and type: made where the listing is
  // read (off the window's thread for big ones); a sort lowers the name itself when it is null.
  QString lowerName;

  bool isFolder() const { return entryType < kEntryTypeDrive; }
  bool isDrive() const { return entryType == kEntryTypeDrive; }
  bool isFile() const { return entryType > kEntryTypeDrive; }
  QDateTime lastModified() const;
};
// Entries are told apart by identity: two rows are the same only when they are one object.
using EntryRef = std::shared_ptr<Entry>;

enum class SortBy { name, type, modified, size };
QString sortByText(SortBy sortBy);

class FileDirectory {
 public:
  QList<EntryRef> entries;
  qint64 id = 0;
  QString path;

  // Builds the record from a listing object; every key must be there with its JSON type, or
  // the whole listing fails (EventValueError). Entries keep the core's order.
  static FileDirectory fromJson(const EventMap& object);
  // The same from the listing's JSON text.
  static FileDirectory fromJsonText(const QString& text);
  // The same from the UTF-8 text itself.
  static FileDirectory fromJsonUtf8(const std::string& text);

  // Sets every entry's path (the listing's path joined with the name in the style), then sorts
  // when a key is given.
  void format(bool isWindows, std::optional<SortBy> sortBy = std::nullopt, bool ascending = true);
  void changeSortStyle(SortBy sortBy, bool ascending = true);
  // The entries in the order of a sort; reads the entries and changes none of them, so a pool
  // thread may sort a copy of the list the window shows.
  static QList<EntryRef> sortedEntries(QList<EntryRef> entries, SortBy sortBy, bool ascending);
  void clear();
};

struct DirectoryOptions {
  QString home;
  bool showHidden = false;
  bool isWindows = false;

  void clear() { *this = DirectoryOptions{}; }
};

// The state of one pane as the other pane sees it: the pane's current objects, not copies.
struct DirectoryData {
  std::shared_ptr<DirectoryOptions> options;
  std::shared_ptr<FileDirectory> directory;
};

class SelectedItems : public QObject {
  Q_OBJECT
 public:
  explicit SelectedItems(bool isLocal, QObject* parent = nullptr)
      : QObject(parent), isLocal(isLocal) {}

  const bool isLocal;
  const QList<EntryRef>& items() const { return items_; }

  // A drive, or an entry already selected, is not added.
  void add(const EntryRef& entry);
  void remove(const EntryRef& entry);
  void clear();
  // Every given entry, drives included.
  void selectAll(const QList<EntryRef>& entries);
  // Not empty, and at least one entry is not a drive.
  bool valid() const;

 signals:
  void changed();

 private:
  QList<EntryRef> items_;
};

}  // namespace orvanta
