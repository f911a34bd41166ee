// The two hooks that send uncaught errors to the diagnostic log: the toolkit's event delivery
// (an application whose notify catches what an event handler throws, origin "Framework") and
// the tasks that nobody awaited (the spawn reporter, origin "Runtime"). Both also print the error
// the usual way. Process-wide, like the log file they write.
#pragma once

#include <QApplication>
#include <QString>
#include <exception>

#include "base/spawn.h"

namespace orvanta {

class DiagnosticLog;

// Sends both hooks to log from now on (the last call wins). The log is copied.
void installErrorHooks(const DiagnosticLog& log);
// Back to printing only.
void uninstallErrorHooks();

// What the framework hook does with an error an event handler let escape: prints it, then
// appends a "Framework" record when the hooks are installed.
void reportFrameworkError(std::exception_ptr error);

// The error's stack trace when it carries one (a core call's details); its text is
// exceptionText (utils/spawn.h).
QString exceptionStack(std::exception_ptr error);

// The program's application object: event delivery that does not end the process when a handler
// throws. The error goes to reportFrameworkError and the event counts as not handled.
class GuardedApplication : public QApplication {
  Q_OBJECT
 public:
  GuardedApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace orvanta

// Exported for the launcher, which loads the module before it creates the application object:
// makes the program's GuardedApplication (the caller owns it).
extern "C" Q_DECL_EXPORT QApplication* orvanta_create_application(int* argc, char** argv);
