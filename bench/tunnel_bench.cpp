// A port-forward tunnel of the stand-in core under `ab -n 5000 -c 100` (apache2-utils), beside
// the same `ab` straight to the server, in turns, five runs each. The server is a small HTTP
// server of this program on 127.0.0.1 (eight threads taking connections, a 1 KiB answer, no
// keep-alive); the rule is added through the core's own operation, as the port-forward page adds
// it. Printed per run and as min / median / max: requests per second and the 99th percentile of
// the request time, each through the tunnel, directly and as a ratio (goals: at least 0.9x the
// requests per second, at most 1.5x the 99th percentile). Run by hand:  build/bench/bench_tunnel
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core_test_support.h"
#include "task_wait.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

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
    for (int i = 0; i < 8; ++i) workers_.emplace_back([this] { serve(); });
  }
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

struct AbResult {
  bool ok = false;
  double requestsPerSecond = 0;
  double p99Ms = 0;
};

AbResult ab(int port) {
  QProcess process;
  process.start(
      QStringLiteral("ab"),
      {QStringLiteral("-q"), QStringLiteral("-n"), QStringLiteral("5000"), QStringLiteral("-c"),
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
  std::printf("%-22s min %9.2f  median %9.2f  max %9.2f\n", name,
              *std::min_element(v.begin(), v.end()), median(v),
              *std::max_element(v.begin(), v.end()));
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir config;
  qputenv("PENDRELL_CONFIG_DIR", config.path().toUtf8());
  QCoreApplication app(argc, argv);
  HttpServer server;
  if (server.port() == 0) {
    std::fprintf(stderr, "the HTTP server could not listen\n");
    return 1;
  }
  StandInCore standIn;
  if (!standIn.load(builtFile(ORVANTA_CORE_LIBRARY))) return 1;
  CoreFixture core(standIn);
  const QUuid session = QUuid::createUuid();
  const QString error =
      core.api.sessionAddSync(session, QStringLiteral("tunnel-bench"), false, false, true, false,
                              false, QString(), false, QString(), false, std::nullopt);
  if (!error.isEmpty()) {
    std::fprintf(stderr, "no session: %s\n", qPrintable(error));
    return 1;
  }
  const int tunnelPort = freePort();
  waitTask(core.api.sessionAddPortForward(session, tunnelPort, QStringLiteral("127.0.0.1"),
                                          server.port()));
  constexpr int kRuns = 5;
  std::vector<double> rpsRatio, p99Ratio, tunnelRps, directRps, tunnelP99, directP99;
  for (int run = 0; run < kRuns; ++run) {
    // In turns, the tunnel first on odd runs.
    AbResult direct, tunnel;
    if (run % 2 == 0) {
      direct = ab(server.port());
      tunnel = ab(tunnelPort);
    } else {
      tunnel = ab(tunnelPort);
      direct = ab(server.port());
    }
    if (!direct.ok || !tunnel.ok) return 1;
    std::printf("run %d: tunnel %.0f req/s p99 %.0f ms, direct %.0f req/s p99 %.0f ms\n", run + 1,
                tunnel.requestsPerSecond, tunnel.p99Ms, direct.requestsPerSecond, direct.p99Ms);
    tunnelRps.push_back(tunnel.requestsPerSecond);
    directRps.push_back(direct.requestsPerSecond);
    tunnelP99.push_back(tunnel.p99Ms);
    directP99.push_back(direct.p99Ms);
    rpsRatio.push_back(tunnel.requestsPerSecond / direct.requestsPerSecond);
    p99Ratio.push_back(tunnel.p99Ms / std::max(1.0, direct.p99Ms));
  }
  line("tunnel req/s", tunnelRps);
  line("direct req/s", directRps);
  line("req/s ratio (>= 0.9)", rpsRatio);
  line("tunnel p99 ms", tunnelP99);
  line("direct p99 ms", directP99);
  line("p99 ratio (<= 1.5)", p99Ratio);
  waitTask(core.api.sessionClose(session));
  return 0;
}
