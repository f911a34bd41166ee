// A port-forward tunnel of the real program under `ab -n 5000 -c 100` (apache2-utils), beside
// the same `ab` straight to the server and through a minimal relay, in turns, five runs each.
// The server is a small HTTP server of this benchmark on 127.0.0.1 (eight threads taking
// connections, a 1 KiB answer, no keep-alive). The rule is stored through the core's own
// operation, as the port-forward page stores it; then the program (Orvanta --port-forward, on
// the offscreen platform: the window system plays no part in a tunnel's bytes) opens the peer's
// port-forward session, which listens on the stored rule with the core's relay, in the
// program's process beside its UI. The minimal relay (blocking reads and writes over poll in
// sixteen threads that take the connections in turn) shows what a relay that opens a second
// connection per request reaches on this machine in the same run. Printed per run and as
// min / median / max: requests per second and the 99th percentile of the request time of each,
// and the tunnel's and the minimal relay's ratios to direct (goals for the tunnel: at least 0.9x
// the requests per second, at most 1.5x the 99th percentile).
// Run by hand:  taskset -c 0-5 build/bench/bench_tunnel [RUNS]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "built_files.h"
#include "core_test_support.h"
#include "task_wait.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// The processor seconds of one thread of a process, from /proc.
double threadCpu(qint64 pid, qint64 tid) {
  QFile f(QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(tid));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QByteArray text = f.readAll();
  const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
  return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// The processor seconds of the threads of pid whose name starts with prefix.
double threadsCpu(qint64 pid, const QByteArray& prefix) {
  double sum = 0;
  const QStringList tasks =
      QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& task : tasks) {
    QFile comm(QStringLiteral("/proc/%1/task/%2/comm").arg(pid).arg(task));
    if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith(prefix))
      sum += threadCpu(pid, task.toLongLong());
  }
  return sum;
}

// Threads that note their ids, so that their processor time can be read.
struct ThreadIds {
  std::mutex mutex;
  std::vector<qint64> ids;
  void add() {
    std::lock_guard lock(mutex);
    ids.push_back(qint64(::syscall(SYS_gettid)));
  }
  double cpu() {
    std::lock_guard lock(mutex);
    double sum = 0;
    for (qint64 id : ids) sum += threadCpu(::getpid(), id);
    return sum;
  }
};

// Answers every request on its connection with a small page, then closes it.
class HttpServer {
 public:
  HttpServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, SOMAXCONN) != 0)
      return;
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    const std::string body(1024, 'x');
    response_ = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    for (int i = 0; i < 8; ++i)
      workers_.emplace_back([this] {
        threads.add();
        serve();
      });
  }
  ThreadIds threads;
  ~HttpServer() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    for (auto& w : workers_) w.join();
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  void serve() {
    char buffer[4096];
    while (!stopping_) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (stopping_) return;
        continue;
      }
      std::string request;
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, size_t(n));
      }
      size_t sent = 0;
      while (sent < response_.size()) {
        const ssize_t n = ::send(c, response_.data() + sent, response_.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
      }
      ::close(c);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::string response_;
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> workers_;
};

// The yardstick of a relay: sixteen threads, each taking a connection, joining it to the
// server and copying both ways with blocking reads and writes over poll until both sides end,
// then taking the next.
class MinimalRelay {
 public:
  explicit MinimalRelay(int serverPort) : serverPort_(serverPort) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = loopback(0);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, SOMAXCONN) != 0)
      return;
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    for (int i = 0; i < 16; ++i) {
      threads_.emplace_back([this] {
        threads.add();
        for (;;) {
          const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
          if (c >= 0) relay(c, serverPort_);
          if (stopping_) return;
        }
      });
    }
  }
  ~MinimalRelay() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    for (auto& t : threads_) t.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  ThreadIds threads;

 private:
  static sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
  }
  static void relay(int client, int serverPort) {
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in to = loopback(serverPort);
    if (::connect(server, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
      pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      char buffer[16384];
      int open = 2;
      while (open > 0 && ::poll(fds, 2, -1) > 0) {
        for (int i = 0; i < 2; ++i) {
          if (fds[i].fd < 0 || fds[i].revents == 0) continue;
          const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
          const int other = i == 0 ? server : client;
          if (n <= 0) {
            ::shutdown(other, SHUT_WR);
            fds[i].fd = -1;
            --open;
            continue;
          }
          for (ssize_t sent = 0; sent < n;) {
            const ssize_t w = ::send(other, buffer + sent, size_t(n - sent), MSG_NOSIGNAL);
            if (w <= 0) break;
            sent += w;
          }
        }
      }
    }
    ::close(server);
    ::close(client);
  }

  int fd_ = -1;
  int port_ = 0;
  int serverPort_;
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> threads_;
};

