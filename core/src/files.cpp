#include "files.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "event_text.h"
#include "option_store.h"
#include "process_env.h"
#include "sessions.h"

namespace pendrell::core {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFolder = 1;
constexpr int kDrive = 3;
constexpr int kFile = 4;
constexpr size_t kChunk = 1 << 20;

struct FileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// File names are bytes; the UI takes texts in UTF-8. A name travels as its UTF-8 where it is
// valid, and each byte outside valid UTF-8 (always 0x80 or above) as the private-use character
// U+F700 + byte (U+F780 to U+F7FF). A name that holds one of those characters itself has that
// character's bytes escaped the same way, so every name maps to one text and back to the same
// bytes: the UI shows the text and sends it back in paths.
constexpr char32_t kByteEscape = 0xF700;

// The length of the valid UTF-8 sequence at s[i] (shortest form, no surrogate, at most
// U+10FFFF) and its code point; 0 when the bytes there are no such sequence.
size_t utf8At(std::string_view s, size_t i, char32_t& cp) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b = byte(i);
  size_t n = 0;
  if (b < 0x80) {
    cp = b;
    return 1;
  } else if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    cp = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    cp = b & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  return n;
}

// The text a name (or a path, or a message holding one) travels as.
std::string wireText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto escape = [&out](unsigned char b) {
    const char32_t c = kByteEscape + b;
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  };
  for (size_t i = 0; i < bytes.size();) {
    char32_t cp = 0;
    const size_t n = utf8At(bytes, i, cp);
    if (n == 0) {
      escape(static_cast<unsigned char>(bytes[i]));
      ++i;
      continue;
    }
    if (cp >= kByteEscape + 0x80 && cp <= kByteEscape + 0xFF) {
      for (size_t k = 0; k < n; ++k) escape(static_cast<unsigned char>(bytes[i + k]));
    } else {
      out.append(bytes.substr(i, n));
    }
    i += n;
  }
  return out;
}

// The bytes of a name (or path) the UI sent: wireText undone.
std::string hostText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = 0;
    if (static_cast<unsigned char>(text[i]) == 0xEF && utf8At(text, i, cp) == 3 &&
        cp >= kByteEscape + 0x80 && cp <= kByteEscape + 0xFF) {
      out += static_cast<char>(cp - kByteEscape);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A path or name argument of a call.
std::string pathArg(const Args& a, size_t i) {
  return hostText(a.text(i));
}

// One side of a transfer: the real file system, or the peer's sandbox in its style.
struct Side {
  bool remote = false;
  bool windows = false;
  fs::path root;  // the sandbox (remote only)
  std::string username;
  std::vector<std::string> denied;
  bool refuseUploads = false;
  int chunkDelayMs = 0;

  char separator() const { return windows ? '\\' : '/'; }

  bool isSeparator(char c) const { return c == '/' || (windows && c == '\\'); }

  // The folder an empty path lists.
  std::string home() const {
    if (!remote) return processEnv("HOME").empty() ? std::string("/") : processEnv("HOME");
    return windows ? "C:\\Users\\" + username : "/home/" + username;
  }

  std::string join(const std::string& folder, const std::string& name) const {
    if (folder.empty()) return name;
    if (isSeparator(folder.back())) return folder + name;
    return folder + separator() + name;
  }

  // The parts of a path of this side below its root; a "." or ".." part, or a path without a
  // root, is refused so that no request leaves the side's folders.
  struct Parsed {
    std::string drive;  // Windows: the drive letter
    std::vector<std::string> parts;
  };
  Parsed parse(const std::string& path) const {
    Parsed p;
    size_t i = 0;
    if (windows) {
      if (path.size() < 2 || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':')
        throw FileError("Invalid path: " + path);
      p.drive =
          std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(path[0]))));
      i = 2;
    } else if (path.empty() || path[0] != '/') {
      throw FileError("Invalid path: " + path);
    }
    std::string part;
    for (; i <= path.size(); ++i) {
      if (i == path.size() || isSeparator(path[i])) {
        if (part == "." || part == "..") throw FileError("Invalid path: " + path);
        if (!part.empty()) p.parts.push_back(part);
        part.clear();
      } else if (path[i] == '\0' || (windows && path[i] == ':')) {
        throw FileError("Invalid path: " + path);
      } else {
        part += path[i];
      }
    }
    return p;
  }

  // The host path of a path of this side.
  fs::path host(const std::string& path) const {
    if (!remote) return fs::path(path);
    const Parsed p = parse(path);
    fs::path out = windows ? root / p.drive : root;
    for (const auto& part : p.parts) out /= part;
    return out;
  }

  bool isDenied(const fs::path& p) const {
    const std::string name = p.filename().string();
    return std::find(denied.begin(), denied.end(), name) != denied.end();
  }
};

std::string safeFolderName(const std::string& id) {
  std::string out;
  for (char c : id) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return out.empty() ? std::string("peer") : out;
}

// A new default sandbox gets a few folders and files to browse, and a Windows peer a second
// drive; a sandbox a test names stays as the test made it.
void seedDemoFiles(const Side& side) {
  std::error_code ec;
  const fs::path home = side.host(side.home());
  for (const char* folder : {"Desktop", "Documents", "Pictures", "Downloads"})
    fs::create_directories(home / folder, ec);
  const auto write = [](const fs::path& path, size_t size, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    std::string data = text;
    while (data.size() < size) data += text;
    data.resize(std::max(size, text.size()));
    out << data;
  };
  write(home / "notes.txt", 0, "Shopping list: coffee, paper, batteries.\n");
  write(home / "Documents" / "report.txt", 0, "Quarterly report: all figures on track.\n");
  write(home / "Documents" / "budget.csv", 0, "month,amount\njan,1200\nfeb,1350\n");
  write(home / "Downloads" / "installer.bin", 24u << 20, "simulated installer data ");
  if (side.windows) {
    const fs::path projects = side.root / "D" / "Projects";
    fs::create_directories(projects, ec);
    write(projects / "readme.md", 0, "# Projects\n");
  }
}

