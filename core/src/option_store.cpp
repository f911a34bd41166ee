/*
 * Keeps options in JSON files that several processes may share, with an in-memory view that
 * changes at once and reaches the disk at a flush. A read first goes through ensureLoaded(), which
 * compares the file's stamp with the remembered one and reloads when another process has replaced
 * the file. Setters update the view and record a pending change; flush() lays the pending changes
 * over the newest file content under a lock file, writes a temporary file and renames it into
 * place. Locks are taken in the order writeMutex_, lock file, mutex_. Files that cannot be parsed
 * are renamed aside and reported, and the store starts empty.
 */
#include "option_store.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "hex_text.h"
#include "process_env.h"

namespace pendrell::core {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

std::mutex g_reportsMutex;
// Callers hold g_reportsMutex while they use the list. A function-local static exists from its
// first use, so a store read during static initialization can report too.
std::vector<std::string>& reports() {
  static std::vector<std::string> list;
  return list;
}

void report(const std::string& line) {
  std::fprintf(stderr, "pendrell: %s\n", line.c_str());
  std::lock_guard lock(g_reportsMutex);
  reports().push_back(line);
}

// Strict check: it also refuses overlong forms, surrogates and values above 0x10FFFF, because the
// JSON library's dump() throws on a string that is not valid UTF-8. For the bytes C3 A9, n is 1
// and cp goes from 3 to (3 << 6) | 0x29 = 0xE9, which is accepted; C0 80 gives 0, below 0x80, and
// is refused.
bool validUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // i + n is the index of the last continuation byte, so it must lie inside the text: a lone C3
    // at the end of the text (i = 0, n = 1, size 1) is refused before s[i + k] is read.
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += n + 1;
  }
  return true;
}

