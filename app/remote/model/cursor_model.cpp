/*
 * Keeps the remote cursor's position and shape, and turns touch moves into moves of the peer's
 * mouse. Peer events enter through updateCursorPosition, updateCursorData and updateCursorId;
 * gestures enter through move and updatePan, which convert view points with the canvas's offset
 * and scale, limit them and pass them to the input model. Both paths write the same position, and
 * changed() announces the result. Shapes are cached by id and picked by cursorId, which has to be
 * set before the event arrives here. A pan is bracketed by trySetRemoteWindowCoords and
 * clearRemoteWindowCoords, which share a generation counter.
 */
#include "remote/model/cursor_model.h"

#include <QTimer>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/debug_print.h"
#include "base/image_utils.h"
#include "base/redact.h"
#include "base/spawn.h"
#include "remote/model/canvas_model.h"
#include "remote/model/custom_cursor.h"
#include "remote/model/image_model.h"
#include "remote/model/input_model.h"
#include "remote/model/pointer_mapping.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/shared_state.h"

namespace orvanta {

namespace {

using Json = nlohmann::ordered_json;

// A real number in a text (as the events carry them); raises EventValueError otherwise.
double eventReal(const EventMap& event, const char* key) {
  const std::optional<QString> text = eventText(event, key);
  bool ok = false;
  const double v = text ? text->trimmed().toDouble(&ok) : 0.0;
  if (!ok || !std::isfinite(v))
    throw EventValueError(std::string("\"") + key + "\" is not a number in a text");
  return v;
}

// These four are the white space of JSON; std::isspace would accept more and depends on the
// locale.
bool isSpace(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

}  // namespace

// Scans once and writes straight into the result, without building a JSON tree. With expected 4,
// "[255,0,0,128]" gives four bytes, while "[255,0,0]" ends with a count of 3 and is refused.
std::optional<QByteArray> parseCursorColors(std::string_view text, size_t expected) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end && isSpace(*p)) ++p;
  if (p == end || *p != '[') return std::nullopt;
  ++p;
  // Never more bytes than the text could hold: a size that does not fit fails below anyway.
  if (expected > text.size()) return std::nullopt;
  // May start uninitialized, since the buffer is returned only when count has reached expected, so
  // every byte was written.
  QByteArray out(static_cast<qsizetype>(expected), Qt::Uninitialized);
  char* dst = out.data();
  size_t count = 0;
  while (p < end && isSpace(*p)) ++p;
  // The empty array is taken apart because the loop below demands a digit; it passes only when
  // expected is 0.
  if (p < end && *p == ']') {
    ++p;
  } else {
    for (;;) {
      while (p < end && isSpace(*p)) ++p;
      // One to three digits, at most 255.
      unsigned value = 0;
      const char* start = p;
      // Takes up to four digits so that the length test can see one too many: "1000" stops at
      // length 4 and is refused. The value stays at or below 9999 and cannot overflow.
      while (p < end && *p >= '0' && *p <= '9' && p - start < 4)
        value = value * 10 + unsigned(*p++ - '0');
      if (p == start || p - start > 3 || value > 255) return std::nullopt;
      if (p - start > 1 && *start == '0') return std::nullopt;  // no leading zeros, as in JSON
      if (count == expected) return std::nullopt;               // more values than the size holds
      dst[count++] = static_cast<char>(value);
      while (p < end && isSpace(*p)) ++p;
      if (p == end) return std::nullopt;
      // After a comma the loop needs another digit, so a trailing comma as in "[1,]" is refused.
      if (*p == ',') {
        ++p;
        continue;
      }
      if (*p != ']') return std::nullopt;
      ++p;
      break;
    }
  }
  while (p < end && isSpace(*p)) ++p;
  if (p != end || count != expected) return std::nullopt;
  return out;
}

CursorModel::CursorModel(FFI& parent) : FfiSubModel(parent) {
  // Protection is off at the start.
  if (WindowContext* ctx = windowContextOf()) lastPeerMouse_ = ctx->nowMs() - 3000 * 1000;
}

