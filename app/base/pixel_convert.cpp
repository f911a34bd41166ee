#include "base/pixel_convert.h"

#include <QRect>
#include <algorithm>
#include <array>
#include <vector>

namespace orvanta {

namespace {

// Spans a row is described by: a few changing places of one row (a clock, a text line, the
// pointer) stay apart; more than this and the row's last span runs to its last change.
constexpr int kRowSpans = 4;
// Beyond this many exact rectangles joining them would cost more than repainting their
// bounding rectangle; the frame's damage is that rectangle.
constexpr size_t kMaxJoinedRects = 256;
// Rows in a band that follows a row changed from edge to edge; see rgbaToRgb32Damage.
constexpr int kUncheckedBand = 64;
// Narrower rows are always compared: in them a few changed pixels can span the row.
constexpr int kUncheckedMinWidth = 256;
// Rectangles this close are joined when there are too many.
constexpr int kJoinDistance = 32;

// Joins rectangles that lie within kJoinDistance of each other until none do.
void joinNearby(std::vector<QRect>& rects) {
  bool joined = true;
  while (joined) {
    joined = false;
    for (size_t i = 0; i < rects.size(); ++i) {
      const QRect reach =
          rects[i].adjusted(-kJoinDistance, -kJoinDistance, kJoinDistance, kJoinDistance);
      for (size_t j = i + 1; j < rects.size();) {
        if (reach.intersects(rects[j])) {
          rects[i] |= rects[j];
          rects.erase(rects.begin() + qsizetype(j));
          joined = true;
        } else {
          ++j;
        }
      }
    }
  }
}

}  // namespace

QRegion rgbaToRgb32Damage(const uint8_t* src, uint8_t* dst, int width, int height,
                          qsizetype dstStride, int maxRects) {
  if (width <= 0 || height <= 0) return {};
  // Rectangles still growing downwards: each is a span that every row since its top changed
  // exactly.
  struct Open {
    PixelSpan span;
    int top;
  };
  std::vector<Open> open;
  std::vector<Open> next;
  std::vector<QRect> done;
  QRect bounds;
  bool tooMany = false;
  std::array<PixelSpan, kRowSpans> spans{};
  // Rows before this one are converted without comparing (see below), in the stores that a whole
  // frame's conversion takes.
  int unchecked = 0;
  const PixelStores stores = size_t(width) * size_t(height) * 4 >= kStreamingStoreBytes
                                 ? PixelStores::streaming
                                 : PixelStores::cached;
  const auto close = [&](const Open& o, int bottom) {
    const QRect r(o.span.begin, o.top, o.span.end - o.span.begin, bottom - o.top);
    bounds |= r;
    if (!tooMany) {
      done.push_back(r);
      tooMany = done.size() > kMaxJoinedRects;
    }
  };
  for (int y = 0; y < height; ++y) {
    const uint8_t* from = src + size_t(y) * size_t(width) * 4;
    uint8_t* to = dst + y * dstStride;
    int n = 0;
    if (y < unchecked) {
      rgbaToRgb32(from, to, size_t(width), stores);
      spans[0] = {0, width};
      n = 1;
    } else {
      n = rgbaToRgb32Changes(from, to, width, spans.data(), kRowSpans);
      // A row that changed from edge to edge (a video, a scrolled page, a new window) is taken
      // for the first of a band that changed whole: the rest of the band is converted without
      // reading what dst held, which would cost a frame that changed everywhere half as much
      // again as its conversion. The damage then covers the band, a little more than what
      // changed at worst.
      if (n == 1 && spans[0].begin == 0 && spans[0].end == width && width >= kUncheckedMinWidth)
        unchecked = y + kUncheckedBand;
    }
    if (n == 0 && open.empty()) continue;
    next.clear();
    for (int k = 0; k < n; ++k) {
      const PixelSpan s = spans[size_t(k)];
      const auto same = std::find_if(open.begin(), open.end(), [&](const Open& o) {
        return o.span.begin == s.begin && o.span.end == s.end;
      });
      if (same != open.end()) {
        next.push_back(*same);
        same->span.end = same->span.begin;  // taken
      } else {
        next.push_back({s, y});
      }
    }
    for (const Open& o : open)
      if (o.span.end != o.span.begin) close(o, y);
    open.swap(next);
  }
  for (const Open& o : open) close(o, height);
  if (bounds.isEmpty()) return {};
  if (!tooMany && done.size() > size_t(maxRects)) joinNearby(done);
  if (tooMany || done.size() > size_t(std::max(1, maxRects))) return QRegion(bounds);
  QRegion region;
  for (const QRect& r : done) region += r;
  return region;
}

}  // namespace orvanta
