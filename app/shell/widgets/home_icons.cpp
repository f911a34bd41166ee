/*
 * Draws icons as vector shapes in one fixed design space, so the same coordinates serve a box of
 * whatever size. paintHomeIcon passes two icons on to the tab-bar glyph painter; for the others it
 * moves and scales the painter, picks outline or solid drawing through Canvas, draws, and restores
 * the painter. Shapes take the pen and brush set last, so the order of stroke, fill and draw calls
 * matters. HomeIconView wraps this in a widget that repaints when its icon or colour changes.
 */
#include "shell/widgets/home_icons.h"

#include <QPainter>
#include <QPainterPath>

#include "shell/frame/tabbar_glyphs.h"

namespace orvanta {

namespace {

// Draws in a 24 × 24 design space scaled into the box.
struct Canvas {
  // The caller's own painter, not a copy: what stroke and fill set stays in force for direct draws
  // on the painter too, until the next change or the final restore.
  QPainter& p;
  QColor color;

  // The width is in design units and scales with the icon: 2.0 in a box of side 12 comes out 1
  // pixel wide.
  QPen pen(double width = 2.0) const {
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
  }
  void stroke(double width = 2.0) const {
    p.setPen(pen(width));
    p.setBrush(Qt::NoBrush);
  }
  // Without a pen a solid shape keeps its exact coordinates; an outline would add half the pen's
  // width on each side.
  void fill() const {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
  }
};

// A head and shoulders, 13 by 15 units times scale, centred on cx and starting at top. With top 5
// and scale 0.75 it reaches down to 16.25. It sets no pen or brush, so the caller must call fill
// first; the open shoulder curve is then closed by a straight lower edge.
void person(Canvas& c, double cx, double top, double scale) {
  c.p.drawEllipse(QPointF(cx, top + 3.5 * scale), 3.5 * scale, 3.5 * scale);
  QPainterPath body;
  body.moveTo(cx - 6.5 * scale, top + 15 * scale);
  body.cubicTo(cx - 6.5 * scale, top + 9 * scale, cx + 6.5 * scale, top + 9 * scale,
               cx + 6.5 * scale, top + 15 * scale);
  c.p.drawPath(body);
}

}  // namespace

void paintHomeIcon(QPainter& painter, HomeIcon icon, const QRectF& box, const QColor& color) {
  // These two return before the painter is touched, so they need no save and restore.
  switch (icon) {
    case HomeIcon::home:
      return paintTabbarGlyph(painter, TabbarGlyph::home, box, color);
    case HomeIcon::settings:
      return paintTabbarGlyph(painter, TabbarGlyph::settings, box, color);
    default:
      break;
  }
  // The largest centred square keeps the icon's proportions: a box 18 wide and 30 high gives side
  // 18, a top offset of 6 and a scale of 0.75.
  const double side = std::min(box.width(), box.height());
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // Translate comes before scale, so that the offset is in the box's units and not in design
  // units.
  painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
  painter.scale(side / 24.0, side / 24.0);
  Canvas c{painter, color};
  switch (icon) {
    case HomeIcon::devices:
      c.stroke();
      painter.drawRoundedRect(QRectF(2, 4, 15, 11), 1.5, 1.5);
      painter.drawLine(QPointF(6, 19), QPointF(13, 19));
      c.fill();
      painter.drawRoundedRect(QRectF(17, 8, 6, 12), 1.5, 1.5);
      break;
    case HomeIcon::contacts:
      c.stroke();
      painter.drawRoundedRect(QRectF(3, 3, 18, 18), 2, 2);
      c.fill();
      person(c, 12, 6, 0.8);
      break;
    case HomeIcon::account:
      c.stroke();
      painter.drawEllipse(QPointF(12, 12), 10, 10);
      c.fill();
      person(c, 12, 5, 0.75);
      break;
    case HomeIcon::info:
    case HomeIcon::help: {
      c.stroke();
      painter.drawEllipse(QPointF(12, 12), 10, 10);
      QFont font = painter.font();
      // Also in design units: 14 becomes 28 pixels in a box of side 48. The letter is drawn with
      // the pen that stroke set, so it has the icon's colour.
      font.setPixelSize(14);
      font.setBold(true);
      painter.setFont(font);
      painter.drawText(QRectF(0, 0, 24, 24), Qt::AlignCenter,
                       icon == HomeIcon::info ? QStringLiteral("i") : QStringLiteral("?"));
      break;
    }
    case HomeIcon::bolt: {
      c.fill();
      QPainterPath path;
      path.moveTo(13, 2);
      path.lineTo(4, 14);
      path.lineTo(11, 14);
      path.lineTo(10, 22);
      path.lineTo(20, 9);
      path.lineTo(13, 9);
      path.closeSubpath();
      painter.drawPath(path);
      break;
    }
    case HomeIcon::verifiedUser:
    case HomeIcon::lock: {
      if (icon == HomeIcon::verifiedUser) {
        c.fill();
        QPainterPath shield;
        shield.moveTo(12, 2);
        shield.lineTo(20, 5);
        shield.lineTo(20, 11);
        shield.cubicTo(20, 16, 16.5, 20, 12, 22);
        shield.cubicTo(7.5, 20, 4, 16, 4, 11);
        shield.lineTo(4, 5);
        shield.closeSubpath();
        painter.drawPath(shield);
        // The tick has a fixed dark colour to stand out from the shield, which is filled with the
        // icon's colour.
        painter.setPen(QPen(QColor(0xFF020B17), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(QPolygonF{QPointF(8.5, 12), QPointF(11, 14.5), QPointF(15.5, 9.5)});
      } else {
        c.fill();
        painter.drawRoundedRect(QRectF(5, 10, 14, 11), 2, 2);
        c.stroke(2.2);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // The half turn runs from (16, 10) over the top to (8, 10), so the shackle's ends meet the
        // body's upper edge at y 10.
        painter.drawArc(QRectF(8, 4, 8, 12), 0, 180 * 16);
      }
      break;
    }
    case HomeIcon::desktop:
    case HomeIcon::computer:
      c.stroke();
      painter.drawRoundedRect(QRectF(2.5, 3.5, 19, 13), 1.5, 1.5);
      painter.drawLine(QPointF(12, 16.5), QPointF(12, 20));
      painter.drawLine(QPointF(7.5, 20.5), QPointF(16.5, 20.5));
      break;
    case HomeIcon::group:
      c.fill();
      person(c, 8, 5, 0.75);
      person(c, 16, 5, 0.75);
      // Drawn lower and larger than the two behind; all three share one colour and merge into a
      // single silhouette.
      person(c, 12, 8, 0.85);
      break;
    case HomeIcon::link:
      c.stroke(2.2);
      painter.drawRoundedRect(QRectF(2, 8, 10, 8), 4, 4);
      painter.drawRoundedRect(QRectF(12, 8, 10, 8), 4, 4);
      painter.drawLine(QPointF(8, 12), QPointF(16, 12));
      break;
    case HomeIcon::copy:
      c.stroke();
      painter.drawRoundedRect(QRectF(8, 8, 12, 13), 1.5, 1.5);
      // Only the left and top edges of the rear sheet, so that its outline does not cross the
      // front one.
      painter.drawPolyline(QPolygonF{QPointF(4, 16), QPointF(4, 3), QPointF(15, 3)});
      break;
    case HomeIcon::globe:
      c.stroke(1.8);
      painter.drawEllipse(QPointF(12, 12), 10, 10);
      // The narrow ellipse shares the circle's height of 10 and so touches it at the poles, as a
      // meridian.
      painter.drawEllipse(QPointF(12, 12), 4.5, 10);
      painter.drawLine(QPointF(2, 12), QPointF(22, 12));
      break;
    case HomeIcon::openInNew:
      c.stroke();
      // The frame is left open at the upper right, where the arrow leaves it.
      painter.drawPolyline(QPolygonF{QPointF(11, 4), QPointF(4, 4), QPointF(4, 20), QPointF(20, 20),
                                     QPointF(20, 13)});
      painter.drawLine(QPointF(11, 13), QPointF(20, 4));
      painter.drawPolyline(QPolygonF{QPointF(14, 4), QPointF(20, 4), QPointF(20, 10)});
      break;
    case HomeIcon::mail:
      c.stroke();
      painter.drawRoundedRect(QRectF(2.5, 5, 19, 14), 1.5, 1.5);
      painter.drawPolyline(QPolygonF{QPointF(3, 6), QPointF(12, 13), QPointF(21, 6)});
      break;
    case HomeIcon::chat: {
      c.stroke();
      QPainterPath bubble;
      bubble.addEllipse(QPointF(12, 11), 9.5, 8.5);
      painter.drawPath(bubble);
      painter.drawLine(QPointF(6, 17), QPointF(4, 21.5));
      painter.drawLine(QPointF(4, 21.5), QPointF(9.5, 19));
      break;
    }
    case HomeIcon::person:
      c.fill();
      person(c, 12, 3, 1.2);
      break;
    case HomeIcon::personAdd:
    case HomeIcon::personRemove:
      c.fill();
      // At this scale the shoulders end near x 15.8, just short of the sign, whose round cap
      // begins at 16.
      person(c, 9, 4, 1.05);
      c.stroke();
      painter.drawLine(QPointF(17, 10), QPointF(23, 10));
      // Both icons share the horizontal bar; the upright turns the minus into a plus.
      if (icon == HomeIcon::personAdd) painter.drawLine(QPointF(20, 7), QPointF(20, 13));
      break;
    case HomeIcon::edit:
      c.stroke();
      painter.drawPolygon(QPolygonF{QPointF(4, 20), QPointF(5, 15.5), QPointF(16, 4.5),
                                    QPointF(19.5, 8), QPointF(8.5, 19)});
      break;
    case HomeIcon::camera:
      c.fill();
      painter.drawRoundedRect(QRectF(2, 7, 20, 14), 2.5, 2.5);
      // Overlaps the body by one unit, from y 7 to 8, so no seam shows between them.
      painter.drawRect(QRectF(8, 4, 8, 4));
      // Only the brush changes; the pen stays off from fill, so the lens has no outline.
      painter.setBrush(QColor(0xFF020B17));
      painter.drawEllipse(QPointF(12, 14), 4, 4);
      break;
    case HomeIcon::trash:
      c.stroke();
      painter.drawLine(QPointF(4, 6), QPointF(20, 6));
      painter.drawLine(QPointF(9.5, 3), QPointF(14.5, 3));
      painter.drawRoundedRect(QRectF(6, 6, 12, 15), 1.5, 1.5);
      break;
    case HomeIcon::refresh: {
      c.stroke();
      // Starts at 30 degrees and sweeps 300, leaving a 60 degree gap centred on the right; the
      // arrowhead sits at the upper end, near (19, 8).
      painter.drawArc(QRectF(4, 4, 16, 16), 30 * 16, 300 * 16);
      c.fill();
      painter.drawPolygon(QPolygonF{QPointF(20.5, 3), QPointF(21, 10), QPointF(14.5, 8.5)});
      break;
    }
    case HomeIcon::logout:
      c.stroke();
      painter.drawPolyline(
          QPolygonF{QPointF(13, 3), QPointF(4, 3), QPointF(4, 21), QPointF(13, 21)});
      painter.drawLine(QPointF(10, 12), QPointF(21, 12));
      painter.drawPolyline(QPolygonF{QPointF(17, 8), QPointF(21, 12), QPointF(17, 16)});
      break;
    case HomeIcon::eye:
    case HomeIcon::eyeOff: {
      c.stroke();
      QPainterPath eye;
      eye.moveTo(2, 12);
      // The two curves mirror each other about y 12 and meet at the corners (2, 12) and (22, 12).
      eye.cubicTo(6, 5, 18, 5, 22, 12);
      eye.cubicTo(18, 19, 6, 19, 2, 12);
      painter.drawPath(eye);
      painter.drawEllipse(QPointF(12, 12), 3, 3);
      if (icon == HomeIcon::eyeOff) painter.drawLine(QPointF(4, 20), QPointF(20, 4));
      break;
    }
    case HomeIcon::mailOpen:
      c.stroke();
      painter.drawPolygon(QPolygonF{QPointF(2.5, 10), QPointF(12, 3), QPointF(21.5, 10),
                                    QPointF(21.5, 21), QPointF(2.5, 21)});
      painter.drawPolyline(QPolygonF{QPointF(3, 10.5), QPointF(12, 16), QPointF(21, 10.5)});
      break;
    case HomeIcon::back:
      c.stroke();
      painter.drawLine(QPointF(4, 12), QPointF(20, 12));
      painter.drawPolyline(QPolygonF{QPointF(10, 6), QPointF(4, 12), QPointF(10, 18)});
      break;
    case HomeIcon::dot:
      c.fill();
      painter.drawEllipse(QPointF(12, 12), 10, 10);
      break;
    // Both have returned from the first switch, so nothing is drawn here; naming them lets this
    // switch do without a default.
    case HomeIcon::home:
    case HomeIcon::settings:
      break;
  }
  painter.restore();
}

HomeIconView::HomeIconView(HomeIcon icon, QColor color, int size, QWidget* parent)
    : QWidget(parent), icon_(icon), color_(color) {
  setFixedSize(size, size);
  // The icon takes no clicks itself; they reach the widget it lies on, such as a button.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HomeIconView::setColor(const QColor& color) {
  // An unchanged colour causes no repaint.
  if (color == color_) return;
  color_ = color;
  update();
}

void HomeIconView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintHomeIcon(painter, icon_, QRectF(rect()), color_);
}

void HomeIconView::setIcon(HomeIcon icon) {
  if (icon_ == icon) return;
  icon_ = icon;
  update();
}

}  // namespace orvanta
