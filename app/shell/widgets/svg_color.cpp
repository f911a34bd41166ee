#include "shell/widgets/svg_color.h"

#include <QFile>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <QTransform>

#include "base/assets.h"

namespace orvanta {

QPixmap svgColor(const QPixmap& picture, const std::optional<QColor>& color) {
  if (!color || picture.isNull()) return picture;
  QPixmap out = picture;
  QPainter painter(&out);
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(out.rect(), *color);
  return out;
}

namespace {

QPixmap drawSvgPicture(const QString& asset, QSize size, const std::optional<QColor>& color,
                       int quarterTurns, qreal devicePixelRatio) {
  QPixmap pixmap(size * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  QSvgRenderer renderer(assetPath(asset));
  if (!renderer.isValid()) return pixmap;
  {
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(QPointF(0, 0), QSizeF(size));
    painter.translate(box.center());
    painter.rotate(90.0 * quarterTurns);
    painter.translate(-box.center());
    renderer.render(&painter, box);
  }
  return svgColor(pixmap, color);
}

}  // namespace

QPixmap svgPicture(const QString& asset, QSize size, const std::optional<QColor>& color,
                   int quarterTurns, qreal devicePixelRatio) {
  // Lists draw the same few pictures on every row (a job list of hundreds of rows, a folder's
  // entries): reading and drawing the file again for each costs more than the rest of the row.
  // The assets do not change while the program runs, so a picture drawn once is kept.
  const QString key = QStringLiteral("svg:%1:%2x%3:%4:%5:%6")
                          .arg(asset)
                          .arg(size.width())
                          .arg(size.height())
                          .arg(color ? QString::number(color->rgba64(), 16) : QStringLiteral("-"))
                          .arg(quarterTurns)
                          .arg(devicePixelRatio);
  QPixmap pixmap;
  if (QPixmapCache::find(key, &pixmap)) return pixmap;
  pixmap = drawSvgPicture(asset, size, color, quarterTurns, devicePixelRatio);
  QPixmapCache::insert(key, pixmap);
  return pixmap;
}

QIcon svgIcon(const QString& asset, int size, const std::optional<QColor>& color,
              int quarterTurns) {
  return QIcon(svgPicture(asset, QSize(size, size), color, quarterTurns));
}

QString platformImageAsset(const QString& platform) {
  if (platform.isEmpty()) return {};
  QString name = QStringLiteral("win");
  if (platform == QLatin1String("Mac OS"))
    name = QStringLiteral("mac");
  else if (platform == QLatin1String("Linux") || platform == QLatin1String("Android"))
    name = platform.toLower();
  return QStringLiteral("assets/") + name + QStringLiteral(".svg");
}

}  // namespace orvanta