CursorModel::~CursorModel() = default;

double CursorModel::scale() const {
  FFI* ffi = parentFFI();
  return ffi ? ffi->model<CanvasModel>().scale() : 1.0;
}

double CursorModel::devicePixelRatio() const {
  FFI* ffi = parentFFI();
  return ffi ? ffi->model<CanvasModel>().devicePixelRatio() : 1.0;
}

// The canvas offset is in view pixels, so it is divided by the scale before it is taken from the
// display origin. With origin x 1920, canvas x -200, scale 0.5 and a view 800 wide, the rectangle
// starts at 1920 + 400 = 2320 and is 1600 wide.
QRectF CursorModel::getVisibleRect() const {
  FFI* ffi = parentFFI();
  double cx = 0, cy = 0, s = 1;
  QSizeF size;
  if (ffi != nullptr) {
    const CanvasModel& c = ffi->model<CanvasModel>();
    cx = c.x();
    cy = c.y();
    s = c.scale();
    size = c.size();
  }
  if (s == 0) s = 1;
  const double left = displayOrigin_.x() - cx / s;
  const double top = displayOrigin_.y() - cy / s;
  return {left, top, size.width() / s, size.height() / s};
}

// Uses the same mapping as getVisibleRect, for one point: with origin x 1920, canvas x -200 and
// scale 0.5, view x 100 becomes 300 / 0.5 + 1920 = 2520. adjust is in view pixels and shifts only
// y.
QPointF CursorModel::getNewPos(double x, double y, double adjust) const {
  FFI* ffi = parentFFI();
  double cx = 0, cy = 0, s = 1;
  if (ffi != nullptr) {
    cx = ffi->model<CanvasModel>().x();
    cy = ffi->model<CanvasModel>().y();
    s = ffi->model<CanvasModel>().scale();
  }
  if (s == 0) s = 1;
  return {(x - cx) / s + displayOrigin_.x(), (y - cy - adjust) / s + displayOrigin_.y()};
}

std::optional<QPointF> CursorModel::getRemotePosInRect(QPointF point) const {
  // Edges included.
  const auto inside = [](const QPointF& p, double l, double t, double r, double b) {
    return p.x() >= l && p.x() <= r && p.y() >= t && p.y() <= b;
  };
  const QPointF pos = getNewPos(point.x(), point.y(), 0);
  const QRectF v = getVisibleRect();
  if (!inside(pos, v.left(), v.top(), v.right(), v.bottom())) return std::nullopt;
  if (FFI* ffi = parentFFI()) {
    // While the displays rectangle is unknown, the visible rectangle alone decides.
    if (const auto& r = ffi->ffiModel().currentDisplaysRect) {
      if (!inside(pos, r->left, r->top, r->right, r->bottom)) return std::nullopt;
    }
  }
  return pos;
}

// Not a pure query: the first call starts the clock and answers true. The division truncates, so
// 1999 ms still counts as within and 2000 ms does not. clear() resets the clock.
bool CursorModel::isConnIn2Secs() {
  WindowContext* ctx = windowContextOf();
  const qint64 now = ctx ? ctx->nowMs() : 0;
  if (!firstPositionTime_) {
    firstPositionTime_ = now;
    return true;
  }
  // Whole seconds, as a duration's inSeconds.
  return (now - *firstPositionTime_) / 1000 <= 1;
}

bool CursorModel::isPeerControlProtected() const {
  WindowContext* ctx = windowContextOf();
  const qint64 now = ctx ? ctx->nowMs() : 0;
  return now - lastPeerMouse_ < 1000;
}

