// The peer's terminals on pseudo-terminals (terminals.h).
#include "terminals.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "event_text.h"
#include "runtime.h"
#include "session_store.h"
#include "sessions.h"

namespace pendrell::core {

namespace {

// Output kept for a terminal that no session shows; the oldest bytes go first.
constexpr size_t kReplayLimit = 64 * 1024;
// The most bytes one "data" event carries.
constexpr size_t kChunkSize = 16 * 1024;
// The most output that one event carries.
constexpr size_t kBatchSize = 256 * 1024;
// Output read but not posted yet, past which the reader waits for the poster: the program's
// writes are then paced by the terminal again.
constexpr size_t kMaxUnposted = 4 * kBatchSize;
// Input that the terminal's program has not read yet, kept until it does; past this the newest
// input is dropped (a program that never reads must not make the caller wait or the memory grow).
constexpr size_t kInputLimit = 1024 * 1024;

// Appends the Base64 form of bytes to out.
void appendBase64(std::string& out, std::string_view bytes) {
  static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const size_t start = out.size();
  out.resize(start + (bytes.size() + 2) / 3 * 4);
  char* o = out.data() + start;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v =
        (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    *o++ = table[v >> 18];
    *o++ = table[(v >> 12) & 63];
    *o++ = table[(v >> 6) & 63];
    *o++ = table[v & 63];
  }
  if (i < bytes.size()) {
    uint32_t v = uint8_t(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= uint8_t(bytes[i + 1]) << 8;
    *o++ = table[v >> 18];
    *o++ = table[(v >> 12) & 63];
    *o++ = i + 1 < bytes.size() ? table[(v >> 6) & 63] : '=';
    *o++ = '=';
  }
}

// How many bytes at the end of text start a UTF-8 sequence that is not complete yet.
size_t incompleteTail(const std::string& text) {
  const size_t n = text.size();
  for (size_t back = 1; back <= std::min<size_t>(3, n); ++back) {
    const auto c = uint8_t(text[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    size_t need = 0;
    if ((c & 0xE0) == 0xC0)
      need = 2;
    else if ((c & 0xF0) == 0xE0)
      need = 3;
    else if ((c & 0xF8) == 0xF0)
      need = 4;
    return need > back ? back : 0;
  }
  return 0;
}

std::string envText(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

bool persistentFor(const std::string& peerId) {
  return sessionValue(SessionValue::SessionToggle, peerId, "terminal-persistent").value_or("") ==
         "Y";
}

// The built-in echo loop of the child: what it reads comes back, a carriage return as a line
// break; Ctrl+D ends it with code 0. Only async-signal-safe calls: the parent has threads.
volatile sig_atomic_t gWinch = 0;
void onWinch(int) {
  gWinch = 1;
}

[[noreturn]] void echoLoop(const winsize& started) {
  struct sigaction sa {};
  sa.sa_handler = onWinch;
  sigaction(SIGWINCH, &sa, nullptr);
  // A resize that lands between the check and the wait must not wait for the next key: the
  // signal is let in only while waiting.
  sigset_t winch;
  sigset_t waiting;
  sigemptyset(&winch);
  sigaddset(&winch, SIGWINCH);
  sigprocmask(SIG_BLOCK, &winch, &waiting);
  sigdelset(&waiting, SIGWINCH);
  // A resize before the handler was in place is reported as well.
  winsize now{};
  if (ioctl(0, TIOCGWINSZ, &now) == 0 &&
      (now.ws_row != started.ws_row || now.ws_col != started.ws_col))
    gWinch = 1;
  termios t{};
  if (tcgetattr(0, &t) == 0) {
    t.c_lflag &= ~tcflag_t(ECHO | ICANON | ISIG | IEXTEN);
    t.c_iflag &= ~tcflag_t(ICRNL | IXON);
    t.c_oflag &= ~tcflag_t(OPOST);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(0, TCSANOW, &t);
  }
  char buf[4096];
  char out[8192];
  for (;;) {
    if (gWinch) {
      gWinch = 0;
      winsize ws{};
      ioctl(0, TIOCGWINSZ, &ws);
      // "[size RxC]\r\n" by hand: no stdio in the child.
      char line[64];
      size_t n = 0;
      auto put = [&](const char* s) {
        while (*s) line[n++] = *s++;
      };
      auto num = [&](unsigned v) {
        char d[12];
        int k = 0;
        do d[k++] = char('0' + v % 10), v /= 10;
        while (v);
        while (k) line[n++] = d[--k];
      };
      put("[size ");
      num(ws.ws_row);
      put("x");
      num(ws.ws_col);
      put("]\r\n");
      (void)!write(1, line, n);
    }
    pollfd in{0, POLLIN, 0};
    if (ppoll(&in, 1, nullptr, &waiting) < 0) continue;  // the resize: reported above
    const ssize_t got = read(0, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) _exit(0);
    size_t n = 0;
    for (ssize_t i = 0; i < got; ++i) {
      if (buf[i] == 4) {
        (void)!write(1, out, n);
        _exit(0);
      }
      out[n++] = buf[i];
      if (buf[i] == '\r') out[n++] = '\n';
    }
    (void)!write(1, out, n);
  }
}

struct Pty {
  std::string peerId;
  int terminalId = 0;
  std::string owner;  // the session that shows it; empty while kept for a later one
  pid_t pid = -1;
  int fd = -1;
  std::string pendingUtf8;  // an incomplete character at the end of the last read
  std::string replay;       // output that reached no session
  // Input the terminal could not take yet, oldest first: written as it makes room.
  std::string input;
  size_t droppedInput = 0;  // bytes dropped since the last log line about it
  int wakeFd = -1;          // wakes the reader when input waits
  bool byteList = false;
  bool closing = false;
  // Output on its way from the reader to the poster, under its own lock: the reader goes back to
  // the terminal while the poster encodes and posts what it read, and what comes meanwhile joins
  // the next event.
  std::mutex outputMutex;
  std::condition_variable outputChanged;
  std::string unposted;
  bool readerDone = false;
};

class Terminals {
 public:
  static Terminals& instance() {
    static Terminals* terminals = new Terminals;
    static AtUnload stop([] { terminals->stopAll(); });
    return *terminals;
  }

  void open(const std::string& sessionId, int terminalId, int rows, int cols, Reply reply);
  void input(const std::string& sessionId, int terminalId, const std::string& data);
  void resize(const std::string& sessionId, int terminalId, int rows, int cols);
  void close(const std::string& sessionId, int terminalId);
  void sessionClosed(const std::string& sessionId, const std::string& peerId);

 private:
  std::shared_ptr<Pty> findLocked(const std::string& sessionId, int terminalId) const {
    for (const auto& p : ptys_)
      if (p->owner == sessionId && p->terminalId == terminalId) return p;
    return nullptr;
  }
  // The ids of the peer's terminals that are kept or shown by sessionId.
  Json keptIdsLocked(const std::string& peerId, const std::string& sessionId) const {
    std::vector<int> ids;
    for (const auto& p : ptys_)
      if (p->peerId == peerId && (p->owner.empty() || p->owner == sessionId) && !p->closing)
        ids.push_back(p->terminalId);
    std::sort(ids.begin(), ids.end());
    Json out = Json::array();
    for (int id : ids) out.push_back(id);
    return out;
  }
  static void post(const std::string& sessionId, const Json& event) {
    if (auto s = Sessions::instance().find(sessionId)) s->postEvent(event);
  }
  // The "data" event of bytes, in its JSON text: the Base64 goes straight into the text.
  static std::string dataText(const Pty& p, std::string_view bytes) {
    if (p.byteList) {
      Json e{{"name", "terminal_response"}, {"type", "data"}, {"terminal_id", p.terminalId}};
      Json list = Json::array();
      for (char c : bytes) list.push_back(int(uint8_t(c)));
      e["data"] = std::move(list);
      return eventText(e);
    }
    std::string text = R"({"name":"terminal_response","type":"data","terminal_id":)" +
                       std::to_string(p.terminalId) + R"(,"data":")";
    text.reserve(text.size() + (bytes.size() + 2) / 3 * 4 + 2);
    appendBase64(text, bytes);
    text += "\"}";
    return text;
  }
  static void postData(const std::string& sessionId, const Pty& p, std::string_view bytes) {
    if (auto s = Sessions::instance().find(sessionId)) s->postEventText(dataText(p, bytes));
  }
  std::shared_ptr<Pty> spawn(const std::string& peerId, int terminalId, int rows, int cols,
                             std::string& error);
  void readLoop(std::shared_ptr<Pty> p);
  // Posts what the reader hands over, until the reader is done and nothing is left.
  void postLoop(std::shared_ptr<Pty> p);
  // Hands output to the session that shows the terminal, or keeps it; the lock is held. text is
  // the output's event when it was made already (outside the lock).
  void deliverLocked(Pty& p, std::string_view bytes, std::string text = {});
  // Writes what the terminal takes of the waiting input, without waiting; the lock is held.
  static void flushInputLocked(Pty& p);
  static void hangUp(Pty& p) {
    p.closing = true;
    if (p.pid > 0) kill(-p.pid, SIGHUP);
  }
  void stopAll();

  mutable std::mutex mutex_;
  std::condition_variable readersDone_;
  int readers_ = 0;
  std::vector<std::shared_ptr<Pty>> ptys_;
};

std::shared_ptr<Pty> Terminals::spawn(const std::string& peerId, int terminalId, int rows, int cols,
                                      std::string& error) {
  const std::string choice = envText("PENDRELL_TERMINAL_SHELL");
  const bool echo = choice == "echo";
  std::string shell = choice;
  if (shell.empty()) shell = envText("SHELL");
  if (shell.empty()) {
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_shell && *pw->pw_shell)
      shell = pw->pw_shell;
  }
  if (shell.empty() || (!echo && access(shell.c_str(), X_OK) != 0)) shell = "/bin/sh";
  std::string home = envText("HOME");
  // Everything the child needs is made before the fork: the parent has threads.
  std::vector<std::string> envStore;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("TERM=", 0) == 0 || entry.rfind("COLORTERM=", 0) == 0 ||
        entry.rfind("PENDRELL_", 0) == 0 || entry.rfind("COLUMNS=", 0) == 0 ||
        entry.rfind("LINES=", 0) == 0)
      continue;
    envStore.push_back(entry);
  }
  envStore.push_back("TERM=xterm-256color");
  envStore.push_back("COLORTERM=truecolor");
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string argv0 = shell;
  char* argv[] = {argv0.data(), nullptr};

  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(std::clamp(rows, 1, 1000));
  ws.ws_col = static_cast<unsigned short>(std::clamp(cols, 1, 1000));
  int fd = -1;
  // The echo loop's terminal is raw from the start: what is typed before the loop runs must not
  // come back twice (once from the line discipline).
  termios raw{};
  cfmakeraw(&raw);
  const pid_t pid = forkpty(&fd, nullptr, echo ? &raw : nullptr, &ws);
  if (pid < 0) {
    error = std::string("forkpty failed: ") + std::strerror(errno);
    return nullptr;
  }
  if (pid == 0) {
    // The child: its own process group (forkpty made it a session leader), then the shell.
    // Every signal starts at its default: a disposition this process inherited (SIGINT and
    // SIGQUIT ignored when it was started in the background) would otherwise pass through exec
    // to the shell, and Ctrl+C would do nothing there. Handlers go at exec anyway.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
      if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &byDefault, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!home.empty()) (void)!chdir(home.c_str());
    if (echo) echoLoop(ws);
    execve(shell.c_str(), argv, envp.data());
    _exit(127);
  }
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  // Input is written without waiting: a program that stops reading fills the terminal's buffer,
  // and the caller (the UI's thread) must not wait for it.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  auto p = std::make_shared<Pty>();
  p->peerId = peerId;
  p->terminalId = terminalId;
  p->pid = pid;
  p->fd = fd;
  p->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return p;
}

void Terminals::open(const std::string& sessionId, int terminalId, int rows, int cols,
                     Reply reply) {
  auto session = Sessions::instance().find(sessionId);
  const std::string fault = envText("PENDRELL_TERMINAL_FAULT");
  if (fault == "no_answer") return;  // the UI's wait runs out
  if (!session) return runOnWorker([reply] { reply.ok(nullptr); });
  const std::string peerId = session->peerId();
  auto opened = [&](bool success, const std::string& message) {
    return Json{{"name", "terminal_response"}, {"type", "opened"},   {"terminal_id", terminalId},
                {"success", success},          {"message", message}, {"service_id", "pty"}};
  };
  std::unique_lock lock(mutex_);
  if (fault == "open_fail") {
    post(sessionId, opened(false, "No shell could be started"));
    lock.unlock();
    return runOnWorker([reply] { reply.ok(nullptr); });
  }
  // Shown by this session already (a reopen after a reconnect), or kept for the peer.
  std::shared_ptr<Pty> p = findLocked(sessionId, terminalId);
  bool reattached = false;
  if (!p) {
    for (const auto& kept : ptys_) {
      if (kept->owner.empty() && kept->peerId == peerId && kept->terminalId == terminalId &&
          !kept->closing) {
        p = kept;
        reattached = true;
        break;
      }
    }
  }
  if (p) {
    p->owner = sessionId;
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(std::clamp(rows, 1, 1000));
    ws.ws_col = static_cast<unsigned short>(std::clamp(cols, 1, 1000));
    ioctl(p->fd, TIOCSWINSZ, &ws);
    const bool replay = reattached && !p->replay.empty();
    Json event = opened(true, replay ? "Reconnected to existing terminal with pending output"
                                     : "Reconnected to existing terminal");
    if (replay) event["replay_terminal_output"] = true;
    event["persistent_sessions"] = keptIdsLocked(peerId, sessionId);
    post(sessionId, event);
    if (replay) {
      const std::string held = std::move(p->replay);
      p->replay.clear();
      for (size_t at = 0; at < held.size(); at += kChunkSize)
        postData(sessionId, *p, std::string_view(held).substr(at, kChunkSize));
    }
    lock.unlock();
    return runOnWorker([reply] { reply.ok(nullptr); });
  }
  std::string error;
  p = spawn(peerId, terminalId, rows, cols, error);
  if (!p) {
    post(sessionId, opened(false, error));
    lock.unlock();
    return runOnWorker([reply] { reply.ok(nullptr); });
  }
  p->owner = sessionId;
  p->byteList = fault == "byte_list";
  ptys_.push_back(p);
  Json event = opened(true, "");
  event["persistent_sessions"] = keptIdsLocked(peerId, sessionId);
  post(sessionId, event);
  if (fault == "invalid_utf8") postData(sessionId, *p, "\xff\xfe invalid\r\n");
  if (fault == "burst") {
    std::string burst;
    while (burst.size() < 20000) burst += "burst line of output before the view is ready\r\n";
    postData(sessionId, *p, std::string_view(burst).substr(0, 20000));
  }
  ++readers_;
  std::thread([this, p] { readLoop(p); }).detach();
  lock.unlock();
  runOnWorker([reply] { reply.ok(nullptr); });
}

void Terminals::deliverLocked(Pty& p, std::string_view bytes, std::string text) {
  if (!p.owner.empty()) {
    auto s = Sessions::instance().find(p.owner);
    if (s && s->postEventText(text.empty() ? dataText(p, bytes) : std::move(text))) return;
    if (!s) {
      // The session went without a close of its own: the same rule as for a close.
      p.owner.clear();
      if (!persistentFor(p.peerId)) {
        hangUp(p);
        return;
      }
    }
  }
  p.replay += bytes;
  if (p.replay.size() > kReplayLimit) {
    size_t cut = p.replay.size() - kReplayLimit;
    // Never start the kept output inside a character.
    while (cut < p.replay.size() && (uint8_t(p.replay[cut]) & 0xC0) == 0x80) ++cut;
    p.replay.erase(0, cut);
  }
}

void Terminals::postLoop(std::shared_ptr<Pty> p) {
  nameThread("pty-post");
  std::string bytes;
  for (;;) {
    {
      std::unique_lock lock(p->outputMutex);
      p->outputChanged.wait(lock, [&] { return !p->unposted.empty() || p->readerDone; });
      if (p->unposted.empty()) return;
      bytes.clear();
      bytes.swap(p->unposted);
    }
    p->outputChanged.notify_all();
    {
      std::lock_guard lock(mutex_);
      bytes.insert(0, std::exchange(p->pendingUtf8, {}));
      const size_t tail = incompleteTail(bytes);
      p->pendingUtf8 = bytes.substr(bytes.size() - tail);
      bytes.resize(bytes.size() - tail);
    }
    // Events of at most kBatchSize bytes, each cut between whole characters (a byte that is no
    // UTF-8 ends a piece as it comes). Each is encoded without the lock, and posted with it, so
    // that an owner that changes meanwhile is seen.
    for (size_t at = 0; at < bytes.size();) {
      size_t size = std::min(kBatchSize, bytes.size() - at);
      if (at + size < bytes.size()) {
        size_t cut = size;
        while (cut > size - 4 && (uint8_t(bytes[at + cut]) & 0xC0) == 0x80) --cut;
        if ((uint8_t(bytes[at + cut]) & 0xC0) != 0x80) size = cut;
      }
      const std::string_view piece = std::string_view(bytes).substr(at, size);
      at += size;
      std::string text = dataText(*p, piece);
      std::lock_guard lock(mutex_);
      deliverLocked(*p, piece, std::move(text));
    }
  }
}

void Terminals::readLoop(std::shared_ptr<Pty> p) {
  nameThread("pty");
  std::thread poster([this, p] { postLoop(p); });
  std::string buf(kChunkSize, '\0');
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (p->closing) break;
    }
    bool inputWaits = false;
    {
      std::lock_guard lock(mutex_);
      inputWaits = !p->input.empty();
    }
    pollfd pfd[2] = {{p->fd, short(POLLIN | (inputWaits ? POLLOUT : 0)), 0},
                     {p->wakeFd, POLLIN, 0}};
    const int ready = poll(pfd, p->wakeFd >= 0 ? 2 : 1, 200);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) continue;
    if (pfd[1].revents & POLLIN) {
      uint64_t count = 0;
      (void)!::read(p->wakeFd, &count, sizeof count);
    }
    if (pfd[0].revents & POLLOUT) {
      std::lock_guard lock(mutex_);
      flushInputLocked(*p);
    }
    if (!(pfd[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    const ssize_t got = read(p->fd, buf.data(), buf.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;  // EIO: every holder of the terminal's other side has gone
    // A pseudo-terminal hands out a few kilobytes a read: what is already waiting joins this
    // event, so a flood of output costs the UI a few large events instead of many small ones.
    size_t have = size_t(got);
    bool ended = false;
    // The descriptor does not block: a read that finds nothing says so (EAGAIN), so a read a
    // step is all it takes, as for any reader of the terminal.
    while (have < kBatchSize) {
      if (buf.size() - have < kChunkSize) buf.resize(buf.size() + kChunkSize);
      const ssize_t extra = read(p->fd, buf.data() + have, buf.size() - have);
      if (extra < 0 && errno == EINTR) continue;
      if (extra <= 0) {
        ended = extra == 0 || errno != EAGAIN;
        break;
      }
      have += size_t(extra);
    }
    {
      std::unique_lock lock(p->outputMutex);
      p->unposted.append(buf.data(), have);
      p->outputChanged.notify_all();
      // The poster is behind (the window takes the output slower than it comes): the program
      // waits for the terminal, as it would for any reader that is busy.
      p->outputChanged.wait(lock, [&] { return p->unposted.size() < kMaxUnposted; });
    }
    if (ended) break;
  }
  {
    std::lock_guard lock(p->outputMutex);
    p->readerDone = true;
  }
  p->outputChanged.notify_all();
  poster.join();
  // The shell's end: its exit code (or 128 + the signal), reported to the session that shows it.
  int status = 0;
  pid_t done = waitpid(p->pid, &status, WNOHANG);
  for (int i = 0; done == 0 && i < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    done = waitpid(p->pid, &status, WNOHANG);
  }
  if (done == 0) {
    kill(-p->pid, SIGKILL);
    kill(p->pid, SIGKILL);
    done = waitpid(p->pid, &status, 0);
  }
  const int code = done <= 0             ? -1
                   : WIFEXITED(status)   ? WEXITSTATUS(status)
                   : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                         : -1;
  std::lock_guard lock(mutex_);
  ::close(p->fd);
  p->fd = -1;
  if (p->wakeFd >= 0) ::close(p->wakeFd);
  p->wakeFd = -1;
  p->input.clear();
  if (!p->owner.empty()) {
    if (!p->pendingUtf8.empty()) deliverLocked(*p, std::exchange(p->pendingUtf8, {}));
    post(p->owner, Json{{"name", "terminal_response"},
                        {"type", "closed"},
                        {"terminal_id", p->terminalId},
                        {"exit_code", code}});
  }
  ptys_.erase(std::remove(ptys_.begin(), ptys_.end(), p), ptys_.end());
  --readers_;
  readersDone_.notify_all();
}

void Terminals::input(const std::string& sessionId, int terminalId, const std::string& data) {
  std::lock_guard lock(mutex_);
  auto p = findLocked(sessionId, terminalId);
  if (!p || p->closing || p->fd < 0 || data.empty()) return;
  const size_t room = kInputLimit - std::min(kInputLimit, p->input.size());
  const size_t kept = std::min(room, data.size());
  p->input.append(data, 0, kept);
  if (kept < data.size()) {
    // Reported once for each run of drops: a program that never reads must not flood the log.
    if (p->droppedInput == 0)
      std::fprintf(stderr,
                   "pendrell: terminal %d does not read its input; input past %zu bytes is "
                   "dropped\n",
                   p->terminalId, kInputLimit);
    p->droppedInput += data.size() - kept;
  }
  flushInputLocked(*p);
  // The rest is written by the reader once the terminal takes more.
  if (!p->input.empty() && p->wakeFd >= 0) {
    const uint64_t one = 1;
    (void)!::write(p->wakeFd, &one, sizeof one);
  }
}

void Terminals::flushInputLocked(Pty& p) {
  size_t at = 0;
  while (at < p.input.size() && p.fd >= 0) {
    const ssize_t n = ::write(p.fd, p.input.data() + at, p.input.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Full (EAGAIN) waits for room; anything else ends the terminal, whose reader sees it.
      if (n < 0 && errno != EAGAIN) at = p.input.size();
      break;
    }
    at += size_t(n);
  }
  p.input.erase(0, at);
  if (p.input.empty() && p.droppedInput > 0) {
    std::fprintf(stderr, "pendrell: terminal %d reads its input again; %zu bytes were dropped\n",
                 p.terminalId, p.droppedInput);
    p.droppedInput = 0;
  }
}

void Terminals::resize(const std::string& sessionId, int terminalId, int rows, int cols) {
  std::lock_guard lock(mutex_);
  auto p = findLocked(sessionId, terminalId);
  if (!p || p->closing || rows < 1 || cols < 1) return;
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(std::min(rows, 1000));
  ws.ws_col = static_cast<unsigned short>(std::min(cols, 1000));
  // The kernel tells the shell's foreground group (SIGWINCH).
  ioctl(p->fd, TIOCSWINSZ, &ws);
}

void Terminals::close(const std::string& sessionId, int terminalId) {
  std::lock_guard lock(mutex_);
  if (auto p = findLocked(sessionId, terminalId)) hangUp(*p);
}

void Terminals::sessionClosed(const std::string& sessionId, const std::string& peerId) {
  const bool keep = persistentFor(peerId);
  std::lock_guard lock(mutex_);
  for (const auto& p : ptys_) {
    // Its own terminals, and, once the peer keeps none, those kept from earlier sessions.
    const bool own = p->owner == sessionId;
    const bool keptEarlier = p->owner.empty() && p->peerId == peerId;
    if (!own && !keptEarlier) continue;
    p->owner.clear();
    if (!keep) hangUp(*p);
  }
}

void Terminals::stopAll() {
  std::unique_lock lock(mutex_);
  for (const auto& p : ptys_) {
    p->owner.clear();
    hangUp(*p);
  }
  readersDone_.wait_for(lock, std::chrono::seconds(3), [this] { return readers_ == 0; });
}

}  // namespace

void closeSessionTerminals(const std::string& sessionId, const std::string& peerId) {
  Terminals::instance().sessionClosed(sessionId, peerId);
}

void registerTerminals(Registry& r) {
  r.onAsyncReply(Op::session_open_terminal, [](const Args& a, Reply reply) {
    Terminals::instance().open(a.sessionId(0), int(a.integer(1)), int(a.integer(2)),
                               int(a.integer(3)), reply);
  });
  r.onAsyncReply(Op::session_send_terminal_input, [](const Args& a, Reply reply) {
    Terminals::instance().input(a.sessionId(0), int(a.integer(1)), a.text(2));
    runOnWorker([reply] { reply.ok(nullptr); });
  });
  r.onAsyncReply(Op::session_resize_terminal, [](const Args& a, Reply reply) {
    Terminals::instance().resize(a.sessionId(0), int(a.integer(1)), int(a.integer(2)),
                                 int(a.integer(3)));
    runOnWorker([reply] { reply.ok(nullptr); });
  });
  r.onAsyncReply(Op::session_close_terminal, [](const Args& a, Reply reply) {
    Terminals::instance().close(a.sessionId(0), int(a.integer(1)));
    runOnWorker([reply] { reply.ok(nullptr); });
  });
}

}  // namespace pendrell::core
