// What one window hands another when a session moves there, or one of its displays opens in a
// window of its own: a copy of the events that set the session up (the peer description, the
// cursor images and the current cursor, the permissions, the connection kind), as one JSON text.
#pragma once

#include <QMap>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "session/event_json.h"

namespace orvanta {

// Permission name to granted; shared by the session's state and its cache.
using PermissionMap = QMap<QString, bool>;

class CachedPeerData {
 public:
  CachedPeerData() = default;

  // Carried from the text form only; this program writes it empty.
  EventMap updatePrivacyMode = EventMap::object();
  // The "peer_info" event without "resolutions", kept up to date by the display events.
  EventMap peerInfo = EventMap::object();
  // The newest cursor image of each cursor id, in the order those images came.
  std::vector<EventMap> cursorDataList;
  EventMap lastCursorId = EventMap::object();
  std::shared_ptr<PermissionMap> permissions = std::make_shared<PermissionMap>();
  bool secure = false;
  bool direct = false;
  QString streamType;

  // Keeps event as the newest image of its cursor id: an earlier image of that id goes.
  void addCursorData(const EventMap& event);

  // {"updatePrivacyMode":…,"peerInfo":…,"cursorDataList":…,"lastCursorId":…,"permissions":…,
  //  "secure":…,"direct":…,"streamType":…}
  QString toString() const;
  // Every key is required with its kind; otherwise prints why and gives nothing.
  static std::optional<CachedPeerData> fromString(const QString& text);
};

}  // namespace orvanta
