// The program's application object, and its export for the launcher.
#pragma once

#include <QApplication>

namespace orvanta {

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
