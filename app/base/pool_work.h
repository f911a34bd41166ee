// Work handed to the global thread pool whose result a coroutine awaits: the result comes back to
// the awaiting coroutine's thread, so long work (a big parse, sort or text) never holds up the
// window. The work must only touch what it owns (its captures, by value).
#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <memory>
#include <type_traits>
#include <utility>

namespace orvanta {

template <class Work>
auto onPoolThread(Work work) -> QFuture<std::invoke_result_t<Work&>> {
  using Result = std::invoke_result_t<Work&>;
  auto promise = std::make_shared<QPromise<Result>>();
  QFuture<Result> future = promise->future();
  QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
    promise->start();
    promise->addResult(work());
    promise->finish();
  });
  return future;
}

// Lets value go on a pool thread: the last release of a big list (the hundred thousand entries
// of a folder, each with its texts) takes long enough to hold up the window.
template <class T>
void releaseOnPoolThread(T value) {
  QThreadPool::globalInstance()->start(
      [value = std::move(value)]() mutable { const T gone = std::move(value); });
}

}  // namespace orvanta
