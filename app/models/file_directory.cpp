#include "models/file_directory.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "utils/path_util.h"

namespace orvanta {

namespace {

const EventMap& entryMember(const EventMap& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) throw EventValueError(std::string("listing lacks \"") + key + "\"");
  return *it;
}

qint64 integerMember(const EventMap& object, const char* key) {
  const EventMap& v = entryMember(object, key);
  if (!v.is_number_integer())
    throw EventValueError(std::string("\"") + key + "\" of a listing is not an integer");
  if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(INT64_MAX))
    throw EventValueError(std::string("\"") + key + "\" of a listing is out of range");
  return v.get<qint64>();
}

QString textMember(const EventMap& object, const char* key) {
  const EventMap& v = entryMember(object, key);
  if (!v.is_string())
    throw EventValueError(std::string("\"") + key + "\" of a listing is not a text");
  return fromStd(v.get<std::string>());
}

QStringView typeKey(QStringView lowerName) {
  const qsizetype dot = lowerName.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? lowerName : lowerName.mid(dot + 1);
}

// One entry's place in a sort: its group (folders before files), its key and its place before
// the sort, the last tie-break, so that the sort is stable without the buffer a stable sort
// takes. A text key's first eight UTF-16 units are packed into the two integers beside it, so
// most comparisons read no text: a big folder's names lie all over the heap, and chasing them
// at every comparison costs more than the comparisons themselves. A shorter key is padded with
// zeros, which come before every unit a name can hold. A number key fills the first integer.
struct SortKey {
  quint64 high = 0;
  quint64 low = 0;
  QStringView text;
  quint32 index = 0;
  bool file = false;
};

constexpr qsizetype kPackedUnits = 8;

void packText(SortKey& key, QStringView text) {
  key.text = text;
  quint64 words[2] = {0, 0};
  for (qsizetype u = 0; u < kPackedUnits && u < text.size(); ++u)
    words[u / 4] |= quint64(text[u].unicode()) << (16 * (3 - u % 4));
  key.high = words[0];
  key.low = words[1];
}

// Largest first: the order of signed numbers, turned.
quint64 descending(qint64 value) {
  return ~(quint64(value) ^ (quint64(1) << 63));
}

bool operator<(const SortKey& a, const SortKey& b) {
  if (a.file != b.file) return b.file;
  if (a.high != b.high) return a.high < b.high;
  if (a.low != b.low) return a.low < b.low;
  if (a.text.size() > kPackedUnits && b.text.size() > kPackedUnits) {
    const int c = a.text.mid(kPackedUnits).compare(b.text.mid(kPackedUnits));
    if (c != 0) return c < 0;
  } else if (a.text.size() != b.text.size()) {
    return a.text.size() < b.text.size();
  }
  return a.index < b.index;
}

}  // namespace

QDateTime Entry::lastModified() const {
  return QDateTime::fromMSecsSinceEpoch(modifiedTime * 1000);
}

QString sortByText(SortBy sortBy) {
  switch (sortBy) {
    case SortBy::name:
      return QStringLiteral("Name");
    case SortBy::type:
      return QStringLiteral("Type");
    case SortBy::modified:
      return QStringLiteral("Modified");
    case SortBy::size:
      return QStringLiteral("Size");
  }
  return {};
}

FileDirectory FileDirectory::fromJson(const EventMap& object) {
  if (!object.is_object()) throw EventValueError("a listing is not an object");
  FileDirectory dir;
  dir.id = integerMember(object, "id");
  dir.path = textMember(object, "path");
  const EventMap& entries = entryMember(object, "entries");
  if (!entries.is_array()) throw EventValueError("\"entries\" of a listing is not a list");
  for (const EventMap& item : entries) {
    if (!item.is_object()) throw EventValueError("an entry of a listing is not an object");
    auto e = std::make_shared<Entry>();
    const qint64 type = integerMember(item, "entry_type");
    e->entryType = int(std::clamp<qint64>(type, -1, 100));
    e->modifiedTime = integerMember(item, "modified_time");
    e->name = textMember(item, "name");
    e->lowerName = e->name.toLower();
    e->size = integerMember(item, "size");
    dir.entries << std::move(e);
  }
  return dir;
}

FileDirectory FileDirectory::fromJsonText(const QString& text) {
  return fromJson(decodeJson(text));
}

FileDirectory FileDirectory::fromJsonUtf8(const std::string& text) {
  EventMap value;
  try {
    value = EventMap::parse(text);
  } catch (const nlohmann::json::exception& e) {
    throw EventValueError(e.what());
  }
  return fromJson(value);
}

void FileDirectory::format(bool isWindows, std::optional<SortBy> sortBy, bool ascending) {
  for (const EntryRef& e : entries) e->path = PathUtil::join(path, e->name, isWindows);
  if (sortBy) changeSortStyle(*sortBy, ascending);
}

void FileDirectory::changeSortStyle(SortBy sortBy, bool ascending) {
  if (entries.isEmpty()) return;
  const bool byModified = sortBy == SortBy::modified;
  std::vector<SortKey> keys(size_t(entries.size()));
  qsizetype folderCount = 0;
  for (qsizetype i = 0; i < entries.size(); ++i) {
    Entry& e = *entries[i];
    SortKey& key = keys[size_t(i)];
    key.index = quint32(i);
    if (byModified) {
      // The newest first, folders and files together.
      key.high = descending(e.modifiedTime);
      continue;
    }
    if (e.lowerName.isNull()) e.lowerName = e.name.toLower();
    key.file = e.entryType > kEntryTypeDrive;
    if (!key.file) {
      ++folderCount;
      packText(key, e.lowerName);  // folders always by name
    } else if (sortBy == SortBy::size) {
      key.high = descending(e.size);  // the largest first
    } else {
      packText(key, sortBy == SortBy::type ? typeKey(e.lowerName) : QStringView(e.lowerName));
    }
  }
  std::sort(keys.begin(), keys.end());
  QList<EntryRef> sorted;
  sorted.reserve(entries.size());
  for (const SortKey& key : keys) sorted << std::move(entries[key.index]);
  if (!ascending) {
    // Each group turns on its own: folders stay before files.
    std::reverse(sorted.begin(), sorted.begin() + folderCount);
    std::reverse(sorted.begin() + folderCount, sorted.end());
  }
  entries = std::move(sorted);
}

void FileDirectory::clear() {
  entries.clear();
  id = 0;
  path.clear();
}

void SelectedItems::add(const EntryRef& entry) {
  if (!entry || entry->isDrive() || items_.contains(entry)) return;
  items_ << entry;
  emit changed();
}

void SelectedItems::remove(const EntryRef& entry) {
  if (items_.removeAll(entry) > 0) emit changed();
}

void SelectedItems::clear() {
  if (items_.isEmpty()) return;
  items_.clear();
  emit changed();
}

void SelectedItems::selectAll(const QList<EntryRef>& entries) {
  items_ = entries;
  emit changed();
}

bool SelectedItems::valid() const {
  return std::any_of(items_.begin(), items_.end(), [](const EntryRef& e) { return !e->isDrive(); });
}

QString readableFileSize(double size) {
  constexpr double kb = 1024.0, mb = kb * 1024, gb = mb * 1024;
  if (size < kb) return QString::number(size, 'f', 2) + QStringLiteral(" B");
  if (size < mb) return QString::number(size / kb, 'f', 2) + QStringLiteral(" KB");
  if (size < gb) return QString::number(size / mb, 'f', 2) + QStringLiteral(" MB");
  return QString::number(size / gb, 'f', 2) + QStringLiteral(" GB");
}

}  // namespace orvanta
