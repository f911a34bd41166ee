// The global event streams: one per window engine, opened with the window's kind ("main", "cm",
// "remote,3", ...). Events are JSON objects named by "name", posted as their text.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "runtime.h"

namespace pendrell::core {

class GlobalEvents {
 public:
  static GlobalEvents& instance();

  void open(const std::string& appType, Stream stream);
  // To every open stream of this kind; "remote" also reaches "remote,3" and the other remote
  // windows.
  void sendTo(std::string_view appType, const Json& event);
  // To every open stream.
  void broadcast(const Json& event);
  // The kinds of the open streams, in opening order.
  std::vector<std::string> openKinds();

 private:
  struct Open {
    std::string appType;
    Stream stream;
  };
  template <class Pred>
  void send(Pred pred, const Json& event);
  std::mutex mutex_;
  std::vector<Open> streams_;
};

void registerGlobalEvents(Registry& registry);

}  // namespace pendrell::core
