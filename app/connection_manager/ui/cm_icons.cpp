/*
 * Draws single-colour pixmaps from SVG data, either a built-in path looked up by name or an asset
 * file. Both entry points wrap their source in a QSvgRenderer and hand it to one shared routine,
 * which paints the shape and then replaces its colour while keeping its coverage. The colours
 * inside the SVG therefore don't matter, only how opaque each pixel is. Input that can't be drawn
 * gives a null pixmap.
 */
#include "connection_manager/ui/cm_icons.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>
#include <QTransform>

#include "base/assets.h"

namespace orvanta {

namespace {

// 24 by 24 shapes, filled with the colour.
const QHash<QString, const char*>& shapes() {
  // Built once, on the first call. The paths are filled by the even-odd rule, so a subpath inside
  // another cuts a hole: the keys of "keyboard" are holes in its outer rectangle. A new shape has
  // to be drawn with that in mind.
  static const QHash<QString, const char*> table{
      {QStringLiteral("keyboard"),
       "M2 6h20v12H2z M4 8v2h2V8z M7 8v2h2V8z M10 8v2h2V8z M13 8v2h2V8z M16 8v2h2V8z "
       "M4 11v2h2v-2z M7 11v2h2v-2z M10 11v2h2v-2z M13 11v2h2v-2z M16 11v2h4v-2z M6 14v2h12v-2z"},
      {QStringLiteral("clipboard"),
       "M9 2h6v2h3a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2h3z "
       "M8 9v2h8V9z M8 13v2h8v-2z M8 17v1h5v-1z"},
      {QStringLiteral("audio"), "M3 9h4l5-5v16l-5-5H3z M15 8a5 5 0 0 1 0 8v-2a3 3 0 0 0 0-4z"},
      {QStringLiteral("file"), "M6 2h8l6 6v14H6z M12 10l-4 4h3v4h2v-4h3z"},
      {QStringLiteral("restart"), "M12 4V1L7 5l5 4V6a6 6 0 1 1-6 6H4a8 8 0 1 0 8-8z"},
      {QStringLiteral("recording"), "M3 6h12v12H3z M16 10l5-3v10l-5-3z"},
      {QStringLiteral("block_input"),
       "M12 2a10 10 0 1 0 0 20a10 10 0 1 0 0-20z M12 5a7 7 0 0 1 5.6 11.2L7.8 6.4A7 7 0 0 1 12 "
       "5z M6.4 7.8l9.8 9.8A7 7 0 0 1 6.4 7.8z"},
      {QStringLiteral("privacy_mode"),
       "M1 12c3-5 7-7 11-7s8 2 11 7c-3 5-7 7-11 7S4 17 1 12z M12 9a3 3 0 1 0 0 6a3 3 0 1 0 0-6z "
       "M3 2l19 19-1.5 1.5L1.5 3.5z"},
      {QStringLiteral("shield"), "M12 1l9 4v6c0 6-4 10-9 12C7 21 3 17 3 11V5z"},
      {QStringLiteral("phone"), "M6 2l4 4-2 3a12 12 0 0 0 7 7l3-2 4 4-3 4C10 21 3 14 2 5z"},
      {QStringLiteral("phone_end"), "M2 13c6-5 14-5 20 0l-3 4-4-2v-3a10 10 0 0 0-6 0v3l-4 2z"},
      {QStringLiteral("phone_off"),
       "M6 2l4 4-2 3a12 12 0 0 0 7 7l3-2 4 4-3 4C10 21 3 14 2 5z M3 2l19 19-1.5 1.5L1.5 3.5z"},
      {QStringLiteral("reply"), "M10 5L3 12l7 7v-4c5 0 8 1 11 5-1-6-4-10-11-11z"},
      {QStringLiteral("link_off"),
       "M3 8h6v2H5v4h4v2H3z M21 8h-6v2h4v4h-4v2h6z M8 11h3v2H8z M13 11h3v2h-3z "
       "M4 3l17 17-1.5 1.5L2.5 4.5z"},
      {QStringLiteral("delete"), "M6 7h12l-1 15H7z M4 4h5l1-1h4l1 1h5v2H4z"},
      {QStringLiteral("new_folder"), "M2 5h7l2 2h11v13H2z M15 10v2h-2v2h2v2h2v-2h2v-2h-2v-2z"},
      {QStringLiteral("rename"), "M4 16l10-10 4 4-10 10H4z M15 5l2-2 4 4-2 2z"},
      {QStringLiteral("chat"), "M3 4h18v13H8l-5 4z M5 6v11l2-2h12V6z"},
  };
  return table;
}

// Expects a size of at least 1 by 1, which both callers ensure. The pixmap is cleared first
// because a new QPixmap holds undefined pixels, and the recolouring below relies on empty areas
// having zero alpha.
QPixmap render(QSvgRenderer& renderer, const QColor& color, QSize size, qreal rotation) {
  QPixmap pixmap(size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // Turns the shape about the pixmap's centre instead of its top-left corner. The pixmap doesn't
  // grow, so parts turned past its edge are cut off.
  if (rotation != 0) {
    p.translate(size.width() / 2.0, size.height() / 2.0);
    p.rotate(rotation);
    p.translate(-size.width() / 2.0, -size.height() / 2.0);
  }
  renderer.render(&p);
  // Source-in: the shape's coverage in one colour.
  p.resetTransform();
  // An edge pixel that is half covered gets the new colour at half strength, and an empty one
  // stays empty. The transform is reset beforehand because a rotated rectangle would miss the
  // corners and leave the old colour there.
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  p.fillRect(pixmap.rect(), color);
  return pixmap;
}

}  // namespace

QPixmap cmIcon(const QString& name, const QColor& color, int size) {
  const auto it = shapes().find(name);
  if (it == shapes().end() || size <= 0) return QPixmap();
  // The view box maps the 24-unit shape onto the whole pixmap: at size 48 each unit covers 2
  // pixels. The black fill only supplies full opacity.
  const QByteArray svg = QByteArrayLiteral(
                             "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                             "<path fill-rule='evenodd' fill='#000' d='") +
                         QByteArray(*it) + QByteArrayLiteral("'/></svg>");
  QSvgRenderer renderer(svg);
  return render(renderer, color, QSize(size, size), 0);
}

QPixmap tintedAsset(const QString& asset, const QColor& color, int height, qreal rotation) {
  QSvgRenderer renderer(assetPath(asset));
  if (!renderer.isValid() || height <= 0) return QPixmap();
  const QSizeF natural = renderer.defaultSize();
  // Keeps the asset's proportions: one of 48 by 24 drawn 16 high becomes 48 * 16 / 24 = 32 wide.
  // The result is cut to a whole number, so a very narrow asset can come out as 0 and is raised to
  // 1 below.
  const int width =
      natural.height() > 0 ? int(natural.width() * height / natural.height()) : height;
  return render(renderer, color, QSize(std::max(width, 1), height), rotation);
}

}  // namespace orvanta
