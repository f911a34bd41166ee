/*
 * Keeps a window's fullscreen and maximized flags with the sizes derived from them, a cached input
 * source, and the last resolution choice per peer and display. Both flag setters go through
 * refreshResizeEdgeSize, which reads the flags, so it has to run after the new value is stored.
 */
#include "context/state_global.h"

#include <QPointer>

#include "base/debug_print.h"
#include "context/last_window_position.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"

namespace orvanta {

StateGlobal::StateGlobal(WindowContext& context) : context_(context) {}

void StateGlobal::refreshResizeEdgeSize() {
  resizeEdgeSize_ = (fullscreen_.value() || isMaximized_.value()) ? 0.0 : kWindowResizeEdgeSize;
}

void StateGlobal::setFullscreen(bool value, bool procWnd) {
  if (value == fullscreen_.value()) return;
  fullscreen_ = value;
  showTabBar_ = !value;
  refreshResizeEdgeSize();
  debugPrint(QStringLiteral("fullscreen: %1, resizeEdgeSize: %2")
                 .arg(windowFrameFlagText(value), windowFrameNumberText(resizeEdgeSize_.value())));
  windowBorderWidth_ = value ? 0.0 : kWindowBorderWidth;
  if (procWnd && fullscreenRequest_) fullscreenRequest_(windowId_, value);
}

void StateGlobal::setMaximized(bool value) {
  // While fullscreen, isMaximized_ keeps its earlier value, and the resize edge is computed from
  // that value when fullscreen ends.
  if (fullscreen_.value()) return;
  if (value != isMaximized_.value()) {
    isMaximized_ = value;
    refreshResizeEdgeSize();
  }
  // Set even when the flag is unchanged: leaving fullscreen restores the full border width, and a
  // repeated setMaximized(true) must still bring it back to 0.
  windowBorderWidth_ = value ? 0.0 : kWindowBorderWidth;
}

QString StateGlobal::getInputSource(bool force) {
  // An empty answer does not count as cached, so the next call asks the core again.
  if (force || inputSource_.isEmpty()) inputSource_ = core(context_).mainGetInputSource();
  return inputSource_;
}

TiedTask<void> StateGlobal::setInputSource(QUuid sessionId, QString value) {
  Pendrell& core = orvanta::core(context_);
  co_await core.mainSetInputSource(sessionId, value);
  // Read back instead of storing value, so the cache holds what the core reports after the change.
  inputSource_ = core.mainGetInputSource();
}

void StateGlobal::setLastResolutionGroupValue(const QString& peerId, int display,
                                              std::optional<QString> value) {
  lastResolutionGroupValues_[peerId][display] = std::move(value);
}

std::optional<QString> StateGlobal::getLastResolutionGroupValue(const QString& peerId,
                                                                int display) const {
  auto peer = lastResolutionGroupValues_.constFind(peerId);
  if (peer == lastResolutionGroupValues_.constEnd()) return std::nullopt;
  auto choice = peer->constFind(display);
  if (choice == peer->constEnd()) return std::nullopt;
  // A stored nullopt looks the same to the caller as no entry.
  return *choice;
}

void StateGlobal::resetLastResolutionGroupValues(const QString& peerId) {
  lastResolutionGroupValues_[peerId] = {};
}

bool isInputSourceUi(WindowContext& context) {
  return context.stateGlobal().getInputSource() == QLatin1String(kInputSourceUi);
}

}  // namespace orvanta