// A text as it goes into the file: a JSON string when it is UTF-8, else its bytes in hex.
Json encodeText(const std::string& s) {
  if (validUtf8(s)) return s;
  return Json{{"hex", hexText(s)}};
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reverses encodeText(): takes a plain string or an object whose single member is "hex", so
// {"hex":"ff"} becomes the one byte 15 * 16 + 15 = 255. On false, out may already hold the bytes
// decoded before the bad digit, so the caller must discard it.
bool decodeText(const Json& j, std::string& out) {
  if (j.is_string()) {
    out = j.get<std::string>();
    return true;
  }
  if (!j.is_object() || j.size() != 1 || !j.contains("hex") || !j["hex"].is_string()) return false;
  const auto& h = j["hex"].get_ref<const std::string&>();
  if (h.size() % 2 != 0) return false;
  out.clear();
  out.reserve(h.size() / 2);
  for (size_t i = 0; i < h.size(); i += 2) {
    const int hi = hexDigit(h[i]);
    const int lo = hexDigit(h[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

std::string errnoText(int err) {
  return std::strerror(err);
}

// Signal 0 only probes. Failures other than ESRCH, such as EPERM for another user's process, still
// mean that the process exists. The pid > 0 test comes first because kill() takes zero and
// negative numbers as process groups.
bool processAlive(long pid) {
  return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH);
}

// Temporary files of writers that died before their rename.
void removeStaleTempsIn(const fs::path& dir, const std::string& fileName) {
  std::error_code ec;
  const std::string prefix = fileName + ".tmp-";
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    // strtol stops at the dash before the counter: "a.tmp-812-3" gives 812. A name without a
    // number gives 0, which counts as not alive, so that file is removed as well.
    const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
    // A removal that fails does not end the loop, since increment(ec) sets ec anew before the loop
    // condition looks at it.
    if (!processAlive(pid)) fs::remove(it->path(), ec);
  }
}

// Renames rather than deletes, so the old bytes stay available and the store's own name becomes
// free for the next write. The report carries the reason and file names but none of the content.
void setAside(const fs::path& path, const std::string& why) {
  const auto stamp = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  fs::path aside = path;
  aside += ".corrupt-" + std::to_string(stamp);
  std::error_code ec;
  fs::rename(path, aside, ec);
  if (ec) {
    report("option store " + path.filename().string() + " could not be read (" + why +
           ") and could not be set aside (" + ec.message() + "); it starts empty");
  } else {
    report("option store " + path.filename().string() + " could not be read (" + why +
           "); set aside as " + aside.filename().string() + ", it starts empty");
  }
}

// Together with the pid this makes temporary names distinct within a process: "a.tmp-812-0", then
// "a.tmp-812-1". It is shared by the stores, so two that write at the same time never draw the
// same number.
std::atomic<uint64_t> g_tempCounter{0};

// A write through rename brings a new inode, and an edit in place moves the times or the size, so
// comparing these fields reveals a change without reading the file. Times are joined into
// nanoseconds: 2 s and 5 ns become 2000000005.
FileStamp stampOf(const struct stat& st) {
  FileStamp s;
  s.present = true;
  s.dev = static_cast<uint64_t>(st.st_dev);
  s.ino = static_cast<uint64_t>(st.st_ino);
  s.size = static_cast<uint64_t>(st.st_size);
  s.mtimeNs = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  s.ctimeNs = int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
  return s;
}

// Writes content beside path as a ".corrupt-" file, readable by the owner alone; gives its name,
// or the empty text when it could not be written.
std::string keepCopy(const fs::path& path, const std::string& content) {
  fs::path copy = path;
  copy += ".corrupt-" +
          std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count()) +
          "-" + std::to_string(::getpid());
  // O_EXCL and O_NOFOLLOW make the open fail when anything, even a symlink, already has this name,
  // so an existing file is never overwritten.
  const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return {};
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  // A partial copy would pass for the whole old file, so it is removed and the caller hears that
  // there is none.
  if (done != content.size()) {
    ::unlink(copy.c_str());
    return {};
  }
  return copy.filename().string();
}

// An advisory lock on a file, held while the object lives. The lock file is never a store's
// content: one that is not a regular file of its own fails the write.
class FileLock {
 public:
  // Blocks until the lock is free. The lock has a file of its own because the store file is
  // replaced by rename, and a lock on the replaced inode would not hold back a process that opens
  // the new one. O_CLOEXEC matters here: a flock belongs to the open file description, so a
  // started program that inherited it would keep the lock. The destructor does not run when a
  // constructor throws, hence the close before the later throws.
  explicit FileLock(const fs::path& path)
      : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                   0600)) {
    const std::string name = path.filename().string();
    if (fd_ < 0) throw StoreWriteError("cannot lock " + name + ": " + errnoText(errno));
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd_);
      throw StoreWriteError("cannot lock " + name + ": not a regular file");
    }
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      // Saved first, because close() may change errno before the message is built.
      const int err = errno;
      ::close(fd_);
      throw StoreWriteError("cannot lock " + name + ": " + errnoText(err));
    }
  }
  ~FileLock() { ::close(fd_); }  // releases the lock
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

// The folder holds secrets: one that others may enter or read is closed to them (0700) before a
// file is written into it; when that fails (another owner) the files stay readable by their
// owner alone and the failure is reported once.
void makePrivate(const fs::path& dir) {
  struct stat st {};
  // The mask 077 picks the group and other bits: 0750 & 077 is 050, so the folder is closed, while
  // 0700 gives 0 and is left alone.
  if (::stat(dir.c_str(), &st) != 0 || (st.st_mode & 077) == 0) return;
  if (::chmod(dir.c_str(), S_IRWXU) == 0) return;
  static std::atomic<bool> reported{false};
  if (!reported.exchange(true)) {
    report("the config folder " + dir.string() + " is open to other users and cannot be closed (" +
           errnoText(errno) + ")");
  }
}

}  // namespace

// The first variable that is not empty wins, and an empty one counts as unset. The environment is
// read at each call and the result is not cached, so a store's path follows a later change of
// these variables.
fs::path configDir() {
  std::string dir = processEnv("PENDRELL_CONFIG_DIR");
  if (!dir.empty()) return fs::path(dir);
  dir = processEnv("XDG_CONFIG_HOME");
  if (!dir.empty()) return fs::path(dir) / "Orvanta";
  dir = processEnv("HOME");
  if (!dir.empty()) return fs::path(dir) / ".config" / "Orvanta";
  return fs::temp_directory_path() / "Orvanta";
}

std::vector<std::string> storeReports() {
  std::lock_guard lock(g_reportsMutex);
  return reports();
}

