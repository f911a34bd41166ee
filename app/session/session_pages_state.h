// What the session pages of one window share: which peers' next page disposal keeps the core
// session open (a session handed to another window), when the toolbar last toggled privacy mode,
// the sessions whose Wayland keyboard consent was given in this run, and the stored positions of
// the floating panels. One per window, made on first use.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <optional>

#include "session/draggable_positions.h"

namespace orvanta {

class WindowContext;

struct SessionPagesState {
  // Peer ID -> false: the next disposal of that peer's page keeps its core session.
  QHash<QString, bool> remoteCloseSessionOnDispose;
  QHash<QString, bool> cameraCloseSessionOnDispose;
  // When the toolbar last switched privacy mode (the window clock's milliseconds).
  std::optional<qint64> togglePrivacyModeTime;
  QSet<QString> waylandKeyboardPromptSuppressedConnectionIds;
  // Loaded when the state is made.
  DraggablePositions draggablePositions;
};

// The window's state, made (and its positions loaded) on first use.
SessionPagesState& sessionPagesState(WindowContext& context);
DraggablePositions& draggablePositions(WindowContext& context);

// The consent to type on a Wayland peer, given once per connection (by session id text).
bool isWaylandKeyboardPromptSuppressedForConnection(WindowContext& context,
                                                    const QString& sessionId);
void setWaylandKeyboardPromptSuppressedForConnection(WindowContext& context,
                                                     const QString& sessionId);
void clearWaylandKeyboardPromptSuppressedForConnection(WindowContext& context,
                                                       const QString& sessionId);
// Whether the consent dialog is needed: only for a Wayland peer, without the stored permission,
// for a connection not yet consented to.
bool shouldShowWaylandKeyboardPrompt(WindowContext& context, bool persistedAllowed,
                                     const QString& sessionId, bool isWaylandPeer);

// Whether the privacy-mode toggle lies more than 3 s before nowMs (or never happened): only
// then may a page rebuild dismiss the session's dialogs.
bool privacyToggleSettled(const SessionPagesState& state, qint64 nowMs);

}  // namespace orvanta
