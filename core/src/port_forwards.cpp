// The port-forward sessions' tunnels on real loopback sockets (port_forwards.h).
#include "port_forwards.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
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
// The most threads that serve one tunnel's connections.
constexpr size_t kMaxRelayLoops = 4;
// The buffers a relay loop keeps for its next connections.
constexpr size_t kSpareBuffers = 256;
// What a relaying socket is watched for, each told once as it happens: a loop moves the bytes
// until neither side can take or give more, so no readiness is left unused. Room to write is
// watched for only once a write could not go on (a socket watched for it is told so at once,
// and a short answer never fills a socket's buffer).
constexpr uint32_t kRelayEvents = EPOLLIN | EPOLLRDHUP | EPOLLET;
constexpr uint32_t kRelayWaitingEvents = kRelayEvents | EPOLLOUT;
// A join under way is told when it is done by the socket's room to write.
constexpr uint32_t kJoinEvents = kRelayWaitingEvents;

// The addresses of host:port, each a socket address with its family; empty when none answered.
struct Address {
  sockaddr_storage address{};
  socklen_t length = 0;
  int family = AF_INET;
};

std::vector<Address> resolve(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::vector<Address> out;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return out;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Address address;
    std::memcpy(&address.address, a->ai_addr, a->ai_addrlen);
    address.length = a->ai_addrlen;
    address.family = a->ai_family;
    out.push_back(address);
  }
  ::freeaddrinfo(found);
  return out;
}