// The result tells the caller why there is no content: missing is an ordinary first start, while
// the other failures deserve a report. The type and size are checked on the open descriptor, so
// they belong to the file that is then read, even if the name is given to another one meanwhile.
BoundedRead readBoundedFile(const fs::path& path, size_t limit) {
  BoundedRead out;
  // Non-blocking, so that a FIFO in the file's place cannot stop the process on open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    out.error = errno;
    // A symlink loop or a socket: nothing a file could be read from.
    out.result = out.error == ENOENT || out.error == ENOTDIR ? BoundedRead::missing
                 : out.error == ELOOP || out.error == ENXIO  ? BoundedRead::notRegular
                                                             : BoundedRead::failed;
    return out;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    out.result = BoundedRead::notRegular;
    return out;
  }
  // Taken before the first read: if the file changes during the read, the next comparison finds a
  // different stamp and loads it again.
  out.stamp = stampOf(st);
  if (static_cast<uint64_t>(st.st_size) > limit) {
    ::close(fd);
    out.result = BoundedRead::tooLarge;
    return out;
  }
  out.content.reserve(static_cast<size_t>(st.st_size));
  // The file may grow while it is read: never more than the limit and one chunk.
  char chunk[65536];
  // With exactly limit bytes read the loop goes round once more, as only another read can tell the
  // end of the file from growth past the limit.
  while (out.content.size() <= limit) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      out.error = errno;
      break;
    }
    if (n == 0) break;
    out.content.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  if (out.error != 0) {
    out.result = BoundedRead::failed;
  } else if (out.content.size() > limit) {
    out.result = BoundedRead::tooLarge;
  } else {
    out.result = BoundedRead::ok;
    return out;
  }
  out.content.clear();
  return out;
}

// width is the number of texts in an entry, with the value last and its key parts before it. It
// must be at least 1, because adopt() takes the last text of each entry, and must cover the
// indexes that the store's fill() uses.
StoreFile::StoreFile(std::string fileName, size_t width)
    : fileName_(std::move(fileName)), width_(width) {}

fs::path StoreFile::path() const {
  return configDir() / fileName_;
}

// For "a.json" this is ".a.json.lock". The leading dot also keeps it from matching the
// "a.json.tmp-" prefix by which stale temporary files are found.
fs::path StoreFile::lockPath() const {
  return configDir() / ("." + fileName_ + ".lock");
}

// A file that cannot be examined gives the default stamp, the same as a missing one, so a store
// loaded from no file sees a change once the file appears.
FileStamp StoreFile::stamp() const {
  struct stat st {};
  if (::stat(path().c_str(), &st) != 0) return {};
  return stampOf(st);
}

void StoreFile::removeStaleTemps() const {
  const fs::path dir = path().parent_path();
  std::error_code ec;
  if (fs::exists(dir, ec)) removeStaleTempsIn(dir, fileName_);
}

