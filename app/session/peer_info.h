// The peer description of a session: who the peer is, its displays and their geometry, the
// display the session shows (-1: all), the resolutions it offers, its feature flags and platform
// facts; and the readers that turn event maps into displays and resolutions.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

#include "base/observable.h"
#include "session/event_json.h"

namespace orvanta {

struct Display {
  double x = 0;
  double y = 0;
  int width = 1080;
  int height = 720;
  // The peer draws the cursor into the frames.
  bool cursorEmbedded = false;
  // -1: not reported; 0 and 0: a virtual display.
  int originalWidth = -1;
  int originalHeight = -1;
  double scale = 1.0;

  // The display shows its original resolution (at its scale when that is above 1.0).
  bool isOriginalResolution() const;
  bool isOriginalResolutionSet() const { return originalWidth != -1 && originalHeight != -1; }
  bool isVirtualDisplayResolution() const { return originalWidth == 0 && originalHeight == 0; }

  // Original size and scale do not count.
  bool operator==(const Display& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height &&
           cursorEmbedded == o.cursorEmbedded;
  }
};

// A rectangle by its edges, in the peer's desktop pixels.
struct EdgeRect {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  double width() const { return right - left; }
  double height() const { return bottom - top; }
  bool operator==(const EdgeRect&) const = default;
};

struct Resolution {
  int width = 0;
  int height = 0;
  bool operator==(const Resolution&) const = default;
  // "Resolution(1920,1080)"
  QString toString() const;
};

struct Features {
  bool privacyMode = false;
};

class PeerInfo : public QObject {
  Q_OBJECT
 public:
  explicit PeerInfo(QObject* parent = nullptr);

  QString version;
  QString username;
  QString hostname;
  QString platform;
  bool sasEnabled = false;
  bool isSupportMultiUiSession = false;
  int currentDisplay = 0;
  int primaryDisplay = -1;
  Observable<QList<Display>> displays;
  Features features;
  QList<Resolution> resolutions;
  EventMap platformAdditions = EventMap::object();
  Observable<int> displaysCount{0};
  Observable<bool> isSet{false};

  bool isWayland() const;
  bool isHeadless() const;
  bool isInstalled() const;
  bool isAmyuniIdd() const;
  bool isPendrellIdd() const;
  int amyuniVirtualDisplayCount() const;
  QList<int> PendrellVirtualDisplays() const;

  // All displays while all are shown; the current one when it exists; else none.
  QList<Display> getCurDisplays() const;
  // The current display, the first one when the current index is -1 or out of range.
  std::optional<Display> tryGetDisplay() const;
  // The display at index (the current one by default) when it exists; -1 gives none.
  std::optional<Display> tryGetDisplayIfNotAllDisplay(
      std::optional<int> index = std::nullopt) const;
  bool cursorEmbedded() const;
  double scaleOfDisplay(int index) const;
  std::optional<EdgeRect> getDisplayRect(int index) const;
  int displayCount() const { return int(displays.value().size()); }

  // Tells the listeners that the description changed.
  void notify() { emit changed(); }

 signals:
  void changed();
};

// A display from a display map of "peer_info" or "sync_peer_info" (see the event contracts).
// Raises EventValueError when a value has a kind the contract does not allow.
Display evtToDisplay(const EventMap& map);
// The displays of the JSON text of a list of display maps; raises EventValueError.
QList<Display> displaysFromText(const QString& text);
// The resolutions of the JSON text of a list, or of a map with the list under "resolutions":
// items with both sides integers above 0, largest width first, then largest height. Raises
// EventValueError when the text is not such a list.
QList<Resolution> parseResolutions(const QString& text);
// The union of the displays, left/top/right/bottom; with scaling each size is divided by the
// display's scale when above 1.0. None for an empty list.
std::optional<EdgeRect> unionRect(const QList<Display>& displays, bool scaled);

}  // namespace orvanta
