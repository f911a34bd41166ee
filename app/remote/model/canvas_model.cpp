/*
 * Works out the scale and offset at which a remote image is shown, and scrolls it when it is
 * larger than the view. updateViewStyle measures the view, takes the scale from the view style,
 * centres the image and emits changed. After that, pointer moves shift the offset through
 * moveDesktopMouse, or the attached scroll positions through edgeScrollMouse, and those positions
 * are read back as fractions. Pointer moves have no effect until updateSize or updateViewStyle has
 * stored a non-zero size, and edge scrolling also needs rearmEdgeScroll first. CanvasCoords turns
 * a snapshot of this state into JSON and back.
 */
#include "remote/model/canvas_model.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/debug_print.h"
#include "bridge/core_errors.h"
#include "context/multi_window_manager.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/state_global.h"
#include "context/window_calls.h"
#include "engine.h"
#include "remote/model/cursor_model.h"
#include "remote/model/custom_scale.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/peer_info.h"
#include "session/shared_state.h"

namespace orvanta {

namespace {

using Json = nlohmann::ordered_json;

// A view size in hundredths of a pixel, ties away from zero.
qint64 hundredths(double v) {
  // Both 1079.996 and 1080.0 become 108000, so tiny layout differences do not count as a new view
  // size.
  return static_cast<qint64>(std::llround(v * 100));
}

double finiteOrZero(double v) {
  return std::isfinite(v) ? v : 0.0;
}

// Moves c 0.5 further away from zero and rounds it, ties away from zero: an overshoot of 10
// pushes back 11 pixels, one of 0.2 one pixel.
int pushBack(double c) {
  // Zero stays zero, so an axis without overshoot is not bumped, while the smallest overshoot
  // still gives a whole pixel.
  const double away = c + (c > 0 ? 0.5 : (c < 0 ? -0.5 : 0.0));
  return static_cast<int>(std::round(away));
}

// Whole pixels toward zero; raises for a value that has no integer.
double truncateToInteger(double v) {
  // The check comes before the caller changes its offset; moveDesktopMouse catches the exception
  // and logs it.
  if (!std::isfinite(v)) throw std::domain_error("Unsupported operation: Infinity or NaN toInt");
  return std::trunc(v);
}

QString number(double v) {
  return QString::number(v);
}

}  // namespace

QString scrollStyleName(ScrollStyle style) {
  switch (style) {
    case ScrollStyle::scrollbar:
      return QStringLiteral("scrollbar");
    case ScrollStyle::scrollauto:
      return QStringLiteral("scrollauto");
    case ScrollStyle::scrolledge:
      return QStringLiteral("scrolledge");
  }
  // Reached only by a value outside the enumerators, for instance one cast from an integer.
  return QStringLiteral("scrollauto");
}

// The match is exact and case-sensitive. updateScrollStyle lets the exception through, while
// CanvasCoords::fromJson turns it into scrollauto.
ScrollStyle scrollStyleFromString(const QString& text) {
  if (text == QLatin1String("scrollbar")) return ScrollStyle::scrollbar;
  if (text == QLatin1String("scrollauto")) return ScrollStyle::scrollauto;
  if (text == QLatin1String("scrolledge")) return ScrollStyle::scrolledge;
  throw std::invalid_argument(
      (QStringLiteral("Unknown ScrollStyle string value: '") + text + QLatin1Char('\''))
          .toStdString());
}

// The smaller ratio keeps the whole image visible: a 1080 x 720 view of a 1920 x 1080 display
// gives min(0.5625, 0.667) = 0.5625. A zero size on either side yields 1.0 instead of a division
// by zero. The scales for "original" and "custom" are set afterwards in updateViewStyle.
double ViewStyle::scale() const {
  if (style != QLatin1String(kViewStyleAdaptive)) return 1.0;
  if (width == 0 || height == 0 || displayWidth == 0 || displayHeight == 0) return 1.0;
  return std::min(width / displayWidth, height / displayHeight);
}

bool ViewStyle::operator==(const ViewStyle& other) const {
  return style == other.style && hundredths(width) == hundredths(other.width) &&
         hundredths(height) == hundredths(other.height) && displayWidth == other.displayWidth &&
         displayHeight == other.displayHeight;
}

// Must round the sizes just as operator== does, or equal styles could get different hashes and be
// missed in a hash container.
size_t qHash(const ViewStyle& s, size_t seed) {
  return qHashMulti(seed, s.style, hundredths(s.width), hundredths(s.height), s.displayWidth,
                    s.displayHeight);
}

// ---------------------------------------------------------------------------------------------

EdgeScrollFallbackState::EdgeScrollFallbackState(CanvasModel& canvas, Clock& clock)
    : canvas_(canvas), clock_(clock) {}

// Returning early keeps the time base of a running ticker, so a scrollVector replaced in the
// meantime simply applies from the next frame.
void EdgeScrollFallbackState::start() {
  if (ticker_.isActive()) return;
  isFirstTick = true;
  startedAt_ = clock_.nowMs();
  // One frame every 16 ms; the scroll follows the time that really passed between frames.
  ticker_ = clock_.periodic(std::chrono::milliseconds(16),
                            [this] { emitTick(clock_.nowMs() - startedAt_); });
}

void EdgeScrollFallbackState::stop() {
  ticker_.cancel();
}

void EdgeScrollFallbackState::emitTick(qint64 elapsedMs) {
  if (isFirstTick) {
    lastTickTime = elapsedMs;
    isFirstTick = false;
    return;
  }
  const qint64 ms = elapsedMs - lastTickTime;
  canvas_.performEdgeScroll(scrollVector * (double(ms) * 0.1 / 16.666666666666668));
  lastTickTime = elapsedMs;
}

// ---------------------------------------------------------------------------------------------

CanvasModel::CanvasModel(FFI& parent) : FfiSubModel(parent) {
  // The context and engine are looked up at each call, not kept, so the source also works before
  // an engine exists and then answers 1.0.
  devicePixelRatioSource = [this]() -> double {
    WindowContext* ctx = windowContextOf();
    Engine* engine = ctx ? ctx->engine() : nullptr;
    return engine ? engine->windowDevicePixelRatio() : 1.0;
  };
  // An empty size without an engine makes getSize return 0 x 0, which the pointer handlers take as
  // "no view yet".
  windowSizeSource = [this]() -> QSizeF {
    WindowContext* ctx = windowContextOf();
    Engine* engine = ctx ? ctx->engine() : nullptr;
    return engine ? QSizeF(engine->windowSize()) : QSizeF(0, 0);
  };
}

CanvasModel::~CanvasModel() = default;

double CanvasModel::windowBorderWidth() const {
  WindowContext* ctx = windowContextOf();
  return ctx ? ctx->stateGlobal().windowBorderWidth().value() : kWindowBorderWidth;
}

double CanvasModel::tabBarHeight() const {
  WindowContext* ctx = windowContextOf();
  return ctx ? ctx->stateGlobal().tabBarHeight() : 28.0;
}

// The resize area lies over the window's content, so the edges hold no padding for it.
double CanvasModel::leftToEdge() const {
  return windowBorderWidth();
}
double CanvasModel::rightToEdge() const {
  return windowBorderWidth();
}
double CanvasModel::topToEdge() const {
  return tabBarHeight() + windowBorderWidth();
}
double CanvasModel::bottomToEdge() const {
  return windowBorderWidth();
}

// With a border of 1 and a tab bar of 28, a 1280 x 720 window leaves 1278 x 690. A window smaller
// than its edges gives 0, not a negative size that would upset the scale and the centring.
QSizeF CanvasModel::getSize() const {
  const QSizeF window = windowSizeSource ? windowSizeSource() : QSizeF(0, 0);
  const double w = window.width() - leftToEdge() - rightToEdge();
  const double h = window.height() - topToEdge() - bottomToEdge();
  return {w < 0 ? 0 : w, h < 0 ? 0 : h};
}

QSizeF CanvasModel::updateSize() {
  size_ = getSize();
  return size_;
}

// A fractional rectangle width is cut toward zero. The fallback matches the default ViewStyle.
int CanvasModel::getDisplayWidth() const {
  FFI* ffi = parentFFI();
  if (ffi == nullptr || !ffi->ffiModel().currentDisplaysRect) return 1080;
  return static_cast<int>(ffi->ffiModel().currentDisplaysRect->width());
}

int CanvasModel::getDisplayHeight() const {
  FFI* ffi = parentFFI();
  if (ffi == nullptr || !ffi->ffiModel().currentDisplaysRect) return 720;
  return static_cast<int>(ffi->ffiModel().currentDisplaysRect->height());
}

bool CanvasModel::cursorEmbedded() const {
  FFI* ffi = parentFFI();
  return ffi != nullptr && ffi->ffiModel().pi().cursorEmbedded();
}

// The offset turns negative when the scaled image is larger than the view: 1920 pixels at scale 1
// in a view of 1000 give -460, hiding the same amount on both sides. Needs size_ and scale_ to be
// set beforehand.
void CanvasModel::centre(int displayWidth, int displayHeight) {
  x_ = (size_.width() - displayWidth * scale_) / 2;
  y_ = (size_.height() - displayHeight * scale_) / 2;
}

TiedTask<void> CanvasModel::updateViewStyle(bool refreshMousePos) {
  WindowContext* ctx = windowContextOf();
  if (ctx == nullptr) co_return;
  const std::optional<QString> style = co_await core(*ctx).sessionGetViewStyle(sessionId());
  if (!style) co_return;

  // Measured after the wait for the style, so a resize during that wait is taken into account.
  updateSize();
  const int displayWidth = getDisplayWidth();
  const int displayHeight = getDisplayHeight();
  const ViewStyle next{*style, size_.width(), size_.height(), displayWidth, displayHeight};
  // The custom scale is not part of ViewStyle, so an equal "custom" style may still hide a new
  // scale and has to go on. For the other styles an equal value means nothing to redo, and no
  // signal is sent.
  if (next == viewStyle_ && next.style != QLatin1String(kViewStyleCustom)) co_return;
  // A change of size alone keeps the scroll fractions; they are reset only when the style itself
  // changes.
  if (next.style != viewStyle_.style) resetScroll();
  viewStyle_ = next;
  scale_ = viewStyle_.scale();

  if (viewStyle_.style == QLatin1String(kViewStyleCustom)) {
    try {
      scale_ = co_await getSessionCustomScale(*ctx, sessionId());
    } catch (const OwnerGone&) {
      // Passed on before the general handler below can treat it as a failed read and carry on
      // writing to this object's members.
      throw;
    } catch (const std::exception& e) {
      debugPrint(QStringLiteral("Error in getSessionCustomScale: ") + QString::fromUtf8(e.what()));
      debugPrint(currentStackTrace());
      scale_ = 1.0;
    }
  }

  devicePixelRatio_ = devicePixelRatioSource ? devicePixelRatioSource() : 1.0;
  // The ratio is a divisor below; zero, a negative or a non-finite value would spoil the scale
  // and, through it, the offset.
  if (devicePixelRatio_ <= 0 || !std::isfinite(devicePixelRatio_)) devicePixelRatio_ = 1.0;
  if (viewStyle_.style == QLatin1String(kViewStyleOriginal)) {
    // One remote pixel covers one physical pixel: at a ratio of 1.5 the scale in logical pixels is
    // 0.667. The adaptive scale is not divided, since it is already fitted to the logical view
    // size.
    scale_ = 1.0 / devicePixelRatio_;
  } else if (viewStyle_.style == QLatin1String(kViewStyleCustom) && scale_ != 0) {
    // The custom scale is likewise relative to physical pixels: 1.0 at a ratio of 2 becomes 0.5.
    scale_ = scale_ / devicePixelRatio_;
  }

  centre(displayWidth, displayHeight);
  // Valid only right after centring, when a negative offset means the image exceeds the view;
  // later panning can make the offset negative without that.
  imageOverflow.setValue(x_ < 0 || y_ < 0);
  emit changed();
  if (refreshMousePos && parentFFI() != nullptr) emit refreshMousePosRequested();
  // Handing over the style saves a second read of it. This runs after changed, so listeners have
  // already heard of the new scale when the scroll fractions are taken.
  co_await tryUpdateScrollStyle(std::chrono::milliseconds(0), viewStyle_.style);
}

void CanvasModel::resetOffset() {
  centre(getDisplayWidth(), getDisplayHeight());
  emit changed();
}

// The scroll fractions, scroll style, stored size and edge-scroll state are left as they are.
void CanvasModel::clear() {
  x_ = 0;
  y_ = 0;
  scale_ = 1.0;
  viewStyle_ = ViewStyle::defaultViewStyle();
}

TiedTask<void> CanvasModel::updateScrollStyle() {
  WindowContext* ctx = windowContextOf();
  if (ctx == nullptr) co_return;
  const std::optional<QString> style = co_await core(*ctx).sessionGetScrollStyle(sessionId());
  // An unknown name fails here and leaves the old style.
  scrollStyle_ = style ? scrollStyleFromString(*style) : ScrollStyle::scrollauto;
  // Fractions taken under the previous style are dropped when the scroll views take over the
  // position.
  if (scrollStyle_ != ScrollStyle::scrollauto) resetScroll();
  emit changed();
}

TiedTask<void> CanvasModel::tryUpdateScrollStyle(std::chrono::milliseconds delay,
                                                 std::optional<QString> style) {
  // Under scrollauto the image is placed by x_ and y_, so the scroll views have no fractions to
  // offer.
  if (scrollStyle_ == ScrollStyle::scrollauto) co_return;
  WindowContext* ctx = windowContextOf();
  if (ctx == nullptr) co_return;
  if (!style) style = co_await core(*ctx).sessionGetViewStyle(sessionId());
  if (style != QLatin1String(kViewStyleOriginal) && style != QLatin1String(kViewStyleCustom))
    co_return;
  resetScroll();
  // The positions are read only after the delay, so the fractions reflect the scroll views as they
  // are then. No changed signal follows.
  co_await ctx->clock().sleep(delay);
  updateScrollPercent();
}

// The sum is the full content length, so the fraction is the view's leading edge within it: 200
// pixels scrolled, a viewport of 800 and an extent of 1200 give 200 / 2000 = 0.1. At the far end
// it reaches 0.6 here, not 1. An axis without a position, or with no length, counts as 0.
void CanvasModel::updateScrollPercent() {
  const auto fraction = [](const ScrollController& c) -> double {
    const ScrollPosition* p = c.position();
    if (p == nullptr) return 0;
    const double before = p->pixels();
    const double after = p->maxScrollExtent() - p->pixels();
    const double whole = before + p->viewportDimension() + after;
    return whole > 0 ? before / whole : 0;
  };
  setScrollPercent(fraction(horizontalScrollController), fraction(verticalScrollController));
}

void CanvasModel::setScrollPercent(double x, double y) {
  scrollX_ = finiteOrZero(x);
  scrollY_ = finiteOrZero(y);
}

CanvasModel::ScrollInfo CanvasModel::getScrollInfo() const {
  const ScrollPosition* h = horizontalScrollController.position();
  const ScrollPosition* v = verticalScrollController.position();
  return {QPointF(h ? h->pixels() : 0, v ? v->pixels() : 0),
          QPointF(h ? h->maxScrollExtent() : 0, v ? v->maxScrollExtent() : 0)};
}

// Each axis is optional; one without an attached position is skipped. The stored fractions stay
// behind until updateScrollPercent runs.
void CanvasModel::pushScrollPositionToUI(double x, double y) {
  if (ScrollPosition* h = horizontalScrollController.position()) h->jumpTo(x);
  if (ScrollPosition* v = verticalScrollController.position()) v->jumpTo(y);
}

// The target is held within the extent: offset 1190 plus 20 with a maximum of 1200 stops at 1200.
// std::max keeps the upper bound from falling below the lower one, which std::clamp does not
// allow. The jump comes before the fractions are read, and listeners are told last.
void CanvasModel::performEdgeScroll(QPointF delta) {
  const ScrollInfo info = getScrollInfo();
  const double x = std::clamp(info.offset.x() + delta.x(), 0.0, std::max(0.0, info.maxExtent.x()));
  const double y = std::clamp(info.offset.y() + delta.y(), 0.0, std::max(0.0, info.maxExtent.y()));
  pushScrollPositionToUI(x, y);
  updateScrollPercent();
  emit changed();
}

// Maps the pointer's share of the view to the same share of the image. With a view of 1000 and an
// image of 2000, a pointer at 250 gives an offset of 250 - 500 = -250, and one at 1000 gives
// -1000, which shows the far edge. An axis on which the image fits keeps its offset.
void CanvasModel::moveDesktopMouse(double x, double y) {
  if (size_.width() == 0 || size_.height() == 0) return;
  const int displayWidth = getDisplayWidth();
  const int displayHeight = getDisplayHeight();
  try {
    double dx = 0;
    double dy = 0;
    const double imageWidth = displayWidth * scale_;
    const double imageHeight = displayHeight * scale_;
    if (imageWidth > size_.width()) {
      const double target = x - imageWidth * (x / size_.width());
      dx = truncateToInteger(target - x_);
    }
    if (imageHeight > size_.height()) {
      const double target = y - imageHeight * (y / size_.height());
      dy = truncateToInteger(target - y_);
    }
    // Both steps are computed before either is applied, so an exception above leaves the offset
    // untouched on both axes.
    x_ += dx;
    y_ += dy;
    if (dx != 0 || dy != 0) emit changed();
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("(x,y) (") + number(x) + QLatin1Char(',') + number(y) +
               QStringLiteral("), (_x,_y) (") + number(x_) + QLatin1Char(',') + number(y_) +
               QStringLiteral("), _scale ") + number(scale_) + QStringLiteral(", display size (") +
               QString::number(displayWidth) + QLatin1Char(',') + QString::number(displayHeight) +
               QStringLiteral("), size Size(") + number(size_.width()) + QStringLiteral(", ") +
               number(size_.height()) + QStringLiteral("), , ") + QString::fromUtf8(e.what()));
  }
}

