// The two hooks that send uncaught errors to the diagnostic log: the toolkit's event delivery
// (GuardedApplication, whose notify catches what an event handler throws, origin "Framework") and
// the tasks that nobody awaited (the spawn reporter, origin "Runtime"). Both also print the error
// the usual way. Process-wide, like the log file they write.
#pragma once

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

}  // namespace orvanta
