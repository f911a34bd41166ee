// From a position in the session's view to a point on the peer's desktop: the canvas's offset or
// scroll and its scale are undone, the origin of the shown displays is added, and the result is
// snapped to, clamped into or filtered by the rectangle of those displays.
#pragma once

#include <QPointF>
#include <QString>
#include <optional>

#include "context/remote_window_coords.h"
#include "remote/model/canvas_model.h"
#include "remote/model/input_types.h"
#include "session/peer_info.h"

namespace orvanta {

// The view position (x0, y0), window edges already removed, as a point of the peer's desktop
// under the canvas and the remote rectangle.
QPointF viewToRemote(const CanvasCoords& canvas, const EdgeRect& remote, double x0, double y0);

// The point itself, snapped to an edge within 5 pixels, clamped, or none. strict is the pointer
// path's rule: a mouse point outside is dropped unless it is a left-button release.
std::optional<QPointF> getPointInRemoteRect(bool strict, const QString& peerPlatform,
                                            PointerKind kind, const QString& eventType,
                                            const EdgeRect& remote, int buttons, double x,
                                            double y);

// The nearest point on the rectangle's edge, where the pointer leaves the view.
QPointF setNearestEdge(const EdgeRect& remote, double x, double y);

// The entry whose window holds (x, y) of this window's view (device pixel ratio r); null when
// none does.
const RemoteWindowCoords* findRemoteCoords(const QList<RemoteWindowCoords>& list, double x,
                                           double y, double r);

}  // namespace orvanta