// Unusable content does not throw: it gives an empty result, after the file is set aside. The
// stamp then stays at its default, which is what stamp() returns once the name is free.
StoreFile::Loaded StoreFile::load() const {
  const fs::path p = path();
  Loaded out;
  BoundedRead read = readBoundedFile(p, kMaxStoreFileBytes);
  switch (read.result) {
    case BoundedRead::missing:
      return out;
    case BoundedRead::notRegular:
      setAside(p, "not a regular file");
      return out;
    case BoundedRead::tooLarge:
      setAside(p, "larger than " + std::to_string(kMaxStoreFileBytes >> 20) + " MiB");
      return out;
    case BoundedRead::failed:
      report("option store " + fileName_ + " cannot be read (" + errnoText(read.error) +
             "); it starts empty");
      out.stamp = stamp();  // reported once, not at every read
      return out;
    case BoundedRead::ok:
      break;
  }
  const std::string& content = read.content;
  Json doc;
  try {
    doc = Json::parse(content);
  } catch (const Json::parse_error& e) {
    // The parser's own messages quote the file's bytes, which may be secrets: give the offset or
    // the error's number only.
    setAside(p, "not valid JSON at byte " + std::to_string(e.byte));
    return out;
  } catch (const Json::exception& e) {
    // A number beyond a double ("1e999") and the like.
    setAside(p, "not valid JSON (error " + std::to_string(e.id) + ")");
    return out;
  } catch (const std::exception&) {
    setAside(p, "not readable as JSON");
    return out;
  }
  if (!doc.is_array()) {
    setAside(p, "not a list of entries");
    return out;
  }
  size_t leftOut = 0;
  for (const Json& item : doc) {
    std::vector<std::string> entry(width_);
    bool valid = item.is_array() && item.size() == width_;
    // With a width of 2, ["k","v"] is kept, while ["k"] and ["k",5] are counted as left out. One
    // bad entry does not cost the others.
    for (size_t i = 0; valid && i < width_; ++i) valid = decodeText(item[i], entry[i]);
    if (!valid) {
      ++leftOut;
      continue;
    }
    out.entries.push_back(std::move(entry));
  }
  out.stamp = read.stamp;
  if (leftOut > 0) {
    // The entries that are kept are written back at the next write; the file as it was stays
    // beside it.
    const std::string copy = keepCopy(p, content);
    report("option store " + fileName_ + " held " + std::to_string(leftOut) +
           " entries of the wrong shape; they were left out and the other " +
           std::to_string(out.entries.size()) + " kept" +
           (copy.empty() ? std::string() : ", the file as it was set aside as " + copy));
  }
  return out;
}

// Must run before the lock file is opened, since that file lies in the same folder; flush()
// therefore calls it ahead of FileLock, and write() repeats it for callers that come directly.
void StoreFile::prepareFolder() const {
  const fs::path dir = path().parent_path();
  std::error_code ec;
  if (!fs::exists(dir, ec)) {
    fs::create_directories(dir, ec);
    if (ec) throw StoreWriteError("cannot create " + dir.string() + ": " + ec.message());
    fs::permissions(dir, fs::perms::owner_all, ec);
  } else {
    makePrivate(dir);
  }
}

// Replaces the whole file: the rename is atomic, so a reader opens either the old content or the
// new, never a mixture. The first error is the one kept and thrown, after the temporary file is
// removed, and the old store is then still in place. With syncFolder false the caller owes a later
// syncFolder().
void StoreFile::write(const Entries& entries, bool syncFolder) const {
  Json doc = Json::array();
  for (const auto& entry : entries) {
    Json item = Json::array();
    for (const auto& text : entry) item.push_back(encodeText(text));
    doc.push_back(std::move(item));
  }
  const std::string content = doc.dump(1) + "\n";

  prepareFolder();
  const fs::path target = path();
  const fs::path dir = target.parent_path();
  fs::path temp = dir / (fileName_ + ".tmp-" + std::to_string(::getpid()) + "-" +
                         std::to_string(g_tempCounter.fetch_add(1)));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw StoreWriteError("cannot write " + fileName_ + ": " + errnoText(errno));
  size_t done = 0;
  int err = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The content is on disk before the rename: a crash never finds the new name on a file whose
  // data has not reached the disk (an empty or torn store).
  if (err == 0 && ::fdatasync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    throw StoreWriteError("cannot write " + fileName_ + ": " + errnoText(err));
  }
  if (syncFolder) this->syncFolder();
}

void StoreFile::syncFolder() const {
  // The rename itself reaches the disk with the folder.
  const fs::path dir = path().parent_path();
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
}

// The caller holds mutex_ exclusively. disk_ receives the file's content alone, while the visible
// values get the pending changes on top, so a reload loses no unsaved change: with a=1, b=2 in the
// file and pending a=3 and an erased b, readers see only a=3. Of duplicate keys in the file, the
// last one counts.
void StoreBase::adopt(StoreFile::Loaded&& loaded) const {
  disk_.clear();
  for (auto& entry : loaded.entries) {
    std::string value = std::move(entry.back());
    entry.pop_back();
    disk_[std::move(entry)] = std::move(value);
  }
  stamp_ = loaded.stamp;
  fill(entriesOf(withChanges(disk_, pending_)));
}

// A change without a value is an erasure; erasing a key that another process has already removed
// does nothing.
std::map<StoreBase::Key, std::string> StoreBase::withChanges(std::map<Key, std::string> entries,
                                                             const std::map<Key, Change>& changes) {
  for (const auto& [key, change] : changes) {
    if (change.value) {
      entries[key] = *change.value;
    } else {
      entries.erase(key);
    }
  }
  return entries;
}

