// The glyphs of the title bar and the tabs, drawn as vector paths in any colour and size: the
// window buttons, the add and settings icons, the drop-down arrow and the tab icons.
#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

#include "context/tab_glyph.h"

class QPainter;

namespace orvanta {

// Draws glyph centred in box (its side the smaller of the box's), in color.
void paintTabbarGlyph(QPainter& painter, TabbarGlyph glyph, const QRectF& box, const QColor& color);

}  // namespace orvanta