void CursorModel::updateCursorPosition(const EventMap& event, const QString& id) {
  // Read before anything changes: an unreadable event changes nothing.
  const double x = eventReal(event, "x");
  const double y = eventReal(event, "y");
  // In the first two seconds a position only moves the drawn cursor. After that each one also
  // takes mouse control from the local user and restarts the time that isPeerControlProtected
  // measures.
  if (!isConnIn2Secs()) {
    gotMouseControl = false;
    if (WindowContext* ctx = windowContextOf()) lastPeerMouse_ = ctx->nowMs();
  }
  x_ = x;
  y_ = y;
  if (WindowContext* ctx = windowContextOf()) {
    ServiceLocator& store = ctx->locator();
    if (store.isRegistered<RemoteCursorMovedState::Value>(RemoteCursorMovedState::tag(id)))
      RemoteCursorMovedState::find(store, id).setValue(true);
  }
  emit changed();
}

// Validates, decodes, then stores. Nothing is cached until every check and the decoding have
// passed, so a refused shape leaves an earlier one with the same id in place.
TiedTask<void> CursorModel::updateCursorData(EventMap event) {
  const QString id = eventTextOr(event, "id");
  const double hotx = eventReal(event, "hotx");
  const double hoty = eventReal(event, "hoty");
  const int width = eventDecimalInt(event, "width");
  const int height = eventDecimalInt(event, "height");
  const auto colors = event.find("colors");
  if (colors == event.end() || !colors->is_string())
    throw EventValueError("\"colors\" of \"cursor_data\" is not a text");
  // A shape without pixels is refused; the bound on a side keeps the byte count from overflowing
  // (the colors' text bounds it far below that anyway).
  if (width <= 0 || height <= 0 || width > 32768 || height > 32768) {
    debugPrint(QStringLiteral("cursor_data %1: invalid size %2x%3").arg(id).arg(width).arg(height));
    co_return;
  }
  // Widened before multiplying: the largest size let through, 32768 by 32768, needs 4,294,967,296
  // bytes, more than an int holds.
  const size_t expected = size_t(width) * size_t(height) * 4;
  std::optional<QByteArray> rgba =
      parseCursorColors(colors->get_ref<const std::string&>(), expected);
  if (!rgba) {
    debugPrint(QStringLiteral("cursor_data %1: the colors are not %2x%3 RGBA bytes")
                   .arg(id)
                   .arg(width)
                   .arg(height));
    co_return;
  }
  const std::optional<QImage> image = co_await decodeImageFromPixels(*rgba, width, height);
  if (!image) co_return;
  QString peer = peerId;
  // Stored at scale 1.0 with the hotspot in unscaled pixels; buildCursorOfCache rescales the
  // record later. Inserting replaces an earlier record of this id, while cache_ still holds the
  // old one until updateCurData runs.
  cachedData_.insert(id, std::make_shared<CursorData>(peer, id, *image, 1.0, bgraBytes(*image),
                                                      hotx, hoty, width, height));
  // The painter draws the premultiplied form without converting it.
  cachedImages_.insert(
      id, CachedImage{image->convertToFormat(QImage::Format_ARGB32_Premultiplied), hotx, hoty});
  // Selects by cursorId and not by id, because the current cursor may have changed while the
  // decoding was awaited.
  updateCurData();
}

// On a miss cache_ becomes null, but image_ and the hotspot keep their last values and changed()
// is not emitted, so the previous image stays until the shape is there.
bool CursorModel::updateCurData() {
  cache_ = cachedData_.value(cursorId);
  const auto it = cachedImages_.constFind(cursorId);
  if (it == cachedImages_.constEnd()) return false;
  image_ = it->image;
  hotx_ = it->hotx;
  hoty_ = it->hoty;
  emit changed();
  return true;
}

void CursorModel::updateCursorId() {
  // A miss is only logged: if the shape's data arrives later, updateCursorData calls updateCurData
  // again and shows it.
  if (!updateCurData()) {
    debugPrint(QStringLiteral("WARNING: updateCursorId ") + cursorId +
               QStringLiteral(", cache is ") +
               (cache_ ? QStringLiteral("not null") : QStringLiteral("null")) +
               QStringLiteral(". without notifyListeners()"));
  }
}

