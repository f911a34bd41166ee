/*
 * Keeps one mutex-guarded map from session id to peer, connection type and connection key, plus
 * the current session's id, which is either empty or a key of that map.
 */
#include "session_directory.h"

namespace pendrell::core {

SessionDirectory& SessionDirectory::instance() {
  // Allocated once and never freed, so threads still running while the process exits can keep
  // using it.
  static SessionDirectory& directory = *new SessionDirectory;
  return directory;
}

void SessionDirectory::add(const std::string& sessionId, const std::string& peerId, int connType,
                           const std::string& connection) {
  std::lock_guard lock(mutex_);
  // Adding a known id again replaces its entry and leaves the current mark as it was.
  sessions_[sessionId] = Entry{peerId, connType, connection};
}

void SessionDirectory::remove(const std::string& sessionId) {
  std::lock_guard lock(mutex_);
  sessions_.erase(sessionId);
  if (current_ == sessionId) current_.clear();
}

size_t SessionDirectory::count(const std::string& peerId, int connType) const {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  for (const auto& [id, e] : sessions_) n += (e.peerId == peerId && e.connType == connType);
  return n;
}

bool SessionDirectory::closesConnection(const std::string& sessionId) const {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(sessionId);
  if (it == sessions_.end()) return false;
  // With A and B under one connection key, A gives false; after B is removed, A gives true.
  for (const auto& [id, e] : sessions_) {
    if (id != sessionId && e.connection == it->second.connection) return false;
  }
  return true;
}

bool SessionDirectory::setCurrent(const std::string& sessionId) {
  std::lock_guard lock(mutex_);
  if (sessions_.count(sessionId) == 0) return false;
  current_ = sessionId;
  return true;
}

std::string SessionDirectory::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

}  // namespace pendrell::core
