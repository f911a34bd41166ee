// Relative mouse mode of one session: the local pointer is held inside the image view and every
// movement goes to the peer as a relative motion ("move_relative" with whole-pixel deltas). The
// model decides whether the mode may be turned on, tells the peer when it starts and ends,
// computes where the local pointer is held (the lock centre), puts the pointer back there when it
// drifts toward the image's edge, confines it to the image where the platform can, batches the
// deltas (one message per 16 ms at most) and turns the mode off on the exit shortcut (Ctrl+Alt),
// on focus and permission changes and on failures.
#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QUuid>
#include <functional>
#include <optional>

#include "base/clock.h"
#include "base/observable.h"
#include "base/tied_task.h"
#include "remote/model/input_types.h"
#include "remote/model/relative_mouse_accumulator.h"

namespace orvanta {

class Pendrell;
class RelativeMousePlatform;
class WindowContext;

// A message of the mode: its members in their order, values as texts; the held modifiers are
// appended as further members before it is written as a JSON object.
using RelativeMouseMessage = QList<QPair<QString, QString>>;
QString relativeMouseMessageText(const RelativeMouseMessage& message);

class RelativeMouseModel : public QObject {
  Q_OBJECT
 public:
  // The supported peers: not Linux, version 1.4.5 or later.
  static constexpr char kMinimumPeerVersion[] = "1.4.5";
  static constexpr std::chrono::milliseconds kBatch{16};
  static constexpr std::chrono::milliseconds kRecenterRetry{100};
  static constexpr int kRecenterTries = 3;

  struct Callbacks {
    std::function<bool()> getKeyboardPerm;
    std::function<bool()> getIsViewCamera;
    std::function<QString()> getPeerVersion;
    std::function<QString()> getPeerPlatform;
    // Appends the held modifiers ("ctrl", "shift", "alt", "command": "true") to a message.
    std::function<void(RelativeMouseMessage&)> modify;
    std::function<bool()> getPointerInsideImage;
    std::function<void(bool)> setPointerInsideImage;
  };

  RelativeMouseModel(WindowContext& context, QUuid sessionId, Observable<bool>& enabled,
                     Callbacks callbacks, QObject* parent = nullptr);
  ~RelativeMouseModel() override;

  // The platform used for frames, views, the clip and the pointer warp (the system's unless a
  // test sets its own; it must outlive the model).
  void setPlatform(RelativeMousePlatform& platform) { platform_ = &platform; }

  bool isSupported() const;
  bool setRelativeMouseMode(bool on);
  TiedTask<void> updatePointerLockCenter();
  void updateImageWidgetSize(QSizeF size);
  // From a pointer event: its position in the window minus its local position.
  void updatePointerRegionTopLeftGlobal(QPointF windowPosition, QPointF localPosition);
  bool handleRelativeMouseMove(QPointF localPosition);
  void sendRelativeMouseMove(double dx, double dy);
  TiedTask<void> sendRelativeMouseButton(MouseEventMap event);
  // The exit shortcut; true when the event was consumed. alt and ctrl: the held modifiers
  // before this event.
  bool handleKeyEvent(const KeyInput& event, bool alt, bool command, bool ctrl);
  void onEnterOrLeaveImage(bool enter);
  void onWindowFocus();
  void onWindowBlur();
  void dispose();

  Observable<bool>& enabled() { return *enabled_; }
  std::function<void()> onDisabled;

  // State, for the page and for checks.
  std::optional<QPointF> lockCenterLocal() const { return lockCenterLocal_; }
  std::optional<QPointF> lockCenterScreen() const { return lockCenterScreen_; }
  std::optional<QPointF> pointerRegionTopLeftGlobal() const { return pointerRegionTopLeftGlobal_; }
  std::optional<QSizeF> imageWidgetSize() const { return imageWidgetSize_; }
  bool cursorClipActive() const { return cursorClipActive_; }
  bool isRecentering() const { return isRecentering_; }
  bool skipNextMove() const { return skipNextMove_; }
  int pendingDx() const { return pendingDx_; }
  int pendingDy() const { return pendingDy_; }
  bool disposed() const { return disposed_; }
  const RelativeMouseAccumulator& accumulator() const { return accumulator_; }
  // The edge threshold of an image size: a tenth of its smaller side, 20 to 100 pixels.
  static double calculateEdgeThreshold(QSizeF size);

 private:
  bool on() const { return enabled_ && enabled_->value(); }
  Pendrell* core() const;
  TiedTask<bool> sendMouseMessageToSession(RelativeMouseMessage message, bool bypassKeyboardPerm,
                                           bool disableRelativeOnError);
  void sendWithoutWaiting(RelativeMouseMessage message, bool bypassKeyboardPerm,
                          bool disableRelativeOnError);
  TiedTask<void> enableChain(int generation);
  TiedTask<void> completeEnableRelativeMouseMode();
  void disableWithCleanup();
  void performCleanupCore();
  void resetState();
  void runOnDisabled();
  void applyCursorClipForFrame(QRectF frame);
  void releaseCursorClip();
  TiedTask<void> recenterMouse();
  void recenterIfNearEdge();
  void ensurePointerLockEngaged();
  TiedTask<void> engageLock();
  void flushPendingDelta();
  void toast(const QString& key, QPointF alignment);

  QPointer<WindowContext> context_;
  QUuid sessionId_;
  QPointer<Observable<bool>> enabled_;
  Callbacks callbacks_;
  RelativeMousePlatform* platform_;

  RelativeMouseAccumulator accumulator_;
  std::optional<QPointF> lockCenterLocal_;
  std::optional<QPointF> lockCenterScreen_;
  std::optional<QPointF> pointerRegionTopLeftGlobal_;
  std::optional<QPointF> lastPointerPosition_;
  bool cursorClipActive_ = false;
  bool isRecentering_ = false;
  int enableGeneration_ = 0;
  int pendingDx_ = 0;
  int pendingDy_ = 0;
  ClockTimer flushTimer_;
  std::optional<QSizeF> imageWidgetSize_;
  bool skipNextMove_ = false;
  bool disposed_ = false;
};

}  // namespace orvanta
