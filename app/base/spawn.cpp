/*
 * Runs tasks that nobody awaits and gives their failures one way out. spawn moves the task into
 * guarded, which treats WaitEnded as a normal end and sends other exceptions to
 * reportUncaughtTaskError. That calls the process-wide reporter, or qWarning while none is set.
 */
#include "base/spawn.h"

#include <QtGlobal>

#include "base/debug_print.h"
#include "base/wait_ended.h"

namespace orvanta {

namespace {

UncaughtTaskReporter& reporter() {
  static UncaughtTaskReporter r;
  return r;
}

// Both parameters are taken by value so that they live in the coroutine frame: spawn returns while
// the task may still be waiting.
QCoro::Task<void> guarded(QCoro::Task<void> task, QString what) {
  try {
    co_await std::move(task);
  } catch (const WaitEnded& e) {
    // Its window went while it waited: an end, not a fault.
    debugPrint(what + QStringLiteral(" ended: ") + QString::fromUtf8(e.what()));
  } catch (...) {
    reportUncaughtTaskError(what, std::current_exception());
  }
}

}  // namespace

void spawn(QCoro::Task<void> task, QString what) {
  // A dropped QCoro task keeps running until it finishes.
  guarded(std::move(task), std::move(what));
}

void setUncaughtTaskReporter(UncaughtTaskReporter r) {
  reporter() = std::move(r);
}

// error must not be null, since rethrowing a null exception_ptr is undefined.
QString exceptionText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

void reportUncaughtTaskError(const QString& what, std::exception_ptr error) {
  const QString text = exceptionText(error);
  if (reporter()) {
    reporter()(what, text);
  } else {
    qWarning("uncaught error in %s: %s", qPrintable(what), qPrintable(text));
  }
}

}  // namespace orvanta
