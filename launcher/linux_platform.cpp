/*
 * Implements the launcher's system calls for Linux and keeps one instance per user with a Unix
 * socket in a private folder. probeInstance either connects to a running instance and keeps that
 * connection for the single send that follows, or, when asked to claim, binds and listens on the
 * socket itself. takeListeningSocket then passes the listening descriptor on. Descriptors are held
 * as members with -1 meaning none, and the destructor closes whatever is left.
 */
#include "linux_platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvanta::launcher {

namespace {

bool fillAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  // The path and its final zero must both fit: with the 108 bytes Linux has here, 107 characters
  // are the most.
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Holds the lock file's exclusive lock for one search-and-claim; released by close, also when
// the process dies.
class InstanceLock {
 public:
  explicit InstanceLock(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) closeFd(fd_);
  }
  ~InstanceLock() { closeFd(fd_); }
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace

// Asks the kernel who is at the other end, so the answer doesn't depend on what the peer sends. A
// failed query counts as another user.
bool peerIsSameUser(int socket) {
  ucred cred{};
  socklen_t length = sizeof cred;
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return false;
  return cred.uid == ::getuid();
}

LinuxPlatform::LinuxPlatform(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) arguments_.push_back(strictUtf8(argv[i] ? argv[i] : ""));
}

LinuxPlatform::~LinuxPlatform() {
  closeFd(connection_);
  closeFd(listening_);
}

std::string LinuxPlatform::programDirectory() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  // readlink adds no final zero, so the string is built from the returned length.
  if (n <= 0) return {};
  std::string path(buffer, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

void* LinuxPlatform::loadLibrary(const std::string& fullPath) {
  // Only a path with a slash: the loader then opens that file and searches nothing.
  if (fullPath.empty() || fullPath.front() != '/') return nullptr;
  return ::dlopen(fullPath.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* LinuxPlatform::findSymbol(void* library, const char* name) {
  return ::dlsym(library, name);
}

Arguments LinuxPlatform::readCommandLineArguments() {
  return arguments_;
}

void LinuxPlatform::writeLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string LinuxPlatform::instanceDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string dir = runtime != nullptr && runtime[0] == '/'
                        ? std::string(runtime) + "/Orvanta"
                        : "/tmp/Orvanta-" + std::to_string(::getuid());
  // An existing folder is accepted at first; lstat then looks at the entry itself without
  // following a link, so a symbolic link fails the directory test.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return {};
  // Someone else's folder, or one that others may enter, could hand us a fake instance.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) return {};
  return dir;
}

Instance LinuxPlatform::probeInstance(bool claimIfFree) {
  closeFd(connection_);
  const std::string dir = instanceDirectory();
  sockaddr_un address{};
  if (dir.empty() || !fillAddress(dir + "/" + kInstanceSocketName, &address)) {
    std::fprintf(stderr, "Single instance is off: no private folder for its socket.\n");
    return Instance::NotRunning;
  }
  // Held until return, so two launches starting together cannot both find no instance and bind.
  InstanceLock lock(dir + "/" + kInstanceLockName);
  if (!lock.held()) return Instance::NotRunning;

  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Instance::NotRunning;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    if (peerIsSameUser(fd)) {
      connection_ = fd;
      return Instance::Running;
    }
    closeFd(fd);
    return Instance::NotRunning;
  }
  // Saved first because close may change errno.
  const int error = errno;
  closeFd(fd);
  if (!claimIfFree || listening_ >= 0) return Instance::NotRunning;
  // Refused: the socket of a process that is gone. Missing: nobody ran yet.
  if (error != ECONNREFUSED && error != ENOENT) return Instance::NotRunning;
  struct stat st {};
  if (::lstat(address.sun_path, &st) == 0) {
    // Only a leftover socket is removed; another kind of file at this path is left alone and
    // nothing is claimed.
    if (!S_ISSOCK(st.st_mode)) return Instance::NotRunning;
    ::unlink(address.sun_path);
  }
  fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Instance::NotRunning;
  // Makes the socket file accessible to this user alone from the moment bind creates it. The mask
  // belongs to the whole process, so it is restored at once.
  const mode_t previous = ::umask(077);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::umask(previous);
  if (!bound || ::listen(fd, 16) != 0) {
    closeFd(fd);
    return Instance::NotRunning;
  }
  listening_ = fd;
  // Reports what the search found, so a successful claim also answers NotRunning.
  return Instance::NotRunning;
}

bool LinuxPlatform::send(const HandOver& message) {
  if (connection_ < 0) return false;
  const std::string bytes = encodeHandOver(message);
  size_t sent = 0;
  while (sent < bytes.size()) {
    // May take just part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into an
    // error return instead of a SIGPIPE.
    const ssize_t n = ::send(connection_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      closeFd(connection_);
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  ::shutdown(connection_, SHUT_WR);
  pollfd p{connection_, POLLIN, 0};
  char ack = 0;
  // A peer that closes without answering also wakes poll, but recv then gives 0 bytes, so the
  // result is false.
  const bool acknowledged =
      ::poll(&p, 1, kHandOverTimeoutMs) == 1 && ::recv(connection_, &ack, 1, 0) == 1 && ack == '1';
  closeFd(connection_);
  return acknowledged;
}

bool LinuxPlatform::bringInstanceToFront() {
  return send(HandOver{InstanceAction::BringToFront, {}});
}

bool LinuxPlatform::handOverToInstance(const Arguments& arguments) {
  return send(HandOver{InstanceAction::HandOver, arguments});
}

int LinuxPlatform::takeListeningSocket() {
  const int fd = listening_;
  // The caller now owns the descriptor, and the destructor no longer closes it.
  listening_ = -1;
  return fd;
}

}  // namespace orvanta::launcher
