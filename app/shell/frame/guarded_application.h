// The program's application object, and its export for the launcher.
#pragma once

#include <QApplication>
#include <thread>

namespace orvanta {

// The program's application object: event delivery that does not end the process when a handler
// throws. The error goes to reportFrameworkError and the event counts as not handled.
class GuardedApplication : public QApplication {
  Q_OBJECT
 public:
  GuardedApplication(int& argc, char** argv);
  ~GuardedApplication() override;
  bool notify(QObject* receiver, QEvent* event) override;

  // Reads the system's fonts into the toolkit's font database on a thread of its own, while this
  // thread loads the core and starts the window. The first text laid out would otherwise read
  // them on this thread, in the middle of building the first window. The font database is
  // shared by all threads and guarded by the toolkit: a text laid out meanwhile waits for it.
  // The thread first waits for `before` (work started ahead of this object) to end.
  void startFontWarmUp(std::thread before = {});

 private:
  std::thread fontWarmUp_;
};

}  // namespace orvanta

// Exported for the launcher, which loads the module before it creates the application object:
// makes the program's GuardedApplication (the caller owns it). fontConfiguration, when given and
// running, is the caller's thread reading the font configuration: the application takes it over
// (the caller's object is left empty); a module that leaves it running leaves the join to the
// caller. Without one the application starts that reading itself.
extern "C" Q_DECL_EXPORT QApplication* orvanta_create_application(int* argc, char** argv,
                                                                  std::thread* fontConfiguration);