Side sideOf(const Session& s, bool remote) {
  Side side;
  side.remote = remote;
  if (!remote) return side;
  const PeerSettings& settings = s.peer()->settings();
  const Json& f = settings.files;
  side.windows = settings.platform == "Windows";
  if (auto it = f.find("style"); it != f.end() && it->is_string())
    side.windows = it->get<std::string>() == "windows";
  bool seed = false;
  if (auto it = f.find("root");
      it != f.end() && it->is_string() && !it->get<std::string>().empty()) {
    side.root = fs::path(it->get<std::string>());
  } else {
    side.root = configDir() / "simulated-peer-files" / safeFolderName(s.peerId());
    std::error_code ec;
    seed = !fs::exists(side.root, ec);
  }
  side.username = settings.username.empty() ? std::string("demo") : settings.username;
  if (auto it = f.find("denied"); it != f.end() && it->is_array())
    for (const auto& n : *it)
      if (n.is_string()) side.denied.push_back(n.get<std::string>());
  if (auto it = f.find("refuse_uploads"); it != f.end() && it->is_boolean())
    side.refuseUploads = it->get<bool>();
  if (auto it = f.find("chunk_delay_ms"); it != f.end() && it->is_number_integer())
    side.chunkDelayMs = std::clamp(it->get<int>(), 0, 10000);
  // The peer's home (and its drive) exist from the start.
  std::error_code ec;
  fs::create_directories(side.host(side.home()), ec);
  if (seed) seedDemoFiles(side);
  return side;
}

bool hidden(const std::string& name) {
  return !name.empty() && name[0] == '.';
}

Json listing(int64_t id, const std::string& path, Json entries) {
  return Json{{"id", id}, {"path", path}, {"entries", std::move(entries)}};
}

// A listing's text is written straight from what the folder's read gives: a folder of many
// entries would otherwise take a JSON value per entry, a path per entry and a second pass to
// write them out.
void appendNumber(std::string& out, int64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, size_t(end - digits));
}

// A remote listing travels as the text of a "file_dir" event, the listing's text inside it as a
// JSON string: the listing is written in that escaped form as it is read, not written first and
// escaped in a second pass over megabytes.
enum class ListingForm { plain, inEvent };

// Appends a piece of a listing's JSON text in the listing's form.
void appendListingPart(std::string& out, std::string_view json, ListingForm form) {
  if (form == ListingForm::plain) {
    out += json;
    return;
  }
  std::string quoted;
  // The listing's texts are valid UTF-8 (names travel in their wire form).
  appendJsonString(quoted, json);
  out.append(quoted, 1, quoted.size() - 2);
}

// A name as a JSON text of its wire form: printable ASCII without quotes or backslashes, most
// names, goes as it is; anything else the way the JSON library writes it.
void appendJsonName(std::string& out, std::string_view name, ListingForm form) {
  const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
    return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
  });
  if (!plain) {
    appendListingPart(out, Json(wireText(name)).dump(), form);
    return;
  }
  const char* quote = form == ListingForm::plain ? "\"" : "\\\"";
  out += quote;
  out += name;
  out += quote;
}

// The names of a folder's entries in the order the system gives them, without "." and "..":
// each followed by a NUL in one block, read with large getdents64 calls (readdir's buffer is a
// few KiB, so a big folder would take many more calls).
struct FolderNames {
  std::string bytes;
  std::vector<size_t> starts;
};

FolderNames readFolderNames(int fd, bool showHidden) {
  FolderNames names;
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    const ssize_t n = ::getdents64(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError(std::generic_category().message(errno));
    }
    if (n == 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const dirent64*>(buffer.data() + at);
      at += e->d_reclen;
      const std::string_view name(e->d_name);
      if (name == "." || name == "..") continue;
      if (!showHidden && name[0] == '.') continue;
      names.starts.push_back(names.bytes.size());
      names.bytes.append(name.data(), name.size() + 1);
    }
  }
  return names;
}

// Appends the entries [begin, end) of a folder to out, each with one statx relative to the open
// folder asking only for what a listing shows; a comma goes before every entry but the folder's
// first. A link counts as what it points to; an entry that cannot be looked at (gone meanwhile,
// a link to nothing) is a file of no size and time.
void appendEntries(std::string& out, int fd, const FolderNames& names, size_t begin, size_t end,
                   ListingForm form) {
  const bool plain = form == ListingForm::plain;
  const char* entryType = plain ? R"({"entry_type":)" : R"({\"entry_type\":)";
  const char* modifiedTime = plain ? R"(,"modified_time":)" : R"(,\"modified_time\":)";
  const char* nameKey = plain ? R"(,"name":)" : R"(,\"name\":)";
  const char* sizeKey = plain ? R"(,"size":)" : R"(,\"size\":)";
  for (size_t i = begin; i < end; ++i) {
    const char* name = names.bytes.data() + names.starts[i];
    struct statx st {};
    const bool ok =
        ::statx(fd, name, AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_MTIME | STATX_SIZE, &st) == 0;
    const bool folder = ok && S_ISDIR(st.stx_mode);
    if (i > 0) out += ',';
    out += entryType;
    appendNumber(out, folder ? kFolder : kFile);
    out += modifiedTime;
    appendNumber(out, ok ? static_cast<int64_t>(st.stx_mtime.tv_sec) : 0);
    out += nameKey;
    appendJsonName(out, name, form);
    out += sizeKey;
    appendNumber(out, ok && !folder ? static_cast<int64_t>(st.stx_size) : 0);
    out += '}';
  }
}

// A folder of many entries is looked at by a few threads, each writing the text of its share in
// the folder's order: the stats are most of a listing's time, and each waits on the file system.
constexpr size_t kEntriesPerLookThread = 8192;
constexpr size_t kMaxLookThreads = 4;

