// Which sessions the core holds, by peer and connection kind. The session registry (sessions.h)
// adds every session it makes live and removes it when it is closed; the operations that count a
// peer's sessions, ask whether a close ends a connection or mark the current session read them
// here.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace pendrell::core {

class SessionDirectory {
 public:
  static SessionDirectory& instance();

  // sessionId: the UUID's text form; connType: the index of the session's connection type;
  // connection: a key shared by the sessions that use one connection to the peer (a session
  // attached to an existing connection passes the key of that connection).
  void add(const std::string& sessionId, const std::string& peerId, int connType,
           const std::string& connection);
  void remove(const std::string& sessionId);

  // Sessions open to peerId with this connection type.
  size_t count(const std::string& peerId, int connType) const;
  // True when sessionId is known and no other session shares its connection.
  bool closesConnection(const std::string& sessionId) const;

  // Marks a known session as the current one; false (and nothing changes) for an unknown one.
  // The current session stops being current when it is removed.
  bool setCurrent(const std::string& sessionId);
  // The current session's id, empty when there is none.
  std::string current() const;

 private:
  struct Entry {
    std::string peerId;
    int connType = 0;
    std::string connection;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Entry> sessions_;
  std::string current_;
};

}  // namespace pendrell::core
