/*
 * Small stateless helpers for views. The colour helpers compute their result from the arguments
 * and the current theme; loadIcon tries the bitmap asset first and the vector one second. The
 * periodic timer shares one callback object between the timer's connection, the immediate first
 * run and each coroutine still in flight.
 */
#include "shell/widgets/view_helpers.h"

#include <QPainter>
#include <QSvgRenderer>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "base/assets.h"
#include "base/spawn.h"
#include "shell/theme/my_theme.h"

namespace orvanta {

quint32 str2argb(const QString& text, int alpha) {
  quint64 h = 0;  // two's-complement arithmetic: unsigned wrap-around
  for (const QChar c : text) h = 31 * h + c.unicode();
  // The mask drops bit 15 and all above bit 23, leaving the top byte free for alpha. "ab" gives 31
  // * 97 + 98 = 3105, so 0xFF000C21 at alpha 255. Alpha wraps: 256 counts as 0.
  return (static_cast<quint32>(alpha & 0xFF) << 24) | static_cast<quint32>(h & 0xFF7FFF);
}

QColor str2color(const QString& text, int alpha) {
  return QColor::fromRgba(str2argb(text, alpha));
}

namespace {

using PeriodicCallback = std::function<QCoro::Task<void>()>;

// Each run holds the callback until it is done: a coroutine callback keeps its captures in the
// function object, which must outlive every run that is still waiting.
QCoro::Task<void> runPeriodic(std::shared_ptr<const PeriodicCallback> callback) {
  co_await (*callback)();
}

}  // namespace

QTimer* periodic_immediate(std::chrono::milliseconds period,
                           std::function<QCoro::Task<void>()> callback, QObject* parent) {
  auto* timer = new QTimer(parent);
  auto shared = std::make_shared<const PeriodicCallback>(std::move(callback));
  auto run = [shared] { spawn(runPeriodic(shared), QStringLiteral("periodic_immediate")); };
  QObject::connect(timer, &QTimer::timeout, timer, run);
  timer->start(period);
  // The timer is the context object here, so deleting it cancels this first run; stopping it does
  // not.
  QTimer::singleShot(0, timer, run);
  return timer;
}

QPixmap loadIcon(int size) {
  QPixmap bitmap(assetPath(QStringLiteral("assets/icon.png")));
  if (!bitmap.isNull())
    return bitmap.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QSvgRenderer svg(assetPath(QStringLiteral("assets/icon.svg")));
  if (!svg.isValid()) return {};
  QPixmap vector(size, size);
  // A new pixmap's content is undefined, and the SVG need not cover every pixel.
  vector.fill(Qt::transparent);
  QPainter painter(&vector);
  svg.render(&painter);
  return vector;
}

std::optional<QColor> disabledTextColor(const QWidget* widget, bool enabled) {
  if (enabled) return std::nullopt;
  const std::optional<QColor> title = MyTheme::currentTheme(widget).titleLarge.color;
  if (!title) return std::nullopt;
  QColor color = *title;
  // 255 * 0.6 is 153, which replaces any alpha the theme colour had.
  color.setAlpha(qRound(255 * 0.6));
  return color;
}

}  // namespace orvanta