// The text of a listing of a folder of the side; an empty path lists the home, "/" of a Windows
// side the drives. In the event form the text is that of the "file_dir" event that carries the
// listing to the UI (is_local false), byte for byte what the event's JSON value would give.
std::string readDirText(const Side& side, std::string path, bool showHidden,
                        ListingForm form = ListingForm::plain) {
  const bool inEvent = form == ListingForm::inEvent;
  const auto finished = [inEvent](std::string listing) {
    if (!inEvent) return listing;
    return eventText(Json{{"name", "file_dir"}, {"is_local", "false"}, {"value", listing}});
  };
  if (path.empty()) path = side.home();
  if (side.remote && side.windows && (path == "/" || path == "\\")) {
    Json drives = Json::array();
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(side.root, ec)) {
      const std::string name = e.path().filename().string();
      if (name.size() == 1 && std::isupper(static_cast<unsigned char>(name[0])) && e.is_directory())
        drives.push_back(
            Json{{"entry_type", kDrive}, {"modified_time", 0}, {"name", name + ":"}, {"size", 0}});
    }
    return finished(listing(0, "/", std::move(drives)).dump());
  }
  const fs::path host = side.host(path);
  std::error_code ec;
  if (!fs::is_directory(host, ec))
    throw FileError(ec && ec != std::errc::no_such_file_or_directory
                        ? ec.message()
                        : "No such directory: " + path);
  if (side.isDenied(host)) throw FileError("Permission denied");
  const int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw FileError(std::generic_category().message(errno));
  const std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* f) {
    ::close(*f);
    delete f;
  });
  const FolderNames names = readFolderNames(fd, showHidden);
  const size_t count = names.starts.size();
  // The same text as the listing's JSON value would give, the names as they travel.
  std::string out = inEvent ? R"({"name":"file_dir","is_local":"false","value":")" : "";
  appendListingPart(out, R"({"id":0,"path":)" + Json(wireText(path)).dump() + R"(,"entries":[)",
                    form);
  // About 80 bytes an entry (90 escaped).
  out.reserve(out.size() + count * (inEvent ? 90 : 80) + names.bytes.size() + 4);
  const size_t hardware = std::max(1u, std::thread::hardware_concurrency());
  const size_t threads = std::min(
      {kMaxLookThreads, hardware, (count + kEntriesPerLookThread - 1) / kEntriesPerLookThread});
  if (threads <= 1) {
    appendEntries(out, fd, names, 0, count, form);
  } else {
    // Shares 1.. go to threads of their own, share 0 to this one straight into the text.
    const size_t share = (count + threads - 1) / threads;
    std::vector<std::string> parts(threads);
    std::vector<std::exception_ptr> failures(threads);
    std::vector<std::thread> lookers;
    for (size_t t = 1; t < threads; ++t) {
      lookers.emplace_back([&, t] {
        try {
          const size_t begin = t * share;
          const size_t end = std::min(count, begin + share);
          parts[t].reserve((end - begin) * (inEvent ? 100 : 90));
          appendEntries(parts[t], fd, names, begin, end, form);
        } catch (...) {
          failures[t] = std::current_exception();
        }
      });
    }
    try {
      appendEntries(out, fd, names, 0, std::min(count, share), form);
    } catch (...) {
      failures[0] = std::current_exception();
    }
    for (auto& looker : lookers) looker.join();
    for (const auto& failure : failures)
      if (failure) std::rethrow_exception(failure);
    for (size_t t = 1; t < threads; ++t) out += parts[t];
  }
  out += inEvent ? R"(]}"})" : "]}";
  return out;
}

// Every file under a folder, named by its path relative to the folder in the side's style. A
// link counts as what it points to, as in a listing: a link to a file is one of the files (its
// content is what goes); a link to a folder is not followed (it could lead in a circle, or out of
// the folder) and a link that points nowhere has nothing to send: those two are left out and
// their paths go to skippedLinks when given.
struct FileItem {
  std::vector<std::string> rel;
  fs::path host;
  uint64_t size;
};
std::vector<FileItem> filesUnder(const fs::path& folder, bool showHidden,
                                 std::vector<fs::path>* skippedLinks = nullptr) {
  std::vector<FileItem> out;
  std::error_code ec;
  auto it = fs::recursive_directory_iterator(folder, fs::directory_options::none, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code typeError;
    const bool link = it->is_symlink(typeError);
    if (!showHidden && hidden(name)) {
      if (!link && it->is_directory(typeError)) it.disable_recursion_pending();
      continue;
    }
    if (link) {
      if (!fs::is_regular_file(it->path(), typeError)) {
        if (skippedLinks != nullptr) skippedLinks->push_back(it->path().lexically_relative(folder));
        continue;
      }
    } else if (it->is_directory(typeError)) {
      continue;
    }
    FileItem item;
    // By the path's text: a link's own name, not the one of the file it points to.
    for (const auto& part : it->path().lexically_relative(folder))
      item.rel.push_back(part.string());
    item.host = it->path();
    std::error_code sizeError;
    item.size = fs::file_size(it->path(), sizeError);
    if (sizeError) item.size = 0;
    out.push_back(std::move(item));
  }
  return out;
}

std::string relText(const Side& side, const std::vector<std::string>& rel) {
  std::string out;
  for (const auto& part : rel) out = out.empty() ? part : out + side.separator() + part;
  return out;
}

// The empty folders under a folder (the folder itself when it is empty), as listings.
Json emptyDirs(const Side& side, std::string path, bool showHidden) {
  if (path.empty()) path = side.home();
  Json out = Json::array();
  std::error_code ec;
  const fs::path host = side.host(path);
  if (!fs::is_directory(host, ec)) throw FileError("No such directory: " + path);
  // A link to a folder is not sent (runJob): none of its folders are made on the other side.
  if (fs::is_symlink(host, ec)) return out;
  std::function<void(const fs::path&, const std::string&)> walk = [&](const fs::path& dir,
                                                                      const std::string& view) {
    bool empty = true;
    std::error_code e;
    for (const auto& entry : fs::directory_iterator(dir, e)) {
      const std::string name = entry.path().filename().string();
      if (!showHidden && hidden(name)) continue;
      empty = false;
      if (entry.is_directory() && !entry.is_symlink()) walk(entry.path(), side.join(view, name));
    }
    if (empty) out.push_back(listing(0, wireText(view), Json::array()));
  };
  walk(host, path);
  return out;
}

