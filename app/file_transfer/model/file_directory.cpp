#include "file_transfer/model/file_directory.h"

#include <QThread>
#include <algorithm>
#include <new>
#include <numeric>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "file_transfer/model/path_util.h"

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

QStringView typeKey(QStringView lowerName) {
  const qsizetype dot = lowerName.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? lowerName : lowerName.mid(dot + 1);
}

// One entry's place in a sort: its group (folders before files), its key and its place before
// the sort, the last tie-break, so that the sort is stable without the buffer a stable sort
// takes. A text key's first twelve UTF-16 units are packed into the three integers beside it, so
// most comparisons read no text: a big folder's names lie all over the heap, and chasing them
// at every comparison costs more than the comparisons themselves (names that share their first
// eight units, "invoice-" and a number, are common). A shorter key is padded with zeros, which
// come before every unit a name can hold. A number key fills the first integer.
struct SortKey {
  quint64 words[3] = {0, 0, 0};
  QStringView text;
  quint32 index = 0;
  bool file = false;
};

constexpr qsizetype kPackedUnits = 12;

void packText(SortKey& key, QStringView text) {
  key.text = text;
  for (qsizetype u = 0; u < kPackedUnits && u < text.size(); ++u)
    key.words[u / 4] |= quint64(text[u].unicode()) << (16 * (3 - u % 4));
}

// Largest first: the order of signed numbers, turned.
quint64 descending(qint64 value) {
  return ~(quint64(value) ^ (quint64(1) << 63));
}

bool operator<(const SortKey& a, const SortKey& b) {
  if (a.file != b.file) return b.file;
  for (int w = 0; w < 3; ++w)
    if (a.words[w] != b.words[w]) return a.words[w] < b.words[w];
  if (a.text.size() > kPackedUnits && b.text.size() > kPackedUnits) {
    const int c = a.text.mid(kPackedUnits).compare(b.text.mid(kPackedUnits));
    if (c != 0) return c < 0;
  } else if (a.text.size() != b.text.size()) {
    return a.text.size() < b.text.size();
  }
  return a.index < b.index;
}

// A sort of many entries is shared by a few threads: each makes the keys of its share and sorts
// them, then the sorted shares are merged. Every key differs (the place before the sort decides
// the last tie), so the result is the one order a single sort gives.
constexpr size_t kKeysPerSortThread = 16384;
constexpr size_t kMaxSortThreads = 4;

// A listing's text from this many characters on is read by threads side by side, one per this
// many characters, at most this many threads.
constexpr size_t kUnitsPerReadThread = 512 * 1024;
constexpr size_t kMaxReadThreads = 4;

// A reader of the listing's JSON text that builds the entries in one pass, without a document
// tree: the text of a big folder is mostly entries, and a tree of it costs several times the
// entries themselves. It reads the listing's own shape, in any key order and spacing; anything
// else (an unknown or repeated key, a wrong type, a number that is no integer, a malformed text)
// makes it give up, and the caller reads the text through the general parser, which gives the
// precise error or the result. Char is char (UTF-8) or char16_t (UTF-16).
template <class Char>
class ListingReader {
 public:
  ListingReader(const Char* begin, const Char* end) : p_(begin), end_(end) {}

  std::optional<FileDirectory> read() {
    FileDirectory dir;
    enum : unsigned { kId = 1, kPath = 2, kEntries = 4 };
    unsigned seen = 0;
    if (!take('{')) return std::nullopt;
    if (!take('}')) {
      for (;;) {
        const std::basic_string_view<Char> k = key();
        unsigned bit = 0;
        if (is(k, "id")) {
          bit = kId;
          if ((seen & bit) || !integer(dir.id)) return std::nullopt;
        } else if (is(k, "path")) {
          bit = kPath;
          if ((seen & bit) || !string(dir.path)) return std::nullopt;
        } else if (is(k, "entries")) {
          bit = kEntries;
          if ((seen & bit) || !entries(dir.entries)) return std::nullopt;
        } else {
          return std::nullopt;
        }
        seen |= bit;
        if (take(',')) continue;
        if (take('}')) break;
        return std::nullopt;
      }
    }
    space();
    if (seen != (kId | kPath | kEntries) || p_ != end_) return std::nullopt;
    return dir;
  }

