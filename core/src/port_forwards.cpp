// The port-forward sessions' tunnels on real loopback sockets (port_forwards.h).
#include "port_forwards.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "peers.h"
#include "sessions.h"

namespace pendrell::core {

namespace {

constexpr size_t kChunk = 64 * 1024;
// How long joining a connection to its target may take.
constexpr int kConnectTimeoutMs = 10000;
// How long the listener rests after the process ran out of descriptors (or memory) for a new
// connection, unless a relay ends first and frees some: the pending connection stays queued, and
// accepting again at once would only fail again.
constexpr int kAcceptBackoffMs = 200;

bool writeAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= size_t(w);
  }
  return true;
}

// Connects to host:port, giving up when wakeFd turns readable (the tunnel stops) or after the
// time-out. The socket comes back blocking; -1 when no address answered.
int connectTo(const std::string& host, int port, int wakeFd) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    bool ok = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
    if (!ok && errno == EINPROGRESS) {
      pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
      if (::poll(fds, 2, kConnectTimeoutMs) > 0 && (fds[0].revents & POLLOUT) &&
          !(fds[1].revents & POLLIN)) {
        int error = 0;
        socklen_t len = sizeof error;
        ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
      }
    }
    if (!ok) {
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// One listener on 127.0.0.1 and the connections it accepted, each joined to the rule's target.
class Tunnel {
 public:
  // Listens at once; raises CoreError when the port cannot be taken.
  Tunnel(int localPort, std::string host, int remotePort)
      : host_(std::move(host)), remotePort_(remotePort) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) fail(localPort);
    const int on = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(localPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, SOMAXCONN) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
      const int error = errno;
      ::close(listenFd_);
      errno = error;
      fail(localPort);
    }
    if (::pipe2(ended_, O_CLOEXEC | O_NONBLOCK) != 0) {
      const int error = errno;
      ::close(listenFd_);
      ::close(wake_[0]);
      ::close(wake_[1]);
      errno = error;
      fail(localPort);
    }
    acceptor_ = std::thread([this] { acceptLoop(); });
  }
  ~Tunnel() { stop(); }
  Tunnel(const Tunnel&) = delete;
  Tunnel& operator=(const Tunnel&) = delete;

 private:
  struct Connection {
    int client = -1;
    std::atomic<int> upstream{-1};
    std::atomic<bool> done{false};
    std::thread thread;
  };

  [[noreturn]] static void fail(int port) {
    throw CoreError("PORT_FORWARD_LISTEN", "Failed to listen on 127.0.0.1:" + std::to_string(port) +
                                               ": " + std::strerror(errno));
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    // The pipe stays readable: every loop that polls it sees the stop.
    const char byte = 0;
    [[maybe_unused]] const ssize_t w = ::write(wake_[1], &byte, 1);
    if (acceptor_.joinable()) acceptor_.join();
    std::list<std::unique_ptr<Connection>> connections;
    {
      std::lock_guard lock(mutex_);
      connections.swap(connections_);
    }
    for (auto& c : connections) {
      // A relay blocked in a send wakes up too.
      ::shutdown(c->client, SHUT_RDWR);
      const int up = c->upstream.load();
      if (up >= 0) ::shutdown(up, SHUT_RDWR);
      c->thread.join();
      finish(*c);
    }
    ::close(listenFd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    ::close(ended_[0]);
    ::close(ended_[1]);
  }

  static void finish(Connection& c) {
    ::close(c.client);
    const int up = c.upstream.exchange(-1);
    if (up >= 0) ::close(up);
  }

  // Accepts connections and reaps the relays that ended (each says so on the ended_ pipe), so
  // that their descriptors go back as soon as their clients are gone. When the process has no
  // descriptor (or memory) left for a connection, the listener is left alone until a relay ends or
  // kAcceptBackoffMs pass, instead of failing on the same queued connection in a loop.
  void acceptLoop() {
    nameThread("tunnel");
    bool resting = false;
    bool starved = false;  // told on standard error, until a connection is accepted again
    for (;;) {
      pollfd fds[3] = {
          {wake_[0], POLLIN, 0}, {ended_[0], POLLIN, 0}, {resting ? -1 : listenFd_, POLLIN, 0}};
      const int ready = ::poll(fds, 3, resting ? kAcceptBackoffMs : -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        std::fprintf(stderr, "port forward: the listener stops: %s\n", std::strerror(errno));
        return;
      }
      if (fds[0].revents & POLLIN) return;
      if (ready == 0) resting = false;
      if (fds[1].revents & POLLIN) {
        char drained[64];
        while (::read(ended_[0], drained, sizeof drained) > 0) {
        }
        std::lock_guard lock(mutex_);
        reapLocked();
        resting = false;
      }
      if (!(fds[2].revents & POLLIN)) continue;
      const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        const int error = errno;
        if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
          if (!starved) {
            std::fprintf(stderr, "port forward: cannot accept a connection: %s\n",
                         std::strerror(error));
          }
          resting = true;
          starved = true;
        }
        // Anything else (a connection reset before it was accepted, a signal) concerns that one
        // connection only.
        continue;
      }
      starved = false;
      std::lock_guard lock(mutex_);
      if (stopping_) {
        ::close(client);
        return;
      }
      reapLocked();
      auto c = std::make_unique<Connection>();
      c->client = client;
      Connection* raw = c.get();
      try {
        c->thread = std::thread([this, raw] { relay(*raw); });
      } catch (const std::system_error& e) {
        // No thread to be had: the connection is refused, and the listener rests as above.
        std::fprintf(stderr, "port forward: cannot serve a connection: %s\n", e.what());
        ::close(client);
        resting = true;
        continue;
      }
      connections_.push_back(std::move(c));
    }
  }

  // Tells the acceptor that a relay ended. A full pipe already holds a wake-up.
  void relayEnded(Connection& c) {
    c.done = true;
    const char byte = 0;
    [[maybe_unused]] const ssize_t w = ::write(ended_[1], &byte, 1);
  }

  // Ends the connections whose relays have finished.
  void reapLocked() {
    for (auto it = connections_.begin(); it != connections_.end();) {
      if ((*it)->done.load()) {
        (*it)->thread.join();
        finish(**it);
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void relay(Connection& c) {
    nameThread("tunnel");
    const int up = connectTo(host_, remotePort_, wake_[0]);
    if (up < 0) {
      std::fprintf(stderr, "port forward: cannot reach %s:%d\n", host_.c_str(), remotePort_);
      relayEnded(c);
      return;
    }
    c.upstream = up;
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    bool clientOpen = true;
    bool upstreamOpen = true;
    while (clientOpen || upstreamOpen) {
      pollfd fds[3] = {{clientOpen ? c.client : -1, POLLIN, 0},
                       {upstreamOpen ? up : -1, POLLIN, 0},
                       {wake_[0], POLLIN, 0}};
      if (::poll(fds, 3, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[2].revents & POLLIN) break;
      // Each direction ends on its own: an end of one side is passed on as a half close.
      auto pump = [&](const pollfd& from, int to, bool& open) {
        if (!(from.revents & (POLLIN | POLLHUP | POLLERR))) return true;
        const ssize_t n = ::recv(from.fd, buffer.get(), kChunk, 0);
        if (n < 0 && errno == EINTR) return true;
        if (n <= 0) {
          open = false;
          ::shutdown(to, SHUT_WR);
          return n == 0;
        }
        return writeAll(to, buffer.get(), size_t(n));
      };
      if (!pump(fds[0], up, clientOpen) || !pump(fds[1], c.client, upstreamOpen)) break;
    }
    relayEnded(c);
  }

  std::string host_;
  int remotePort_;
  int listenFd_ = -1;
  int wake_[2] = {-1, -1};
  int ended_[2] = {-1, -1};  // a byte for each relay that ended
  std::mutex mutex_;
  bool stopping_ = false;
  std::list<std::unique_ptr<Connection>> connections_;
  std::thread acceptor_;
};

using Rule = std::tuple<int, std::string, int>;

// A stored port: an integer from 1 to 65535, read without narrowing it first (4294985393 read as
// an int would be 18097).
std::optional<int> storedPort(const Json& value) {
  if (value.is_number_unsigned()) {
    const uint64_t port = value.get<uint64_t>();
    if (port >= 1 && port <= 65535) return int(port);
  } else if (value.is_number_integer()) {
    if (validTcpPort(value.get<int64_t>())) return int(value.get<int64_t>());
  }
  return std::nullopt;
}

// The rules of a stored record that have the stored shape and usable ports; the others are left
// out, those with ports out of range with a log line.
std::vector<Rule> storedRules(const std::string& peerId) {
  std::vector<Rule> rules;
  const Json record = peerRecord(peerId);
  auto it = record.find("port_forwards");
  if (it == record.end() || !it->is_array()) return rules;
  for (const Json& r : *it) {
    if (!(r.is_array() && r.size() == 3 && r[0].is_number_integer() && r[1].is_string() &&
          r[2].is_number_integer())) {
      continue;
    }
    const auto local = storedPort(r[0]);
    const auto remote = storedPort(r[2]);
    if (!local || !remote) {
      std::fprintf(stderr,
                   "port forward: a stored rule with ports %s and %s is skipped: "
                   "ports are numbers from 1 to 65535\n",
                   r[0].dump().c_str(), r[2].dump().c_str());
      continue;
    }
    rules.emplace_back(*local, r[1].get<std::string>(), *remote);
  }
  return rules;
}

class PortForwards {
 public:
  static PortForwards& instance() {
    static auto* forwards = new PortForwards;
    static AtUnload stop([] { forwards->stopAll(); });
    return *forwards;
  }

  void listen(const std::string& sessionId, int localPort, const std::string& host,
              int remotePort) {
    // The port is free before the new listener takes it.
    stop(sessionId, localPort);
    auto tunnel = std::make_unique<Tunnel>(localPort, host, remotePort);
    std::lock_guard lock(mutex_);
    bySession_[sessionId][localPort] = std::move(tunnel);
  }

  void stop(const std::string& sessionId, int localPort) {
    std::unique_ptr<Tunnel> gone;
    {
      std::lock_guard lock(mutex_);
      auto it = bySession_.find(sessionId);
      if (it == bySession_.end()) return;
      auto t = it->second.find(localPort);
      if (t == it->second.end()) return;
      gone = std::move(t->second);
      it->second.erase(t);
    }
  }

  void closeSession(const std::string& sessionId) {
    std::map<int, std::unique_ptr<Tunnel>> gone;
    std::lock_guard lock(mutex_);
    auto it = bySession_.find(sessionId);
    if (it == bySession_.end()) return;
    gone = std::move(it->second);
    bySession_.erase(it);
    // The tunnels stop as gone leaves this scope, after the lock (declared later) is let go.
  }

 private:
  void stopAll() {
    std::map<std::string, std::map<int, std::unique_ptr<Tunnel>>> gone;
    std::lock_guard lock(mutex_);
    gone.swap(bySession_);
  }

  std::mutex mutex_;
  std::map<std::string, std::map<int, std::unique_ptr<Tunnel>>> bySession_;
};

// A call for a session that is gone (or never was) does nothing, as every session call does.
std::shared_ptr<Session> portForwardSession(const Args& a) {
  return Sessions::instance().find(a.sessionId(0));
}

std::string trimmed(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

}  // namespace

bool validTcpPort(int64_t port) {
  return port >= 1 && port <= 65535;
}

void openStoredPortForwards(const std::string& sessionId, const std::string& peerId) {
  for (const auto& [local, host, remote] : storedRules(peerId)) {
    try {
      PortForwards::instance().listen(sessionId, local, host, remote);
    } catch (const CoreError& e) {
      std::fprintf(stderr, "port forward: %s\n", e.what());
    }
  }
}

void closeSessionPortForwards(const std::string& sessionId) {
  PortForwards::instance().closeSession(sessionId);
}

void registerPortForwards(Registry& r) {
  // A new rule listens first and is stored only once it does: a rule that cannot listen is
  // refused with an error and the stored rules stay as they were. A rule for the same local port
  // replaces the earlier one in place.
  r.onAsync(Op::session_add_port_forward, [](const Args& a) -> Json {
    auto s = portForwardSession(a);
    if (!s) return nullptr;
    const int64_t local = a.integer(1);
    const int64_t remote = a.integer(3);
    const std::string host = trimmed(a.text(2));
    if (!validTcpPort(local) || !validTcpPort(remote)) {
      throw CoreError("INVALID_PORT", "Ports are numbers from 1 to 65535");
    }
    if (host.empty()) throw CoreError("INVALID_HOST", "No remote host");
    s->record({{"op", "session_add_port_forward"},
               {"local_port", local},
               {"remote_host", host},
               {"remote_port", remote}});
    PortForwards::instance().listen(s->id(), int(local), host, int(remote));
    updatePeerRecord(s->peerId(), [&](Json& record) {
      Json& rules = record["port_forwards"];
      if (!rules.is_array()) rules = Json::array();
      const Json rule = Json::array({local, host, remote});
      for (Json& existing : rules) {
        if (existing.is_array() && !existing.empty() && existing[0] == local) {
          existing = rule;
          return;
        }
      }
      rules.push_back(rule);
    });
    return nullptr;
  });
  r.onAsync(Op::session_remove_port_forward, [](const Args& a) -> Json {
    auto s = portForwardSession(a);
    if (!s) return nullptr;
    const int64_t local = a.integer(1);
    s->record({{"op", "session_remove_port_forward"}, {"local_port", local}});
    PortForwards::instance().stop(s->id(), int(local));
    updatePeerRecord(s->peerId(), [local](Json& record) {
      Json& rules = record["port_forwards"];
      if (!rules.is_array()) return;
      Json kept = Json::array();
      for (const Json& rule : rules) {
        if (!(rule.is_array() && !rule.empty() && rule[0] == local)) kept.push_back(rule);
      }
      rules = std::move(kept);
    });
    return nullptr;
  });
  // There is no remote-desktop client on this machine: the request is recorded and answered with
  // a message box on the session.
  r.onAsync(Op::session_new_rdp, [](const Args& a) -> Json {
    auto s = portForwardSession(a);
    if (!s) return nullptr;
    s->record({{"op", "session_new_rdp"}});
    s->postEvent(Json{{"name", "msgbox"},
                      {"type", "info"},
                      {"title", "New RDP"},
                      {"text", "No remote-desktop client is installed on this computer."},
                      {"link", ""},
                      {"hasRetry", ""}});
    return nullptr;
  });
}

}  // namespace pendrell::core