// Removes the empty folders under path and path itself, deepest first.
void removeEmptyDirs(const fs::path& dir) {
  std::error_code ec;
  // A link to a folder goes itself; what it points to is not the folder's to empty.
  if (fs::is_symlink(dir, ec)) {
    fs::remove(dir, ec);
    return;
  }
  // The sub-folders are listed first: the folder is not changed while it is read.
  std::vector<fs::path> subs;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::error_code typeError;
    if (e.is_directory(typeError) && !e.is_symlink(typeError)) subs.push_back(e.path());
  }
  for (const auto& sub : subs) removeEmptyDirs(sub);
  if (fs::is_empty(dir, ec)) fs::remove(dir, ec);
}

void post(const std::string& sessionId, const Json& event) {
  if (auto s = Sessions::instance().find(sessionId)) s->postEvent(event);
}

void postJobError(const std::string& sessionId, int64_t id, const std::string& err,
                  int64_t fileNum) {
  post(sessionId, Json{{"name", "job_error"},
                       {"id", std::to_string(id)},
                       {"err", wireText(err)},
                       {"file_num", std::to_string(fileNum)}});
}

void postJobDone(const std::string& sessionId, int64_t id, int64_t fileNum, double speed = 0) {
  post(sessionId, Json{{"name", "job_done"},
                       {"id", std::to_string(id)},
                       {"file_num", std::to_string(fileNum)},
                       {"speed", std::to_string(speed)}});
}

// Transfer jobs ---------------------------------------------------------------------------------

struct Job {
  std::string sessionId;
  std::string peerId;
  int64_t id = 0;
  std::string path;  // the source, on the remote side for a download
  std::string to;    // the target
  bool isRemote = false;
  bool includeHidden = false;
  int64_t fileNum = 0;

  std::atomic<bool> cancelled{false};
  std::atomic<bool> started{false};
  std::atomic<int64_t> currentFile{0};
  std::mutex mutex;
  std::condition_variable wake;
  std::optional<std::pair<int64_t, bool>> answer;  // file number, overwrite
  std::optional<bool> remembered;
};

class Jobs {
 public:
  static Jobs& instance() {
    static Jobs* jobs = new Jobs;
    static AtUnload stop([] { jobs->stopAll(); });
    return *jobs;
  }

  void add(const std::shared_ptr<Job>& job) {
    std::lock_guard lock(mutex_);
    jobs_[key(job->sessionId, job->id)] = job;
  }
  std::shared_ptr<Job> find(const std::string& sessionId, int64_t id) {
    std::lock_guard lock(mutex_);
    auto it = jobs_.find(key(sessionId, id));
    return it == jobs_.end() ? nullptr : it->second;
  }
  void remove(const std::string& sessionId, int64_t id) {
    std::lock_guard lock(mutex_);
    jobs_.erase(key(sessionId, id));
  }
  void start(const std::shared_ptr<Job>& job);

 private:
  static std::string key(const std::string& s, int64_t id) { return s + "/" + std::to_string(id); }
  void stopAll() {
    std::vector<Worker> threads;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      for (auto& [k, job] : jobs_) {
        job->cancelled = true;
        job->wake.notify_all();
      }
      threads.swap(threads_);
    }
    for (auto& w : threads)
      if (w.thread.joinable()) w.thread.join();
  }

  std::mutex mutex_;
  bool stopping_ = false;
  std::map<std::string, std::shared_ptr<Job>> jobs_;
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Worker> threads_;
};

// Stored unfinished jobs, per peer, in the config folder.
std::mutex g_storedMutex;

fs::path storedJobsFile() {
  return configDir() / "file-transfer-jobs.json";
}

Json readStored() {
  std::ifstream in(storedJobsFile());
  if (!in) return Json::object();
  try {
    Json j = Json::parse(in);
    return j.is_object() ? j : Json::object();
  } catch (const std::exception&) {
    return Json::object();
  }
}

void writeStored(const Json& all) {
  std::error_code ec;
  fs::create_directories(configDir(), ec);
  const fs::path tmp = storedJobsFile().string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << all.dump();
  }
  fs::rename(tmp, storedJobsFile(), ec);
}

void storeJob(const Job& job) {
  std::lock_guard lock(g_storedMutex);
  Json all = readStored();
  Json& list = all[job.peerId];
  if (!list.is_array()) list = Json::array();
  list.push_back(Json{{"id", job.id},
                      {"remote", wireText(job.isRemote ? job.path : job.to)},
                      {"to", wireText(job.isRemote ? job.to : job.path)},
                      {"show_hidden", job.includeHidden},
                      {"file_num", job.currentFile.load()},
                      {"is_remote", job.isRemote}});
  writeStored(all);
}

// Waits for the answer to the question about file fileNum; nothing when the job is cancelled or
// its session gone.
std::optional<bool> askOverwrite(Job& job, const std::string& readPath, int64_t fileNum,
                                 bool identical) {
  {
    std::lock_guard lock(job.mutex);
    if (job.remembered) return job.remembered;
    job.answer.reset();
  }
  post(job.sessionId, Json{{"name", "override_file_confirm"},
                           {"id", std::to_string(job.id)},
                           {"file_num", std::to_string(fileNum)},
                           {"read_path", wireText(readPath)},
                           {"is_identical", identical ? "true" : "false"},
                           {"is_upload", job.isRemote ? "false" : "true"}});
  std::unique_lock lock(job.mutex);
  while (!job.cancelled) {
    if (job.answer && job.answer->first == fileNum) return job.answer->second;
    job.wake.wait_for(lock, std::chrono::milliseconds(200));
    if (!Sessions::instance().find(job.sessionId)) return std::nullopt;
  }
  return std::nullopt;
}

bool sameContent(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  const auto sa = fs::file_size(a, ec);
  if (ec) return false;
  const auto sb = fs::file_size(b, ec);
  if (ec || sa != sb || sa > (16u << 20)) return false;
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  return std::equal(std::istreambuf_iterator<char>(fa), std::istreambuf_iterator<char>(),
                    std::istreambuf_iterator<char>(fb));
}

