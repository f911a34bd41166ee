/*
 * Remembers where draggable panels were left. A move changes the position in memory at once and
 * schedules a delayed write of it as "x,y" text; flush brings a pending write forward, and the
 * destructor calls it so that a late move isn't lost. load must come first, because without a
 * context positions are neither read nor written.
 */
#include "session/draggable_positions.h"

#include <QStringList>
#include <cmath>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "context/last_window_position.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"

namespace orvanta {

DraggableKeyPosition::~DraggableKeyPosition() {
  flush();
}

QPointF DraggableKeyPosition::parse(const QString& text) {
  const QPointF invalid(kInvalid, kInvalid);
  if (text.isEmpty()) return invalid;
  const QStringList parts = text.split(QLatin1Char(','));
  // "120, 40.5" gives (120, 40.5), as spaces around a number are trimmed; "120" and "1,2,3" are
  // invalid.
  if (parts.size() != 2) return invalid;
  bool okX = false;
  bool okY = false;
  const double x = parts[0].trimmed().toDouble(&okX);
  const double y = parts[1].trimmed().toDouble(&okY);
  // A position that is no place on a screen ("nan", "inf") is no position either.
  if (!okX || !okY || !std::isfinite(x) || !std::isfinite(y)) return invalid;
  return {x, y};
}

QString DraggableKeyPosition::format(QPointF pos) {
  return windowFrameNumberText(pos.x()) + QLatin1Char(',') + windowFrameNumberText(pos.y());
}

void DraggableKeyPosition::load(WindowContext& context) {
  // Kept before the read, so later moves are stored even if reading fails.
  context_ = &context;
  try {
    pos_ = parse(readOption(context, RuntimeOption{OptionStore::LocalUi, key_}));
  } catch (const std::exception& e) {
    // Unreadable counts as never stored: the panel's owner places it.
    debugPrint(QStringLiteral("Failed to load ") + key_ + QStringLiteral(": ") +
               QString::fromUtf8(e.what()));
  }
}

void DraggableKeyPosition::update(QPointF pos) {
  pos_ = pos;
  if (context_ == nullptr) return;
  // The callback reads pos_ when it runs, so it writes the latest position rather than the one
  // given here.
  store_ = context_->clock().singleShot(kStoreDelay, [this] { store(); });
}

bool DraggableKeyPosition::isInvalid() const {
  return pos_ == QPointF(kInvalid, kInvalid);
}

void DraggableKeyPosition::tryAdjust(double w, double h, double scale, QSizeF screenSize) {
  const double ws = w * scale;
  const double hs = h * scale;
  double x = pos_.x();
  double y = pos_.y();
  // The bottom keeps clear of the window's border and bars.
  constexpr double kBottomMargin = 28;
  // For a 300 x 200 panel at scale 1 on a 1000 x 800 screen, (900, 700) becomes (700, 572), where
  // 572 = 800 - 28 - 200.
  if (x + ws > screenSize.width()) x = screenSize.width() - ws;
  if (y + hs > screenSize.height() - kBottomMargin) y = screenSize.height() - kBottomMargin - hs;
  // Comes last so that the top left corner wins: a panel wider than the screen gets a negative x
  // above and ends at 0.
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  // A position that already fits schedules no write.
  if (QPointF(x, y) != pos_) update({x, y});
}

void DraggableKeyPosition::flush() {
  if (!store_.isActive()) return;
  // Cancelled first, so the timer doesn't write the same position again.
  store_.cancel();
  store();
}

void DraggableKeyPosition::store() {
  if (context_ == nullptr) return;
  try {
    spawn(writeOption(*context_, RuntimeOption{OptionStore::LocalUi, key_}, format(pos_)),
          QStringLiteral("store ") + key_);
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("Failed to store ") + key_ + QStringLiteral(": ") +
               QString::fromUtf8(e.what()));
  }
}

void DraggablePositions::load(WindowContext& context) {
  chat.load(context);
  mobileActions.load(context);
  iOS.load(context);
}

void DraggablePositions::flush() {
  chat.flush();
  mobileActions.flush();
  iOS.flush();
}

}  // namespace orvanta