 private:
  static unsigned unit(Char c) {
    if constexpr (sizeof(Char) == 1) {
      return static_cast<unsigned char>(c);
    } else {
      return static_cast<unsigned>(c);
    }
  }

  void space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool take(char c) {
    space();
    if (p_ == end_ || unit(*p_) != unsigned(c)) return false;
    ++p_;
    return true;
  }

  static bool is(std::basic_string_view<Char> k, std::string_view name) {
    if (k.size() != name.size()) return false;
    for (size_t i = 0; i < k.size(); ++i)
      if (unit(k[i]) != static_cast<unsigned char>(name[i])) return false;
    return true;
  }

  // A key without escapes and its colon; an empty view when it is anything else (no key of a
  // listing is empty).
  std::basic_string_view<Char> key() {
    if (!take('"')) return {};
    const Char* start = p_;
    while (p_ != end_ && *p_ != '"') {
      if (*p_ == '\\' || unit(*p_) < 0x20 || unit(*p_) >= 0x7F) return {};
      ++p_;
    }
    if (p_ == end_) return {};
    const std::basic_string_view<Char> k(start, size_t(p_ - start));
    ++p_;
    if (!take(':')) return {};
    return k;
  }

  // A JSON integer within qint64 (the general parser keeps larger ones apart, which a listing
  // refuses).
  bool integer(qint64& out) {
    space();
    const bool negative = p_ != end_ && *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_ || unit(*p_) - '0' > 9) return false;
    const bool leadingZero = *p_ == '0';
    quint64 value = 0;
    const quint64 limit = negative ? quint64(1) << 63 : quint64(INT64_MAX);
    const Char* start = p_;
    while (p_ != end_ && unit(*p_) - '0' <= 9) {
      const unsigned digit = unit(*p_) - '0';
      if (value > (limit - digit) / 10) return false;
      value = value * 10 + digit;
      ++p_;
    }
    if (leadingZero && p_ - start > 1) return false;
    if (p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
    out = negative ? qint64(0 - value) : qint64(value);
    return true;
  }

  static int hex(unsigned c) {
    if (c - '0' <= 9) return int(c - '0');
    if ((c | 0x20) - 'a' <= 5) return int((c | 0x20) - 'a' + 10);
    return -1;
  }