// Whether target lies inside folder, looked at by the paths' text alone.
bool inside(const fs::path& folder, const fs::path& target) {
  const fs::path f = folder.lexically_normal();
  const fs::path t = target.lexically_normal();
  auto fi = f.begin();
  auto ti = t.begin();
  for (; fi != f.end(); ++fi, ++ti) {
    if (fi->empty()) continue;
    if (ti == t.end() || *fi != *ti) return false;
  }
  return ti != t.end();
}

// Where a received or sent file is written. A regular file (new, or one to replace) is written to
// a hidden file beside it that takes its place by a rename only once it is whole: a cancel, a
// failed write or a crash leaves the file that was there as it was, never a truncated one. The
// leftover of a crash has a fixed name per file, so the next try at that file writes over it.
// Anything else that is already there (a device, a pipe) cannot be replaced so and is written
// into, as it always was.
class Destination {
 public:
  // absent: nothing at all is at dest (not even a link), as the caller just found.
  static std::unique_ptr<Destination> open(const fs::path& dest, std::string& error,
                                           bool absent = false) {
    std::unique_ptr<Destination> d(new Destination);
    std::error_code ec;
    // A link to a file is written through: the file it points to is the one replaced.
    fs::path final = dest;
    if (!absent && fs::is_symlink(dest, ec)) {
      const fs::path resolved = fs::canonical(dest, ec);
      if (!ec) final = resolved;
    }
    struct stat st {};
    const bool exists = !absent && ::stat(final.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
      error = std::generic_category().message(EISDIR);
      return nullptr;
    }
    // A file that may not be written is not replaced either.
    if (exists && ::access(final.c_str(), W_OK) != 0) {
      error = std::generic_category().message(errno);
      return nullptr;
    }
    if (exists && !S_ISREG(st.st_mode)) {
      d->fd_ = ::open(final.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    } else {
      d->final_ = final;
      d->temp_ = final.parent_path() / partName(final.filename().string());
      // The file replaced keeps its permissions; a new one gets what the umask gives.
      const mode_t mode = exists ? (st.st_mode & 07777) : 0666;
      // Never through a link someone left under the part's name.
      d->fd_ =
          ::open(d->temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
      if (d->fd_ >= 0 && exists) ::fchmod(d->fd_, mode);
      d->replaces_ = exists;
    }
    if (d->fd_ < 0) {
      error = std::generic_category().message(errno);
      return nullptr;
    }
    return d;
  }

  ~Destination() { abandon(); }

  // Copies up to size bytes from the file in at its offset, within the kernel where the file
  // systems allow it; the bytes copied, 0 at the end of in, -1 with errno on a failure (of the
  // read or of the write). buffer is for the copy through memory, made when first needed.
  ssize_t copyFrom(int in, size_t size, std::vector<char>& buffer) {
    if (kernelCopy_) {
      for (;;) {
        const ssize_t n = ::copy_file_range(in, nullptr, fd_, nullptr, size, 0);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        // Not between these two files (another file system, a kind of file it does not take):
        // through memory from here on. Nothing was copied by the failed call.
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP &&
            errno != EBADF)
          return -1;
        kernelCopy_ = false;
        break;
      }
    }
    if (buffer.size() < size) buffer.resize(size);
    for (;;) {
      const ssize_t n = ::read(in, buffer.data(), size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return n;
      return write(buffer.data(), size_t(n)) ? n : -1;
    }
  }

  bool write(const char* data, size_t size) {
    while (size > 0) {
      const ssize_t n = ::write(fd_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) errno = ENOSPC;
        return false;
      }
      data += n;
      size -= size_t(n);
    }
    return true;
  }

  // Drops what was written: the part file goes, the file it was to replace stays.
  void abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
  }

  // Puts the whole file in place; false with the system's reason when it could not.
  bool commit(int& error) {
    if (fd_ < 0) return false;
    // On disk before it replaces a file: the rename must not outrun the data, or a power cut
    // could leave neither file. A new file replaces nothing and is not waited for.
    const bool flushed = !replaces_ || ::fsync(fd_) == 0;
    if (!flushed) error = errno;
    if (::close(fd_) != 0 && flushed) {
      error = errno;
      fd_ = -1;
      abandon();
      return false;
    }
    fd_ = -1;
    if (!flushed) {
      abandon();
      return false;
    }
    if (temp_.empty()) return true;
    if (::rename(temp_.c_str(), final_.c_str()) != 0) {
      error = errno;
      abandon();
      return false;
    }
    temp_.clear();
    return true;
  }

  // The hidden name of the part file of name, within the longest name a folder takes.
  static std::string partName(const std::string& name) {
    constexpr size_t kNameMax = 255;
    const std::string suffix = ".part";
    if (1 + name.size() + suffix.size() <= kNameMax) return "." + name + suffix;
    char hash[20];
    std::snprintf(hash, sizeof hash, "~%016zx", std::hash<std::string>{}(name));
    return "." + name.substr(0, kNameMax - 1 - suffix.size() - 17) + hash + suffix;
  }

 private:
  Destination() = default;
  int fd_ = -1;
  bool kernelCopy_ = true;
  bool replaces_ = false;
  fs::path final_;
  fs::path temp_;
};

