#include "shell/theme/orvanta_style.h"
#include "shell/widgets/plain_text.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <cmath>

namespace orvanta::orvanta_style {

using namespace orvanta_palette;

QString rgb(QRgb color) {
  return QColor::fromRgba(color).name(QColor::HexArgb);
}

QRgb textOn(QRgb ground) {
  const auto luminance = [](QRgb c) {
    const auto channel = [](int v) {
      const double x = v / 255.0;
      return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
  };
  const double g = luminance(ground);
  const double onWhite = (luminance(kText) + 0.05) / (g + 0.05);
  const double onNavy = (g + 0.05) / (luminance(kBackground) + 0.05);
  return onWhite >= onNavy ? kText : kBackground;
}

QLabel* text(const QString& content, int pixelSize, QRgb color, bool bold, QWidget* parent) {
  auto* label = plainLabel(content, parent);
  QFont font = label->font();
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  label->setFont(font);
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(rgb(color)));
  return label;
}

QFrame* card(const QString& objectName, QRgb border, QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(objectName);
  frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; "
                                      "border-radius: 14px; }")
                           .arg(objectName, rgb(kCard), rgb(border)));
  return frame;
}

namespace {

// A scroll bar in the palette's flat colours, with the style's geometry (groove, handle, arrow
// buttons) and behaviour. The toolkit's style draws its bar from tiled pictures, and the raster
// painter splits each such fill taller than about a hundred rows over the shared thread pool and
// waits for all of its threads: on a busy machine that held the first paint of a page with a bar
// by tens of milliseconds. Flat fills are drawn on the painting thread alone.
class FlatScrollBar : public QScrollBar {
 public:
  explicit FlatScrollBar(Qt::Orientation orientation) : QScrollBar(orientation) {
    // The handle lights up while the pointer is over the bar.
    setAttribute(Qt::WA_Hover);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const auto rect = [&](QStyle::SubControl part) {
      return style()->subControlRect(QStyle::CC_ScrollBar, &option, part, this);
    };
    QPainter painter(this);
    painter.fillRect(this->rect(), QColor::fromRgba(kSidebar));
    const bool active = isEnabled() && maximum() > minimum();
    const QRect handle = rect(QStyle::SC_ScrollBarSlider);
    if (active && handle.isValid()) {
      const QColor color = QColor::fromRgba(isSliderDown() || underMouse() ? kMuted : kCardBorder);
      // A pill: a plain rectangle (filled at once, however long) between two round ends, each
      // small enough to be drawn on this thread.
      const QRectF inner = QRectF(handle).adjusted(2, 2, -2, -2);
      const qreal d = std::min(inner.width(), inner.height());
      painter.setPen(Qt::NoPen);
      painter.setBrush(color);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.drawEllipse(QRectF(inner.topLeft(), QSizeF(d, d)));
      painter.drawEllipse(QRectF(inner.bottomRight() - QPointF(d, d), QSizeF(d, d)));
      painter.setRenderHint(QPainter::Antialiasing, false);
      const QRectF middle = orientation() == Qt::Vertical ? inner.adjusted(0, d / 2, 0, -d / 2)
                                                          : inner.adjusted(d / 2, 0, -d / 2, 0);
      if (!middle.isEmpty()) painter.fillRect(middle.toRect(), color);
    }
    // The arrow buttons, where the style has them: a small triangle each.
    const auto arrow = [&](QStyle::SubControl part, bool towardsEnd) {
      const QRect box = rect(part);
      if (!box.isValid() || box.isEmpty()) return;
      const QPointF c = QRectF(box).center();
      const qreal h = std::min(box.width(), box.height()) / 5.0;
      QPolygonF triangle;
      if (orientation() == Qt::Vertical) {
        const qreal tip = towardsEnd ? h : -h;
        triangle << QPointF(c.x() - h, c.y() - tip / 2) << QPointF(c.x() + h, c.y() - tip / 2)
                 << QPointF(c.x(), c.y() + tip / 2);
      } else {
        const qreal tip = towardsEnd ? h : -h;
        triangle << QPointF(c.x() - tip / 2, c.y() - h) << QPointF(c.x() - tip / 2, c.y() + h)
                 << QPointF(c.x() + tip / 2, c.y());
      }
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor::fromRgba(active ? kMuted : kCardBorder));
      painter.drawPolygon(triangle);
    };
    arrow(QStyle::SC_ScrollBarSubLine, false);
    arrow(QStyle::SC_ScrollBarAddLine, true);
  }
};

}  // namespace

QScrollArea* scrolling(QWidget* content) {
  auto* area = new QScrollArea;
  area->setVerticalScrollBar(new FlatScrollBar(Qt::Vertical));
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Without a frame and with a viewport that does not fill its ground, the area is see-through.
  // Not a style sheet: a widget with a style sheet of its own restyles everything inside it each
  // time it gets a new parent, and a page gets several while its window is built.
  area->viewport()->setAutoFillBackground(false);
  area->setWidget(content);
  // setWidget has the content fill its ground; the page's own ground shows through instead. Not
  // a style sheet: a rule without a selector on the content would restyle every widget inside
  // the page, each time the page is built.
  content->setAutoFillBackground(false);
  return area;
}

namespace {

QPushButton* button(const QString& label, const QString& style) {
  auto* b = new QPushButton(label);
  b->setCursor(Qt::PointingHandCursor);
  QFont font = b->font();
  font.setPixelSize(14);
  font.setBold(true);
  b->setFont(font);
  b->setStyleSheet(style);
  return b;
}

}  // namespace

QPushButton* filledButton(const QString& label, QRgb accent) {
  return button(label,
                QStringLiteral("QPushButton { background: %1; color: %2; border: none; "
                               "border-radius: 10px; padding: 8px 18px; }"
                               "QPushButton:disabled { background: %3; }")
                    .arg(rgb(accent), rgb(kBackground), rgb((accent & 0x00FFFFFF) | 0x80000000)));
}

QPushButton* outlinedButton(const QString& label, QRgb accent) {
  return button(label, QStringLiteral("QPushButton { background: transparent; color: %1; border: "
                                      "1px solid %1; border-radius: 10px; padding: 8px 18px; }"
                                      "QPushButton:disabled { color: %2; border-color: %2; }")
                           .arg(rgb(accent), rgb(kMuted)));
}

QPushButton* textButton(const QString& label, QRgb accent) {
  return button(label, QStringLiteral("QPushButton { background: transparent; color: %1; border: "
                                      "none; padding: 6px 12px; }"
                                      "QPushButton:disabled { color: %2; }")
                           .arg(rgb(accent), rgb(kMuted)));
}

}  // namespace orvanta::orvanta_style
