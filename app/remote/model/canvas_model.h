// The sub-model of a session object for the view of the remote image: where and how large the
// image is shown in the view (view style, scale, offset), how it moves when it is larger than the
// view (scroll styles, scroll fractions, edge scroll), and the canvas record that windows exchange
// for cursor crossing.
#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QJsonObject>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QUuid>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "base/clock.h"
#include "base/observable.h"
#include "base/tied_task.h"
#include "session/ffi_sub_model.h"

namespace orvanta {

class Clock;
class FFI;
class WindowContext;

enum class ScrollStyle { scrollbar, scrollauto, scrolledge };

// "scrollbar", "scrollauto", "scrolledge".
QString scrollStyleName(ScrollStyle style);
// Raises std::invalid_argument "Unknown ScrollStyle string value: '<text>'" for any other text.
ScrollStyle scrollStyleFromString(const QString& text);

enum class EdgeScrollState { inactive, armed, active };

// A view style as applied: the style text, the view size and the size in remote pixels of the
// displays shown.
struct ViewStyle {
  QString style;
  double width = 1080;
  double height = 720;
  int displayWidth = 1080;
  int displayHeight = 720;

  static ViewStyle defaultViewStyle() { return {QString(), 1080, 720, 1080, 720}; }
  // View pixels per remote pixel: the fitted scale for "adaptive", else 1.0.
  double scale() const;
  // View sizes compare to a hundredth of a pixel.
  bool operator==(const ViewStyle& other) const;
};
size_t qHash(const ViewStyle& style, size_t seed = 0);

inline constexpr char kViewStyleOriginal[] = "original";
inline constexpr char kViewStyleAdaptive[] = "adaptive";
inline constexpr char kViewStyleCustom[] = "custom";

// The scroll position of one axis of the painter's scroll view, in view pixels; its minimum
// extent is 0.
class ScrollPosition {
 public:
  virtual ~ScrollPosition() = default;
  virtual double pixels() const = 0;
  virtual double maxScrollExtent() const = 0;
  virtual double viewportDimension() const = 0;
  virtual void jumpTo(double pixels) = 0;
};

// Holds the position that the painter attaches to one axis (zero or one).
class ScrollController {
 public:
  void attach(ScrollPosition* position) { position_ = position; }
  // Only the attached position is detached.
  void detach(ScrollPosition* position) {
    if (position_ == position) position_ = nullptr;
  }
  bool hasClients() const { return position_ != nullptr; }
  ScrollPosition* position() const { return position_; }

 private:
  ScrollPosition* position_ = nullptr;
};

class CanvasModel;

// The frame ticker behind edge scrolling when the main window cannot bump the cursor: scrolls the
// canvas by a tenth of the overshoot per 16.67 ms for as long as it runs.
class EdgeScrollFallbackState {
 public:
  EdgeScrollFallbackState(CanvasModel& canvas, Clock& clock);

  // A running ticker keeps running (its vector may have been replaced).
  void start();
  void stop();
  bool isRunning() const { return ticker_.isActive(); }
  // One frame, elapsed milliseconds since the ticker started.
  void emitTick(qint64 elapsedMs);

  QPointF scrollVector;
  qint64 lastTickTime = 0;
  bool isFirstTick = true;

 private:
  CanvasModel& canvas_;
  Clock& clock_;
  ClockTimer ticker_;
  qint64 startedAt_ = 0;
};

class CanvasModel : public FfiSubModel {
  Q_OBJECT
 public:
  // Its slot among a session object's models (FFI::model<CanvasModel>()).
  static const int sessionSlot;
  explicit CanvasModel(FFI& parent);
  ~CanvasModel() override;

  // Offset of the image's top-left corner in the view (scroll-auto style), view pixels.
  double x() const { return x_; }
  double y() const { return y_; }
  double scale() const { return scale_; }
  double devicePixelRatio() const { return devicePixelRatio_; }
  QSizeF size() const { return size_; }
  const QString& id() const { return id_; }
  void setId(const QString& id);
  double scrollX() const { return scrollX_; }
  double scrollY() const { return scrollY_; }
  ScrollStyle scrollStyle() const { return scrollStyle_; }
  int edgeScrollEdgeThickness() const { return edgeScrollEdgeThickness_; }
  EdgeScrollState edgeScrollState() const { return edgeScrollState_; }
  bool bumpMouseAvailable() const { return bumpMouseAvailable_; }
  const ViewStyle& viewStyle() const { return viewStyle_; }
  ScrollController horizontalScrollController;
  ScrollController verticalScrollController;
  // True when the centred image is larger than the view on either axis.
  Observable<bool> imageOverflow{false};
  EdgeScrollFallbackState* edgeScrollFallbackState() const { return fallback_.get(); }

  // The view's edges inside the window.
  double leftToEdge() const;
  double rightToEdge() const;
  double topToEdge() const;
  double bottomToEdge() const;
  double tabBarHeight() const;
  double windowBorderWidth() const;

  // The window's logical size less the edges, never negative; updateSize also stores it.
  QSizeF getSize() const;
  QSizeF updateSize();
  // The current displays rectangle of the session, 1080 x 720 without one.
  int getDisplayWidth() const;
  int getDisplayHeight() const;
  bool cursorEmbedded() const;

