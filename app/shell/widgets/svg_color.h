// SVG pictures of the file manager, drawn at a size and painted in one colour: svgColor is the
// colour filter (none without a colour; otherwise the colour wherever the picture has paint),
// svgPicture draws an asset with it, turned by quarter turns.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <optional>

namespace orvanta {

QPixmap svgColor(const QPixmap& picture, const std::optional<QColor>& color);
// asset: "assets/folder.svg"; quarterTurns clockwise. A missing asset gives an empty picture of
// the size.
QPixmap svgPicture(const QString& asset, QSize size, const std::optional<QColor>& color = {},
                   int quarterTurns = 0, qreal devicePixelRatio = 2);
QIcon svgIcon(const QString& asset, int size, const std::optional<QColor>& color = {},
              int quarterTurns = 0);

// "assets/<short name>.svg" of a platform name: "mac" for "Mac OS", "linux" and "android",
// "win" for any other name; empty for an empty name.
QString platformImageAsset(const QString& platform);

}  // namespace orvanta
