/*
 * Keeps one process-wide optional log that both error paths look up when an error arrives, so
 * installing or removing it takes effect from the next report.
 */
#include "context/error_hooks.h"

#include <QVariant>
#include <memory>
#include <optional>

#include "base/diagnostic_log.h"
#include "base/redact.h"
#include "base/spawn.h"
#include "bridge/core_errors.h"

namespace orvanta {

namespace {

std::optional<DiagnosticLog>& installedLog() {
  static std::optional<DiagnosticLog> log;
  return log;
}

}  // namespace

// Rethrowing is how the type behind the pointer is found; any error other than a core call's with
// string details gives an empty stack.
QString exceptionStack(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const CoreCallError& e) {
    if (e.details() && e.details()->typeId() == QMetaType::QString) return e.details()->toString();
  } catch (...) {
  }
  return {};
}

void installErrorHooks(const DiagnosticLog& log) {
  installedLog() = log;
  setUncaughtTaskReporter([](const QString& what, const QString& error) {
    // With what "sync" and error "timeout" the text is "sync: timeout"; an empty what leaves
    // "timeout" alone.
    const QString text = what.isEmpty() ? error : what + QStringLiteral(": ") + error;
    // Not handled here: the usual report runs too.
    qWarning("uncaught error: %s", qPrintable(redactSecrets(text)));
    if (installedLog())
      installedLog()->registrarErro(QString::fromLatin1(kOriginRuntime), text, {});
  });
}

void uninstallErrorHooks() {
  // From here reportFrameworkError still prints but appends no record.
  installedLog().reset();
  setUncaughtTaskReporter({});
}

void reportFrameworkError(std::exception_ptr error) {
  const QString text = exceptionText(error);
  const QString stack = exceptionStack(error);
  qCritical("error in an event handler: %s", qPrintable(redactSecrets(text)));
  if (installedLog())
    installedLog()->registrarErro(QString::fromLatin1(kOriginFramework), text, stack);
}

}  // namespace orvanta
