// File-backed option stores: texts by key, kept in files of the core's config folder.
//
// Every store keeps its map in memory and writes to its file on flush(): a temporary file in the
// same folder, synced, then renamed over the old one, so a crash at any moment leaves either the
// old or the new file, never a torn one.
//
// Several processes write the same folder (the main window and the connection manager): a flush
// takes an advisory lock on a lock file beside the store, re-reads the file when it changed on
// disk since this process last saw it, and writes that content with only the keys this process
// changed on top, so no process loses another's acknowledged value. Reads pick up another
// process's changes once the file changed on disk.
//
// Only a regular file of at most kMaxStoreFileBytes is read: anything else (a FIFO, a device, a
// folder, a file beyond the size) is set aside (renamed with a ".corrupt-" suffix), reported, and
// the store starts empty. A file that is not a list of entries is set aside the same way; entries
// of the wrong shape are left out with a report, the valid ones kept, and a copy of the file is
// kept aside.
//
// Texts are kept byte for byte, whatever bytes they hold; an unset key reads as the empty text.
// set() makes the value visible to every reader at once; flush() returns once it is on disk. An
// operation that replies after a write flushes before it replies; it may leave the sync of the
// folder (which makes the rename itself last through a crash) until after its reply: the file's
// content is on disk before its rename, so a crash meanwhile leaves the old file or the new one,
// whole either way.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pendrell::core {

// The core's config folder: PENDRELL_CONFIG_DIR when set, else $XDG_CONFIG_HOME/Orvanta, else
// $HOME/.config/Orvanta. Read at each call, so it follows the environment of the moment.
std::filesystem::path configDir();

// Store files that could not be read and were set aside, one line each, oldest first.
std::vector<std::string> storeReports();

// The largest store file read; a larger one is set aside unread.
inline constexpr size_t kMaxStoreFileBytes = 32u << 20;

// Raised by flush() when the file cannot be written; the value stays in memory.
struct StoreWriteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What identifies one version of a store file on disk; a rename over it, or a write, changes it.
struct FileStamp {
  bool present = false;
  uint64_t dev = 0, ino = 0, size = 0;
  int64_t mtimeNs = 0, ctimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};

// A file read whole, but only a regular file of at most a limit, and without waiting on it (a
// FIFO in its place is refused, not opened for reading).
struct BoundedRead {
  enum Result { ok, missing, notRegular, tooLarge, failed } result = missing;
  std::string content;  // when ok
  FileStamp stamp;      // of the regular file found
  int error = 0;        // errno when failed
};
BoundedRead readBoundedFile(const std::filesystem::path& path, size_t limit);

// One file of the config folder holding entries of a fixed number of texts (a key, or an owner
// and a key, followed by the value).
class StoreFile {
 public:
  using Entries = std::vector<std::vector<std::string>>;
  struct Loaded {
    Entries entries;
    FileStamp stamp;  // of the file read (absent when there was none or it was set aside)
  };

  StoreFile(std::string fileName, size_t width);
  std::filesystem::path path() const;
  // The file's stamp now; absent when there is no file.
  FileStamp stamp() const;
  // Reads the entries; a missing file gives none, one that is no store is set aside and gives
  // none, entries of the wrong shape are left out.
  Loaded load() const;
  // Removes the temporary files of writers that died before their rename.
  void removeStaleTemps() const;
  // Replaces the file with these entries, atomically. Throws StoreWriteError. With syncFolder
  // false the rename is left to reach the disk with the folder's next sync (syncFolder()).
  void write(const Entries& entries, bool syncFolder = true) const;
  // Syncs the folder, so that the renames done in it last through a crash.
  void syncFolder() const;
  // Creates the folder (private) when missing. Throws StoreWriteError.
  void prepareFolder() const;
  // The lock file that writers of this store hold while they read, merge and write.
  std::filesystem::path lockPath() const;

 private:
  std::string fileName_;
  size_t width_;
};

class StoreBase {
 public:
  // Writes what was set so far to the file (nothing when it is already there), merged with what
  // other processes wrote there meanwhile. Any thread. With syncFolder false the folder is left
  // to syncFolder(), which the caller runs later (after its reply).
  void flush(bool syncFolder = true);
  // Syncs the store's folder when a flush left that to it; nothing otherwise.
  void syncFolder();

 protected:
  using Key = std::vector<std::string>;  // the texts before the value
  StoreBase(std::string fileName, size_t width) : file_(std::move(fileName), width) {}
  virtual ~StoreBase() = default;
  // Loads the file on first use, and again whenever it changed on disk.
  void ensureLoaded() const;
  // Records a change for the next flush. The caller holds mutex_ exclusively.
  void noteChange(Key key, std::optional<std::string> value);
  // Replaces the map with these entries. The caller holds mutex_ exclusively.
  virtual void fill(StoreFile::Entries&& entries) const = 0;

  StoreFile file_;
  mutable std::shared_mutex mutex_;  // guards everything below and the subclass's map

 private:
  struct Change {
    std::optional<std::string> value;  // nothing: erased
    uint64_t seq = 0;
  };
  // With mutex_ held exclusively: takes what was read from disk and rebuilds the map from it
  // with the unwritten changes on top.
  void adopt(StoreFile::Loaded&& loaded) const;
  // entries with changes on top, and a map of entries as the file holds them.
  static std::map<Key, std::string> withChanges(std::map<Key, std::string> entries,
                                                const std::map<Key, Change>& changes);
  static StoreFile::Entries entriesOf(const std::map<Key, std::string>& values);

  mutable bool loaded_ = false;
  mutable FileStamp stamp_;                  // of the file as last read or written
  mutable std::map<Key, std::string> disk_;  // its entries
  std::map<Key, Change> pending_;            // changes not yet written
  uint64_t seq_ = 0;
  std::mutex writeMutex_;
  std::atomic<bool> folderUnsynced_{false};
};

// A store of texts by key.
class OptionStore : public StoreBase {
 public:
  explicit OptionStore(std::string fileName) : StoreBase(std::move(fileName), 2) {}

  // The value of key, the empty text when unset.
  std::string get(std::string_view key) const;
  // The value of key, or nothing when unset.
  std::optional<std::string> find(std::string_view key) const;
  // Stores value (the empty text too) and makes it visible at once.
  void set(std::string_view key, std::string value);
  void erase(std::string_view key);
  void clear();
  // set() then flush().
  void save(std::string_view key, std::string value);

 private:
  void fill(StoreFile::Entries&& entries) const override;
  mutable std::map<std::string, std::string, std::less<>> values_;
};

// A store of texts by owner (a peer id, a session id) and key.
class KeyedOptionStore : public StoreBase {
 public:
  explicit KeyedOptionStore(std::string fileName) : StoreBase(std::move(fileName), 3) {}

  std::string get(std::string_view owner, std::string_view key) const;
  std::optional<std::string> find(std::string_view owner, std::string_view key) const;
  void set(std::string_view owner, std::string_view key, std::string value);
  void erase(std::string_view owner, std::string_view key);
  // Forgets everything of owner.
  void eraseOwner(std::string_view owner);
  void save(std::string_view owner, std::string_view key, std::string value);
  std::map<std::string, std::string, std::less<>> entries(std::string_view owner) const;
  std::vector<std::string> owners() const;

 private:
  using Map = std::map<std::string, std::string, std::less<>>;
  void fill(StoreFile::Entries&& entries) const override;
  mutable std::map<std::string, Map, std::less<>> values_;
};

}  // namespace pendrell::core
