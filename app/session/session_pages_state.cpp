/*
 * Reaches the session state kept by the window and decides from it whether to ask for Wayland
 * keyboard consent, which stays given for a session id until that id is removed, and whether the
 * last privacy toggle is old enough.
 */
#include "session/session_pages_state.h"

#include "context/window_context.h"

namespace orvanta {

SessionPagesState& sessionPagesState(WindowContext& context) {
  return context.sessionPagesState();
}

DraggablePositions& draggablePositions(WindowContext& context) {
  return sessionPagesState(context).draggablePositions;
}

bool isWaylandKeyboardPromptSuppressedForConnection(WindowContext& context,
                                                    const QString& sessionId) {
  return sessionPagesState(context).waylandKeyboardPromptSuppressedConnectionIds.contains(
      sessionId);
}

void setWaylandKeyboardPromptSuppressedForConnection(WindowContext& context,
                                                     const QString& sessionId) {
  sessionPagesState(context).waylandKeyboardPromptSuppressedConnectionIds.insert(sessionId);
}

void clearWaylandKeyboardPromptSuppressedForConnection(WindowContext& context,
                                                       const QString& sessionId) {
  sessionPagesState(context).waylandKeyboardPromptSuppressedConnectionIds.remove(sessionId);
}

bool shouldShowWaylandKeyboardPrompt(WindowContext& context, bool persistedAllowed,
                                     const QString& sessionId, bool isWaylandPeer) {
  // Either condition settles the answer alone, so the remembered consent matters only for a
  // Wayland peer without the stored permission.
  if (!isWaylandPeer || persistedAllowed) return false;
  return !isWaylandKeyboardPromptSuppressedForConnection(context, sessionId);
}

// With no toggle recorded the test stops before reading the empty optional. A toggle at 10000 is
// unsettled at 13000 and settled at 13001.
bool privacyToggleSettled(const SessionPagesState& state, qint64 nowMs) {
  // Strictly more than 3 s; the window clock counts milliseconds.
  return !state.togglePrivacyModeTime || nowMs - *state.togglePrivacyModeTime > 3000;
}

}  // namespace orvanta
