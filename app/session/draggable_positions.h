// Where the floating panels of a session page stand (the chat window, the bar of Android
// navigation keys): one position per panel, kept as a UI option of this computer and written
// 500 ms after the last change, so that a drag writes once. The window holds one set of them.
#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>
#include <optional>

#include "base/clock.h"

namespace orvanta {

class WindowContext;

class DraggableKeyPosition {
 public:
  // The position of a panel that was never placed.
  static constexpr double kInvalid = -999999;
  static constexpr std::chrono::milliseconds kStoreDelay{500};

  explicit DraggableKeyPosition(QString key) : key_(std::move(key)) {}
  DraggableKeyPosition(const DraggableKeyPosition&) = delete;
  DraggableKeyPosition& operator=(const DraggableKeyPosition&) = delete;
  // A change still waiting for its store is written now.
  ~DraggableKeyPosition();

  // The stored text "x,y" as a position; the invalid position for an empty text, anything but
  // two comma-separated parts, or a part that is not a number.
  static QPointF parse(const QString& text);
  // "x,y", each as the shortest text of a real number with ".0" on whole values.
  static QString format(QPointF pos);

  // Reads the stored position and makes the store's timer; before the first update.
  void load(WindowContext& context);
  // Sets the position and restarts the 500 ms wait before it is stored.
  void update(QPointF pos);
  bool isInvalid() const;
  // Keeps a panel of w x h times scale inside a screen of screenSize, 28 px clear of its
  // bottom; a position that changes is updated (and stored later).
  void tryAdjust(double w, double h, double scale, QSizeF screenSize);
  // Writes a waiting change at once.
  void flush();

  const QString& key() const { return key_; }
  QPointF pos() const { return pos_; }
  bool storePending() const { return store_.isActive(); }

 private:
  void store();

  QString key_;
  QPointF pos_{kInvalid, kInvalid};
  WindowContext* context_ = nullptr;
  ClockTimer store_;
};

// The window's positions of the floating panels, in the order they load.
class DraggablePositions {
 public:
  DraggableKeyPosition chat{QStringLiteral("draggablePositionChat")};
  DraggableKeyPosition mobileActions{QStringLiteral("draggablePositionMobile")};
  DraggableKeyPosition iOS{QStringLiteral("draggablePositionIOS")};

  void load(WindowContext& context);
  void flush();
};

}  // namespace orvanta
