// File-backed option stores: texts by key, kept in files of the core's config folder.
//
// Every store keeps its map in memory and writes the whole map to its file on flush(): a temporary
// file in the same folder, synced, then renamed over the old one, so a crash at any moment leaves
// either the old or the new file, never a torn one. A file that cannot be read is set aside
// (renamed with a ".corrupt-" suffix), reported, and the store starts empty.
//
// Texts are kept byte for byte, whatever bytes they hold; an unset key reads as the empty text.
// set() makes the value visible to every reader at once; flush() returns once it is on disk. An
// operation that replies after a write flushes before it replies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pendrell::core {

// The core's config folder: PENDRELL_CONFIG_DIR when set, else $XDG_CONFIG_HOME/Orvanta, else
// $HOME/.config/Orvanta. Read at each call, so it follows the environment of the moment.
std::filesystem::path configDir();

// Store files that could not be read and were set aside, one line each, oldest first.
std::vector<std::string> storeReports();

// Raised by flush() when the file cannot be written; the value stays in memory.
struct StoreWriteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One file of the config folder holding entries of a fixed number of texts (a key, or an owner
// and a key, followed by the value). Loaded on first use.
class StoreFile {
 public:
  StoreFile(std::string fileName, size_t width);
  std::filesystem::path path() const;
  // Reads the entries; a missing file gives none, an unreadable one is set aside and gives none.
  std::vector<std::vector<std::string>> load() const;
  // Replaces the file with these entries, atomically. Throws StoreWriteError.
  void write(const std::vector<std::vector<std::string>>& entries) const;

 private:
  std::string fileName_;
  size_t width_;
};

class StoreBase {
 public:
  // Writes what was set so far to the file (nothing when it is already there). Any thread.
  void flush();

 protected:
  StoreBase(std::string fileName, size_t width) : file_(std::move(fileName), width) {}
  virtual ~StoreBase() = default;
  void ensureLoaded() const;
  virtual void fill(std::vector<std::vector<std::string>>&& entries) const = 0;
  virtual std::vector<std::vector<std::string>> snapshot() const = 0;

  StoreFile file_;
  mutable std::shared_mutex mutex_;  // guards the map and the counters
  mutable std::once_flag loaded_;
  uint64_t version_ = 0;  // bumped by every change
  std::mutex writeMutex_;
  uint64_t written_ = 0;  // the version on disk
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
  void fill(std::vector<std::vector<std::string>>&& entries) const override;
  std::vector<std::vector<std::string>> snapshot() const override;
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
  void fill(std::vector<std::vector<std::string>>&& entries) const override;
  std::vector<std::vector<std::string>> snapshot() const override;
  mutable std::map<std::string, Map, std::less<>> values_;
};

}  // namespace pendrell::core