void CursorModel::updateDisplayOrigin(double x, double y, bool updateCursorPos) {
  displayOrigin_ = QPointF(x, y);
  if (updateCursorPos) {
    // The drawn cursor goes one pixel inside the origin, while the signal carries the origin
    // itself: for x = 1920, x_ is 1921 and the peer is asked for 1920.
    x_ = x + 1;
    y_ = y + 1;
    if (parentFFI() != nullptr) emit peerMouseMoveRequested(x, y);
  }
  if (FFI* ffi = parentFFI()) ffi->model<CanvasModel>().resetOffset();
  emit changed();
}

// Puts the cursor at the remote point under the view's top-left corner, without moving the peer's
// mouse.
void CursorModel::moveLocal() {
  const QPointF p = getNewPos(0, 0, 0);
  x_ = p.x();
  y_ = p.y();
  emit changed();
}

// Drops only the images for painting. The records in cachedData_ and the current image_ stay, but
// updateCurData answers false for an id until its image is inserted again.
void CursorModel::disposeImages() {
  cachedImages_.clear();
}

void CursorModel::clear() {
  x_ = -10000;
  image_ = QImage();
  // The next position event starts a new two-second window.
  firstPositionTime_.reset();
  gotMouseControl = true;
  disposeImages();
  // No registered cursor is left behind at the plugin.
  if (WindowContext* ctx = windowContextOf()) {
    // The plugin's cursors can only be named by these keys, so they are deleted before the set is
    // emptied. as_const keeps the loop from detaching the shared container.
    for (const QString& key : std::as_const(cachedKeys_)) {
      debugPrint(QStringLiteral("deleting cursor with key ") + redactLink(key));
      deleteMouseCursor(*ctx, key);
    }
  }
  // buildCursorOfCache skips keys found in this set, so a key left here would name a cursor
  // already deleted.
  cachedKeys_.clear();
  cache_.reset();
  cachedData_.clear();
}

// Touch moves

bool CursorModel::shouldBlock(double x, double y) const {
  if (blockEvents) return true;
  const QPointF p(x, y);
  // Edges included.
  const auto holds = [&p](const QRectF& r) {
    return p.x() >= r.left() && p.x() <= r.right() && p.y() >= r.top() && p.y() <= r.bottom();
  };
  for (const QRectF& r : blockedRects)
    if (holds(r)) return true;
  // The key help rectangle counts only in touch mode, unlike blockedRects.
  FFI* ffi = parentFFI();
  return ffi != nullptr && ffi->ffiModel().touchMode && keyHelpToolsRect &&
         holds(*keyHelpToolsRect);
}

// Announces the new position before awaiting the input model, so the drawn cursor does not wait
// for it. Both a blocked and an outside point leave the position alone; lastIsBlocked tells them
// apart.
TiedTask<bool> CursorModel::move(double x, double y) {
  if (shouldBlock(x, y)) {
    lastIsBlocked = true;
    co_return false;
  }
  lastIsBlocked = false;
  const std::optional<QPointF> pos = getRemotePosInRect(QPointF(x, y));
  if (!pos) co_return false;
  x_ = pos->x();
  y_ = pos->y();
  emit changed();
  if (FFI* ffi = parentFFI()) co_await ffi->model<InputModel>().moveMouse(x_, y_);
  co_return true;
}

TiedTask<void> CursorModel::updatePan(QPointF delta, QPointF localPosition, bool touchMode) {
  if (touchMode) {
    co_await handleTouchMode(delta, localPosition);
    co_return;
  }
  FFI* ffi = parentFFI();
  if (ffi == nullptr || !ffi->model<ImageModel>().hasImage()) co_return;
  co_await handleMouseModePan(delta);
}

// The frame is in device pixels and the point in view units: a frame 1600 wide at ratio 2 accepts
// x from 0 to 800.
bool CursorModel::isInCurrentWindow(double x, double y) const {
  if (!windowRect) return false;
  const double r = devicePixelRatio();
  return x >= 0 && y >= 0 && x <= windowRect->width() / r && y <= windowRect->height() / r;
}

