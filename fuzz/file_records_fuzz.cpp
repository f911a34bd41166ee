// Folder listings from the core or the peer, and the path helpers over names and paths from the
// peer: decoding never crashes (a bad listing fails as a whole with a clear error) and reads
// the same as the general JSON parser, sorting keeps every entry, and a name the checks accept,
// joined onto a folder, always lands below it; a path moved to the other side lands below the
// other root.
#include <optional>

#include "file_transfer/model/file_directory.h"
#include "file_transfer/model/path_util.h"
#include "fuzz_support.h"

using namespace orvanta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider data(bytes, size);
  const bool windows = data.ConsumeBool();
  const QString name = fuzz::text(data, 64);
  const QString folder = fuzz::text(data, 64);
  const QString listing = fuzz::text(data, 4096);

  // The listing's own reader and the general parser agree on every text: both refuse it, or
  // both give the same entries.
  std::optional<FileDirectory> general;
  try {
    general = FileDirectory::fromJson(decodeJson(listing));
  } catch (const EventValueError&) {
  }
  try {
    const FileDirectory own = FileDirectory::fromJsonText(listing);
    if (!general || own.id != general->id || own.path != general->path ||
        own.entries.size() != general->entries.size())
      __builtin_trap();
    for (qsizetype i = 0; i < own.entries.size(); ++i) {
      const Entry& a = *own.entries[i];
      const Entry& b = *general->entries[i];
      if (a.name != b.name || a.lowerName != b.lowerName || a.entryType != b.entryType ||
          a.size != b.size || a.modifiedTime != b.modifiedTime)
        __builtin_trap();
    }
  } catch (const EventValueError&) {
    if (general) __builtin_trap();
  }

  try {
    FileDirectory dir = FileDirectory::fromJsonText(listing);
    const qsizetype count = dir.entries.size();
    for (SortBy key : {SortBy::name, SortBy::type, SortBy::modified, SortBy::size}) {
      dir.format(windows, key, data.ConsumeBool());
      if (dir.entries.size() != count) __builtin_trap();
    }
  } catch (const EventValueError&) {
  }

  const QString base = windows ? QStringLiteral("D:\\in") : QStringLiteral("/in");
  if (PathUtil::isSafeName(name, windows) &&
      !PathUtil::isUnder(base, PathUtil::join(base, name, windows), windows))
    __builtin_trap();
  (void)PathUtil::split(folder, windows);
  (void)PathUtil::dirname(folder, windows);
  (void)PathUtil::validName(name, windows);
  (void)PathUtil::isSafeRelativePath(name, windows);
  const bool otherWindows = data.ConsumeBool();
  const QString otherRoot = otherWindows ? QStringLiteral("C:\\dst") : QStringLiteral("/dst");
  if (const auto moved = PathUtil::getOtherSidePath(folder, PathUtil::join(folder, name, windows),
                                                    windows, otherRoot, otherWindows)) {
    if (*moved != otherRoot && !PathUtil::isUnder(otherRoot, *moved, otherWindows))
      __builtin_trap();
  }
  return 0;
}