// A thread that serves connections of a tunnel, waiting on all of their sockets at once: a
// connection costs its two sockets and nothing else (no thread, no look-up of the target's name
// each time). The tunnel's loops take turns at its listener; each serves the connections it
// accepted.
class RelayLoop {
 public:
  RelayLoop(int listenFd, int wakeFd, const std::string& host, int remotePort, const char* role)
      : host_(host), remotePort_(remotePort), listenFd_(listenFd), wakeFd_(wakeFd) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) throw std::system_error(errno, std::generic_category());
    listen();
    watch(wakeFd_, &wakeTag_, EPOLLIN);
    try {
      loop_ = std::thread([this, role] {
        nameThread(role);
        run();
      });
    } catch (...) {
      ::close(epoll_);
      throw;
    }
  }

  // The tunnel has made its stop pipe readable.
  ~RelayLoop() {
    if (loop_.joinable()) loop_.join();
    for (auto& [c, owned] : connections_) finish(*c);
    connections_.clear();
    ::close(epoll_);
  }
  RelayLoop(const RelayLoop&) = delete;
  RelayLoop& operator=(const RelayLoop&) = delete;

 private:
  using Time = std::chrono::steady_clock::time_point;

  // The bytes on their way from one socket to the other: read when none wait, written as the
  // other side takes them.
  struct Flow {
    std::unique_ptr<char[]> buffer;
    size_t begin = 0;
    size_t end = 0;
    bool ended = false;     // its source said it sends no more
    bool passedOn = false;  // and that was passed on as a half close
    // Its source gave all it had (a read came back short or empty) and has not been told ready
    // since: each new arrival is told, so reading again before that only costs a call.
    bool drained = false;
    // Its source was told to have hung up: it is read until its end, never left as drained.
    bool hungUp = false;
    bool pending() const { return begin < end; }
  };
  enum class Joined { no, underway, now };
  struct Connection;
  // What a readiness names: a socket of a connection, the listener or the stop.
  struct Tag {
    Connection* connection = nullptr;
    bool client = false;
  };
  struct Connection {
    int client = -1;
    int upstream = -1;
    bool connecting = true;
    // Whether both sockets are watched for relaying (not yet while the first bytes go on), and
    // which of them for room to write as well.
    bool relaying = false;
    bool clientWaits = false;
    bool upstreamWaits = false;
    size_t nextAddress = 0;  // the target's address to try after the one being joined
    Time deadline;
    Flow up;    // from the client to the target
    Flow down;  // from the target to the client
    Tag clientTag{this, true};
    Tag upstreamTag{this, false};
  };

  void watch(int fd, Tag* tag, uint32_t events, int how = EPOLL_CTL_ADD) {
    epoll_event e{};
    e.events = events;
    e.data.ptr = tag;
    ::epoll_ctl(epoll_, how, fd, &e);
  }

  static void finish(Connection& c) {
    if (c.client >= 0) ::close(c.client);
    if (c.upstream >= 0) ::close(c.upstream);
    c.client = c.upstream = -1;
  }

  // A buffer of kChunk bytes: one a connection gave back when there is one. Fresh memory for
  // every connection would cost more than the connection's own bytes.
  std::unique_ptr<char[]> takeBuffer() {
    if (spareBuffers_.empty()) return std::unique_ptr<char[]>(new char[kChunk]);
    std::unique_ptr<char[]> buffer = std::move(spareBuffers_.back());
    spareBuffers_.pop_back();
    return buffer;
  }
  void giveBack(Flow& flow) {
    if (flow.buffer && spareBuffers_.size() < kSpareBuffers)
      spareBuffers_.push_back(std::move(flow.buffer));
  }

  void end(Connection* c) {
    // Closing a socket takes it out of the wait set by itself. The connection itself goes after
    // the round of readinesses that may still name it.
    finish(*c);
    giveBack(c->up);
    giveBack(c->down);
    const auto it = connections_.find(c);
    ended_.push_back(std::move(it->second));
    connections_.erase(it);
    // A descriptor came back: a listener resting for want of them may try again.
    if (restingUntil_) {
      restingUntil_.reset();
      listen();
    }
  }

  // Takes a turn at the listener: one of the loops waiting is woken for a connection.
  void listen() { watch(listenFd_, &listenTag_, EPOLLIN | EPOLLEXCLUSIVE); }

  // The target's addresses, looked up again once they are a while old (or gave nothing).
  const std::vector<Address>& targets() {
    const Time now = std::chrono::steady_clock::now();
    if (addresses_.empty() || now - resolvedAt_ > std::chrono::seconds(30)) {
      addresses_ = resolve(host_, remotePort_);
      resolvedAt_ = now;
    }
    return addresses_;
  }

  // Starts joining c to the next of the target's addresses: no when none is left, now when the
  // join is done already (nothing watched yet: see relayJoined), else underway (watched).
  Joined connectNext(Connection& c) {
    const std::vector<Address>& all = targets();
    while (c.nextAddress < all.size()) {
      const Address& a = all[c.nextAddress++];
      if (c.upstream >= 0) {
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, c.upstream, nullptr);
        ::close(c.upstream);
      }
      c.upstream = ::socket(a.family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (c.upstream < 0) return Joined::no;
      const int r = ::connect(c.upstream, reinterpret_cast<const sockaddr*>(&a.address), a.length);
      if (r != 0 && errno != EINPROGRESS) continue;
      // On this machine's own addresses the join is usually done by the time connect returns:
      // the client's first bytes go on now instead of a loop turn later.
      if (r == 0 || joined(c.upstream)) return Joined::now;
      // Writable once joined; from then on it relays.
      watch(c.upstream, &c.upstreamTag, kJoinEvents);
      c.upstreamWaits = true;
      return Joined::underway;
    }
    return Joined::no;
  }

  // The join of c is done: what the client sent goes on, then both sockets are watched.
  void relayJoined(Connection* c) {
    c->connecting = false;
    const bool watched = c->upstreamWaits;
    // A target joined just now has not been watched yet: what it may have sent already is told
    // when it is, so reading it now would mostly find nothing.
    if (!watched) c->down.drained = true;
    serve(c, true, 0);
    if (c->client < 0) return;  // over already
    if (!watched)
      watch(c->upstream, &c->upstreamTag, c->upstreamWaits ? kRelayWaitingEvents : kRelayEvents);
    watch(c->client, &c->clientTag, c->clientWaits ? kRelayWaitingEvents : kRelayEvents);
    c->relaying = true;
  }

  // Whether a join that was started is done already.
  static bool joined(int fd) {
    tcp_info info{};
    socklen_t length = sizeof info;
    return ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
           info.tcpi_state == TCP_ESTABLISHED;
  }

  void unreachable(Connection* c) {
    std::fprintf(stderr, "port forward: cannot reach %s:%d\n", host_.c_str(), remotePort_);
    end(c);
  }

  void accept() {
    // A few at a time, so that the connections already open keep their turns.
    for (int i = 0; i < 64; ++i) {
      const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (client < 0) {
        const int error = errno;
        if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
          if (!starved_.exchange(true)) {
            std::fprintf(stderr, "port forward: cannot accept a connection: %s\n",
                         std::strerror(error));
          }
          rest();
        }
        // Anything else (none waiting, a connection reset before it was accepted, a signal)
        // concerns that one connection only.
        return;
      }
      starved_ = false;
      auto owned = std::make_unique<Connection>();
      Connection* c = owned.get();
      c->client = client;
      c->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
      connections_.emplace(c, std::move(owned));
      const Joined joinedNow = connectNext(*c);
      if (joinedNow == Joined::no) unreachable(c);
      if (joinedNow == Joined::now) relayJoined(c);
    }
  }

  // The listener is left alone until a connection ends or kAcceptBackoffMs pass: the connection
  // waiting stays queued, and accepting again at once would only fail again.
  void rest() {
    restingUntil_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAcceptBackoffMs);
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, listenFd_, nullptr);
  }

  // Reads from one socket what the other may take and writes it on; moved tells whether
  // anything happened. False when the connection is over.
  bool step(Connection& c, bool up, bool& moved) {
    const int from = up ? c.client : c.upstream;
    const int to = up ? c.upstream : c.client;
    Flow& flow = up ? c.up : c.down;
    if (!flow.pending() && !flow.ended && !flow.drained) {
      if (!flow.buffer) flow.buffer = takeBuffer();
      const ssize_t n = ::recv(from, flow.buffer.get(), kChunk, 0);
      if (n > 0) {
        flow.begin = 0;
        flow.end = size_t(n);
        flow.drained = size_t(n) < kChunk && !flow.hungUp;
        moved = true;
      } else if (n == 0) {
        flow.ended = true;
        moved = true;
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        flow.drained = true;
      } else if (errno != EINTR) {
        return false;
      }
    }
    while (flow.pending()) {
      const ssize_t w = ::send(to, flow.buffer.get() + flow.begin, flow.end - flow.begin,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
      if (w < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          // Told once the other side takes more (only once the socket is watched at all).
          bool& waits = up ? c.upstreamWaits : c.clientWaits;
          if (!waits) {
            waits = true;
            if (c.relaying)
              watch(to, up ? &c.upstreamTag : &c.clientTag, kRelayWaitingEvents, EPOLL_CTL_MOD);
          }
          return true;
        }
        return false;
      }
      flow.begin += size_t(w);
      moved = true;
    }
    if (flow.ended && !flow.passedOn) {
      ::shutdown(to, SHUT_WR);
      flow.passedOn = true;
      moved = true;
    }
    return true;
  }

  void serve(Connection* c, bool client, uint32_t events) {
    if (c->connecting) {
      if (client) return;  // the client waits until the target answers
      int error = 0;
      socklen_t length = sizeof error;
      if (::getsockopt(c->upstream, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0 ||
          (events & (EPOLLERR | EPOLLHUP))) {
        const Joined next = connectNext(*c);
        if (next == Joined::no) unreachable(c);
        if (next == Joined::now) relayJoined(c);
        return;
      }
      // What the client sent meanwhile goes on at once.
      relayJoined(c);
      return;
    } else if (events & EPOLLERR) {
      end(c);
      return;
    }
    // The side told ready may have more to give (or its end).
    if (events != 0) {
      Flow& from = client ? c->up : c->down;
      from.drained = false;
      if (events & (EPOLLRDHUP | EPOLLHUP)) from.hungUp = true;
    }
    // Each readiness is told once: the bytes move both ways until neither side can take or give
    // more. Each direction ends on its own: an end of one side is passed on as a half close.
    for (;;) {
      bool moved = false;
      if (!step(*c, true, moved) || !step(*c, false, moved)) {
        end(c);
        return;
      }
      if (c->up.passedOn && c->down.passedOn) {
        end(c);
        return;
      }
      if (!moved) return;
    }
  }

  // Ends the joins that took longer than kConnectTimeoutMs.
  void expire(Time now) {
    std::vector<Connection*> late;
    for (auto& [c, owned] : connections_)
      if (c->connecting && now >= c->deadline) late.push_back(c);
    for (Connection* c : late) unreachable(c);
  }

  void run() {
    std::vector<epoll_event> ready(256);
    Time lastExpiry = std::chrono::steady_clock::now();
    for (;;) {
      int timeout = -1;
      const Time now = std::chrono::steady_clock::now();
      if (restingUntil_) {
        timeout = int(std::max<int64_t>(
            0,
            std::chrono::duration_cast<std::chrono::milliseconds>(*restingUntil_ - now).count()));
      }
      if (!connections_.empty()) timeout = timeout < 0 ? 1000 : std::min(timeout, 1000);
      const int n = ::epoll_wait(epoll_, ready.data(), int(ready.size()), timeout);
      if (n < 0 && errno != EINTR) {
        std::fprintf(stderr, "port forward: the listener stops: %s\n", std::strerror(errno));
        return;
      }
      for (int i = 0; i < n; ++i) {
        Tag* tag = static_cast<Tag*>(ready[size_t(i)].data.ptr);
        if (tag == &wakeTag_) return;
        if (tag == &listenTag_) continue;  // accepted below, after the open connections' turns
        // A connection ended by an earlier readiness of this round is gone from the map (its
        // memory stays until the round is over).
        if (connections_.count(tag->connection) == 0) continue;
        serve(tag->connection, tag->client, ready[size_t(i)].events);
      }
      for (int i = 0; i < n; ++i)
        if (ready[size_t(i)].data.ptr == &listenTag_) accept();
      ended_.clear();
      const Time after = std::chrono::steady_clock::now();
      if (restingUntil_ && after >= *restingUntil_) {
        restingUntil_.reset();
        listen();
      }
      if (after - lastExpiry >= std::chrono::seconds(1)) {
        lastExpiry = after;
        expire(after);
      }
    }
  }

  const std::string& host_;
  int remotePort_;
  int listenFd_;
  int wakeFd_;
  int epoll_ = -1;
  Tag listenTag_;
  Tag wakeTag_;
  std::optional<Time> restingUntil_;
  // Told on standard error once, until a connection is accepted again (by any loop).
  static inline std::atomic<bool> starved_{false};
  std::vector<Address> addresses_;
  Time resolvedAt_;
  // The loop's alone, by the address its readiness names.
  std::map<Connection*, std::unique_ptr<Connection>> connections_;
  std::vector<std::unique_ptr<Connection>> ended_;
  std::vector<std::unique_ptr<char[]>> spareBuffers_;
  std::thread loop_;
};

