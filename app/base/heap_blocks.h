// Hands the heap's free pages back to the system after much was freed.
#pragma once

namespace orvanta {

// A second after the last call, hands the heap's free pages back to the system. For the moments
// when much has just been freed: a session's page went to the background or closed, and with it
// its frame (8 MB at 1920x1080). Freed blocks inside the heap stay resident otherwise, behind the
// small blocks still in use around them, and a process with ten sessions would hold a few frames'
// worth of free space. Calls within that second make one. On the UI thread, with an application
// object; does nothing elsewhere and where the C library cannot.
void trimHeapSoon();

}  // namespace orvanta