void runJob(std::shared_ptr<Job> job) {
  nameThread("file");
  auto session = Sessions::instance().find(job->sessionId);
  if (!session) return;
  const Side remote = sideOf(*session, true);
  const Side local = sideOf(*session, false);
  session.reset();
  const Side& source = job->isRemote ? remote : local;
  const Side& target = job->isRemote ? local : remote;
  const auto fail = [&](const std::string& err, int64_t fileNum) {
    Jobs::instance().remove(job->sessionId, job->id);
    postJobError(job->sessionId, job->id, err, fileNum);
  };
  if (!job->isRemote && remote.refuseUploads) return fail("one-way-file-transfer-tip", 0);

  fs::path sourceHost, targetHost;
  try {
    sourceHost = source.host(job->path);
    targetHost = target.host(job->to);
  } catch (const FileError& e) {
    return fail(e.what(), 0);
  }
  std::error_code ec;
  // A link to a folder is skipped wherever the job meets it, the folder sent too: following it
  // sends a folder twice (or one outside what was chosen), and a link to a folder above it would
  // never end.
  std::error_code linkError;
  if (fs::is_symlink(sourceHost, linkError) && fs::is_directory(sourceHost, ec))
    return fail("1 symbolic link to a folder or to nothing skipped: " + job->path, 0);
  const bool isDir = fs::is_directory(sourceHost, ec);
  std::vector<FileItem> files;
  std::vector<fs::path> skippedLinks;
  if (isDir) {
    files = filesUnder(sourceHost, job->includeHidden, &skippedLinks);
  } else if (fs::exists(sourceHost, ec)) {
    files.push_back(FileItem{{}, sourceHost, fs::file_size(sourceHost, ec)});
  } else {
    return fail(ec ? ec.message() : std::string("No such file or directory"), 0);
  }
  uint64_t total = 0;
  for (const auto& f : files) total += f.size;
  if (isDir) {
    if (job->isRemote) {
      Json entries = Json::array();
      for (const auto& f : files)
        entries.push_back(Json{{"entry_type", kFile},
                               {"modified_time", 0},
                               {"name", wireText(relText(source, f.rel))},
                               {"size", static_cast<int64_t>(f.size)}});
      post(job->sessionId, Json{{"name", "file_dir"},
                                {"is_local", "false"},
                                {"value", listing(job->id, wireText(job->path), entries).dump()}});
    } else {
      post(job->sessionId, Json{{"name", "update_folder_files"},
                                {"info", Json{{"id", job->id},
                                              {"num_entries", static_cast<int64_t>(files.size())},
                                              {"total_size", static_cast<double>(total)}}
                                             .dump()}});
    }
    fs::create_directories(targetHost, ec);
  }

  const auto started = Clock::now();
  auto lastProgress = Clock::now() - std::chrono::seconds(1);
  uint64_t finished = 0;
  size_t skipped = 0;
  std::vector<char> buffer;  // for copies through memory
  fs::path madeFolder;       // the folder last made for a file: the next file is mostly in it
  const int64_t first = std::clamp<int64_t>(job->fileNum, 0, static_cast<int64_t>(files.size()));
  for (int64_t i = 0; i < first; ++i) finished += files[static_cast<size_t>(i)].size;
  for (int64_t i = first; i < static_cast<int64_t>(files.size()); ++i) {
    job->currentFile = i;
    const FileItem& f = files[static_cast<size_t>(i)];
    // Each part of the relative path must be a plain name of the target's style, and the file
    // must land inside the target folder.
    fs::path dest = targetHost;
    for (const auto& part : f.rel) {
      const bool plain =
          !part.empty() && part != "." && part != ".." && part.find('/') == std::string::npos &&
          (!target.windows ||
           (part.find('\\') == std::string::npos && part.find(':') == std::string::npos));
      if (!plain) return fail("Invalid path", i);
      dest /= part;
    }
    if (!f.rel.empty() && !inside(targetHost, dest)) return fail("Invalid path", i);
    if (source.isDenied(f.host) || target.isDenied(dest)) return fail("Permission denied", i);
    const std::string readPath =
        f.rel.empty() ? job->path : source.join(job->path, relText(source, f.rel));
    // Most files are new: a look without following links says so in one call.
    struct stat there {};
    const bool absent = ::lstat(dest.c_str(), &there) != 0 && errno == ENOENT;
    if (!absent && fs::exists(dest, ec)) {
      const auto overwrite = askOverwrite(*job, readPath, i, sameContent(f.host, dest));
      if (job->cancelled || !Sessions::instance().find(job->sessionId)) break;
      if (!overwrite || !*overwrite) {
        ++skipped;
        finished += f.size;
        continue;
      }
    }
    // The file as the target side names it, for the messages about writing it.
    const std::string writePath =
        f.rel.empty() ? job->to : target.join(job->to, relText(target, f.rel));
    if (dest.parent_path() != madeFolder) {
      fs::create_directories(dest.parent_path(), ec);
      madeFolder = dest.parent_path();
    }
    const int in = ::open(f.host.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return fail(std::generic_category().message(errno), i);
    std::string openError;
    auto out = Destination::open(dest, openError, absent);
    if (!out && absent) {
      // The folder made for an earlier file went meanwhile: made again.
      fs::create_directories(dest.parent_path(), ec);
      openError.clear();
      out = Destination::open(dest, openError, absent);
    }
    if (!out) {
      ::close(in);
      return fail("Failed to write " + writePath + ": " + openError, i);
    }
    // The reason a copy failed (a full disk, a quota, a read error), as the system words it.
    int writeError = 0;
    bool broken = false;
    uint64_t copied = 0;  // of this file
    for (;;) {
      const ssize_t n = out->copyFrom(in, kChunk, buffer);
      if (n == 0) break;
      if (n < 0) {
        writeError = errno;
        broken = true;
        break;
      }
      finished += uint64_t(n);
      copied += uint64_t(n);
      // A short copy that reaches the size the file was listed with is its end: no call more
      // to find that out (most files are small, and each call counts).
      const bool ended = size_t(n) < kChunk && copied >= f.size;
      const auto now = Clock::now();
      if (now - lastProgress >= std::chrono::milliseconds(100)) {
        lastProgress = now;
        const double secs = std::chrono::duration<double>(now - started).count();
        post(job->sessionId, Json{{"name", "job_progress"},
                                  {"id", std::to_string(job->id)},
                                  {"file_num", std::to_string(i)},
                                  {"speed", std::to_string(secs > 0 ? finished / secs : 0.0)},
                                  {"finished_size", std::to_string(finished)}});
      }
      if (source.chunkDelayMs > 0 || target.chunkDelayMs > 0)
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::max(source.chunkDelayMs, target.chunkDelayMs)));
      if (ended || job->cancelled || !Sessions::instance().find(job->sessionId)) break;
    }
    ::close(in);
    if (broken) {
      // What was written goes; a file that was there before stays as it was.
      out->abandon();
      std::string reason = "Failed to write " + writePath;
      if (writeError != 0) reason += ": " + std::generic_category().message(writeError);
      return fail(reason, i);
    }
    if (job->cancelled || !Sessions::instance().find(job->sessionId)) {
      out->abandon();  // a file is never left half written, nor an older one lost
      break;
    }
    // Only a whole file takes the place of the one it replaces.
    if (!out->commit(writeError)) {
      return fail(
          "Failed to write " + writePath + ": " + std::generic_category().message(writeError), i);
    }
  }
  Jobs::instance().remove(job->sessionId, job->id);
  if (job->cancelled) return;
  if (!Sessions::instance().find(job->sessionId)) {
    // The session went with the job unfinished: the peer keeps it for the next session.
    storeJob(*job);
    return;
  }
  const int64_t last = files.empty() ? 0 : static_cast<int64_t>(files.size()) - 1;
  if (!files.empty() && skipped == files.size() - static_cast<size_t>(first) && skipped > 0)
    return postJobError(job->sessionId, job->id, "skipped", last);
  // The job did not send everything the pane listed: it says so rather than ending as if it had.
  if (!skippedLinks.empty()) {
    const size_t n = skippedLinks.size();
    std::vector<std::string> firstLink;
    for (const auto& part : skippedLinks.front()) firstLink.push_back(part.string());
    return postJobError(job->sessionId, job->id,
                        std::to_string(n) + (n == 1 ? " symbolic link" : " symbolic links") +
                            " to a folder or to nothing skipped: " + relText(source, firstLink),
                        last);
  }
  const double secs = std::chrono::duration<double>(Clock::now() - started).count();
  postJobDone(job->sessionId, job->id, last, secs > 0 ? finished / secs : 0.0);
}

