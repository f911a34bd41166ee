#include "guarded_application.h"

#include <QFontDatabase>
#include <QThreadPool>
#include <chrono>
#include <exception>

#include "shell/context/error_hooks.h"

namespace orvanta {

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

GuardedApplication::~GuardedApplication() {
  // The thread uses the toolkit's font database, which goes with the application object.
  if (fontWarmUp_.joinable()) fontWarmUp_.join();
}

void GuardedApplication::startFontWarmUp() {
  if (fontWarmUp_.joinable()) return;
  fontWarmUp_ = std::thread([] { QFontDatabase::families(); });
}

void GuardedApplication::startPaintThreads() {
  // Tasks that overlap in time, so that each gets a thread of its own; the threads then wait in
  // the pool for the first paint.
  QThreadPool* pool = QThreadPool::globalInstance();
  for (int i = 0; i < pool->maxThreadCount(); ++i)
    pool->start([] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
}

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
  auto* app = new orvanta::GuardedApplication(*argc, argv);
  app->startFontWarmUp();
  app->startPaintThreads();
  return app;
}
