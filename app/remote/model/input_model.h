// The input sub-model of a session object: every key, pointer, wheel and trackpad event that the
// session's view captures ends in one of its operations and reaches the peer as the exact
// message of the core's input operations. It keeps the held buttons and modifiers, the pointer's
// last position, the wheel and trackpad state with the fling, and the gates that drop input
// (camera sessions, view-only, the keyboard permission, the peer's own user at the mouse).
#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "base/clock.h"
#include "base/observable.h"
#include "base/platform/lock_keys.h"
#include "base/tied_task.h"
#include "context/remote_window_coords.h"
#include "remote/model/input_types.h"
#include "session/ffi_sub_model.h"

namespace orvanta {

class CanvasModel;
class CursorModel;
class RelativeMouseModel;
class FfiModel;
class Pendrell;

// The key-up events that release the modifiers held now, one slot per modifier key.
class ToReleaseKeys {
 public:
  enum Slot {
    shiftLeft,
    shiftRight,
    controlLeft,
    controlRight,
    altLeft,
    altRight,
    metaLeft,
    metaRight,
    superKey,
    count
  };

  // The slot of a modifier key; none for other keys.
  static std::optional<Slot> slotOf(LogicalKey key);
  // A key-down fills its slot with the matching key-up (same keys and time, no character).
  void updateKeyDown(const KeyInput& event);
  void updateKeyUp(const KeyInput& event);
  bool held(Slot slot) const { return slots_[slot].has_value(); }
  // The filled slots' key-ups, in slot order.
  QList<KeyInput> release() const;
  bool isEmpty() const;

 private:
  std::array<std::optional<KeyInput>, count> slots_;
};

class InputModel : public FfiSubModel {
  Q_OBJECT
 public:
  // Its slot among a session object's models (FFI::model<InputModel>()).
  static const int sessionSlot;
  explicit InputModel(FFI& parent);
  ~InputModel() override;

  // Keyboard mode of the session ("map", "translate", "legacy"); empty until read.
  QString keyboardMode;
  // Modifiers held now: each is held while either of its keys is.
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool command = false;
  ToReleaseKeys toReleaseKeys;

  QPointF trackpadLastDelta;
  bool stopFling = true;
  bool fling = false;
  ClockTimer flingTimer;
  int trackpadSpeed = 100;
  double trackpadSpeedRatio = 1.0;
  QPointF trackpadRemainder;
  double lastScale = 1.0;
  double mobileRelativeX = 0;
  double mobileRelativeY = 0;

  bool pointerMovedAfterEnter = false;
  bool pointerInsideImage = false;
  Observable<bool> isPhysicalMouse{false};
  int lastButtons = 0;
  QPointF lastMousePos;
  // Microseconds; 0: no wheel event since the pointer entered or left.
  qint64 lastWheelTime = 0;
  Observable<bool> relativeMouseMode{false};
  std::function<void()> onRelativeMouseDisabled;
  // The relative mouse model of this session; its enabled value is relativeMouseMode.
  RelativeMouseModel& relativeMouse() const { return *relativeMouse_; }

  bool queryOtherWindowCoords = false;
  std::optional<QRectF> windowRect;
  QList<RemoteWindowCoords> remoteWindowCoords;
  bool keyboardInputEnabled = true;

  // Where the lock keys are read from (the local keyboard unless a test sets another).
  LockKeysSource lockKeysSource = systemLockKeys;

  // Derived values, read from the session each time; nothing without one.
  bool keyboardPerm() const;
  bool isViewOnly() const;
  bool showMyCursor() const;
  bool isViewCamera() const;
  std::optional<QString> peerPlatform() const;
  QString peerVersion() const;
  double devicePixelRatio() const;
  bool useEdgeScroll() const;

  // The mouse path.
  // The event map of a pointer event of kind, updating lastButtons: a move whose mask differs
  // from the held buttons becomes the press or release of the difference.
  MouseEventMap getMouseEvent(const PointerInput& event, MouseEventKind kind);
  std::optional<MouseMessage> handleMouse(MouseEventMap event, QPointF position,
                                          bool onExit = false, bool moveCanvas = true,
                                          bool edgeScroll = false);
  std::optional<MouseMessage> processEventToPeer(MouseEventMap event, QPointF position, bool onExit,
                                                 bool moveCanvas, bool edgeScroll);
  // Adds the held modifiers to a message.
  MouseMessage& modify(MouseMessage& message) const;
  void refreshMousePos();
  void tryMoveEdgeOnExit(QPointF position);
  TiedTask<void> sendMouse(QString type, MouseButtons button);
  TiedTask<void> tap(MouseButtons button);
  TiedTask<void> tapDown(MouseButtons button);
  TiedTask<void> tapUp(MouseButtons button);
  TiedTask<void> moveMouse(double x, double y);
  TiedTask<void> onMobileHome();
  TiedTask<void> onMobileApps();
  TiedTask<void> onMobileBack();
  void disposeSideButtonTracking();

