/*
 * Places labelled chips from left to right, wraps them, and paints them in pass or fail colours.
 * layoutChips alone decides the positions; both the height calculation and the painting go through
 * it, so the two agree for a given width. New chips and resizes lead to fitHeight, which pins the
 * minimum height to the wrapped height.
 */
#include "shell/dialogs/rule_chips.h"

#include <QPainter>
#include <QPainterPath>

namespace orvanta {

namespace {
constexpr int kChipSpacing = 4;
constexpr int kRunSpacing = 8;
constexpr int kPaddingX = 8;
constexpr int kPaddingY = 4;
}  // namespace

RuleChips::RuleChips(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("rule-chips"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void RuleChips::setChips(const QList<Chip>& chips) {
  if (chips == chips_) return;
  chips_ = chips;
  fitHeight();
  updateGeometry();
  update();
}

void RuleChips::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitHeight();
}

void RuleChips::fitHeight() {
  // Width 0 would put each chip on a line of its own and demand too much height, so the one-line
  // width stands in.
  const int h = heightForWidth(width() > 0 ? width() : sizeHint().width());
  if (minimumHeight() != h) setMinimumHeight(h);
}

QSize RuleChips::chipSize(const QString& label) const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(label) + 2 * kPaddingX, metrics.height() + 2 * kPaddingY};
}

QList<QRect> RuleChips::layoutChips(int width) const {
  QList<QRect> rects;
  int x = 0;
  int y = 0;
  int lineHeight = 0;
  for (const Chip& chip : chips_) {
    const QSize size = chipSize(chip.first);
    // With x > 0 a chip wider than the line stays at its start instead of leaving an empty line
    // above. In width 100, chips of 60 and 50 wrap, as 64 + 50 exceeds 100.
    if (x > 0 && x + size.width() > width) {
      x = 0;
      y += lineHeight + kRunSpacing;
      lineHeight = 0;
    }
    rects << QRect(QPoint(x, y), size);
    x += size.width() + kChipSpacing;
    lineHeight = std::max(lineHeight, size.height());
  }
  return rects;
}

int RuleChips::heightForWidth(int width) const {
  int bottom = 0;
  // QRect's bottom is y + height - 1, hence the 1.
  for (const QRect& r : layoutChips(width)) bottom = std::max(bottom, r.bottom() + 1);
  return bottom;
}

QSize RuleChips::sizeHint() const {
  int width = 0;
  for (const Chip& chip : chips_) width += chipSize(chip.first).width() + kChipSpacing;
  // Drops the spacing after the last chip; without chips this would be -4.
  width = std::max(0, width - kChipSpacing);
  return {width, heightForWidth(width)};
}

QSize RuleChips::minimumSizeHint() const {
  int widest = 0;
  for (const Chip& chip : chips_) widest = std::max(widest, chipSize(chip.first).width());
  return {widest, heightForWidth(widest)};
}

void RuleChips::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QList<QRect> rects = layoutChips(width());
  for (qsizetype i = 0; i < chips_.size(); ++i) {
    const bool passed = chips_[i].second;
    const QRectF r = rects[i];
    QPainterPath path;
    path.addRoundedRect(r, r.height() / 2, r.height() / 2);
    p.fillPath(path, passed ? passedBackground() : failedBackground());
    p.setPen(passed ? passedText() : failedText());
    p.drawText(r, Qt::AlignCenter, chips_[i].first);
  }
}

}  // namespace orvanta
