// Marks along the program's start-up, for the start-up benchmark: with
// ORVANTA_REPORT_STARTUP_MARKS set, each mark is a line "mark NAME MS" on the standard output,
// MS the monotonic clock in milliseconds (the clock a launching process's timers read), so that
// the phases of a launch can be laid beside the launch itself. Without it a mark costs a test.
#pragma once

#include "embedding_export.h"

namespace orvanta {

EMBEDDING_EXPORT void startupMark(const char* name);

}  // namespace orvanta
