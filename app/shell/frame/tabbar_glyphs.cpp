/*
 * Draws the glyphs of the title bar and the tabs from vector shapes laid out on one fixed square
 * of 24 units. The paint function moves and scales the painter so that this square fills the
 * largest centred square of the box, then strokes lines or draws a path for the glyph asked for. A
 * filled glyph and its outlined partner share one path and differ in how it is drawn. Shapes that
 * need path arithmetic are built on first use and kept, the others are built at each call. The
 * painter's state is saved before the drawing and put back after it.
 */
#include "shell/frame/tabbar_glyphs.h"

#include <QPainter>
#include <QPainterPath>

namespace orvanta {

namespace {

// Glyphs are laid out on a 24-unit square.
constexpr double kUnits = 24.0;

QPainterPath house() {
  QPainterPath p;
  p.moveTo(12, 3);
  p.lineTo(21, 11);
  p.lineTo(18.5, 11);
  p.lineTo(18.5, 20);
  p.lineTo(14, 20);
  p.lineTo(14, 14);
  p.lineTo(10, 14);
  p.lineTo(10, 20);
  p.lineTo(5.5, 20);
  p.lineTo(5.5, 11);
  p.lineTo(3, 11);
  p.closeSubpath();
  return p;
}

QPainterPath makeWrench() {
  QPainterPath head;
  head.addEllipse(QPointF(15.5, 8.5), 5.5, 5.5);
  QPainterPath notch;
  notch.addRect(QRectF(14, 1, 3, 7));
  QPainterPath handle;
  handle.moveTo(11, 10.5);
  handle.lineTo(13.5, 13);
  handle.lineTo(5.5, 21);
  handle.lineTo(3, 18.5);
  handle.closeSubpath();
  // The transform written last applies first: the notch moves to the origin, turns by 45 degrees
  // and moves back, so it turns about the centre of the head (15.5, 8.5). It points straight up
  // before the turn and to the upper right after it.
  QPainterPath notchRot =
      QTransform().translate(15.5, 8.5).rotate(45).translate(-15.5, -8.5).map(notch);
  // Two corners of the handle lie about 4.9 units from the centre of the head, inside its radius
  // of 5.5, so the union leaves no gap between them.
  return head.subtracted(notchRot).united(handle);
}

QPainterPath makeGear() {
  QPainterPath p;
  const QPointF c(12, 12);
  // One upright tooth at the top is turned in steps of 45 degrees about the centre; i = 2, for
  // example, puts it at the right. The ring's edge lies at y = 4.5, so a tooth from 2.5 to 7.5
  // stands out by 2 units and overlaps the ring by 3.
  for (int i = 0; i < 8; ++i) {
    QPainterPath tooth;
    tooth.addRect(QRectF(10.5, 2.5, 3, 5));
    p = p.united(
        QTransform().translate(c.x(), c.y()).rotate(45.0 * i).translate(-c.x(), -c.y()).map(tooth));
  }
  QPainterPath ring;
  ring.addEllipse(c, 7.5, 7.5);
  QPainterPath hole;
  hole.addEllipse(c, 3, 3);
  // The hole is cut last, because uniting the full disc after it would fill it again.
  return p.united(ring).subtracted(hole);
}

QPainterPath makeWarningSign() {
  QPainterPath p;
  p.moveTo(12, 2);
  p.lineTo(23, 21);
  p.lineTo(1, 21);
  p.closeSubpath();
  QPainterPath mark;
  // The exclamation mark is taken out of the triangle, so the background shows through and no
  // second colour is needed.
  mark.addRect(QRectF(11, 8, 2, 7));
  mark.addRect(QRectF(11, 16.5, 2, 2));
  return p.subtracted(mark);
}

// The shapes made with boolean path operations, which are slow, are made once: a glyph is painted
// on every repaint of its bar.
const QPainterPath& wrench() {
  // A static local is made on the first call and lives until the program ends, so the returned
  // reference stays valid.
  static const QPainterPath path = makeWrench();
  return path;
}

const QPainterPath& gear() {
  static const QPainterPath path = makeGear();
  return path;
}

const QPainterPath& warningSign() {
  static const QPainterPath path = makeWarningSign();
  return path;
}

}  // namespace

void paintTabbarGlyph(QPainter& painter, TabbarGlyph glyph, const QRectF& box,
                      const QColor& color) {
  // A box of 30 x 18 gives a side of 18: the glyph starts 6 to the right of the box's left edge
  // and is scaled by 0.75. An empty box draws nothing, and returns before save so that save and
  // restore stay paired.
  const double side = std::min(box.width(), box.height());
  if (side <= 0) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  // The move comes before the scale, so its offset counts in the caller's units and not in glyph
  // units.
  painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
  painter.scale(side / kUnits, side / kUnits);
  // The pen scales with the painter: 1.6 units become 1.2 px at a side of 18.
  QPen pen(color, 1.6);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // Leaves the painter without a pen and with a solid brush, so a case that strokes lines after a
  // fill has to set its pen again.
  const auto fill = [&](const QPainterPath& path) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(path);
  };
  const auto outline = [&](const QPainterPath& path) {
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
  };
  // The window buttons are drawn with hairline strokes, thick enough at 12 px.
  QPen windowPen(color, 2.0);
  // Square caps lengthen a line by half the pen's width at each end: the minimize line from 3 to
  // 21 covers 2 to 22.
  windowPen.setCapStyle(Qt::SquareCap);
  switch (glyph) {
    case TabbarGlyph::minimize:
      painter.setPen(windowPen);
      painter.drawLine(QPointF(3, 12), QPointF(21, 12));
      break;
    case TabbarGlyph::maximize:
      painter.setPen(windowPen);
      painter.drawRect(QRectF(3.5, 3.5, 17, 17));
      break;
    case TabbarGlyph::restore:
      painter.setPen(windowPen);
      painter.drawRect(QRectF(3.5, 7.5, 13, 13));
      // The window behind is drawn only where the front one leaves it open: the line starts on the
      // front window's top edge and ends on its right edge at x = 16.5.
      painter.drawPolyline(QPolygonF({QPointF(7.5, 7.5), QPointF(7.5, 3.5), QPointF(20.5, 3.5),
                                      QPointF(20.5, 16.5), QPointF(16.5, 16.5)}));
      break;
    case TabbarGlyph::close:
      painter.setPen(windowPen);
      painter.drawLine(QPointF(4, 4), QPointF(20, 20));
      painter.drawLine(QPointF(20, 4), QPointF(4, 20));
      break;
    case TabbarGlyph::add:
      painter.setPen(windowPen);
      painter.drawLine(QPointF(12, 3), QPointF(12, 21));
      painter.drawLine(QPointF(3, 12), QPointF(21, 12));
      break;
    case TabbarGlyph::settings:
      fill(gear());
      break;
    case TabbarGlyph::dropDown: {
      QPainterPath p;
      p.moveTo(6, 9);
      p.lineTo(18, 9);
      p.lineTo(12, 16);
      p.closeSubpath();
      fill(p);
      break;
    }
    case TabbarGlyph::warning:
      fill(warningSign());
      break;
    case TabbarGlyph::home:
      fill(house());
      break;
    case TabbarGlyph::homeOutlined:
      outline(house());
      break;
    case TabbarGlyph::build:
      fill(wrench());
      break;
    case TabbarGlyph::buildOutlined:
      outline(wrench());
      break;
    case TabbarGlyph::desktop:
    case TabbarGlyph::desktopOutlined: {
      QPainterPath screen;
      screen.addRect(QRectF(2.5, 4, 19, 12.5));
      glyph == TabbarGlyph::desktop ? fill(screen) : outline(screen);
      // The stand is stroked in both variants, and the fill has taken the pen away.
      painter.setPen(pen);
      painter.drawLine(QPointF(12, 16.5), QPointF(12, 20));
      painter.drawLine(QPointF(7.5, 20.5), QPointF(16.5, 20.5));
      break;
    }
    case TabbarGlyph::fileCopy:
    case TabbarGlyph::fileCopyOutlined: {
      QPainterPath front;
      front.addRect(QRectF(8, 6, 12, 15));
      glyph == TabbarGlyph::fileCopy ? fill(front) : outline(front);
      painter.setPen(pen);
      painter.setBrush(Qt::NoBrush);
      painter.drawPolyline(QPolygonF({QPointF(4, 17), QPointF(4, 2.5), QPointF(15.5, 2.5)}));
      break;
    }
    case TabbarGlyph::forward:
    case TabbarGlyph::forwardOutlined: {
      QPainterPath arrow;
      arrow.moveTo(13, 4);
      arrow.lineTo(21, 12);
      arrow.lineTo(13, 20);
      arrow.lineTo(13, 15);
      arrow.lineTo(3, 15);
      arrow.lineTo(3, 9);
      arrow.lineTo(13, 9);
      arrow.closeSubpath();
      glyph == TabbarGlyph::forward ? fill(arrow) : outline(arrow);
      break;
    }
    case TabbarGlyph::terminal:
    case TabbarGlyph::terminalOutlined: {
      QPainterPath frame;
      frame.addRoundedRect(QRectF(2.5, 4, 19, 16), 2, 2);
      const bool filled = glyph == TabbarGlyph::terminal;
      filled ? fill(frame) : outline(frame);
      // The prompt: cut out of a filled frame, drawn on an outlined one.
      QPen prompt(filled ? QColor(Qt::white) : color, 1.6);
      // In this mode a stroke removes what is already painted under it, by its alpha alone, so the
      // white of the pen does not appear.
      if (filled) painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
      painter.setPen(prompt);
      painter.setBrush(Qt::NoBrush);
      painter.drawPolyline(QPolygonF({QPointF(6.5, 9), QPointF(9.5, 12), QPointF(6.5, 15)}));
      painter.drawLine(QPointF(11.5, 15.5), QPointF(16.5, 15.5));
      break;
    }
  }
  // Also ends the erasing mode of the filled terminal, which would otherwise apply to whatever the
  // caller paints next.
  painter.restore();
}

}  // namespace orvanta