// Moves the cursor by the finger's delta within this window, unless the finger is over another
// remote window; then that window's geometry decides the target.
TiedTask<void> CursorModel::handleTouchMode(QPointF delta, QPointF localPosition) {
  FFI* ffi = parentFFI();
  const double lx = localPosition.x();
  const double ly = localPosition.y();
  if (!remoteWindowCoords.isEmpty() && windowRect && !isInCurrentWindow(lx, ly)) {
    const double dpr = devicePixelRatio();
    if (const RemoteWindowCoords* other = findRemoteCoords(remoteWindowCoords, lx, ly, dpr)) {
      // The finger has crossed into another remote window: the peer's mouse goes where that
      // window shows the point; this window's cursor stays.
      const std::optional<CanvasCoords> canvas = CanvasCoords::fromJson(other->canvas);
      const std::optional<CursorCoords> cursor = CursorCoords::fromJson(other->cursor);
      // If either record does not read, or the scale is 0, control falls through to the ordinary
      // move below.
      if (canvas && cursor && canvas->scale != 0) {
        // With ratio 2, a relative offset of 1600 and scale 0.5, lx = 1000 lies 1000 - 800 = 200
        // into the other window, which adds 400 to its cursor offset.
        const double tx =
            (lx - other->relativeOffset.x() / dpr) / canvas->scale + cursor->offset.x();
        const double ty =
            (ly - other->relativeOffset.y() / dpr) / canvas->scale + cursor->offset.y();
        if (ffi != nullptr) co_await ffi->model<InputModel>().moveMouse(tx, ty);
        emit changed();
        co_return;
      }
    }
  }
  if (ffi == nullptr) co_return;
  const std::optional<EdgeRect> r = ffi->ffiModel().currentDisplaysRect;
  if (!r) co_return;
  double s = scale();
  if (s == 0 || !std::isfinite(s)) s = 1.0;
  double tx = x_ + delta.x() / s;
  double ty = y_ + delta.y() / s;
  const auto within = [](double v, double lo, double hi) { return v >= lo && v <= hi; };
  // Gives up only when both axes leave the rectangle; with one still inside, the other is clamped
  // and the cursor slides along the edge. In 1920 by 1080, a target of (1925, 510) becomes (1920,
  // 510).
  if (!within(tx, r->left, r->right) && !within(ty, r->top, r->bottom)) co_return;
  // The upper bound is raised to at least the lower one, because std::clamp is undefined for
  // reversed bounds.
  tx = std::clamp(tx, r->left, std::max(r->left, r->right));
  ty = std::clamp(ty, r->top, std::max(r->top, r->bottom));
  // The same rule again for the part of the desktop on view, so the cursor cannot be dragged out
  // of sight.
  const QRectF v = getVisibleRect();
  if (!within(tx, v.left(), v.right()) && !within(ty, v.top(), v.bottom())) co_return;
  tx = std::clamp(tx, v.left(), std::max(v.left(), v.right()));
  ty = std::clamp(ty, v.top(), std::max(v.top(), v.bottom()));
  x_ = tx;
  y_ = ty;
  co_await ffi->model<InputModel>().moveMouse(x_, y_);
  emit changed();
}

