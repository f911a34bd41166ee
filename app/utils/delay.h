// Waiting without blocking: a task that completes after the given time on the current thread's
// event loop.
#pragma once

#include <qcoro/qcorotask.h>
#include <chrono>

namespace orvanta {

QCoro::Task<void> delay(std::chrono::milliseconds duration);

}  // namespace orvanta
