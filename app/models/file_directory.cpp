#include "models/file_directory.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "utils/path_util.h"

namespace orvanta {

namespace {

const EventMap& member(const EventMap& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) throw EventValueError(std::string("listing lacks \"") + key + "\"");
  return *it;
}

qint64 integerMember(const EventMap& object, const char* key) {
  const EventMap& v = member(object, key);
  if (!v.is_number_integer())
    throw EventValueError(std::string("\"") + key + "\" of a listing is not an integer");
  if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(INT64_MAX))
    throw EventValueError(std::string("\"") + key + "\" of a listing is out of range");
  return v.get<qint64>();
}

QString textMember(const EventMap& object, const char* key) {
  const EventMap& v = member(object, key);
  if (!v.is_string())
    throw EventValueError(std::string("\"") + key + "\" of a listing is not a text");
  return fromStd(v.get<std::string>());
}

QString typeKey(const QString& lowerName) {
  const qsizetype dot = lowerName.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? lowerName : lowerName.mid(dot + 1);
}

// A stable sort of entries by a key made once per entry: a big folder would otherwise make its
// keys (lower-case names) again at every comparison.
template <class KeyOf>
void sortByKey(QList<EntryRef>& entries, KeyOf keyOf, bool descendingKeys = false) {
  using Key = decltype(keyOf(*entries.constFirst()));
  std::vector<std::pair<Key, EntryRef>> keyed;
  keyed.reserve(size_t(entries.size()));
  for (EntryRef& e : entries) {
    Key key = keyOf(*e);
    keyed.emplace_back(std::move(key), std::move(e));
  }
  std::stable_sort(keyed.begin(), keyed.end(), [descendingKeys](const auto& a, const auto& b) {
    return descendingKeys ? b.first < a.first : a.first < b.first;
  });
  for (size_t i = 0; i < keyed.size(); ++i) entries[qsizetype(i)] = std::move(keyed[i].second);
}

QString lowerName(const Entry& e) {
  return e.name.toLower();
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
  const EventMap& entries = member(object, "entries");
  if (!entries.is_array()) throw EventValueError("\"entries\" of a listing is not a list");
  for (const EventMap& item : entries) {
    if (!item.is_object()) throw EventValueError("an entry of a listing is not an object");
    auto e = std::make_shared<Entry>();
    const qint64 type = integerMember(item, "entry_type");
    e->entryType = int(std::clamp<qint64>(type, -1, 100));
    e->modifiedTime = integerMember(item, "modified_time");
    e->name = textMember(item, "name");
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
  if (sortBy == SortBy::modified) {
    // The newest first.
    sortByKey(
        entries, [](const Entry& e) { return e.modifiedTime; }, true);
    if (!ascending) std::reverse(entries.begin(), entries.end());
    return;
  }
  QList<EntryRef> folders;
  QList<EntryRef> files;
  for (const EntryRef& e : entries) (e->entryType <= kEntryTypeDrive ? folders : files) << e;
  if (!folders.isEmpty()) sortByKey(folders, lowerName);
  if (!files.isEmpty()) {
    switch (sortBy) {
      case SortBy::name:
        sortByKey(files, lowerName);
        break;
      case SortBy::type:
        sortByKey(files, [](const Entry& e) { return typeKey(lowerName(e)); });
        break;
      case SortBy::size:
        // The largest first.
        sortByKey(
            files, [](const Entry& e) { return e.size; }, true);
        break;
      case SortBy::modified:
        break;
    }
  }
  if (!ascending) {
    std::reverse(folders.begin(), folders.end());
    std::reverse(files.begin(), files.end());
  }
  entries = folders + files;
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
