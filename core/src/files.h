// The file side of the stand-in: the local side is the real file system; the remote peer's files
// live in a sandbox folder of its own, shown in the POSIX style (/home/demo) or the Windows style
// (a drive list for "/", C:\Users\demo mapped to <sandbox>/C/Users/demo) as the peer's settings
// choose. Every file operation answers its call first and then posts the events it causes;
// transfers run on threads of their own and really copy bytes.
#pragma once

#include <string>
#include <vector>

#include "runtime.h"

namespace pendrell::core {

// The unfinished jobs stored for a peer, as "load_last_job" events; taking them forgets them.
std::vector<Json> takeStoredFileJobs(const std::string& peerId);

}  // namespace pendrell::core