// Moves the cursor freely until it passes the centre of the view, then pans the canvas along with
// it while there is still desktop beyond the visible edge.
TiedTask<void> CursorModel::handleMouseModePan(QPointF delta) {
  FFI* ffi = parentFFI();
  if (ffi == nullptr) co_return;
  double s = scale();
  if (s == 0 || !std::isfinite(s)) s = 1.0;
  const QRectF v = getVisibleRect();
  const QPointF c = v.center();
  const std::optional<EdgeRect> r = ffi->ffiModel().currentDisplaysRect;
  const double width = r ? r->width() : 1280;
  const double height = r ? r->height() : 720;
  // Rounding half away from zero.
  const auto round = [](double value) { return std::round(value); };
  struct Step {
    double step = 0;
    bool pan = false;
  };
  const auto axis = [&](double e, double pos, double centre, double lo, double hi, double origin,
                        double extent) {
    Step out;
    if (e > 0) {
      // The room is what lies beyond the visible edge. With origin 0, extent 1920, hi 1600, centre
      // 800 and pos 790, e = 20 gives room 320, so it pans by 20. Rounding makes an edge at 1919.7
      // count as reached.
      const double room = origin + extent - round(hi);
      out.pan = pos + e > centre && room > 0;
      out.step = out.pan ? std::min(e, room) : std::min(e, hi - pos);
    } else if (e < 0) {
      // Going back, step and room are negative, so max takes the shorter way: e = -500 with room
      // -300 gives -300.
      const double room = origin - round(lo);
      out.pan = pos + e < centre && room < 0;
      out.step = out.pan ? std::max(e, room) : std::max(e, lo - pos);
    }
    return out;
  };
  const Step sx = axis(delta.x() / s, x_, c.x(), v.left(), v.right(), displayOrigin_.x(), width);
  const Step sy = axis(delta.y() / s, y_, c.y(), v.top(), v.bottom(), displayOrigin_.y(), height);
  if (sx.step == 0 && sy.step == 0) co_return;
  if (!r) co_return;
  const std::optional<QPointF> p =
      getPointInRemoteRect(false, ffi->ffiModel().pi().platform, PointerKind::mouse, QString(), *r,
                           1, x_ + sx.step, y_ + sy.step);
  if (!p) co_return;
  const QPointF old(x_, y_);
  x_ = p->x();
  y_ = p->y();
  // Pans by the distance really moved after the limit above, in view pixels and the opposite
  // direction: 20 remote pixels right at scale 0.5 pan by -10.
  if (sx.pan && x_ != old.x()) ffi->model<CanvasModel>().panX(-(x_ - old.x()) * s);
  if (sy.pan && y_ != old.y()) ffi->model<CanvasModel>().panY(-(y_ - old.y()) * s);
  co_await ffi->model<InputModel>().moveMouse(x_, y_);
  emit changed();
}

void CursorModel::trySetRemoteWindowCoords() {
  const int generation = ++windowCoordsGeneration_;
  // With this as context the timer does not fire after the model is destroyed. A pan that ends
  // before that turn changes the counter, so nothing is read.
  QTimer::singleShot(0, this, [this, generation] {
    if (generation == windowCoordsGeneration_)
      spawn(fillWindowCoords(), QStringLiteral("remote window coords"));
  });
}

TiedTask<void> CursorModel::fillWindowCoords() {
  FFI* ffi = parentFFI();
  if (ffi == nullptr) co_return;
  const int generation = windowCoordsGeneration_;
  InputModel::OtherWindows other =
      co_await ffi->model<InputModel>().fillRemoteCoordsAndGetCurFrame();
  // An answer that comes after the pan has ended (or another has begun) is dropped: the
  // geometry belongs to one pan only.
  if (generation != windowCoordsGeneration_) co_return;
  // Appends, so clearRemoteWindowCoords has to run between two pans or windows would be listed
  // twice.
  remoteWindowCoords += other.list;
  windowRect = other.frame;
}

void CursorModel::clearRemoteWindowCoords() {
  // Invalidates both a pending timer and an answer still awaited.
  ++windowCoordsGeneration_;
  windowRect.reset();
  remoteWindowCoords.clear();
}

QString CursorCoords::toJson() const {
  // A value that is not finite is dumped as null, which fromJson then refuses.
  Json j = Json::object();
  j["offset_x"] = offset.x();
  j["offset_y"] = offset.y();
  return QString::fromStdString(j.dump());
}

std::optional<CursorCoords> CursorCoords::fromJson(const QJsonObject& json) {
  const QJsonValue x = json.value(QLatin1String("offset_x"));
  const QJsonValue y = json.value(QLatin1String("offset_y"));
  if (!x.isDouble() || !y.isDouble()) return std::nullopt;
  return CursorCoords{QPointF(x.toDouble(), y.toDouble())};
}

}  // namespace orvanta