// The offset is not limited to the image's bounds here; a caller can move the image out of view.
void CanvasModel::panX(double delta) {
  x_ += delta;
  emit changed();
}

void CanvasModel::panY(double delta) {
  y_ += delta;
  emit changed();
}

// Only this entry checks the keyboard permission; activateLocalCursor acts without it.
void CanvasModel::updateLocalCursor() {
  FFI* ffi = parentFFI();
  if (ffi == nullptr || !ffi->ffiModel().keyboard()) return;
  activateLocalCursor();
}

void CanvasModel::setId(const QString& id) {
  id_ = id;
  remoteCursorMovedTag_ = RemoteCursorMovedState::tag(id_);
  // No live store has a null address, so the next activateLocalCursor is forced to look up the
  // state under the new tag.
  remoteCursorMovedStore_ = nullptr;
}

void CanvasModel::activateLocalCursor() {
  WindowContext* ctx = windowContextOf();
  if (ctx == nullptr || parentFFI() == nullptr) return;
  // Every pointer move comes here: the state is looked up again only once the store changed.
  ServiceLocator& store = ctx->locator();
  // The stamp is compared along with the address, because the same store may since have gained,
  // lost or replaced the state.
  if (&store != remoteCursorMovedStore_ || store.stamp() != remoteCursorMovedStamp_) {
    // Covers a pointer move that comes before setId has built the tag.
    if (remoteCursorMovedTag_.isEmpty()) remoteCursorMovedTag_ = RemoteCursorMovedState::tag(id_);
    remoteCursorMoved_ = store.get<RemoteCursorMovedState::Value>(remoteCursorMovedTag_);
    remoteCursorMovedStore_ = &store;
    remoteCursorMovedStamp_ = store.stamp();
  }
  // Held while it is set: a listener may take it out of the store.
  if (const auto moved = remoteCursorMoved_.lock()) moved->setValue(false);
}

