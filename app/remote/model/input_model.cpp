/*
 * Turns pointer input over the remote image into the mouse messages that the core sends to the
 * peer. The image handlers check the gates, let getMouseEvent work out button and kind, and pass
 * the position to handleMouse, which maps it through the canvas to the peer's desktop, adds the
 * modifiers and sends. In relative mouse mode they hand over to relativeMouse_ instead. The held
 * buttons, the last position and the other windows' coordinates are shared between events, and a
 * press resets those coordinates for the drag that follows. Button actions, taps and mobile moves
 * bypass the mapping.
 */
#include "remote/model/input_model.h"

#include <QTimer>
#include <cmath>
#include <nlohmann/json.hpp>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "bridge/unanswered_calls.h"
#include "context/desktop_multi_window.h"
#include "context/multi_window_manager.h"
#include "context/platform_ffi.h"
#include "context/state_global.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "context/window_controller.h"
#include "remote/model/canvas_model.h"
#include "remote/model/cursor_model.h"
#include "remote/model/pointer_mapping.h"
#include "remote/model/relative_mouse_model.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/peer_info.h"

namespace orvanta {

namespace {

// A move has an empty type, and processEventToPeer tests for that emptiness to tell moves from
// buttons.
QLatin1StringView wireType(MouseEventKind kind) {
  switch (kind) {
    case MouseEventKind::mousedown:
      return QLatin1StringView("down");
    case MouseEventKind::mouseup:
      return QLatin1StringView("up");
    case MouseEventKind::mousemove:
      break;
  }
  return QLatin1StringView("");
}

QString pointerKindName(PointerKind kind) {
  switch (kind) {
    case PointerKind::mouse:
      return QStringLiteral("mouse");
    case PointerKind::touch:
      return QStringLiteral("touch");
    case PointerKind::stylus:
      return QStringLiteral("stylus");
    case PointerKind::trackpad:
      break;
  }
  return QStringLiteral("trackpad");
}

}  // namespace

// ToReleaseKeys

std::optional<ToReleaseKeys::Slot> ToReleaseKeys::slotOf(LogicalKey key) {
  // Keys that fall to other have no slot, so the tracking ignores them.
  switch (key) {
    case LogicalKey::shiftLeft:
      return shiftLeft;
    case LogicalKey::shiftRight:
      return shiftRight;
    case LogicalKey::controlLeft:
      return controlLeft;
    case LogicalKey::controlRight:
      return controlRight;
    case LogicalKey::altLeft:
      return altLeft;
    case LogicalKey::altRight:
      return altRight;
    case LogicalKey::metaLeft:
      return metaLeft;
    case LogicalKey::metaRight:
      return metaRight;
    case LogicalKey::superKey:
      return superKey;
    case LogicalKey::other:
      break;
  }
  return std::nullopt;
}

// The release is prepared at the press: the same event turned into an up without text, which
// release() can hand out as it stands. A repeated press overwrites its slot, so a held key yields
// one release.
void ToReleaseKeys::updateKeyDown(const KeyInput& event) {
  const auto slot = slotOf(event.logical);
  if (!slot) return;
  KeyInput up = event;
  up.kind = KeyEventKind::up;
  up.character.clear();
  slots_[*slot] = up;
}

void ToReleaseKeys::updateKeyUp(const KeyInput& event) {
  if (const auto slot = slotOf(event.logical)) slots_[*slot].reset();
}

// The slots stay filled: a second call returns the same releases until updateKeyUp() clears them.
// They come in slot order, not in the order of the presses.
QList<KeyInput> ToReleaseKeys::release() const {
  QList<KeyInput> out;
  for (const auto& s : slots_)
    if (s) out << *s;
  return out;
}

bool ToReleaseKeys::isEmpty() const {
  for (const auto& s : slots_)
    if (s) return false;
  return true;
}

// InputModel

InputModel::InputModel(FFI& parent) : FfiSubModel(parent) {
  // A new view style moves the image under the pointer: the peer's pointer follows.
  connect(&parent.model<CanvasModel>(), &CanvasModel::refreshMousePosRequested, this,
          &InputModel::refreshMousePos);
  // The cursor model moves the peer's mouse in touch mode.
  connect(&parent.model<CursorModel>(), &CursorModel::peerMouseMoveRequested, this,
          [this](double x, double y) { spawn(moveMouse(x, y), QStringLiteral("moveMouse")); });
  // These callbacks read the session's state when they are called, so a permission or modifier
  // that changes later is seen without building the model again.
  RelativeMouseModel::Callbacks callbacks{
      .getKeyboardPerm = [this] { return keyboardPerm(); },
      .getIsViewCamera = [this] { return isViewCamera(); },
      .getPeerVersion = [this] { return peerVersion(); },
      .getPeerPlatform = [this] { return peerPlatform().value_or(QString()); },
      .modify =
          [this](RelativeMouseMessage& message) {
            const QString yes = QStringLiteral("true");
            // Only held modifiers are added; one that is not held is left out rather than sent as
            // false.
            if (ctrl) message.append({QStringLiteral("ctrl"), yes});
            if (shift) message.append({QStringLiteral("shift"), yes});
            if (alt) message.append({QStringLiteral("alt"), yes});
            if (command) message.append({QStringLiteral("command"), yes});
          },
      .getPointerInsideImage = [this] { return pointerInsideImage; },
      .setPointerInsideImage = [this](bool inside) { pointerInsideImage = inside; },
  };
  relativeMouse_ = std::make_unique<RelativeMouseModel>(*windowContextOf(), sessionId(),
                                                        relativeMouseMode, std::move(callbacks));
  relativeMouse_->onDisabled = [this] {
    if (onRelativeMouseDisabled) onRelativeMouseDisabled();
  };
  // The window's record of which peers are in relative mouse mode follows this session's.
  connect(&relativeMouseMode, &ObservableBase::changed, this, [this] {
    FFI* ffi = parentFFI();
    WindowContext* context = windowContextOf();
    // The record is keyed by peer ID, so without an ID there is nothing to file the mode under.
    if (ffi == nullptr || context == nullptr || ffi->id().isEmpty()) return;
    const QString id = ffi->id();
    const bool on = relativeMouseMode.value();
    context->stateGlobal().relativeMouseModeState().update(
        [&](QMap<QString, bool>& map) { map.insert(id, on); });
  });
}

InputModel::~InputModel() {
  // The model goes before the value it shares.
  relativeMouse_.reset();
}

// Looked up at each use rather than kept: a missing session object shows as null, and the callers
// test for it.
FfiModel* InputModel::ffiModel() const {
  FFI* ffi = parentFFI();
  return ffi ? &ffi->ffiModel() : nullptr;
}

CanvasModel* InputModel::canvasModel() const {
  FFI* ffi = parentFFI();
  return ffi ? &ffi->model<CanvasModel>() : nullptr;
}

CursorModel* InputModel::cursorModel() const {
  FFI* ffi = parentFFI();
  return ffi ? &ffi->model<CursorModel>() : nullptr;
}

Pendrell* InputModel::core() const {
  WindowContext* context = windowContextOf();
  return context ? &orvanta::core(*context) : nullptr;
}

Clock* InputModel::clock() const {
  WindowContext* context = windowContextOf();
  return context ? &context->clock() : nullptr;
}

// Without a model this refuses, so nothing is sent for a session object that is gone.
bool InputModel::keyboardPerm() const {
  FfiModel* model = ffiModel();
  return model != nullptr && model->keyboard();
}

// A missing model reads as not view-only; the send paths still stop, because keyboardPerm() is
// false then.
bool InputModel::isViewOnly() const {
  FfiModel* model = ffiModel();
  return model != nullptr && model->viewOnly;
}

bool InputModel::showMyCursor() const {
  FfiModel* model = ffiModel();
  return model != nullptr && model->showMyCursor;
}

bool InputModel::isViewCamera() const {
  FFI* ffi = parentFFI();
  return ffi != nullptr && ffi->connType() == ConnType::viewCamera;
}

std::optional<QString> InputModel::peerPlatform() const {
  FfiModel* model = ffiModel();
  if (model == nullptr) return std::nullopt;
  return model->pi().platform;
}

QString InputModel::peerVersion() const {
  FfiModel* model = ffiModel();
  return model ? model->pi().version : QString();
}

// The fallback of 1.0 matters because isInCurrentWindow() and the mapping to other windows divide
// by this ratio.
double InputModel::devicePixelRatio() const {
  CanvasModel* canvas = canvasModel();
  return canvas ? canvas->devicePixelRatio() : 1.0;
}

bool InputModel::useEdgeScroll() const {
  CanvasModel* canvas = canvasModel();
  return canvas != nullptr && canvas->scrollStyle() == ScrollStyle::scrolledge;
}

bool InputModel::inputSourceIsUi() const {
  WindowContext* context = windowContextOf();
  return context != nullptr &&
         context->stateGlobal().getInputSource() == QLatin1String(kInputSourceUi);
}

void InputModel::sendMouseText(const QString& text) {
  // Input the peer has refused to take from this side never leaves.
  if (!keyboardPerm()) return;
  // Nothing waits on the answer: the message is handed over without one.
  Pendrell* c = core();
  // A true answer means the message has been handed over, so the call below must not run as well
  // or the peer would get the message twice.
  if (c == nullptr || sessionSendMouseUnanswered(*c, sessionId(), text)) return;
  spawnCall([&] { return c->sessionSendMouse(sessionId(), text); },
            QStringLiteral("session_send_mouse"));
}

void InputModel::sendMouseMessage(const MouseMessage& message) {
  if (!keyboardPerm()) return;
  // Every pointer move comes here: the text is written on the stack and handed over as it is.
  char text[256];
  // A negative size means the buffer holds no usable text; the message is then built as a QString
  // instead.
  const qsizetype size = message.writeJson(text, sizeof text);
  Pendrell* c = core();
  if (c != nullptr && size >= 0 &&
      sessionSendMouseUnanswered(*c, sessionId(), QByteArrayView(text, size)))
    return;
  // The fallback tries the unanswered way once more before it makes the answered call, and it
  // returns without sending when there is no core.
  sendMouseText(size >= 0 ? QString::fromLatin1(text, size) : message.toJson());
}

// The mouse path

MouseEventMap InputModel::getMouseEvent(const PointerInput& event, MouseEventKind kind) {
  const bool upWithSameButtons = kind == MouseEventKind::mouseup && event.buttons == lastButtons;
  // Starts from the mask held before this event, so a release that reports 0 buttons still names
  // the ones just let go: after a press of 1, an up with 0 gives 1.
  int value = lastButtons;
  if (kind == MouseEventKind::mousemove && event.buttons != lastButtons) {
    // A second button pressed or released during a drag arrives as a move.
    const int difference = event.buttons - lastButtons;
    // With 1 held, a move that reports 3 has a difference of 2 and becomes a press of 2; a later
    // move that reports 1 has -2 and becomes a release of 2.
    if (difference > 0) {
      kind = MouseEventKind::mousedown;
      value = difference;
    } else {
      kind = MouseEventKind::mouseup;
      value = -difference;
    }
  } else if (kind != MouseEventKind::mousemove && event.buttons != 0) {
    // A press or release that reports buttons itself overrides the earlier mask.
    value = event.buttons;
  }
  // A release may still report the mask that was held. Keeping that mask would make the next
  // hover, with 0 buttons, look like a second release.
  lastButtons = upWithSameButtons ? 0 : event.buttons;
  return {value, kind};
}

MouseMessage& InputModel::modify(MouseMessage& message) const {
  message.ctrl = ctrl;
  message.shift = shift;
  message.alt = alt;
  message.command = command;
  return message;
}

// The result is the message as built, also when sendMouseMessage() withholds it for want of
// permission; it is empty only when processEventToPeer() gave none.
std::optional<MouseMessage> InputModel::handleMouse(MouseEventMap event, QPointF position,
                                                    bool onExit, bool moveCanvas, bool edgeScroll) {
  std::optional<MouseMessage> message =
      processEventToPeer(event, position, onExit, moveCanvas, edgeScroll);
  if (!message) return std::nullopt;
  modify(*message);
  sendMouseMessage(*message);
  return message;
}

// Does more than map: a move can scroll the canvas and updates the local cursor before it is known
// whether there is a message to send.
std::optional<MouseMessage> InputModel::processEventToPeer(MouseEventMap event, QPointF position,
                                                           bool onExit, bool moveCanvas,
                                                           bool edgeScroll) {
  if (isViewCamera()) return std::nullopt;
  // Must be set before the press branch below, whose refreshMousePos() does nothing until the
  // pointer has been seen.
  pointerSeen_ = true;
  const double x = position.x();
  // A position above the view counts as its top row: y = -4 becomes 0.
  const double y = std::max(0.0, position.y());
  if (checkPeerControlProtected(x, y)) return std::nullopt;
  const QLatin1StringView type = wireType(event.type);
  if (type.isEmpty()) pointerMovedAfterEnter = true;
  if (type == QLatin1StringView("down") && !pointerMovedAfterEnter) {
    // The peer's pointer is at the press position before the press.
    lastMousePos = QPointF(x, y);
    // This comes back into this method as a move, which sets pointerMovedAfterEnter, so it nests
    // one level deep and the next press does not repeat it.
    refreshMousePos();
  }
  const std::optional<QPointF> point =
      handlePointerDevicePos(PointerKind::mouse, type.isEmpty(), QString(type), x, y, event.buttons,
                             edgeScroll, moveCanvas, onExit);
  // A press or release needs a mapped point too, although its coordinates are not sent: without
  // one the whole event is dropped.
  if (!point) return std::nullopt;
  MouseMessage message;
  const auto button = mouseButtonOfMask(event.buttons);
  message.buttons = button ? mouseButtonName(*button) : QLatin1StringView("");
  message.type = type;
  if (type.isEmpty()) {
    message.x = truncateCoordinate(point->x());
    message.y = truncateCoordinate(point->y());
  } else {
    // A button carries no position and relies on the moves sent before it.
    message.x = 0;
    message.y = 0;
  }
  return message;
}

// True stops the event. While gotMouseControl is false, this side takes control only with a step
// of more than 12 on either axis. Each blocked step becomes the new reference, so slow movement
// never adds up: x going 100, 110, 120 stays blocked, while 100 to 113 takes control.
bool InputModel::checkPeerControlProtected(double x, double y) {
  CursorModel* cursor = cursorModel();
  if (cursor != nullptr) {
    if (cursor->isPeerControlProtected()) {
      // The position is recorded even while the event is blocked, so a later refresh or comparison
      // starts from where the pointer really is.
      lastMousePos = QPointF(x, y);
      return true;
    }
    if (!cursor->gotMouseControl) {
      if (std::abs(x - lastMousePos.x()) <= 12 && std::abs(y - lastMousePos.y()) <= 12) {
        lastMousePos = QPointF(x, y);
        return true;
      }
      cursor->gotMouseControl = true;
    }
  }
  lastMousePos = QPointF(x, y);
  return false;
}

void InputModel::refreshMousePos() {
  // Before the pointer has been over the view there is no position to send again: the zero
  // position would scroll the canvas to its corner and move the peer's pointer there.
  if (!pointerSeen_) return;
  // Built directly rather than by getMouseEvent(), so the repeated move leaves lastButtons as it
  // was and cannot turn into a press or release.
  handleMouse({0, MouseEventKind::mousemove}, lastMousePos, false, true, useEdgeScroll());
}

// The leaving position takes the ordinary move path, with onExit adding the setNearestEdge() step
// after the mapping.
void InputModel::tryMoveEdgeOnExit(QPointF position) {
  handleMouse({0, MouseEventKind::mousemove}, position, /*onExit=*/true);
}

// Waits for the core's call to finish, which keeps the down of tap() ahead of its up. Any type
// other than "down" goes out as "up".
TiedTask<void> InputModel::sendMouse(QString type, MouseButtons button) {
  // A view-only session sends no button either (the toolbar's and the mobile actions' too).
  if (!keyboardPerm() || isViewCamera() || isViewOnly()) co_return;
  MouseMessage message;
  // A button action names its type first.
  message.typeFirst = true;
  message.type =
      type == QLatin1String("down") ? QLatin1StringView("down") : QLatin1StringView("up");
  message.buttons = mouseButtonName(button);
  modify(message);
  Pendrell* c = core();
  if (c != nullptr) co_await c->sessionSendMouse(sessionId(), message.toJson());
}

TiedTask<void> InputModel::tap(MouseButtons button) {
  co_await sendMouse(QStringLiteral("down"), button);
  co_await sendMouse(QStringLiteral("up"), button);
}

TiedTask<void> InputModel::tapDown(MouseButtons button) {
  co_await sendMouse(QStringLiteral("down"), button);
}

TiedTask<void> InputModel::tapUp(MouseButtons button) {
  co_await sendMouse(QStringLiteral("up"), button);
}

// The coordinates are taken as the peer's own: neither the canvas nor the display rectangle is
// applied, only the fraction is cut off.
TiedTask<void> InputModel::moveMouse(double x, double y) {
  if (!keyboardPerm() || isViewCamera() || isViewOnly()) co_return;
  MouseMessage message;
  message.x = truncateCoordinate(x);
  message.y = truncateCoordinate(y);
  modify(message);
  Pendrell* c = core();
  if (c != nullptr) co_await c->sessionSendMouse(sessionId(), message.toJson());
}

TiedTask<void> InputModel::onMobileHome() {
  co_await tap(MouseButtons::wheel);
}

TiedTask<void> InputModel::onMobileApps() {
  co_await sendMouse(QStringLiteral("down"), MouseButtons::wheel);
  Clock* c = clock();
  // The 500 ms between down and up make this a long press, where onMobileHome() sends a plain tap
  // of the same button. Without a clock the up still follows, at once.
  if (c != nullptr) co_await c->sleep(std::chrono::milliseconds(500));
  co_await sendMouse(QStringLiteral("up"), MouseButtons::wheel);
}

TiedTask<void> InputModel::onMobileBack() {
  WindowContext* context = windowContextOf();
  // Without a session the peer counts as a current one.
  const QString version = parentFFI() ? peerVersion() : QStringLiteral("1.3.8");
  // A peer older than 1.3.8 gets a right click in place of the back button; at 1.3.8 itself the
  // comparison gives 0 and back is used.
  const bool old = context != nullptr && versionCmp(*context, version, QStringLiteral("1.3.8")) < 0;
  co_await tap(old ? MouseButtons::right : MouseButtons::back);
}

void InputModel::disposeSideButtonTracking() {
  // No input path of this program holds a side button down on its own, so there is nothing
  // to release here.
}

// The mapping to the peer's desktop

bool InputModel::isInCurrentWindow(double x, double y) const {
  if (!windowRect) return false;
  // The frame is divided by the ratio to match the event's units: at ratio 2 a frame 1600 wide
  // reaches to x = 800, borders included.
  const double r = devicePixelRatio();
  return x >= 0 && y >= 0 && x <= windowRect->width() / r && y <= windowRect->height() / r;
}

std::optional<QPointF> InputModel::handlePointerDevicePos(PointerKind kind, bool move,
                                                          QString eventType, double x, double y,
                                                          int buttons, bool edgeScroll,
                                                          bool moveCanvas, bool onExit) {
  // The order matters: the canvas is copied, perhaps replaced by another window's, then this view
  // may scroll, and the point is mapped through the copy. Mapping through the live canvas would
  // shift the point by the scroll it has just caused.
  CanvasModel* canvasModelPtr = canvasModel();
  FfiModel* model = ffiModel();
  if (canvasModelPtr == nullptr || model == nullptr) return std::nullopt;
  // The canvas as it is at the event, before the pointer moves it.
  CanvasCoords canvas = CanvasCoords::fromCanvasModel(*canvasModelPtr);
  std::optional<EdgeRect> remote = model->currentDisplaysRect;

  // The list and the frame arrive some time after the press; until then a drag outside the window
  // is mapped through this window's canvas.
  if (move && !remoteWindowCoords.isEmpty() && windowRect && !isInCurrentWindow(x, y)) {
    // A drag that left this window goes on in the remote window under the pointer, mapped
    // through that window's canvas; this canvas does not follow it.
    const double r = devicePixelRatio();
    if (const RemoteWindowCoords* other = findRemoteCoords(remoteWindowCoords, x, y, r)) {
      // If the other window's canvas cannot be read, nothing is replaced and the event goes on as
      // an ordinary move in this view.
      if (const auto otherCanvas = CanvasCoords::fromJson(other->canvas)) {
        canvas = *otherCanvas;
        const QRectF& rr = other->remoteRect;
        remote = EdgeRect{rr.left(), rr.top(), rr.right(), rr.bottom()};
        // Stops this canvas from scrolling and the local cursor from updating. The message still
        // goes out as a move, since its type was settled by the caller.
        move = false;
        // The offset is in frame units and the position is not, hence the division: at ratio 2,
        // with the other window 1600 to the right, x = 900 becomes 100.
        x -= other->relativeOffset.x() / r;
        y -= other->relativeOffset.y() / r;
      }
    }
  }

  // Scrolling and mapping both take the position relative to this view's edges, so this must come
  // before either.
  x -= canvasModelPtr->leftToEdge();
  y -= canvasModelPtr->topToEdge();
  if (move) {
    // Edge scrolling wins over moveCanvas when both are asked for, so the canvas is not moved
    // twice for one event.
    if (edgeScroll) {
      spawn(canvasModelPtr->edgeScrollMouse(x, y), QStringLiteral("edge scroll"));
    } else if (moveCanvas) {
      canvasModelPtr->moveDesktopMouse(x, y);
    }
    canvasModelPtr->updateLocalCursor();
  }
  // The test stands after the scrolling: a view without a display rectangle still follows the
  // pointer, it only has no point to send.
  if (!remote) return std::nullopt;
  QPointF point = viewToRemote(canvas, *remote, x, y);
  if (onExit) point = setNearestEdge(*remote, point.x(), point.y());
  return getPointInRemoteRect(true, peerPlatform().value_or(QString()), kind, eventType, *remote,
                              buttons, point.x(), point.y());
}

TiedTask<InputModel::OtherWindows> InputModel::fillRemoteCoordsAndGetCurFrame() {
  OtherWindows out;
  WindowContext* context = windowContextOf();
  if (context == nullptr) co_return out;
  out.list = co_await context->pendrellWinManager().getOtherRemoteWindowCoordsFromMain();
  const int windowId = context->bootWindowId().value_or(0);
  try {
    out.frame = co_await WindowController::fromWindowId(*context, windowId).getFrame();
  } catch (const OwnerGone&) {
    // OwnerGone ends the coroutine instead of being logged as a hidden window, so nothing below
    // runs after it.
    throw;
  } catch (...) {
    debugPrint(QStringLiteral("Failed to get frame of window ") + QString::number(windowId) +
               QStringLiteral(", it may be hidden"));
  }
  // The offsets are measured from this window's frame; without one the list is emptied rather than
  // returned with offsets that were never filled in.
  if (!out.frame) out.list.clear();
  // With this window at (100, 50) and the other at (1700, 50) the offset is (1600, 0), the amount
  // that handlePointerDevicePos() takes off after scaling.
  for (RemoteWindowCoords& c : out.list)
    c.relativeOffset = c.windowRect.topLeft() - out.frame->topLeft();
  co_return out;
}

// Both fields are stored after the wait with no suspension between them, so a move never finds the
// list without the frame. Without a frame neither is touched.
TiedTask<void> InputModel::collectOtherWindows() {
  OtherWindows other = co_await fillRemoteCoordsAndGetCurFrame();
  if (!other.frame) co_return;
  remoteWindowCoords += other.list;
  windowRect = other.frame;
}

TiedTask<void> InputModel::sendTouchScale(qint64 change) {
  if (!keyboardPerm() || isViewCamera()) co_return;
  if (Pendrell* c = core()) co_await c->sessionSendPointer(sessionId(), touchMessageScale(change));
}

// The image handlers

bool InputModel::sendGateOpen() const {
  // A view-only session lets pointer events through while showMyCursor is set. This is separate
  // from keyboardPerm(), which is tested again when a message is sent.
  return !isViewOnly() || showMyCursor();
}

void InputModel::onPointDownImage(const PointerInput& event) {
  debugPrint(QStringLiteral("onPointDownImage ") + pointerKindName(event.kind));
  stopFling = true;
  // Asks the next move to collect the other windows afresh, as they may have moved since the last
  // drag. This stands before the gates, so old coordinates go even when the press itself is not
  // sent.
  queryOtherWindowCoords = true;
  remoteWindowCoords.clear();
  windowRect.reset();
  if (!sendGateOpen() || isViewCamera()) return;
  // The press settles the device for what follows: after a touch press, moves and releases are
  // ignored here until a mouse press or hover sets this again.
  isPhysicalMouse.setValue(event.kind == PointerKind::mouse);
  const bool relative = relativeMouseMode.value();
  if (relative)
    relativeMouse_->updatePointerRegionTopLeftGlobal(event.position, event.localPosition);
  if (!isPhysicalMouse.value()) return;
  if (relative) {
    // getMouseEvent() runs in relative mode too, so lastButtons stays right when the mode is
    // switched while a button is held.
    spawn(relativeMouse_->sendRelativeMouseButton(getMouseEvent(event, MouseEventKind::mousedown)),
          QStringLiteral("relative mouse button"));
    return;
  }
  handleMouse(getMouseEvent(event, MouseEventKind::mousedown), event.position);
}

void InputModel::onPointUpImage(const PointerInput& event) {
  // A press without a drag leaves the query waiting; the release calls it off, so that no later
  // move starts it.
  queryOtherWindowCoords = false;
  if (!sendGateOpen() || isViewCamera()) return;
  const bool relative = relativeMouseMode.value();
  if (relative)
    relativeMouse_->updatePointerRegionTopLeftGlobal(event.position, event.localPosition);
  if (event.kind != PointerKind::mouse || !isPhysicalMouse.value()) return;
  if (relative) {
    spawn(relativeMouse_->sendRelativeMouseButton(getMouseEvent(event, MouseEventKind::mouseup)),
          QStringLiteral("relative mouse button"));
    return;
  }
  handleMouse(getMouseEvent(event, MouseEventKind::mouseup), event.position);
}

void InputModel::onPointMoveImage(const PointerInput& event) {
  if (!sendGateOpen() || isViewCamera() || event.kind != PointerKind::mouse) return;
  if (relativeMouseMode.value())
    relativeMouse_->updatePointerRegionTopLeftGlobal(event.position, event.localPosition);
  if (queryOtherWindowCoords) {
    // Cleared before the timer is set, so one press starts one collection however many moves
    // follow. The timer lets this move finish first, and with this object as its context it does
    // not fire once the model is destroyed.
    queryOtherWindowCoords = false;
    QTimer::singleShot(
        0, this, [this] { spawn(collectOtherWindows(), QStringLiteral("other remote windows")); });
  }
  if (!isPhysicalMouse.value()) return;
  // A true result ends the event, so no absolute position is sent on top of the relative move, and
  // lastButtons is left alone.
  if (relativeMouse_->handleRelativeMouseMove(event.localPosition)) return;
  handleMouse(getMouseEvent(event, MouseEventKind::mousemove), event.position, false, true,
              useEdgeScroll());
}

void InputModel::onPointHoverImage(const PointerInput& event) {
  stopFling = true;
  if (!sendGateOpen() || event.kind != PointerKind::mouse) return;
  if (relativeMouseMode.value())
    relativeMouse_->updatePointerRegionTopLeftGlobal(event.position, event.localPosition);
  // Brings the mouse back after a touch press has cleared the flag, without waiting for a click.
  isPhysicalMouse.setValue(true);
  if (relativeMouse_->handleRelativeMouseMove(event.localPosition)) return;
  handleMouse(getMouseEvent(event, MouseEventKind::mousemove), event.position, false, true,
              useEdgeScroll());
}

// Relative mouse mode

bool InputModel::setRelativeMouseMode(bool on) {
  return relativeMouse_->setRelativeMouseMode(on);
}

bool InputModel::isRelativeMouseModeSupported() const {
  return relativeMouse_->isSupported();
}

TiedTask<void> InputModel::updatePointerLockCenter() {
  co_await relativeMouse_->updatePointerLockCenter();
}

void InputModel::updateImageWidgetSize(QSizeF size) {
  relativeMouse_->updateImageWidgetSize(size);
}

void InputModel::onWindowFocus() {
  relativeMouse_->onWindowFocus();
}

void InputModel::onWindowBlur() {
  relativeMouse_->onWindowBlur();
}

void InputModel::exitRelativeMouseModeWithKeyRelease() {
  // Outside relative mode this must do nothing, or the modifiers in use would be released under
  // the user's hands.
  if (!relativeMouseMode.value()) return;
  if (Pendrell* c = core()) {
    // Both sides of each modifier are released whether held or not, so the peer is not left with
    // one down after the mode ends.
    for (const char* name :
         {"Control_L", "Control_R", "Alt_L", "Alt_R", "Shift_L", "Shift_R", "Meta_L", "Meta_R"}) {
      const QString key = QString::fromLatin1(name);
      spawnCall(
          [&] {
            return c->sessionInputKey(sessionId(), key, false, false, false, false, false, false);
          },
          QStringLiteral("session_input_key"));
    }
  }
  // The local flags go too; otherwise the next mouse message would still carry modifiers that the
  // peer has just seen released.
  resetModifiers();
  setRelativeMouseMode(false);
}

void InputModel::disposeRelativeMouseMode() {
  // Disposal comes first, while the callback and the observer are still attached, so anything it
  // reports still gets through.
  relativeMouse_->dispose();
  onRelativeMouseDisabled = nullptr;
  // Must come before the map entry is removed: a later change of the mode would otherwise insert
  // this peer's ID again.
  disconnect(&relativeMouseMode, nullptr, this, nullptr);
  FFI* ffi = parentFFI();
  WindowContext* context = windowContextOf();
  if (ffi == nullptr || context == nullptr || ffi->id().isEmpty()) return;
  const QString id = ffi->id();
  context->stateGlobal().relativeMouseModeState().update(
      [&](QMap<QString, bool>& map) { map.remove(id); });
}

TiedTask<void> InputModel::sendMobileRelativeMouseMove(double dx, double dy) {
  if (!keyboardPerm() || isViewCamera() || !isRelativeMouseModeSupported() ||
      !relativeMouseMode.value())
    co_return;
  // A NaN added once would stay in the sum and spoil each later move, so a value that is not
  // finite is skipped while the other axis still counts.
  if (std::isfinite(dx)) mobileRelativeX += dx;
  if (std::isfinite(dy)) mobileRelativeY += dy;
  // Whole units are sent and the fraction waits for the next call: two moves of 0.6 send nothing
  // and keep 0.6, then send 1 and keep 0.2. Truncation works towards zero, so negative moves
  // behave alike.
  const double ix = std::trunc(mobileRelativeX);
  const double iy = std::trunc(mobileRelativeY);
  mobileRelativeX -= ix;
  mobileRelativeY -= iy;
  if (ix == 0 && iy == 0) co_return;
  // The message is a list of text pairs, so the numbers are sent as strings too.
  RelativeMouseMessage message{{QStringLiteral("type"), QStringLiteral("move_relative")},
                               {QStringLiteral("x"), QString::number(qint64(ix))},
                               {QStringLiteral("y"), QString::number(qint64(iy))}};
  const QString yes = QStringLiteral("true");
  if (ctrl) message.append({QStringLiteral("ctrl"), yes});
  if (shift) message.append({QStringLiteral("shift"), yes});
  if (alt) message.append({QStringLiteral("alt"), yes});
  if (command) message.append({QStringLiteral("command"), yes});
  Pendrell* c = core();
  if (c != nullptr) co_await c->sessionSendMouse(sessionId(), relativeMouseMessageText(message));
}

}  // namespace orvanta