  bool escapedUnit(char16_t& out) {
    if (end_ - p_ < 4) return false;
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hex(unit(p_[i]));
      if (h < 0) return false;
      value = value << 4 | unsigned(h);
    }
    p_ += 4;
    out = char16_t(value);
    return true;
  }

  // The length of the well-formed UTF-8 sequence at p_ (a lead byte from 0x80 on), or 0.
  size_t utf8Sequence() const {
    const unsigned b0 = unit(p_[0]);
    size_t n = 0;
    unsigned min = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      n = 2;
      min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      n = 3;
      min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      n = 4;
      min = 0x10000;
    } else {
      return 0;
    }
    if (size_t(end_ - p_) < n) return 0;
    unsigned cp = b0 & (0x7F >> n);
    for (size_t i = 1; i < n; ++i) {
      const unsigned b = unit(p_[i]);
      if ((b & 0xC0) != 0x80) return 0;
      cp = cp << 6 | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
  }

  void append(QString& out, const Char* from, const Char* to) {
    if (from == to) return;
    if constexpr (sizeof(Char) == 1) {
      out += QString::fromUtf8(from, to - from);
    } else {
      out += QStringView(from, to - from);
    }
  }

  bool string(QString& out) {
    if (!take('"')) return false;
    out.clear();
    const Char* run = p_;
    for (;;) {
      if (p_ == end_) return false;
      const unsigned c = unit(*p_);
      if (c == '"') break;
      if (c < 0x20) return false;
      if (c == '\\') {
        append(out, run, p_);
        ++p_;
        if (p_ == end_) return false;
        const unsigned e = unit(*p_++);
        char16_t u = 0;
        switch (e) {
          case '"':
            u = u'"';
            break;
          case '\\':
            u = u'\\';
            break;
          case '/':
            u = u'/';
            break;
          case 'b':
            u = u'\b';
            break;
          case 'f':
            u = u'\f';
            break;
          case 'n':
            u = u'\n';
            break;
          case 'r':
            u = u'\r';
            break;
          case 't':
            u = u'\t';
            break;
          case 'u': {
            if (!escapedUnit(u)) return false;
            if (QChar::isLowSurrogate(u)) return false;
            if (QChar::isHighSurrogate(u)) {
              char16_t low = 0;
              if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
              p_ += 2;
              if (!escapedUnit(low) || !QChar::isLowSurrogate(low)) return false;
              out += QChar(u);
              u = low;
            }
            break;
          }
          default:
            return false;
        }
        out += QChar(u);
        run = p_;
        continue;
      }
      if constexpr (sizeof(Char) == 1) {
        if (c >= 0x80) {
          const size_t n = utf8Sequence();
          if (n == 0) return false;
          p_ += n;
          continue;
        }
      } else {
        if (QChar::isSurrogate(c)) {
          if (!QChar::isHighSurrogate(c) || end_ - p_ < 2 || !QChar::isLowSurrogate(unit(p_[1])))
            return false;
          p_ += 2;
          continue;
        }
      }
      ++p_;
    }
    if (out.isEmpty()) {
      // Most names hold no escape: one copy of the run.
      if constexpr (sizeof(Char) == 1) {
        out = QString::fromUtf8(run, p_ - run);
      } else {
        out = QString(reinterpret_cast<const QChar*>(run), p_ - run);
      }
    } else {
      append(out, run, p_);
    }
    ++p_;
    return true;
  }

  bool entries(QList<EntryRef>& out) {
    if (!take('[')) return false;
    if (take(']')) return true;
    // A listing's entries take about 80 characters each: room for them at once.
    out.reserve(qsizetype((end_ - p_) / 80) + 1);
    const Char* first = p_;
    if (readSideBySide(out)) return true;
    out.clear();
    p_ = first;
    return entryList(out);
  }

  // The entries from p_ to the end of the list, in one run.
  bool entryList(QList<EntryRef>& out) {
    for (;;) {
      auto e = std::make_shared<Entry>();
      if (!entry(*e)) return false;
      out << std::move(e);
      if (take(',')) continue;
      return take(']');
    }
  }

  // The entries of a stretch between two entries, to its very end: entry (',' entry)*.
  bool entryRun(QList<EntryRef>& out) {
    out.reserve(qsizetype((end_ - p_) / 80) + 1);
    for (;;) {
      auto e = std::make_shared<Entry>();
      if (!entry(*e)) return false;
      out << std::move(e);
      if (p_ == end_) return true;
      if (!take(',')) return false;
    }
  }

  // A long list is cut into stretches between entries, read by a few threads side by side; the
  // last stretch, with the list's end, is this reader's. A cut is made after the "}" of a
  // "},{\"" found at or past an even share of the text. Such a place may lie inside a name: the
  // stretch that ends there then runs into its end inside the name and fails, as the reads of the
  // stretches before it all start in step with the text. Only when every stretch is read to its
  // very end does this give the entries; otherwise the caller reads the list in one run.
  bool readSideBySide(QList<EntryRef>& out) {
    const size_t length = size_t(end_ - p_);
    const size_t shares =
        std::min({kMaxReadThreads, size_t(std::max(1, QThread::idealThreadCount())),
                  length / kUnitsPerReadThread});
    if (shares < 2) return false;
    std::vector<const Char*> cuts;  // each at the "," after a stretch's last entry
    const Char* from = p_;
    for (size_t k = 1; k < shares; ++k) {
      const Char* at = std::max(from, p_ + length / shares * k);
      while (end_ - at >= 4 && !(at[0] == '}' && at[1] == ',' && at[2] == '{' && at[3] == '"'))
        ++at;
      if (end_ - at < 4) break;
      cuts.push_back(at + 1);
      from = at + 2;
    }
    if (cuts.empty()) return false;
    std::vector<QList<EntryRef>> lists(cuts.size());
    std::vector<char> read(cuts.size(), 0);
    std::vector<std::thread> readers;
    readers.reserve(cuts.size());
    for (size_t r = 0; r < cuts.size(); ++r) {
      const Char* begin = r == 0 ? p_ : cuts[r - 1] + 1;
      readers.emplace_back([&lists, &read, begin, end = cuts[r], r] {
        try {
          read[r] = ListingReader(begin, end).entryRun(lists[r]) ? 1 : 0;
        } catch (const std::bad_alloc&) {
          read[r] = 0;
        }
      });
    }
    p_ = cuts.back() + 1;
    QList<EntryRef> last;
    bool ok = false;
    try {
      last.reserve(qsizetype((end_ - p_) / 80) + 1);
      ok = entryList(last);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
    for (std::thread& reader : readers) reader.join();
    if (!ok || std::find(read.begin(), read.end(), 0) != read.end()) return false;
    for (QList<EntryRef>& list : lists) out.append(std::move(list));
    out.append(std::move(last));
    return true;
  }

  bool entry(Entry& e) {
    enum : unsigned { kType = 1, kModified = 2, kName = 4, kSize = 8 };
    unsigned seen = 0;
    if (!take('{')) return false;
    if (take('}')) return false;
    for (;;) {
      const std::basic_string_view<Char> k = key();
      unsigned bit = 0;
      qint64 number = 0;
      if (is(k, "entry_type")) {
        bit = kType;
        if ((seen & bit) || !integer(number)) return false;
        e.entryType = int(std::clamp<qint64>(number, -1, 100));
      } else if (is(k, "modified_time")) {
        bit = kModified;
        if ((seen & bit) || !integer(e.modifiedTime)) return false;
      } else if (is(k, "name")) {
        bit = kName;
        if ((seen & bit) || !string(e.name)) return false;
      } else if (is(k, "size")) {
        bit = kSize;
        if ((seen & bit) || !integer(e.size)) return false;
      } else {
        return false;
      }
      seen |= bit;
      if (take(',')) continue;
      if (!take('}')) return false;
      break;
    }
    if (seen != (kType | kModified | kName | kSize)) return false;
    e.lowerName = e.name.toLower();
    return true;
  }

  const Char* p_;
  const Char* end_;
};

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
    e->lowerName = e->name.toLower();
    e->size = integerMember(item, "size");
    dir.entries << std::move(e);
  }
  return dir;
}

