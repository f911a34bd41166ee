// The sub-model of a session object for the remote cursor: where it is in the peer's desktop
// coordinates, which image it shows (decoded from the peer's cursor shapes and cached by id), the
// origin of the displays shown, and whether the peer or the local user holds the mouse
// (peer-control protection).
#pragma once

#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <string_view>

#include "base/tied_task.h"
#include "context/remote_window_coords.h"
#include "session/event_json.h"
#include "session/ffi_sub_model.h"

namespace orvanta {

struct CursorData;

// The RGBA bytes of a cursor's "colors" text: a JSON array of integers 0 … 255, exactly expected
// of them. Nothing for anything else (malformed, a value out of range, too few or too many).
std::optional<QByteArray> parseCursorColors(std::string_view text, size_t expected);

class CursorModel : public FfiSubModel {
  Q_OBJECT
 public:
  // Its slot among a session object's models (FFI::model<CursorModel>()).
  static const int sessionSlot;
  explicit CursorModel(FFI& parent);
  ~CursorModel() override;

  struct CachedImage {
    QImage image;
    double hotx = 0;
    double hoty = 0;
  };

  // The current cursor's image to paint (premultiplied ARGB), null before the first.
  const QImage& image() const { return image_; }
  // The record of the current cursor, null when its id was never sent as data.
  CursorData* cache() const { return cache_.get(); }
  const QHash<QString, CachedImage>& cachedImages() const { return cachedImages_; }
  const QSet<QString>& cachedKeys() const { return cachedKeys_; }
  void addKey(const QString& key) { cachedKeys_.insert(key); }
  double x() const { return x_; }
  double y() const { return y_; }
  QPointF offset() const { return {x_, y_}; }
  double hotx() const { return hotx_; }
  double hoty() const { return hoty_; }
  QPointF displayOrigin() const { return displayOrigin_; }
  // Set from the "id" of each "cursor_data" and "cursor_id" event before this model hears of it.
  QString cursorId = QStringLiteral("-1");
  bool gotMouseControl = true;
  qint64 lastPeerMouse() const { return lastPeerMouse_; }
  QString peerId;

  // The canvas's scale and device pixel ratio.
  double scale() const;
  double devicePixelRatio() const;
  // The rectangle of the peer's desktop that the view shows.
  QRectF getVisibleRect() const;
  // The remote position of a view point.
  QPointF getNewPos(double x, double y, double adjust) const;
  // The remote position of a view point when it lies in the visible rectangle and in the current
  // displays rectangle (edges included).
  std::optional<QPointF> getRemotePosInRect(QPointF point) const;
  bool isInRemoteRect(QPointF point) const { return getRemotePosInRect(point).has_value(); }

  // A "cursor_position" event {"x", "y"}; raises EventValueError for unreadable numbers.
  void updateCursorPosition(const EventMap& event, const QString& peerId);
  // True within the first 2 s after the first cursor position.
  bool isConnIn2Secs();
  // The peer moved its cursor less than 1000 ms ago: the local pointer is withheld.
  bool isPeerControlProtected() const;

  // A "cursor_data" event; a shape whose fields or pixels do not read is refused and changes
  // nothing (fields that are no numbers raise EventValueError).
  TiedTask<void> updateCursorData(EventMap event);
  // A "cursor_id" event.
  void updateCursorId();

  void updateDisplayOrigin(double x, double y, bool updateCursorPos = true);
  void moveLocal();

  void disposeImages();
  void clear();

  // Touch moves, positions in view coordinates.
  // Rectangles of the view where touch moves are blocked, or all of them; nothing in this
  // program sets them, so nothing is blocked.
  std::optional<QRectF> keyHelpToolsRect;
  bool keyHelpToolsVisible = false;
  QList<QRectF> blockedRects;
  bool blockEvents = false;
  // The last touch move was blocked.
  bool lastIsBlocked = false;
  // This window's frame and the other remote windows, between a pan's start and its end.
  std::optional<QRectF> windowRect;
  QList<RemoteWindowCoords> remoteWindowCoords;

  bool shouldBlock(double x, double y) const;
  // Places the cursor at a view point inside the remote rectangle and moves the peer's mouse
  // there; false when blocked or outside.
  TiedTask<bool> move(double x, double y);
  TiedTask<void> updatePan(QPointF delta, QPointF localPosition, bool touchMode);
  // At the next turn of the event loop, reads the other remote windows and this one's frame.
  void trySetRemoteWindowCoords();
  void clearRemoteWindowCoords();

 signals:
  void changed();
  // The input model moves the peer's mouse to (x, y) on it.
  void peerMouseMoveRequested(double x, double y);

 private:
  bool updateCurData();
  bool isInCurrentWindow(double x, double y) const;
  TiedTask<void> handleTouchMode(QPointF delta, QPointF localPosition);
  TiedTask<void> handleMouseModePan(QPointF delta);
  TiedTask<void> fillWindowCoords();

  QImage image_;
  QHash<QString, CachedImage> cachedImages_;
  std::shared_ptr<CursorData> cache_;
  QHash<QString, std::shared_ptr<CursorData>> cachedData_;
  QSet<QString> cachedKeys_;
  double x_ = -10000;
  double y_ = -10000;
  double hotx_ = 0;
  double hoty_ = 0;
  QPointF displayOrigin_{0, 0};
  std::optional<qint64> firstPositionTime_;
  // Counts the pans: an answer about the other windows is kept only for the pan that asked.
  int windowCoordsGeneration_ = 0;
  qint64 lastPeerMouse_ = 0;
};

// The cursor record that windows exchange when the cursor crosses from one to another.
struct CursorCoords {
  QPointF offset;
  static CursorCoords fromCursorModel(const CursorModel& model) { return {model.offset()}; }
  // {"offset_x", "offset_y"} as reals.
  QString toJson() const;
  // Both must be numbers; none otherwise.
  static std::optional<CursorCoords> fromJson(const QJsonObject& json);
};

}  // namespace orvanta
