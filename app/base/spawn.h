// Starting a task without awaiting it: the task keeps running on its own, and a failure that
// nobody catches is reported (to the diagnostic log once the app has set its reporter).
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <exception>
#include <functional>
#include <utility>

namespace orvanta {

void spawn(QCoro::Task<void> task, QString what = {});

// Awaits task and drops its result.
template <class T>
QCoro::Task<void> ignoreResult(QCoro::Task<T> task) {
  co_await std::move(task);
}

// Starts a task whose result nobody needs.
template <class T>
void spawn(QCoro::Task<T> task, QString what = {}) {
  spawn(ignoreResult(std::move(task)), std::move(what));
}

// Receives the failures of spawned tasks: (what, error text). Process-wide, since the diagnostic
// log is one file; the default writes a warning.
using UncaughtTaskReporter = std::function<void(const QString& what, const QString& error)>;
void setUncaughtTaskReporter(UncaughtTaskReporter reporter);
void reportUncaughtTaskError(const QString& what, std::exception_ptr error);

// Starts the task that call() makes, without awaiting it; a call that fails before it has a task
// to run is reported as a failed task is, and goes no further.
template <class F>
void spawnCall(F&& call, const QString& what = {}) {
  try {
    spawn(std::forward<F>(call)(), what);
  } catch (...) {
    reportUncaughtTaskError(what, std::current_exception());
  }
}

// The error's text: what() of a standard exception, else "unknown error".
QString exceptionText(std::exception_ptr error);

}  // namespace orvanta