void Jobs::start(const std::shared_ptr<Job>& job) {
  std::lock_guard lock(mutex_);
  if (stopping_ || job->started.exchange(true)) return;
  jobs_[key(job->sessionId, job->id)] = job;
  // Finished threads are collected as new ones start.
  for (auto& w : threads_)
    if (*w.done && w.thread.joinable()) w.thread.join();
  std::erase_if(threads_, [](const Worker& w) { return !w.thread.joinable(); });
  auto done = std::make_shared<std::atomic<bool>>(false);
  threads_.push_back(
      Worker{std::thread([job, done] {
               // Nothing may leave the thread: the job ends with an error instead.
               try {
                 runJob(job);
               } catch (const std::exception& e) {
                 Jobs::instance().remove(job->sessionId, job->id);
                 postJobError(job->sessionId, job->id, e.what(), job->currentFile.load());
               } catch (...) {
                 Jobs::instance().remove(job->sessionId, job->id);
                 postJobError(job->sessionId, job->id, "Failed", job->currentFile.load());
               }
               *done = true;
             }),
             done});
}

// Operations --------------------------------------------------------------------------------------

std::shared_ptr<Session> live(const Args& a) {
  return Sessions::instance().find(a.sessionId(0));
}

// Answers the call, then does the work on the same worker: its events follow the reply.
void onFileCall(Registry& r, Op op,
                std::function<void(std::shared_ptr<Session>, const Args&)> work) {
  r.onAsyncReply(op, [op, work = std::move(work)](const Args& a, Reply reply) {
    auto s = live(a);
    if (s) {
      // The arguments after the session id, for the tests to read back.
      Json args = Json::array();
      for (size_t i = 1; i < a.values.size(); ++i) {
        std::visit(
            [&args](const auto& v) {
              using T = std::decay_t<decltype(v)>;
              if constexpr (std::is_same_v<T, std::monostate>) {
                args.push_back(nullptr);
              } else {
                args.push_back(v);
              }
            },
            a.values[i]);
      }
      s->record(Json{{"op", opInfo(op).name}, {"args", std::move(args)}});
    }
    runOnWorker([s, a, reply, work] {
      reply.ok(nullptr);
      if (!s) return;
      try {
        work(s, a);
      } catch (...) {
        // A failed read without a job id has nobody to tell: the UI's read runs into its time-out.
      }
    });
  });
}

}  // namespace

std::vector<Json> takeStoredFileJobs(const std::string& peerId) {
  std::lock_guard lock(g_storedMutex);
  Json all = readStored();
  std::vector<Json> events;
  auto it = all.find(peerId);
  if (it == all.end() || !it->is_array()) return events;
  for (const auto& job : *it)
    events.push_back(Json{{"name", "load_last_job"}, {"value", job.dump()}});
  all.erase(peerId);
  writeStored(all);
  return events;
}

