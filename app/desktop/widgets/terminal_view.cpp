/*
 * Draws a terminal emulator's cells in a widget and passes keyboard, mouse, wheel and focus input
 * back to it. The emulator holds the text, the history and the selection; the view keeps only the
 * cell size, the padding, the scroll offset and the state of a drag. Size and padding changes go
 * through layoutCells, which gives the emulator its new grid, while output comes back as a changed
 * signal that a timer gathers into repaints. Painting and hit testing both start from the line at
 * the top of the view, the history length less the scroll offset, so the two must be changed
 * together.
 */
#include "terminal_view.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "models/terminal_emulator.h"

namespace orvanta {

namespace {

// The terminal font: 13 pixels, rows 1.2 times as high; the first family that exists serves.
constexpr double kFontSize = 13;
constexpr double kLineHeight = 1.2;
const QStringList kFamilies = {QStringLiteral("monospace"),
                               QStringLiteral("Menlo"),
                               QStringLiteral("Monaco"),
                               QStringLiteral("Consolas"),
                               QStringLiteral("Liberation Mono"),
                               QStringLiteral("Courier New"),
                               QStringLiteral("Noto Sans Mono CJK SC"),
                               QStringLiteral("Noto Sans Mono CJK TC"),
                               QStringLiteral("Noto Sans Mono CJK KR"),
                               QStringLiteral("Noto Sans Mono CJK JP"),
                               QStringLiteral("Noto Sans Mono CJK HK"),
                               QStringLiteral("Noto Color Emoji"),
                               QStringLiteral("Noto Sans Symbols"),
                               QStringLiteral("monospace"),
                               QStringLiteral("sans-serif")};

// The pause between two repaints while output streams in.
constexpr int kRepaintIntervalMs = 16;

// Zero would count as down here, so wheelEvent returns before the call when the delta is zero.
int wheelButton(int delta) {
  return delta > 0 ? 4 : 5;
}

}  // namespace

TerminalView::TerminalView(TerminalEmulator& emulator, QWidget* parent)
    : QWidget(parent), emulator_(&emulator) {
  setObjectName(QStringLiteral("TerminalView"));
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setCursor(Qt::IBeamCursor);
  setMouseTracking(true);
  font_.setFamilies(kFamilies);
  font_.setStyleHint(QFont::Monospace);
  font_.setFixedPitch(true);
  font_.setPixelSize(int(kFontSize));
  font_.setKerning(false);
  // Copied after every other font setting, so that the two fonts differ in weight alone.
  boldFont_ = font_;
  boldFont_.setBold(true);
  const QFontMetricsF metrics(font_);
  // Whole pixels keep neighbouring cells free of seams, and the lower bound of 1 keeps layoutCells
  // and cellAt from dividing by zero.
  cellWidth_ = std::max(1, int(std::ceil(metrics.horizontalAdvance(QLatin1Char('M')))));
  // 13 * 1.2 is 15.6, so a row is 16 pixels high.
  cellHeight_ = std::max(1, int(std::ceil(kFontSize * kLineHeight)));
  // The baseline centres the font's own height in the row: with a height of 15 and an ascent of
  // 12, (16 - 15) / 2 + 12 gives 12.5, rounded to 13.
  ascent_ = int(std::round((cellHeight_ - metrics.height()) / 2 + metrics.ascent()));
  repaint_.setSingleShot(true);
  repaint_.setInterval(kRepaintIntervalMs);
  connect(&repaint_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
  connect(&emulator, &TerminalEmulator::changed, this, &TerminalView::scheduleRepaint);
}

// A running timer is left alone. Starting it again would push the repaint back with every change,
// and steady output would never reach the screen.
void TerminalView::scheduleRepaint() {
  if (!repaint_.isActive()) repaint_.start();
}

void TerminalView::setPadding(const QMarginsF& padding) {
  if (padding == padding_) return;
  padding_ = padding;
  layoutCells();
  update();
}

void TerminalView::setScrollOffset(int lines) {
  // Offset 0 shows the live screen; the largest offset puts the oldest history line at the top.
  const int max = emulator_ ? emulator_->historyLines() : 0;
  scrollOffset_ = std::clamp(lines, 0, max);
  update();
}

void TerminalView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutCells();
}

// Only whole cells count: a width of 800 with 4 pixels of padding on each side and cells 8 wide
// gives 792 / 8 = 99 columns.
void TerminalView::layoutCells() {
  if (!emulator_) return;
  const double w = width() - padding_.left() - padding_.right();
  const double h = height() - padding_.top() - padding_.bottom();
  const int columns = int(std::floor(w / cellWidth_));
  const int rows = int(std::floor(h / cellHeight_));
  // The emulator keeps at least one cell; an empty view reports nothing.
  if (columns < 1 || rows < 1) return;
  emulator_->resize(columns, rows, cellWidth_, cellHeight_);
}

QPoint TerminalView::cellAt(QPointF position) const {
  const int column = int(std::floor((position.x() - padding_.left()) / cellWidth_));
  const int row = int(std::floor((position.y() - padding_.top()) / cellHeight_));
  const int columns = emulator_ ? emulator_->columns() : 1;
  const int rows = emulator_ ? emulator_->rows() : 1;
  const int top = emulator_ ? emulator_->historyLines() - scrollOffset_ : 0;
  return QPoint(std::clamp(column, 0, columns - 1), top + std::clamp(row, 0, rows - 1));
}

void TerminalView::paintEvent(QPaintEvent*) {
  if (!emulator_) return;
  QPainter p(this);
  const TerminalEmulator& term = *emulator_;
  QColor background = QColor::fromRgb(kBackground);
  background.setAlphaF(kBackgroundOpacity);
  p.fillRect(rect(), background);
  const int columns = term.columns();
  const int rows = term.rows();
  // setScrollOffset checked the offset against the history of that moment; the minimum keeps top
  // from going negative if the history is shorter now.
  const int top = term.historyLines() - std::min(scrollOffset_, term.historyLines());
  const double x0 = padding_.left();
  const double y0 = padding_.top();
  const QColor selectionColor = QColor::fromRgba(kCursorColor);
  QString glyph;
  for (int row = 0; row < rows; ++row) {
    const int line = top + row;
    const double y = y0 + row * cellHeight_;
    for (int col = 0; col < columns; ++col) {
      const TerminalEmulator::Cell c = term.cell(line, col);
      // A cell of width 0 paints nothing at all, not even a background; a cell of width 2 covers
      // two columns through span.
      if (c.width == 0) continue;
      QRgb fg = c.fg;
      QRgb bg = c.bg;
      // Default backgrounds are left out so that the translucent fill of the whole view shows
      // through. A reversed cell always needs its own fill.
      bool paintBg = !c.defaultBg;
      if (c.reverse) {
        std::swap(fg, bg);
        paintBg = true;
      }
      const double x = x0 + col * cellWidth_;
      const int span = std::max<int>(1, c.width);
      const QRectF box(x, y, cellWidth_ * span, cellHeight_);
      if (paintBg) p.fillRect(box, QColor::fromRgb(bg));
      // Painted after the cell's background and before its glyph, so the text stays on top of the
      // selection.
      if (term.isSelected(line, col)) p.fillRect(box, selectionColor);
      // Spaces and control codes have no glyph to draw, but may still carry an underline or a
      // strike.
      if (c.ch > 0x20) {
        p.setFont(c.bold ? boldFont_ : font_);
        p.setPen(QColor::fromRgb(fg));
        glyph = QString::fromUcs4(&c.ch, 1);
        p.drawText(QPointF(x, y + ascent_), glyph);
      }
      if (c.underline)
        p.fillRect(QRectF(x, y + cellHeight_ - 2, cellWidth_ * span, 1), QColor::fromRgb(fg));
      if (c.strike)
        p.fillRect(QRectF(x, y + cellHeight_ / 2.0, cellWidth_ * span, 1), QColor::fromRgb(fg));
    }
  }
  // The block cursor, hollow while the view has no focus.
  if (term.cursorVisible() && scrollOffset_ == 0) {
    // The cursor is given in rows of the live screen, without the history, so it fits the picture
    // only at offset 0.
    const QPoint cur = term.cursor();
    const QRectF box(x0 + cur.x() * cellWidth_, y0 + cur.y() * cellHeight_, cellWidth_,
                     cellHeight_);
    const QColor cursorColor = QColor::fromRgba(kCursorColor);
    if (hasFocus()) {
      p.fillRect(box, cursorColor);
    } else {
      p.setPen(cursorColor);
      p.setBrush(Qt::NoBrush);
      // Half a pixel inwards keeps the one-pixel outline within the cell.
      p.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
    }
  }
}

void TerminalView::keyPressEvent(QKeyEvent* event) {
  if (!emulator_) return;
  // Shift+PageUp and Shift+PageDown page through the history.
  if ((event->modifiers() & Qt::ShiftModifier) && !emulator_->altScreen() &&
      (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown)) {
    // One row less than the screen, so that a line of the last page stays in sight: 24 rows move
    // by 23.
    const int page = std::max(1, emulator_->rows() - 1);
    setScrollOffset(scrollOffset_ + (event->key() == Qt::Key_PageUp ? page : -page));
    event->accept();
    return;
  }
  // A key the emulator takes also brings the view back to the live screen; one it refuses goes on
  // to the parent class.
  if (emulator_->keyInput(event->key(), event->modifiers(), event->text())) {
    if (scrollOffset_ != 0) setScrollOffset(0);
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TerminalView::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  if (!emulator_) return;
  if (event->button() == Qt::RightButton) {
    if (onSecondaryTap) onSecondaryTap();
    event->accept();
    return;
  }
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  // Shift keeps the mouse for selecting text even when the program asks for it. At offset 0,
  // taking the history length from cellAt's line leaves the screen row. The move goes first
  // because the button call carries no position.
  if (emulator_->mouseReporting() && !shift && scrollOffset_ == 0) {
    const QPoint cell = cellAt(event->position());
    emulator_->mouseMove(cell.y() - emulator_->historyLines(), cell.x(), event->modifiers());
    emulator_->mouseButton(event->button() == Qt::MiddleButton ? 2 : 1, true, event->modifiers());
    return;
  }
  if (event->button() == Qt::LeftButton) {
    // A press only sets the anchor and clears the old selection; a new one starts once the pointer
    // reaches another cell.
    selecting_ = true;
    selectionAnchor_ = cellAt(event->position());
    emulator_->clearSelection();
  }
}

void TerminalView::mouseMoveEvent(QMouseEvent* event) {
  if (!emulator_) return;
  if (selecting_) {
    const QPoint end = cellAt(event->position());
    // An existing selection is still updated when the pointer returns to the anchor, so that it
    // can shrink again.
    if (end != selectionAnchor_ || emulator_->hasSelection())
      emulator_->setSelection(selectionAnchor_, end);
    return;
  }
  if (emulator_->mouseReporting() && scrollOffset_ == 0) {
    const QPoint cell = cellAt(event->position());
    emulator_->mouseMove(cell.y() - emulator_->historyLines(), cell.x(), event->modifiers());
  }
}

void TerminalView::mouseReleaseEvent(QMouseEvent* event) {
  if (!emulator_) return;
  // The press that began a selection was not reported to the program, so its release is not
  // either.
  if (selecting_) {
    selecting_ = false;
    return;
  }
  if (emulator_->mouseReporting() && event->button() != Qt::RightButton)
    emulator_->mouseButton(event->button() == Qt::MiddleButton ? 2 : 1, false, event->modifiers());
}

void TerminalView::wheelEvent(QWheelEvent* event) {
  if (!emulator_) return;
  const int delta = event->angleDelta().y();
  if (delta == 0) return;
  // A program that reads the mouse comes first, then the alternate screen, and only then the
  // history. A wheel step is sent as a press without a release.
  if (emulator_->mouseReporting()) {
    const QPoint cell = cellAt(event->position());
    emulator_->mouseMove(cell.y() - emulator_->historyLines(), cell.x(), event->modifiers());
    emulator_->mouseButton(wheelButton(delta), true, event->modifiers());
    return;
  }
  if (emulator_->altScreen()) {
    // Full-screen programs without mouse reporting get arrow keys, as most terminals send.
    for (int i = 0; i < 3; ++i)
      emulator_->keyInput(delta > 0 ? Qt::Key_Up : Qt::Key_Down, Qt::NoModifier, QString());
    return;
  }
  // Three lines per event, whatever the size of the delta; setScrollOffset stops at both ends.
  setScrollOffset(scrollOffset_ + (delta > 0 ? 3 : -3));
}

void TerminalView::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  if (emulator_) emulator_->focusChanged(true);
  // Repaints because the cursor changes between hollow and filled with the focus.
  update();
}

void TerminalView::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  if (emulator_) emulator_->focusChanged(false);
  update();
}

// Qt asks here before it delivers Tab or Backtab; after false the key goes on to keyPressEvent.
bool TerminalView::focusNextPrevChild(bool) {
  // Tab belongs to the terminal.
  return false;
}

}  // namespace orvanta