  // The remote point of a view position; none when it falls outside the peer's screen.
  std::optional<QPointF> handlePointerDevicePos(PointerKind kind, bool move, QString eventType,
                                                double x, double y, int buttons = 1,
                                                bool edgeScroll = false, bool moveCanvas = true,
                                                bool onExit = false);

  // The image handlers of the pointer region.
  void onPointDownImage(const PointerInput& event);
  void onPointUpImage(const PointerInput& event);
  void onPointMoveImage(const PointerInput& event);
  void onPointHoverImage(const PointerInput& event);

  // Wheel and trackpad. scrollDelta is the toolkit-free delta: positive when scrolling down or
  // right, a notch is 100.
  void onPointerSignalImage(QPointF scrollDelta);
  void onPointerPanZoomStart(const PanZoomInput& event);
  void onPointerPanZoomUpdate(const PanZoomInput& event);
  void onPointerPanZoomEnd(const PanZoomInput& event);
  TiedTask<void> scroll(int y);
  void handlePointerEvent(QString type, QPointF position);
  TiedTask<void> updateTrackpadSpeed();
  // Stops a running fling now.
  void waitLastFlingDone();

  // Keys. Reports every event as handled.
  bool handleKeyEvent(const KeyInput& event);
  void enterOrLeave(bool enter);
  void resetModifiers();
  TiedTask<void> updateKeyboardMode();
  void newKeyboardMode(const QString& character, int usbHid, bool down);
  TiedTask<void> tapHidKey(int usage);
  TiedTask<void> onMobilePower();
  TiedTask<void> onMobileVolumeDown();
  TiedTask<void> onMobileVolumeUp();

  // Relative mouse mode.
  bool setRelativeMouseMode(bool on);
  bool isRelativeMouseModeSupported() const;
  TiedTask<void> updatePointerLockCenter();
  void updateImageWidgetSize(QSizeF size);
  void onWindowFocus();
  void onWindowBlur();
  // The core asked to leave the mode: the modifier keys are released on the peer first.
  void exitRelativeMouseModeWithKeyRelease();
  void disposeRelativeMouseMode();
  // A touch drag in relative mode: sent at once, without the batch of the mouse path.
  TiedTask<void> sendMobileRelativeMouseMove(double dx, double dy);

  // The other remote windows' geometry, each with its offset from this window, and this
  // window's frame (none when it cannot be read).
  struct OtherWindows {
    QList<RemoteWindowCoords> list;
    std::optional<QRectF> frame;
  };
  TiedTask<OtherWindows> fillRemoteCoordsAndGetCurFrame();
  // The pinch of a touch screen: {"k":"touch","v":{"t":"scale","v":change}} through
  // session_send_pointer; nothing without the keyboard permission or in a camera session.
  TiedTask<void> sendTouchScale(qint64 change);

  // Whether the peer's own user has the mouse: pointer events at (x, y) are then dropped.
  bool checkPeerControlProtected(double x, double y);

 private:
  FfiModel* ffiModel() const;
  CanvasModel* canvasModel() const;
  CursorModel* cursorModel() const;
  Pendrell* core() const;
  Clock* clock() const;
  bool inputSourceIsUi() const;
  // Sends a text of session_send_mouse without waiting; nothing without the keyboard
  // permission.
  void sendMouseText(const QString& text);
  // The same for a message, its text made without an allocation.
  void sendMouseMessage(const MouseMessage& message);
  void sendTrackpadStep(qint64 x, qint64 y);
  // Sends a text of session_send_pointer without waiting; nothing without the keyboard
  // permission.
  void sendPointerText(const QString& text);
  // The pinch message: {"k":"touch","v":{"t":"scale","v":change}}.
  QString touchMessageScale(qint64 change) const;
  void scheduleFling(double vx, double vy);
  void flingStep(double vx, double vy);
  void updateModifierFlags();
  bool isInCurrentWindow(double x, double y) const;
  // Pointer messages go out unless the session is view-only without showing this side's cursor.
  bool sendGateOpen() const;
  // Reads the other remote windows' geometry and this window's frame.
  TiedTask<void> collectOtherWindows();

  std::unique_ptr<RelativeMouseModel> relativeMouse_;
  // A pointer event has been handled: lastMousePos is a real position.
  bool pointerSeen_ = false;
  // Keys held down that are no modifiers: released when the view loses the focus.
  QList<KeyInput> heldKeys_;
};

}  // namespace orvanta