FileDirectory FileDirectory::fromJsonText(const QString& text) {
  const auto* begin = reinterpret_cast<const char16_t*>(text.utf16());
  if (auto dir = ListingReader<char16_t>(begin, begin + text.size()).read()) return *std::move(dir);
  return fromJson(decodeJson(text));
}

FileDirectory FileDirectory::fromJsonUtf8(const std::string& text) {
  if (auto dir = ListingReader<char>(text.data(), text.data() + text.size()).read())
    return *std::move(dir);
  EventMap value;
  try {
    value = EventMap::parse(text);
  } catch (const nlohmann::json::exception& e) {
    throw EventValueError(e.what());
  }
  return fromJson(value);
}

void FileDirectory::format(bool isWindows, std::optional<SortBy> sortBy, bool ascending) {
  // The folder with its separator once, then one text per entry (as PathUtil::join gives).
  const QString prefix = path.isEmpty() || PathUtil::isSeparator(path.back(), isWindows)
                             ? path
                             : path + (isWindows ? QLatin1Char('\\') : QLatin1Char('/'));
  for (const EntryRef& e : entries) e->path = e->name.isEmpty() ? path : prefix + e->name;
  if (sortBy) changeSortStyle(*sortBy, ascending);
}

void FileDirectory::changeSortStyle(SortBy sortBy, bool ascending) {
  entries = sortedEntries(std::move(entries), sortBy, ascending);
}

