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

}  // namespace orvanta