// Changing the state alone would leave a running ticker scrolling, since the ticker does not look
// at it.
void CanvasModel::disableEdgeScroll() {
  edgeScrollState_ = EdgeScrollState::inactive;
  cancelEdgeScroll();
}

// The state is kept, so an active edge scroll can start again on the next move into the band.
void CanvasModel::cancelEdgeScroll() {
  if (fallback_) fallback_->stop();
}

// Replaces, and so destroys, an earlier ticker. The new one holds a plain reference to the clock,
// which must outlive it.
void CanvasModel::initializeEdgeScrollFallback(Clock& clock) {
  fallback_ = std::make_unique<EdgeScrollFallbackState>(*this, clock);
}

TiedTask<void> CanvasModel::initializeEdgeScrollEdgeThickness() {
  WindowContext* ctx = windowContextOf();
  if (ctx == nullptr) co_return;
  const std::optional<int> value =
      co_await core(*ctx).sessionGetEdgeScrollEdgeThickness(sessionId());
  // Without a stored value the current thickness stays, and unlike updateEdgeScrollEdgeThickness
  // no signal is sent.
  if (value) edgeScrollEdgeThickness_ = *value;
}

void CanvasModel::updateEdgeScrollEdgeThickness(int value) {
  edgeScrollEdgeThickness_ = value;
  emit changed();
}