struct AbResult {
  bool ok = false;
  double requestsPerSecond = 0;
  double p99Ms = 0;
};

constexpr int kRequests = 5000;

AbResult ab(int port) {
  QProcess process;
  process.start(
      QStringLiteral("ab"),
      {QStringLiteral("-q"), QStringLiteral("-n"), QString::number(kRequests), QStringLiteral("-c"),
       QStringLiteral("100"), QStringLiteral("http://127.0.0.1:%1/").arg(port)});
  AbResult r;
  if (!process.waitForFinished(120000) || process.exitCode() != 0) {
    std::fprintf(stderr, "ab failed: %s\n", process.readAllStandardError().constData());
    return r;
  }
  const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
  const auto rps =
      QRegularExpression(QStringLiteral("Requests per second:\\s+([0-9.]+)")).match(out);
  const auto p99 = QRegularExpression(QStringLiteral("\\n\\s*99%\\s+([0-9]+)")).match(out);
  const auto failed = QRegularExpression(QStringLiteral("Failed requests:\\s+([0-9]+)")).match(out);
  r.ok = rps.hasMatch() && p99.hasMatch() && failed.hasMatch() && failed.captured(1) == "0";
  r.requestsPerSecond = rps.captured(1).toDouble();
  r.p99Ms = p99.captured(1).toDouble();
  if (!r.ok) std::fprintf(stderr, "ab said: %s\n", qPrintable(out));
  return r;
}

int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void line(const char* name, const std::vector<double>& v) {
  std::printf("%-26s min %9.2f  median %9.2f  max %9.2f\n", name,
              *std::min_element(v.begin(), v.end()), median(v),
              *std::max_element(v.begin(), v.end()));
}