QList<EntryRef> FileDirectory::sortedEntries(QList<EntryRef> entries, SortBy sortBy,
                                             bool ascending) {
  if (entries.isEmpty()) return entries;
  const bool byModified = sortBy == SortBy::modified;
  const size_t count = size_t(entries.size());
  std::vector<SortKey> keys(count);
  const size_t shares = std::clamp<size_t>(
      std::min({kMaxSortThreads, size_t(std::max(1, QThread::idealThreadCount())),
                count / kKeysPerSortThread}),
      1, kMaxSortThreads);
  std::vector<size_t> bounds(shares + 1);
  for (size_t k = 0; k <= shares; ++k) bounds[k] = count * k / shares;
  // Lower-case names made here for entries that came without one: kept aside, as the entries
  // may be read meanwhile by another thread. Their texts stay where they are when the list grows.
  std::vector<std::vector<QString>> lowered(shares);
  std::vector<size_t> folders(shares, 0);
  const auto sortShare = [&](size_t k) {
    for (size_t i = bounds[k]; i < bounds[k + 1]; ++i) {
      const Entry& e = *entries.at(qsizetype(i));
      SortKey& key = keys[i];
      key.index = quint32(i);
      if (byModified) {
        // The newest first, folders and files together.
        key.words[0] = descending(e.modifiedTime);
        continue;
      }
      QStringView lower = e.lowerName;
      if (e.lowerName.isNull()) {
        lowered[k].push_back(e.name.toLower());
        lower = lowered[k].back();
      }
      key.file = e.entryType > kEntryTypeDrive;
      if (!key.file) {
        ++folders[k];
        packText(key, lower);  // folders always by name
      } else if (sortBy == SortBy::size) {
        key.words[0] = descending(e.size);  // the largest first
      } else {
        packText(key, sortBy == SortBy::type ? typeKey(lower) : lower);
      }
    }
    std::sort(keys.begin() + ptrdiff_t(bounds[k]), keys.begin() + ptrdiff_t(bounds[k + 1]));
  };
  const auto merge = [&](size_t first, size_t middle, size_t last) {
    std::inplace_merge(keys.begin() + ptrdiff_t(bounds[first]),
                       keys.begin() + ptrdiff_t(bounds[middle]),
                       keys.begin() + ptrdiff_t(bounds[last]));
  };
  if (shares == 1) {
    sortShare(0);
  } else {
    std::vector<std::thread> sorters;
    for (size_t k = 1; k < shares; ++k) sorters.emplace_back(sortShare, k);
    sortShare(0);
    for (std::thread& sorter : sorters) sorter.join();
    // Pairs of sorted runs are merged side by side, then the pairs.
    for (size_t width = 1; width < shares; width *= 2) {
      std::vector<std::thread> mergers;
      for (size_t first = 2 * width; first + width < shares; first += 2 * width)
        mergers.emplace_back(merge, first, first + width, std::min(first + 2 * width, shares));
      if (width < shares) merge(0, width, std::min(2 * width, shares));
      for (std::thread& merger : mergers) merger.join();
    }
  }
  const qsizetype folderCount =
      qsizetype(std::accumulate(folders.begin(), folders.end(), size_t(0)));
  QList<EntryRef> sorted;
  sorted.reserve(entries.size());
  // The entries move over when this list is their only one; a list shared with the window is
  // copied from, not detached from it (a copy of every entry's pointer).
  if (entries.isDetached()) {
    for (const SortKey& key : keys) sorted << std::move(entries[key.index]);
  } else {
    for (const SortKey& key : keys) sorted << entries.at(key.index);
  }
  if (!ascending) {
    // Each group turns on its own: folders stay before files.
    std::reverse(sorted.begin(), sorted.begin() + folderCount);
    std::reverse(sorted.begin() + folderCount, sorted.end());
  }
  return sorted;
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

}  // namespace orvanta
