// The platform's back action while dialogs are open: each open dialog registers an interceptor
// under its tag; a back action runs the interceptors of every open dialog of the window, newest
// first, and is consumed while there is any, so that the window's own back handling does not run.
// The desktop has no back button of its own; whatever produces a back action calls handleBack.
#pragma once

#include <QString>
#include <functional>
#include <vector>

namespace orvanta {

class BackButtonInterceptor {
 public:
  void add(const QString& name, std::function<void()> interceptor);
  // Removes every interceptor registered under name.
  void removeByName(const QString& name);
  // Runs the interceptors, newest first; true (consumed) when there was one.
  bool handleBack();
  bool isEmpty() const { return interceptors_.empty(); }

 private:
  std::vector<std::pair<QString, std::function<void()>>> interceptors_;
};

}  // namespace orvanta
