// Waiting without blocking: a task that completes after the given time on the current thread's
// event loop. It completes whatever happened meanwhile: it holds nothing of its caller. When the
// application object goes first, the delays still pending complete then (and later ones at
// once): no task is left waiting for ever on a loop that has stopped.
#pragma once

#include <qcoro/qcorotask.h>
#include <chrono>

#include "embedding_export.h"

namespace orvanta {

EMBEDDING_EXPORT QCoro::Task<void> delay(std::chrono::milliseconds duration);

}  // namespace orvanta