StoreFile::Entries StoreBase::entriesOf(const std::map<Key, std::string>& values) {
  StoreFile::Entries entries;
  entries.reserve(values.size());
  for (const auto& [key, value] : values) {
    std::vector<std::string> entry = key;
    entry.push_back(value);
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The caller must not hold mutex_, which is taken here. The usual case needs only a stat and a
// shared lock; the stamp is compared again under the exclusive lock because another thread may
// have reloaded in between.
void StoreBase::ensureLoaded() const {
  const FileStamp now = file_.stamp();
  {
    std::shared_lock lock(mutex_);
    if (loaded_ && now == stamp_) return;
  }
  std::unique_lock lock(mutex_);
  if (!loaded_) {
    file_.removeStaleTemps();
  } else if (file_.stamp() == stamp_) {
    return;
  }
  adopt(file_.load());
  loaded_ = true;
}

// The caller holds mutex_ exclusively. A newer change to the same key replaces the older one and
// gets a higher number, by which flush() tells whether it has written the latest.
void StoreBase::noteChange(Key key, std::optional<std::string> value) {
  pending_[std::move(key)] = Change{std::move(value), ++seq_};
}

void StoreBase::syncFolder() {
  // The flag is cleared before the sync, so a write that finishes meanwhile sets it again and is
  // covered by the next call.
  if (folderUnsynced_.exchange(false)) file_.syncFolder();
}

// Merges key by key, so processes that change different keys keep each other's changes; for the
// same key the later flush wins. mutex_ is not held during the write, so reads and sets go on. If
// a step throws, pending_ is untouched and the next flush tries again.
void StoreBase::flush(bool syncFolder) {
  ensureLoaded();
  std::lock_guard writeLock(writeMutex_);
  {
    // Checked after writeMutex_ is obtained: a flush that waited behind another may find its
    // changes already written.
    std::shared_lock lock(mutex_);
    if (pending_.empty()) return;
  }
  file_.prepareFolder();
  // Held until the new file is in place: another process's flush waits, then reads this one's.
  const FileLock fileLock(file_.lockPath());
  std::map<Key, Change> changes;
  std::map<Key, std::string> merged;
  {
    std::unique_lock lock(mutex_);
    // The file lock is held now, so no other process's flush can replace the file between this
    // check and the rename.
    if (file_.stamp() != stamp_) adopt(file_.load());
    changes = pending_;
    merged = disk_;
  }
  merged = withChanges(std::move(merged), changes);
  file_.write(entriesOf(merged), syncFolder);
  if (!syncFolder) folderUnsynced_ = true;
  // Taken before the file lock is released, so it describes the file just written and not a later
  // one from another process's flush.
  const FileStamp written = file_.stamp();
  std::unique_lock lock(mutex_);
  disk_ = std::move(merged);
  stamp_ = written;
  // A key set again while this write ran stays pending for the next one.
  for (const auto& [key, change] : changes) {
    auto it = pending_.find(key);
    // If change 7 was copied and the key was then set again as change 8, the numbers differ and 8
    // stays.
    if (it != pending_.end() && it->second.seq == change.seq) pending_.erase(it);
  }
}

// A missing key and a stored empty text both give an empty text; find() tells them apart.
std::string OptionStore::get(std::string_view key) const {
  ensureLoaded();
  std::shared_lock lock(mutex_);
  auto it = values_.find(key);
  return it == values_.end() ? std::string() : it->second;
}

std::optional<std::string> OptionStore::find(std::string_view key) const {
  ensureLoaded();
  std::shared_lock lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

// Readers in this process see the value at once; the file has it only after a flush. The value is
// copied into the pending change first, since the lines below move it away.
void OptionStore::set(std::string_view key, std::string value) {
  ensureLoaded();
  std::unique_lock lock(mutex_);
  noteChange({std::string(key)}, value);
  auto it = values_.find(key);
  if (it == values_.end()) {
    values_.emplace(std::string(key), std::move(value));
  } else {
    it->second = std::move(value);
  }
}

void OptionStore::erase(std::string_view key) {
  ensureLoaded();
  std::unique_lock lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return;
  // Noted before the erase, because it->first is gone once the entry is. An unknown key returned
  // earlier and leaves nothing pending.
  noteChange({it->first}, std::nullopt);
  values_.erase(it);
}

// Erases the keys known here: a key another process adds meanwhile is its to keep.
void OptionStore::clear() {
  ensureLoaded();
  std::unique_lock lock(mutex_);
  for (const auto& [key, value] : values_) noteChange({key}, std::nullopt);
  values_.clear();
}

void OptionStore::save(std::string_view key, std::string value) {
  set(key, std::move(value));
  // When this throws, the value is still visible in memory and pending for a later flush.
  flush();
}

// Runs from adopt() with mutex_ held exclusively. The indexes follow the entry's layout of key,
// then value.
void OptionStore::fill(StoreFile::Entries&& entries) const {
  values_.clear();
  for (auto& e : entries) values_[std::move(e[0])] = std::move(e[1]);
}

std::string KeyedOptionStore::get(std::string_view owner, std::string_view key) const {
  return find(owner, key).value_or(std::string());
}

std::optional<std::string> KeyedOptionStore::find(std::string_view owner,
                                                  std::string_view key) const {
  ensureLoaded();
  std::shared_lock lock(mutex_);
  auto o = values_.find(owner);
  if (o == values_.end()) return std::nullopt;
  auto it = o->second.find(key);
  if (it == o->second.end()) return std::nullopt;
  return it->second;
}

// The pending key has two parts, owner and key, so the same key under two owners makes two
// separate changes.
void KeyedOptionStore::set(std::string_view owner, std::string_view key, std::string value) {
  ensureLoaded();
  std::unique_lock lock(mutex_);
  noteChange({std::string(owner), std::string(key)}, value);
  auto o = values_.find(owner);
  if (o == values_.end()) o = values_.emplace(std::string(owner), Map()).first;
  auto it = o->second.find(key);
  if (it == o->second.end()) {
    o->second.emplace(std::string(key), std::move(value));
  } else {
    it->second = std::move(value);
  }
}

void KeyedOptionStore::erase(std::string_view owner, std::string_view key) {
  ensureLoaded();
  std::unique_lock lock(mutex_);
  auto o = values_.find(owner);
  if (o == values_.end()) return;
  auto it = o->second.find(key);
  if (it == o->second.end()) return;
  noteChange({o->first, it->first}, std::nullopt);
  o->second.erase(it);
  // An owner without keys is dropped, so owners() does not list it, just as after a reload, where
  // owners arise only from entries.
  if (o->second.empty()) values_.erase(o);
}

void KeyedOptionStore::eraseOwner(std::string_view owner) {
  ensureLoaded();
  std::unique_lock lock(mutex_);
  auto o = values_.find(owner);
  if (o == values_.end()) return;
  // Erasures are noted key by key, since pending changes have no form for a whole owner. A key
  // that another process adds for this owner meanwhile therefore survives the flush.
  for (const auto& [key, value] : o->second) noteChange({o->first, key}, std::nullopt);
  values_.erase(o);
}

void KeyedOptionStore::save(std::string_view owner, std::string_view key, std::string value) {
  set(owner, key, std::move(value));
  flush();
}

// Gives a copy, which stays valid after the lock is released and does not follow later changes. An
// unknown owner gives an empty map.
std::map<std::string, std::string, std::less<>> KeyedOptionStore::entries(
    std::string_view owner) const {
  ensureLoaded();
  std::shared_lock lock(mutex_);
  auto o = values_.find(owner);
  return o == values_.end() ? Map() : o->second;
}

std::vector<std::string> KeyedOptionStore::owners() const {
  ensureLoaded();
  std::shared_lock lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [owner, map] : values_) out.push_back(owner);
  return out;
}

void KeyedOptionStore::fill(StoreFile::Entries&& entries) const {
  values_.clear();
  // Entries hold owner, key and value in that order; the first entry of an owner creates its inner
  // map.
  for (auto& e : entries) values_[std::move(e[0])][std::move(e[1])] = std::move(e[2]);
}

}  // namespace pendrell::core