// Whether something takes connections on port of 127.0.0.1.
bool listening(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// Stores the rule port -> 127.0.0.1:serverPort for peer through the core, as the port-forward
// page adds it, closes that session again and copies the stored peers into config.
bool storeRule(const QString& config, const QString& peer, int port, int serverPort) {
  StandInCore standIn;
  if (!standIn.load(builtFile(ORVANTA_CORE_LIBRARY))) return false;
  CoreFixture core(standIn);
  const QUuid session = QUuid::createUuid();
  const QString error = core.api.sessionAddSync(session, peer, false, false, true, false, false,
                                                QString(), false, QString(), false, std::nullopt);
  if (!error.isEmpty()) {
    std::fprintf(stderr, "no session: %s\n", qPrintable(error));
    return false;
  }
  waitTask(core.api.sessionAddPortForward(session, port, QStringLiteral("127.0.0.1"), serverPort));
  waitTask(core.api.sessionClose(session));
  const QString stored = standIn.configFile(QStringLiteral("peers.json"));
  return QFile::copy(stored, config + QStringLiteral("/peers.json"));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir work;
  const QString config = work.filePath(QStringLiteral("config"));
  for (const char* name : {"config", "home", "runtime"}) QDir(work.path()).mkpath(name);
  QFile(work.filePath(QStringLiteral("runtime")))
      .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  HttpServer server;
  MinimalRelay minimal(server.port());
  if (server.port() == 0 || minimal.port() == 0) {
    std::fprintf(stderr, "the HTTP server or the minimal relay could not listen\n");
    return 1;
  }
  const QString peer = QStringLiteral("123456789");
  const int tunnelPort = freePort();
  if (!storeRule(config, peer, tunnelPort, server.port())) return 1;

  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("PENDRELL_CONFIG_DIR"), config);
  env.insert(QStringLiteral("HOME"), work.filePath(QStringLiteral("home")));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), work.filePath(QStringLiteral("runtime")));
  program.setProcessEnvironment(env);
  program.setStandardOutputFile(QProcess::nullDevice());
  program.setStandardErrorFile(work.filePath(QStringLiteral("program.log")));
  program.start(builtFile(ORVANTA_PROGRAM), {QStringLiteral("--port-forward"), peer});
  bool up = program.waitForStarted();
  for (int i = 0; up && i < 200 && !listening(tunnelPort); ++i) QThread::msleep(50);
  if (!up || !listening(tunnelPort)) {
    std::fprintf(stderr, "the program's tunnel did not listen on %d\n", tunnelPort);
    QFile log(work.filePath(QStringLiteral("program.log")));
    if (log.open(QIODevice::ReadOnly)) std::fprintf(stderr, "%s\n", log.readAll().constData());
    program.kill();
    program.waitForFinished(3000);
    return 1;
  }

  std::vector<double> rpsRatio, p99Ratio, minimalRpsRatio, minimalP99Ratio;
  std::vector<double> tunnelRps, directRps, minimalRps, tunnelP99, directP99, minimalP99;
  std::vector<double> relayCpu, minimalCpu, serverCpu;
  for (int run = 0; run < runs; ++run) {
    // In turns: each road goes first, second and third in its turn.
    AbResult results[3];
    const int ports[3] = {server.port(), tunnelPort, minimal.port()};
    double cpuUs[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
      const int which = (run + k) % 3;
      // The processor time of what stands between ab and the server on this road: the
      // program's relay threads, the minimal relay's threads; the server's own on every road.
      const auto between = [&] {
        if (which == 1)
          return threadsCpu(program.processId(), "pendrell-tunn") +
                 threadsCpu(program.processId(), "pendrell-relay");
        if (which == 2) return minimal.threads.cpu();
        return server.threads.cpu();
      };
      const double before = between();
      results[which] = ab(ports[which]);
      cpuUs[which] = (between() - before) * 1e6 / kRequests;
      if (!results[which].ok) return 1;
    }
    const AbResult& direct = results[0];
    const AbResult& tunnel = results[1];
    const AbResult& relay = results[2];
    std::printf(
        "run %d: tunnel %.0f req/s p99 %.0f ms, direct %.0f req/s p99 %.0f ms, minimal relay "
        "%.0f req/s p99 %.0f ms; processor us per request: the program's relay %.1f, the minimal "
        "relay %.1f, the server %.1f\n",
        run + 1, tunnel.requestsPerSecond, tunnel.p99Ms, direct.requestsPerSecond, direct.p99Ms,
        relay.requestsPerSecond, relay.p99Ms, cpuUs[1], cpuUs[2], cpuUs[0]);
    relayCpu.push_back(cpuUs[1]);
    minimalCpu.push_back(cpuUs[2]);
    serverCpu.push_back(cpuUs[0]);
    std::fflush(stdout);
    tunnelRps.push_back(tunnel.requestsPerSecond);
    directRps.push_back(direct.requestsPerSecond);
    minimalRps.push_back(relay.requestsPerSecond);
    tunnelP99.push_back(tunnel.p99Ms);
    directP99.push_back(direct.p99Ms);
    minimalP99.push_back(relay.p99Ms);
    rpsRatio.push_back(tunnel.requestsPerSecond / direct.requestsPerSecond);
    p99Ratio.push_back(tunnel.p99Ms / std::max(1.0, direct.p99Ms));
    minimalRpsRatio.push_back(relay.requestsPerSecond / direct.requestsPerSecond);
    minimalP99Ratio.push_back(relay.p99Ms / std::max(1.0, direct.p99Ms));
  }
  line("tunnel req/s", tunnelRps);
  line("direct req/s", directRps);
  line("minimal relay req/s", minimalRps);
  line("req/s ratio (>= 0.9)", rpsRatio);
  line("minimal relay ratio", minimalRpsRatio);
  line("tunnel p99 ms", tunnelP99);
  line("direct p99 ms", directP99);
  line("minimal relay p99 ms", minimalP99);
  line("p99 ratio (<= 1.5)", p99Ratio);
  line("minimal relay p99 ratio", minimalP99Ratio);
  line("relay cpu us/request", relayCpu);
  line("minimal relay cpu us/req", minimalCpu);
  line("server cpu us/request", serverCpu);
  program.terminate();
  if (!program.waitForFinished(5000)) program.kill();
  program.waitForFinished(3000);
  return 0;
}