  // Applies the session's view style for the current view and display size; listeners hear of
  // it only when something changed (always for "custom").
  TiedTask<void> updateViewStyle(bool refreshMousePos = true);
  // Centres the image for the current display size.
  void resetOffset();
  // Offset, scale and view style back to their start values; nobody is told.
  void clear();

  TiedTask<void> updateScrollStyle();
  // Resets the scroll of the "original" and "custom" styles, then after delay takes the
  // fractions from the scroll views again; only while the scroll style is not scrollauto.
  TiedTask<void> tryUpdateScrollStyle(std::chrono::milliseconds delay,
                                      std::optional<QString> style);
  void updateScrollPercent();
  // Non-finite fractions are stored as 0.
  void setScrollPercent(double x, double y);
  // Current offsets and their maximum extents, 0 on an axis without a position.
  struct ScrollInfo {
    QPointF offset;
    QPointF maxExtent;
  };
  ScrollInfo getScrollInfo() const;
  void pushScrollPositionToUI(double x, double y);
  void performEdgeScroll(QPointF delta);

  // The scroll-auto movement for a pointer at (x, y) in view coordinates.
  void moveDesktopMouse(double x, double y);
  void panX(double delta);
  void panY(double delta);
  // The local user moves the pointer: the remote cursor no longer leads (with keyboard
  // permission).
  void updateLocalCursor();
  void activateLocalCursor();

  void rearmEdgeScroll() { edgeScrollState_ = EdgeScrollState::armed; }
  void disableEdgeScroll();
  void cancelEdgeScroll();
  // The remote page installs the fallback ticker with its clock.
  void initializeEdgeScrollFallback(Clock& clock);
  TiedTask<void> initializeEdgeScrollEdgeThickness();
  void updateEdgeScrollEdgeThickness(int value);
  // One pointer move under the edge-scroll style, view coordinates.
  TiedTask<void> edgeScrollMouse(double x, double y);

  // The window's device pixel ratio; a test may replace how it is read.
  std::function<double()> devicePixelRatioSource;
  // The window's logical size; a test may replace how it is read.
  std::function<QSizeF()> windowSizeSource;

  void notifyListeners() { emit changed(); }

 signals:
  void changed();
  // The input model resends the pointer position on it.
  void refreshMousePosRequested();

 private:
  friend class EdgeScrollFallbackState;
  void resetScroll() { setScrollPercent(0, 0); }
  void centre(int displayWidth, int displayHeight);

  double x_ = 0;
  double y_ = 0;
  double scale_ = 1.0;
  double devicePixelRatio_ = 1.0;
  QSizeF size_{0, 0};
  QString id_;
  // The tag of the peer's "remote cursor moved" state, which every pointer move looks up.
  QString remoteCursorMovedTag_;
  // That state as last found, with the store and the store's stamp it was found under.
  const void* remoteCursorMovedStore_ = nullptr;
  uint64_t remoteCursorMovedStamp_ = 0;
  std::weak_ptr<Observable<bool>> remoteCursorMoved_;
  double scrollX_ = 0;
  double scrollY_ = 0;
  ScrollStyle scrollStyle_ = ScrollStyle::scrollauto;
  int edgeScrollEdgeThickness_ = 100;
  EdgeScrollState edgeScrollState_ = EdgeScrollState::inactive;
  std::unique_ptr<EdgeScrollFallbackState> fallback_;
  bool bumpMouseAvailable_ = true;
  ViewStyle viewStyle_ = ViewStyle::defaultViewStyle();
};

// The canvas record that windows exchange when the cursor crosses from one to another.
struct CanvasCoords {
  double x = 0;
  double y = 0;
  double scale = 1.0;
  double scrollX = 0;
  double scrollY = 0;
  ScrollStyle scrollStyle = ScrollStyle::scrollauto;
  QSizeF size{0, 0};

  static CanvasCoords fromCanvasModel(const CanvasModel& model);
  // {"x","y","scale","scrollX","scrollY","scrollStyle","size":{"w","h"}}, numbers as reals.
  QString toJson() const;
  // Every value but the scroll style must be a number (JSON objects do not keep integers apart
  // from reals, so a whole number is taken too); an unknown scroll style reads as scrollauto.
  // None when a key is missing or of another kind.
  static std::optional<CanvasCoords> fromJson(const QJsonObject& json);
};

// Stores the session's UI option "canvas" as {"xCursor","yCursor","xCanvas","yCanvas","scale",
// "currentDisplay"}.
TiedTask<void> setCanvasConfig(Tied<WindowContext> context, QUuid sessionId, int display,
                               double xCursor, double yCursor, double xCanvas, double yCanvas,
                               double scale);
// Run on a session's first image: the cursor's display origin at the top-left corner of the
// current displays (which recentres the canvas); the stored canvas is not read back.
TiedTask<void> initializeCursorAndCanvas(Tied<FFI> ffi);
// The stored canvas is never read back on the desktop.
inline std::optional<QJsonObject> getCanvasConfig() {
  return std::nullopt;
}

}  // namespace orvanta