// One listener on 127.0.0.1 and the connections it accepted, each joined to the rule's target,
// served by a few relay loops side by side: a burst of short connections (a web page's
// requests) goes through at the pace of direct ones.
class Tunnel {
 public:
  // Listens at once; raises CoreError when the port cannot be taken.
  Tunnel(int localPort, std::string host, int remotePort) : host_(std::move(host)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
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
    const size_t count =
        std::clamp<size_t>(std::thread::hardware_concurrency() / 2, 1, kMaxRelayLoops);
    try {
      // The first loop's thread is the tunnel's, the others its relays'.
      for (size_t i = 0; i < count; ++i)
        loops_.push_back(std::make_unique<RelayLoop>(listenFd_, wake_[0], host_, remotePort,
                                                     i == 0 ? "tunnel" : "relay"));
    } catch (const std::exception&) {
      // Fewer loops serve as well, only slower; none at all leaves the rule without a listener.
      if (loops_.empty()) {
        ::close(listenFd_);
        ::close(wake_[0]);
        ::close(wake_[1]);
        errno = ENOMEM;
        fail(localPort);
      }
    }
  }
  ~Tunnel() {
    // The pipe stays readable: every loop sees the stop at its next wait.
    const char byte = 0;
    [[maybe_unused]] const ssize_t w = ::write(wake_[1], &byte, 1);
    loops_.clear();
    ::close(listenFd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
  }
  Tunnel(const Tunnel&) = delete;
  Tunnel& operator=(const Tunnel&) = delete;

 private:
  [[noreturn]] static void fail(int port) {
    throw CoreError("PORT_FORWARD_LISTEN", "Failed to listen on 127.0.0.1:" + std::to_string(port) +
                                               ": " + std::strerror(errno));
  }

  std::string host_;  // the loops read it
  int listenFd_ = -1;
  int wake_[2] = {-1, -1};
  std::vector<std::unique_ptr<RelayLoop>> loops_;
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
