#include "option_store.h"

#include <fcntl.h>
#include <signal.h>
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
std::vector<std::string>& reports() {
  static std::vector<std::string> list;
  return list;
}

void report(const std::string& line) {
  std::fprintf(stderr, "pendrell: %s\n", line.c_str());
  std::lock_guard lock(g_reportsMutex);
  reports().push_back(line);
}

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

bool processAlive(long pid) {
  return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH);
}

// Temporary files of writers that died before their rename.
void removeStaleTemps(const fs::path& dir, const std::string& fileName) {
  std::error_code ec;
  const std::string prefix = fileName + ".tmp-";
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
    if (!processAlive(pid)) fs::remove(it->path(), ec);
  }
}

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

std::atomic<uint64_t> g_tempCounter{0};

// The folder holds secrets: one that others may enter or read is closed to them (0700) before a
// file is written into it; when that fails (another owner) the files stay readable by their
// owner alone and the failure is reported once.
void makePrivate(const fs::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || (st.st_mode & 077) == 0) return;
  if (::chmod(dir.c_str(), S_IRWXU) == 0) return;
  static std::atomic<bool> reported{false};
  if (!reported.exchange(true)) {
    report("the config folder " + dir.string() + " is open to other users and cannot be closed (" +
           errnoText(errno) + ")");
  }
}

}  // namespace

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

StoreFile::StoreFile(std::string fileName, size_t width)
    : fileName_(std::move(fileName)), width_(width) {}

fs::path StoreFile::path() const {
  return configDir() / fileName_;
}

std::vector<std::vector<std::string>> StoreFile::load() const {
  const fs::path p = path();
  std::vector<std::vector<std::string>> entries;
  std::error_code ec;
  if (fs::exists(p.parent_path(), ec)) removeStaleTemps(p.parent_path(), fileName_);
  std::ifstream in(p, std::ios::binary);
  if (!in) {
    if (fs::exists(p, ec))
      report("option store " + fileName_ + " cannot be opened; it starts empty");
    return entries;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string content = buffer.str();
  Json doc;
  try {
    doc = Json::parse(content);
  } catch (const Json::parse_error& e) {
    // The parser's own messages quote the file's bytes, which may be secrets: give the offset or
    // the error's number only.
    setAside(p, "not valid JSON at byte " + std::to_string(e.byte));
    return {};
  } catch (const Json::exception& e) {
    // A number beyond a double ("1e999") and the like.
    setAside(p, "not valid JSON (error " + std::to_string(e.id) + ")");
    return {};
  } catch (const std::exception&) {
    setAside(p, "not readable as JSON");
    return {};
  }
  if (!doc.is_array()) {
    setAside(p, "not a list of entries");
    return {};
  }
  for (const Json& item : doc) {
    if (!item.is_array() || item.size() != width_) {
      setAside(p, "an entry of the wrong shape");
      return {};
    }
    std::vector<std::string> entry(width_);
    for (size_t i = 0; i < width_; ++i) {
      if (!decodeText(item[i], entry[i])) {
        setAside(p, "an entry that is not text");
        return {};
      }
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

void StoreFile::write(const std::vector<std::vector<std::string>>& entries) const {
  Json doc = Json::array();
  for (const auto& entry : entries) {
    Json item = Json::array();
    for (const auto& text : entry) item.push_back(encodeText(text));
    doc.push_back(std::move(item));
  }
  const std::string content = doc.dump(1) + "\n";

  const fs::path target = path();
  const fs::path dir = target.parent_path();
  std::error_code ec;
  if (!fs::exists(dir, ec)) {
    fs::create_directories(dir, ec);
    if (ec) throw StoreWriteError("cannot create " + dir.string() + ": " + ec.message());
    fs::permissions(dir, fs::perms::owner_all, ec);
  } else {
    makePrivate(dir);
  }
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
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    throw StoreWriteError("cannot write " + fileName_ + ": " + errnoText(err));
  }
  // The rename itself reaches the disk with the folder.
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
}

void StoreBase::ensureLoaded() const {
  std::call_once(loaded_, [this] { fill(file_.load()); });
}

void StoreBase::flush() {
  ensureLoaded();
  std::lock_guard writeLock(writeMutex_);
  std::vector<std::vector<std::string>> entries;
  uint64_t version = 0;
  {
    std::shared_lock lock(mutex_);
    if (version_ == written_) return;
    version = version_;
    entries = snapshot();
  }
  file_.write(entries);
  written_ = version;
}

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

void OptionStore::set(std::string_view key, std::string value) {
  ensureLoaded();
  std::unique_lock lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) {
    values_.emplace(std::string(key), std::move(value));
  } else {
    it->second = std::move(value);
  }
  ++version_;
}

void OptionStore::erase(std::string_view key) {
  ensureLoaded();
  std::unique_lock lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return;
  values_.erase(it);
  ++version_;
}

void OptionStore::clear() {
  ensureLoaded();
  std::unique_lock lock(mutex_);
  values_.clear();
  ++version_;
}

void OptionStore::save(std::string_view key, std::string value) {
  set(key, std::move(value));
  flush();
}

void OptionStore::fill(std::vector<std::vector<std::string>>&& entries) const {
  std::unique_lock lock(mutex_);
  for (auto& e : entries) values_[std::move(e[0])] = std::move(e[1]);
}

std::vector<std::vector<std::string>> OptionStore::snapshot() const {
  std::vector<std::vector<std::string>> out;
  out.reserve(values_.size());
  for (const auto& [k, v] : values_) out.push_back({k, v});
  return out;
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

void KeyedOptionStore::set(std::string_view owner, std::string_view key, std::string value) {
  ensureLoaded();
  std::unique_lock lock(mutex_);
  auto o = values_.find(owner);
  if (o == values_.end()) o = values_.emplace(std::string(owner), Map()).first;
  auto it = o->second.find(key);
  if (it == o->second.end()) {
    o->second.emplace(std::string(key), std::move(value));
  } else {
    it->second = std::move(value);
  }
  ++version_;
}

void KeyedOptionStore::erase(std::string_view owner, std::string_view key) {
  ensureLoaded();
  std::unique_lock lock(mutex_);
  auto o = values_.find(owner);
  if (o == values_.end()) return;
  auto it = o->second.find(key);
  if (it == o->second.end()) return;
  o->second.erase(it);
  if (o->second.empty()) values_.erase(o);
  ++version_;
}

void KeyedOptionStore::eraseOwner(std::string_view owner) {
  ensureLoaded();
  std::unique_lock lock(mutex_);
  auto o = values_.find(owner);
  if (o == values_.end()) return;
  values_.erase(o);
  ++version_;
}

void KeyedOptionStore::save(std::string_view owner, std::string_view key, std::string value) {
  set(owner, key, std::move(value));
  flush();
}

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

void KeyedOptionStore::fill(std::vector<std::vector<std::string>>&& entries) const {
  std::unique_lock lock(mutex_);
  for (auto& e : entries) values_[std::move(e[0])][std::move(e[1])] = std::move(e[2]);
}

std::vector<std::vector<std::string>> KeyedOptionStore::snapshot() const {
  std::vector<std::vector<std::string>> out;
  for (const auto& [owner, map] : values_) {
    for (const auto& [k, v] : map) out.push_back({owner, k, v});
  }
  return out;
}

}  // namespace pendrell::core