void registerFiles(Registry& r) {
  // The local side needs no session: its reads answer for any session id.
  r.onAsync(Op::session_read_local_dir_sync, [](const Args& a) -> Json {
    try {
      return readDirText(Side{}, pathArg(a, 1), a.boolean(2));
    } catch (const std::exception& e) {
      throw CoreError("file", wireText(e.what()));
    }
  });
  r.onAsync(Op::session_read_local_empty_dirs_recursive_sync, [](const Args& a) -> Json {
    try {
      return emptyDirs(Side{}, pathArg(a, 1), a.boolean(2)).dump();
    } catch (const std::exception& e) {
      throw CoreError("file", wireText(e.what()));
    }
  });
  onFileCall(r, Op::session_read_remote_dir, [](std::shared_ptr<Session> s, const Args& a) {
    std::string event =
        readDirText(sideOf(*s, true), pathArg(a, 1), a.boolean(2), ListingForm::inEvent);
    s->postEventText(std::move(event));
  });
  onFileCall(
      r, Op::session_read_remote_empty_dirs_recursive_sync,
      [](std::shared_ptr<Session> s, const Args& a) {
        const std::string path = pathArg(a, 1);
        const Json dirs = emptyDirs(sideOf(*s, true), path, a.boolean(2));
        s->postEvent(Json{{"name", "empty_dirs"},
                          {"is_local", "false"},
                          {"value", Json{{"path", wireText(path)}, {"empty_dirs", dirs}}.dump()}});
      });
  onFileCall(r, Op::session_read_dir_to_remove_recursive,
             [](std::shared_ptr<Session> s, const Args& a) {
               const int64_t id = a.integer(1);
               const std::string path = pathArg(a, 2);
               const bool remote = a.boolean(3);
               try {
                 const Side side = sideOf(*s, remote);
                 const fs::path host = side.host(path);
                 std::error_code ec;
                 if (!fs::is_directory(host, ec)) throw FileError("No such directory: " + path);
                 Json entries = Json::array();
                 // A link to a folder is deleted as the link alone: none of the files it leads
                 // to are the folder's.
                 std::error_code linkError;
                 const bool link = fs::is_symlink(host, linkError);
                 if (!link)
                   for (const auto& f : filesUnder(host, a.boolean(4)))
                     entries.push_back(Json{{"entry_type", kFile},
                                            {"modified_time", 0},
                                            {"name", wireText(relText(side, f.rel))},
                                            {"size", static_cast<int64_t>(f.size)}});
                 s->postEvent(Json{{"name", "file_dir"},
                                   {"is_local", remote ? "false" : "true"},
                                   {"value", listing(id, wireText(path), entries).dump()}});
               } catch (const std::exception& e) {
                 postJobError(s->id(), id, e.what(), 0);
               }
             });
  onFileCall(r, Op::session_send_files, [](std::shared_ptr<Session> s, const Args& a) {
    auto job = std::make_shared<Job>();
    job->sessionId = s->id();
    job->peerId = s->peerId();
    job->id = a.integer(1);
    job->path = pathArg(a, 2);
    job->to = pathArg(a, 3);
    job->fileNum = a.integer(4);
    job->includeHidden = a.boolean(5);
    job->isRemote = a.boolean(6);
    Jobs::instance().start(job);
  });
  onFileCall(r, Op::session_add_job, [](std::shared_ptr<Session> s, const Args& a) {
    auto job = std::make_shared<Job>();
    job->sessionId = s->id();
    job->peerId = s->peerId();
    job->id = a.integer(1);
    job->path = pathArg(a, 2);
    job->to = pathArg(a, 3);
    job->fileNum = a.integer(4);
    job->currentFile = job->fileNum;
    job->includeHidden = a.boolean(5);
    job->isRemote = a.boolean(6);
    Jobs::instance().add(job);
  });
  onFileCall(r, Op::session_resume_job, [](std::shared_ptr<Session> s, const Args& a) {
    if (auto job = Jobs::instance().find(s->id(), a.integer(1))) Jobs::instance().start(job);
  });
  onFileCall(r, Op::session_cancel_job, [](std::shared_ptr<Session> s, const Args& a) {
    auto job = Jobs::instance().find(s->id(), a.integer(1));
    if (!job) return;
    job->cancelled = true;
    job->wake.notify_all();
    Jobs::instance().remove(s->id(), job->id);
  });
  onFileCall(r, Op::session_set_confirm_override_file,
             [](std::shared_ptr<Session> s, const Args& a) {
               auto job = Jobs::instance().find(s->id(), a.integer(1));
               if (!job) return;
               std::lock_guard lock(job->mutex);
               job->answer = std::make_pair(a.integer(2), a.boolean(3));
               if (a.boolean(4)) job->remembered = a.boolean(3);
               job->wake.notify_all();
             });
  onFileCall(r, Op::session_create_dir, [](std::shared_ptr<Session> s, const Args& a) {
    const int64_t id = a.integer(1);
    try {
      const Side side = sideOf(*s, a.boolean(3));
      const fs::path host = side.host(pathArg(a, 2));
      if (side.isDenied(host)) throw FileError("Permission denied");
      std::error_code ec;
      fs::create_directories(host, ec);
      if (ec) throw FileError(ec.message());
      postJobDone(s->id(), id, 0);
    } catch (const std::exception& e) {
      postJobError(s->id(), id, e.what(), 0);
    }
  });
  onFileCall(r, Op::session_remove_file, [](std::shared_ptr<Session> s, const Args& a) {
    const int64_t id = a.integer(1);
    const int64_t fileNum = a.integer(3);
    try {
      const Side side = sideOf(*s, a.boolean(4));
      const fs::path host = side.host(pathArg(a, 2));
      std::error_code ec;
      if (side.isDenied(host)) throw FileError("Permission denied");
      if (fs::is_directory(host, ec) || !fs::remove(host, ec)) {
        throw FileError(ec ? ec.message() : std::string("No such file"));
      }
      postJobDone(s->id(), id, fileNum);
    } catch (const std::exception& e) {
      postJobError(s->id(), id, e.what(), fileNum);
    }
  });
  onFileCall(r, Op::session_remove_all_empty_dirs, [](std::shared_ptr<Session> s, const Args& a) {
    const int64_t id = a.integer(1);
    try {
      const Side side = sideOf(*s, a.boolean(3));
      removeEmptyDirs(side.host(pathArg(a, 2)));
      postJobDone(s->id(), id, 0);
    } catch (const std::exception& e) {
      postJobError(s->id(), id, e.what(), 0);
    }
  });
  onFileCall(r, Op::session_rename_file, [](std::shared_ptr<Session> s, const Args& a) {
    const int64_t id = a.integer(1);
    try {
      const Side side = sideOf(*s, a.boolean(4));
      const fs::path host = side.host(pathArg(a, 2));
      const std::string name = pathArg(a, 3);
      // The new name stays in the same folder.
      if (name.empty() || name == "." || name == ".." ||
          name.find_first_of(side.windows ? "/\\:" : "/") != std::string::npos ||
          name.find('\0') != std::string::npos)
        throw FileError("Invalid file name");
      const fs::path dest = host.parent_path() / name;
      std::error_code ec;
      if (side.isDenied(host)) throw FileError("Permission denied");
      if (fs::exists(dest, ec)) throw FileError("Already exists");
      fs::rename(host, dest, ec);
      if (ec) throw FileError(ec.message());
      postJobDone(s->id(), id, 0);
    } catch (const std::exception& e) {
      postJobError(s->id(), id, e.what(), 0);
    }
  });
}

}  // namespace pendrell::core
