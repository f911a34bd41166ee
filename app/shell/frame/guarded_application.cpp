#include "guarded_application.h"

#include <exception>

#include "shell/context/error_hooks.h"

namespace orvanta {

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    reportFrameworkError(std::current_exception());
    return false;
  }
}

}  // namespace orvanta

QApplication* orvanta_create_application(int* argc, char** argv) {
  return new orvanta::GuardedApplication(*argc, argv);
}
