// Hands the heap's free pages back to the system after much was freed.
#pragma once

#include <QImage>

namespace orvanta {

// A new image of size and format (four bytes a pixel, rows packed) whose pixels lie in pages of
// their own, outside the heap: freeing it hands its pages back to the system at once. For images
// of a session's frames (8 MB at 1920x1080), made and dropped while other small blocks come and
// go: in the heap, such a block freed behind blocks still in use stays resident. A null image
// when the pages cannot be had. Where pages cannot be asked for, an ordinary image.
QImage imageWithOwnPages(QSize size, QImage::Format format);

// A second after the last call, hands the heap's free pages back to the system. For the moments
// when much has just been freed: a session's page went to the background or closed, and with it
// its frame (8 MB at 1920x1080). Freed blocks inside the heap stay resident otherwise, behind the
// small blocks still in use around them, and a process with ten sessions would hold a few frames'
// worth of free space. Calls within that second make one. On the UI thread, with an application
// object; does nothing elsewhere and where the C library cannot.
void trimHeapSoon();

}  // namespace orvanta