// Tries two ways to scroll: push the cursor back out of the band and scroll by the overshoot, or,
// once the main window has answered false, let the ticker scroll while the pointer rests in the
// band. Moves are ignored while inactive, without a size, or with no scroll view attached.
TiedTask<void> CanvasModel::edgeScrollMouse(double x, double y) {
  if (edgeScrollState_ == EdgeScrollState::inactive) co_return;
  const double width = size_.width();
  const double height = size_.height();
  if (width == 0 || height == 0) co_return;
  if (!horizontalScrollController.hasClients() && !verticalScrollController.hasClients()) co_return;
  const double band = edgeScrollEdgeThickness_;
  if (edgeScrollState_ == EdgeScrollState::armed) {
    // Entering over the band does not scroll: the pointer must reach the inner area first.
    if (x >= band && x < width - band && y >= band && y < height - band)
      edgeScrollState_ = EdgeScrollState::active;
    co_return;
  }

  // Negative toward the near edge, positive toward the far one. With a band of 100 and an extent
  // of 1000, 30 gives -70, 950 gives 50 and 500 gives 0.
  const auto overshoot = [band](double p, double extent) {
    if (p < band) return p - band;
    if (p >= extent - band) return p - (extent - band);
    return 0.0;
  };
  const ScrollInfo info = getScrollInfo();
  // Limits the overshoot to the distance still left to scroll: 50 at offset 1190 of 1200 becomes
  // 10, and a pull toward the start at offset 0 becomes 0.
  const QPointF v(
      std::clamp(overshoot(x, width), -info.offset.x(), info.maxExtent.x() - info.offset.x()),
      std::clamp(overshoot(y, height), -info.offset.y(), info.maxExtent.y() - info.offset.y()));
  // Reached in the inner area and also in the band once the image is at its end, so the cursor is
  // not pushed back when nothing can scroll.
  if (v.isNull()) {
    cancelEdgeScroll();
    co_return;
  }

  if (bumpMouseAvailable_) {
    WindowContext* ctx = windowContextOf();
    if (ctx == nullptr) co_return;
    // The push goes against the scroll. An overshoot of 10 is answered with -11, which puts the
    // pointer one pixel inside the inner area, ready for the next push outward.
    const calls::MouseBump bump{pushBack(-v.x()), pushBack(-v.y())};
    std::optional<bool> moved;
    try {
      // Three outcomes follow: no usable answer ends this step, true scrolls the canvas, and false
      // falls through to the ticker.
      moved = co_await ctx->pendrellWinManager().call<calls::BumpMouse>(WindowType::Main, bump);
    } catch (const calls::CallAnswerError&) {
    }
    if (!moved) {
      // The step fails without scrolling; the next move tries again.
      debugPrint(QStringLiteral("bump_mouse: the main window's answer is not a bool"));
      co_return;
    }
    if (*moved) {
      // The positions may have moved during the call; performEdgeScroll reads them afresh and
      // clamps again.
      performEdgeScroll(v);
      co_return;
    }
  }
  // Nothing sets this back to true, so after one refusal this canvas uses the ticker for good.
  bumpMouseAvailable_ = false;
  if (fallback_) {
    // The vector is replaced on each move, before start, so a ticker that is already running picks
    // up the new speed and direction.
    fallback_->scrollVector = v;
    fallback_->start();
  }
}

