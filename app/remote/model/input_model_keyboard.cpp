// Keys: the filters, the record of held modifiers and keys, the key event to the core, and the
// release of what is held when the view loses the focus.
#include "base/platform/key_codes.h"
#include "base/spawn.h"
#include "context/platform_ffi.h"
#include "context/state_global.h"
#include "context/window_context.h"
#include "remote/model/input_model.h"
#include "remote/model/relative_mouse_model.h"
#include "session/ffi.h"

namespace orvanta {

namespace {

bool isModifier(LogicalKey key) {
  return ToReleaseKeys::slotOf(key).has_value();
}

}  // namespace

void InputModel::updateModifierFlags() {
  // A modifier is held while either of its keys is: releasing one of two held Shift keys keeps
  // shift, so the next click still carries it.
  using S = ToReleaseKeys;
  const ToReleaseKeys& k = toReleaseKeys;
  shift = k.held(S::shiftLeft) || k.held(S::shiftRight);
  ctrl = k.held(S::controlLeft) || k.held(S::controlRight);
  alt = k.held(S::altLeft) || k.held(S::altRight);
  command = k.held(S::metaLeft) || k.held(S::metaRight) || k.held(S::superKey);
}

bool InputModel::handleKeyEvent(const KeyInput& event) {
  if (isViewOnly() || isViewCamera() || !inputSourceIsUi()) return true;
  // The Windows keys stay on this side.
  if (event.logical == LogicalKey::metaLeft || event.logical == LogicalKey::metaRight ||
      event.physical == kHidMetaLeft || event.physical == kHidMetaRight)
    return true;
  // Ctrl+Alt leaves relative mouse mode; the key that completed it is not the peer's.
  if (relativeMouse_->handleKeyEvent(event, alt, command, ctrl)) return true;
  if (event.kind == KeyEventKind::down) {
    toReleaseKeys.updateKeyDown(event);
    if (!isModifier(event.logical)) {
      heldKeys_.removeIf([&](const KeyInput& k) { return k.physical == event.physical; });
      KeyInput up = event;
      up.kind = KeyEventKind::up;
      up.character.clear();
      heldKeys_ << up;
    }
  } else if (event.kind == KeyEventKind::up) {
    toReleaseKeys.updateKeyUp(event);
    heldKeys_.removeIf([&](const KeyInput& k) { return k.physical == event.physical; });
  }
  if (event.kind != KeyEventKind::repeat) updateModifierFlags();
  newKeyboardMode(event.character, static_cast<int>(event.physical & 0xFFFF),
                  event.kind != KeyEventKind::up);
  return true;
}

void InputModel::newKeyboardMode(const QString& character, int usbHid, bool down) {
  // Keys the peer has refused to take from this side, or that a view-only session would send
  // (the hardware keys of the toolbar), never leave.
  if (!keyboardPerm() || isViewOnly()) return;
  Pendrell* c = core();
  if (c == nullptr) return;
  const int lockModes = lockKeysSource ? lockKeysSource().modes() : 0;
  spawnCall(
      [&] { return c->sessionHandleUiKeyEvent(sessionId(), character, usbHid, lockModes, down); },
      QStringLiteral("session_handle_ui_key_event"));
}

void InputModel::enterOrLeave(bool enter) {
  // Nothing stays down on the peer once the view has lost the keyboard: first the modifiers,
  // then every other key still held.
  for (const KeyInput& up : toReleaseKeys.release()) handleKeyEvent(up);
  const QList<KeyInput> held = heldKeys_;
  for (const KeyInput& up : held) handleKeyEvent(up);
  heldKeys_.clear();
  pointerMovedAfterEnter = false;
  pointerInsideImage = enter;
  lastWheelTime = 0;
  if (!enter) resetModifiers();
  relativeMouse_->onEnterOrLeaveImage(enter);
  flingTimer.cancel();
  fling = false;
  Pendrell* c = core();
  if (c == nullptr) return;
  if (!inputSourceIsUi()) {
    try {
      c->sessionEnterOrLeave(sessionId(), enter);
    } catch (...) {
      reportUncaughtTaskError(QStringLiteral("session_enter_or_leave"), std::current_exception());
    }
  }
  if (enter)
    spawnCall([&] { return c->setCurSessionId(sessionId()); },
              QStringLiteral("set_cur_session_id"));
}

void InputModel::resetModifiers() {
  shift = false;
  ctrl = false;
  alt = false;
  command = false;
}

TiedTask<void> InputModel::updateKeyboardMode() {
  Pendrell* c = core();
  if (c == nullptr) co_return;
  const std::optional<QString> mode = co_await c->sessionGetKeyboardMode(sessionId());
  keyboardMode = mode.value_or(QStringLiteral("legacy"));
}

TiedTask<void> InputModel::tapHidKey(int usage) {
  // The core takes "ui_key" as the mark of a key given by its usage alone.
  newKeyboardMode(QStringLiteral("ui_key"), usage, true);
  Clock* c = clock();
  if (c != nullptr) co_await c->sleep(std::chrono::milliseconds(100));
  newKeyboardMode(QStringLiteral("ui_key"), usage, false);
}

TiedTask<void> InputModel::onMobilePower() {
  co_await tapHidKey(0x66);
}

TiedTask<void> InputModel::onMobileVolumeDown() {
  co_await tapHidKey(0x81);
}

TiedTask<void> InputModel::onMobileVolumeUp() {
  co_await tapHidKey(0x80);
}

}  // namespace orvanta