// ---------------------------------------------------------------------------------------------

CanvasCoords CanvasCoords::fromCanvasModel(const CanvasModel& model) {
  // The values are matched to the fields by position, and most are plain doubles, so a changed
  // field order would compile and silently swap them.
  return {model.x(),       model.y(),           model.scale(), model.scrollX(),
          model.scrollY(), model.scrollStyle(), model.size()};
}

// The ordered JSON type writes the keys in the order they are added here. A non-finite number is
// dumped as null, which fromJson refuses.
QString CanvasCoords::toJson() const {
  // Reals stay reals: 1280.0 is written as 1280.0.
  Json j = Json::object();
  j["x"] = x;
  j["y"] = y;
  j["scale"] = scale;
  j["scrollX"] = scrollX;
  j["scrollY"] = scrollY;
  j["scrollStyle"] = scrollStyleName(scrollStyle).toStdString();
  Json s = Json::object();
  s["w"] = size.width();
  s["h"] = size.height();
  j["size"] = std::move(s);
  return QString::fromStdString(j.dump());
}

std::optional<CanvasCoords> CanvasCoords::fromJson(const QJsonObject& json) {
  const auto real = [](const QJsonValue& v) -> std::optional<double> {
    if (!v.isDouble()) return std::nullopt;
    return v.toDouble();
  };
  const auto x = real(json.value(QLatin1String("x")));
  const auto y = real(json.value(QLatin1String("y")));
  const auto scale = real(json.value(QLatin1String("scale")));
  const auto scrollX = real(json.value(QLatin1String("scrollX")));
  const auto scrollY = real(json.value(QLatin1String("scrollY")));
  const QJsonValue style = json.value(QLatin1String("scrollStyle"));
  const QJsonValue sizeValue = json.value(QLatin1String("size"));
  if (!x || !y || !scale || !scrollX || !scrollY || !style.isString() || !sizeValue.isObject())
    return std::nullopt;
  const QJsonObject sizeObject = sizeValue.toObject();
  const auto w = real(sizeObject.value(QLatin1String("w")));
  const auto h = real(sizeObject.value(QLatin1String("h")));
  if (!w || !h) return std::nullopt;
  CanvasCoords c;
  c.x = *x;
  c.y = *y;
  c.scale = *scale;
  c.scrollX = *scrollX;
  c.scrollY = *scrollY;
  // An unknown style name costs only the style, not the whole record, unlike a missing or mistyped
  // key.
  try {
    c.scrollStyle = scrollStyleFromString(style.toString());
  } catch (const std::invalid_argument&) {
    c.scrollStyle = ScrollStyle::scrollauto;
  }
  c.size = QSizeF(*w, *h);
  return c;
}

// Without a displays rectangle the origin is (0, 0). Nothing is awaited in the body; co_return is
// there to make it a coroutine like its callers expect of a task.
TiedTask<void> initializeCursorAndCanvas(Tied<FFI> ffi) {
  const std::optional<EdgeRect>& rect = ffi->ffiModel().currentDisplaysRect;
  ffi->model<CursorModel>().updateDisplayOrigin(rect ? rect->left : 0, rect ? rect->top : 0);
  co_return;
}

TiedTask<void> setCanvasConfig(Tied<WindowContext> context, QUuid sessionId, int display,
                               double xCursor, double yCursor, double xCanvas, double yCanvas,
                               double scale) {
  Json j = Json::object();
  j["xCursor"] = xCursor;
  j["yCursor"] = yCursor;
  j["xCanvas"] = xCanvas;
  j["yCanvas"] = yCanvas;
  j["scale"] = scale;
  // Written as an integer, while the other values are doubles and keep their decimal point.
  j["currentDisplay"] = display;
  co_await writeSessionOption(core(*context), sessionId, kSessionCanvas,
                              QString::fromStdString(j.dump()));
}

}  // namespace orvanta
