/*
 * Draws the emulator's cell grid and turns the widget's events into emulator input. Output reaches
 * the screen in steps: the emulator's change signal starts a one-shot timer, the timer asks which
 * rows are damaged, and the paint draws the rows in the exposed area. The cell size is measured
 * once in the constructor; painting, hit testing and layout share it and the padding. Lines count
 * from the oldest history line, so the top visible line is the history length minus the scroll
 * offset. The emulator is held weakly, so handlers check it before use.
 */
#include "terminal/ui/terminal_view.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "terminal/model/terminal_emulator.h"

namespace orvanta {

namespace {

// The terminal font: 13 pixels, rows 1.2 times as high.
constexpr double kFontSize = 13;
constexpr double kLineHeight = 1.2;
// Monospace families tried after the system's own fixed-pitch font. Only families whose digits
// and Latin letters are monospace text belong here: a font listed here wins over the fallback
// for every character it has, so a colour emoji font (whose digits and '#' are keycap bases,
// drawn blank) must never be listed; emoji come from the fallback for what these lack.
const QStringList kFamilies = {QStringLiteral("DejaVu Sans Mono"),
                               QStringLiteral("Menlo"),
                               QStringLiteral("Monaco"),
                               QStringLiteral("Consolas"),
                               QStringLiteral("Liberation Mono"),
                               QStringLiteral("Courier New"),
                               QStringLiteral("Noto Sans Mono CJK SC"),
                               QStringLiteral("Noto Sans Mono CJK TC"),
                               QStringLiteral("Noto Sans Mono CJK KR"),
                               QStringLiteral("Noto Sans Mono CJK JP"),
                               QStringLiteral("Noto Sans Mono CJK HK")};

// The pause between two repaints while output streams in, when the screen tells no rate.
constexpr int kRepaintIntervalMs = 16;

// Dim text: the colour halfway to the background.
QRgb dimmed(QRgb fg, QRgb bg) {
  // Each channel is averaged on its own: 200 over a background of 30 gives 115.
  return qRgb((qRed(fg) + qRed(bg)) / 2, (qGreen(fg) + qGreen(bg)) / 2,
              (qBlue(fg) + qBlue(bg)) / 2);
}

// Wheel steps travel as buttons 4 (up) and 5 (down), as in xterm's mouse reporting. A delta of 0
// would come out as 5, so wheelEvent drops it beforehand.
int wheelButton(int delta) {
  return delta > 0 ? 4 : 5;
}

}  // namespace

TerminalView::TerminalView(TerminalEmulator& emulator, QWidget* parent)
    : QWidget(parent), emulator_(&emulator) {
  setObjectName(QStringLiteral("TerminalView"));
  setFocusPolicy(Qt::StrongFocus);
  // Every pixel is painted in the terminal's own background: nothing behind shows through.
  setAttribute(Qt::WA_OpaquePaintEvent, true);
  setAutoFillBackground(false);
  setCursor(Qt::IBeamCursor);
  // Without tracking, moves would arrive only while a button is held, and programs that follow the
  // pointer would miss the rest.
  setMouseTracking(true);
  font_ = terminalFont();
  boldFont_ = font_;
  boldFont_.setBold(true);
  italicFont_ = font_;
  italicFont_.setItalic(true);
  boldItalicFont_ = boldFont_;
  boldItalicFont_.setItalic(true);
  const QFontMetricsF metrics(font_);
  // Cells are whole pixels, rounded up so that a glyph is not wider than its cell: an advance of
  // 7.8 gives 8, and a height of 13 * 1.2 = 15.6 gives 16.
  cellWidth_ = std::max(1, int(std::ceil(metrics.horizontalAdvance(QLatin1Char('M')))));
  cellHeight_ = std::max(1, int(std::ceil(kFontSize * kLineHeight)));
  // The baseline's distance from the cell's top, with the font's height centred in the cell: in a
  // 16 pixel cell, a font 15 high with an ascent of 12 gives 0.5 + 12, rounded to 13.
  ascent_ = int(std::round((cellHeight_ - metrics.height()) / 2 + metrics.ascent()));
  QString ascii;
  for (char16_t c = 0x20; c < 0x7F; ++c) ascii += QChar(c);
  // Bit 1 of the face number is bold and bit 2 italic, the same numbering paintEvent uses. A face
  // without a valid raw font, or without one glyph per character, keeps its zeros, and paintEvent
  // then draws its text with drawText.
  for (int face = 0; face < 4; ++face) {
    rawFonts_[size_t(face)] = QRawFont::fromFont(fontFor(face & 1, face & 2));
    if (!rawFonts_[size_t(face)].isValid()) continue;
    const QList<quint32> glyphs = rawFonts_[size_t(face)].glyphIndexesForString(ascii);
    if (glyphs.size() != ascii.size()) continue;
    for (qsizetype i = 0; i < glyphs.size(); ++i) asciiGlyphs_[size_t(face)][size_t(i)] = glyphs[i];
  }
  repaint_.setSingleShot(true);
  repaint_.setInterval(kRepaintIntervalMs);
  connect(&repaint_, &QTimer::timeout, this, &TerminalView::repaintDamage);
  connect(&emulator, &TerminalEmulator::changed, this, &TerminalView::scheduleRepaint);
  blink_.setInterval(kBlinkIntervalMs);
  connect(&blink_, &QTimer::timeout, this, [this] {
    // A whole paint in the new phase tells whether blinking text is still there.
    if (!blinkPainted_ && blinkShown_) {
      // The timer stops only in the shown phase, so blinking text that turns up later starts out
      // visible. In the hidden phase one more tick flips the phase back first.
      blink_.stop();
      return;
    }
    blinkShown_ = !blinkShown_;
    blinkPainted_ = false;
    update();
  });
}

QFont TerminalView::terminalFont() {
  QFont font;
  QStringList families;
  // The system's fixed-pitch font first (fontconfig's "monospace"), by its real family name.
  const QString system = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
  // The order of the list is the order of preference. The pitch check keeps out a system font that
  // is not really monospace, which would not fit the cell grid.
  if (!system.isEmpty() && QFontDatabase::isFixedPitch(system)) families << system;
  for (const QString& family : kFamilies)
    if (!families.contains(family) && QFontDatabase::hasFamily(family)) families << family;
  if (families.isEmpty()) families << QStringLiteral("monospace");
  font.setFamilies(families);
  font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
  font.setFixedPitch(true);
  // Set in pixels, not points, because the cell height is computed from the same constant.
  font.setPixelSize(int(kFontSize));
  // Kerning would shift characters away from their fixed columns.
  font.setKerning(false);
  return font;
}

const QFont& TerminalView::fontFor(bool bold, bool italic) const {
  if (bold) return italic ? boldItalicFont_ : boldFont_;
  return italic ? italicFont_ : font_;
}

void TerminalView::scheduleRepaint() {
  // A pending repaint is left running: restarting it at each change would keep putting it off
  // while output streams in.
  if (repaint_.isActive()) return;
  // Repaints come at most at the display's rate, however often the output changes the screen.
  int interval = kRepaintIntervalMs;
  // In whole milliseconds, 60 Hz gives 16 and 144 Hz gives 6; the clamp holds odd rates between 4
  // and 50.
  if (const QScreen* s = screen(); s && s->refreshRate() >= 1)
    interval = std::clamp(int(1000 / s->refreshRate()), 4, 50);
  repaint_.setInterval(interval);
  repaint_.start();
}

void TerminalView::repaintDamage() {
  if (!emulator_) return;
  const auto [first, last] = emulator_->takeDamagedRows();
  // Damaged rows count from the top of the screen, so they match the widget only at offset 0. A
  // scrolled view, or a negative first row, repaints everything; a last row before the first means
  // nothing to do.
  if (scrollOffset_ != 0 || first < 0) {
    update();
    return;
  }
  if (last < first) return;
  const int top = int(std::floor(padding_.top())) + first * cellHeight_;
  // One spare pixel on each side also covers the fraction of the padding the floor drops. Rows 2
  // to 3 with 16 pixel cells and a top padding of 2 give top 34, so the area starts at 33 and is
  // 34 high.
  update(QRect(0, top - 1, width(), (last - first + 1) * cellHeight_ + 2));
}

void TerminalView::setPadding(const QMarginsF& padding) {
  if (padding == padding_) return;
  padding_ = padding;
  layoutCells();
  update();
}

void TerminalView::setScrollOffset(int lines) {
  // Callers add their step without checking the range; the clamp here keeps the offset between the
  // live screen (0) and the oldest line.
  const int max = emulator_ ? emulator_->historyLines() : 0;
  scrollOffset_ = std::clamp(lines, 0, max);
  update();
}

void TerminalView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutCells();
}

void TerminalView::layoutCells() {
  if (!emulator_) return;
  const double w = width() - padding_.left() - padding_.right();
  const double h = height() - padding_.top() - padding_.bottom();
  // Only whole cells count: a view 657 wide with 5 pixels of padding on each side leaves 647,
  // which is 80 columns of 8 pixels. The 7 left over show only the background.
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

void TerminalView::paintEvent(QPaintEvent* event) {
  if (!emulator_) return;
  QPainter p(this);
  const TerminalEmulator& term = *emulator_;
  const QRect area = event->rect();
  p.fillRect(area, QColor::fromRgb(kBackground));
  const int columns = term.columns();
  const int rows = term.rows();
  // Capped again in case the history is shorter now than when the offset was set; the top line
  // cannot become negative.
  const int top = term.historyLines() - std::min(scrollOffset_, term.historyLines());
  const double x0 = padding_.left();
  const double y0 = padding_.top();
  const QColor selectionColor = QColor::fromRgba(kCursorColor);
  // Only the rows the paint covers.
  const int firstRow = std::max(0, int(std::floor((area.top() - y0) / cellHeight_)));
  const int lastRow = std::min(rows - 1, int(std::floor((area.bottom() - y0) / cellHeight_)));
  // Printable ASCII of one face and colour, drawn in one call.
  int runFace = -1;
  QRgb runColour = 0;
  QList<quint32> runGlyphs;
  QList<QPointF> runPositions;
  const auto flushRun = [&] {
    // This check also covers the start, when runFace is still -1 and must not index the fonts.
    if (runGlyphs.isEmpty()) return;
    QGlyphRun run;
    run.setRawFont(rawFonts_[size_t(runFace)]);
    run.setGlyphIndexes(runGlyphs);
    run.setPositions(runPositions);
    p.setPen(QColor::fromRgb(runColour));
    p.drawGlyphRun(QPointF(0, 0), run);
    runGlyphs.clear();
    runPositions.clear();
  };
  for (int row = firstRow; row <= lastRow; ++row) {
    const int line = top + row;
    const double y = y0 + row * cellHeight_;
    for (int col = 0; col < columns; ++col) {
      const TerminalEmulator::Cell c = term.cell(line, col);
      // The right half of a wide character is drawn with its left half.
      if (c.width == 0) continue;
      QRgb fg = c.fg;
      QRgb bg = c.bg;
      // Default backgrounds were already filled for the whole area, so only other ones are
      // painted. A reversed cell always needs its own fill, since its background is now the text
      // colour.
      bool paintBg = !c.defaultBg;
      if (c.reverse) {
        std::swap(fg, bg);
        paintBg = true;
      }
      // Dimming comes after the swap, so the text fades towards the background it really stands
      // on.
      if (c.dim) fg = dimmed(fg, paintBg ? bg : kBackground);
      const double x = x0 + col * cellWidth_;
      const int span = std::max<int>(1, c.width);
      const QRectF box(x, y, cellWidth_ * span, cellHeight_);
      if (paintBg) p.fillRect(box, QColor::fromRgb(bg));
      // The selection colour is translucent: it goes over the cell's background but under its
      // text.
      if (term.isSelected(line, col)) p.fillRect(box, selectionColor);
      // Concealed text keeps only its background, blinking text in its hidden phase too.
      if (c.blink) blinkPainted_ = true;
      if (c.conceal || (c.blink && !blinkShown_)) continue;
      // Spaces and erased cells have no glyph to draw, though a space can still carry lines below.
      if (c.ch > 0x20) {
        const int face = (c.bold ? 1 : 0) | (c.italic ? 2 : 0);
        // The glyph table starts at the space, so 'A' (0x41) is entry 33. A character with
        // combining marks skips the table, because its marks have to be drawn with it.
        const quint32 glyph =
            c.ch < 0x7F && c.marks[0] == 0 ? asciiGlyphs_[size_t(face)][size_t(c.ch - 0x20)] : 0;
        if (glyph != 0) {
          // A run holds one face and one colour, so a change of either draws what was collected
          // before the new glyph is added.
          if (face != runFace || fg != runColour) {
            flushRun();
            runFace = face;
            runColour = fg;
          }
          runGlyphs << glyph;
          runPositions << QPointF(x, y + ascent_);
        } else {
          // Other characters (and ASCII the face lacks) come with the fallback fonts.
          p.setFont(fontFor(c.bold, c.italic));
          p.setPen(QColor::fromRgb(fg));
          p.drawText(QPointF(x, y + ascent_), c.text());
        }
      }
      // Erased cells carry no lines.
      if (c.ch == 0) continue;
      const QColor line = QColor::fromRgb(fg);
      // The lines are one pixel high and take the text's final colour, after reverse and dim. In a
      // 16 pixel cell the underline lies at y + 14 and the strike at y + 8.
      if (c.underline) p.fillRect(QRectF(x, y + cellHeight_ - 2, cellWidth_ * span, 1), line);
      if (c.strike) p.fillRect(QRectF(x, y + cellHeight_ / 2.0, cellWidth_ * span, 1), line);
      if (c.overline) p.fillRect(QRectF(x, y, cellWidth_ * span, 1), line);
    }
    // Runs do not cross rows: the remaining glyphs are drawn before the next row fills its
    // backgrounds.
    flushRun();
  }
  if (blinkPainted_ && !blink_.isActive()) blink_.start();
  // The block cursor, hollow while the view has no focus.
  if (term.cursorVisible() && scrollOffset_ == 0) {
    // The cursor's row counts from the top of the screen, which is the view's top only at offset
    // 0.
    const QPoint cur = term.cursor();
    const QRectF box(x0 + cur.x() * cellWidth_, y0 + cur.y() * cellHeight_, cellWidth_,
                     cellHeight_);
    const QColor cursorColor = QColor::fromRgba(kCursorColor);
    if (hasFocus()) {
      p.fillRect(box, cursorColor);
    } else {
      p.setPen(cursorColor);
      p.setBrush(Qt::NoBrush);
      // The half pixel inset keeps the one pixel outline inside the cell.
      p.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
    }
  }
}

void TerminalView::keyPressEvent(QKeyEvent* event) {
  if (!emulator_) return;
  // Shift+PageUp and Shift+PageDown page through the history.
  if ((event->modifiers() & Qt::ShiftModifier) && !emulator_->altScreen() &&
      (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown)) {
    // A page leaves one line of overlap: 24 rows move by 23.
    const int page = std::max(1, emulator_->rows() - 1);
    setScrollOffset(scrollOffset_ + (event->key() == Qt::Key_PageUp ? page : -page));
    event->accept();
    return;
  }
  // A key the emulator takes brings a scrolled view back to the live screen; other keys go on to
  // QWidget and from there to the parents.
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
  // Handled before mouse reporting, so the owner gets the right button even when a program has
  // asked for the mouse.
  if (event->button() == Qt::RightButton) {
    if (onSecondaryTap) onSecondaryTap();
    event->accept();
    return;
  }
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  // Shift keeps the mouse for selecting text while a program has reporting on. At offset 0 the
  // line minus the history length is the screen row.
  if (emulator_->mouseReporting() && !shift && scrollOffset_ == 0) {
    const QPoint cell = cellAt(event->position());
    // The position goes first, because mouseButton carries none.
    emulator_->mouseMove(cell.y() - emulator_->historyLines(), cell.x(), event->modifiers());
    emulator_->mouseButton(event->button() == Qt::MiddleButton ? 2 : 1, true, event->modifiers());
    return;
  }
  if (event->button() == Qt::LeftButton) {
    selecting_ = true;
    selectionAnchor_ = cellAt(event->position());
    // A press only drops the old selection and sets the anchor; the new one begins with the first
    // move.
    emulator_->clearSelection();
  }
}

void TerminalView::mouseMoveEvent(QMouseEvent* event) {
  if (!emulator_) return;
  if (selecting_) {
    const QPoint end = cellAt(event->position());
    // A click that stays in its cell selects nothing, but once a selection exists, dragging back
    // to the anchor still updates it.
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
  // A press that began a selection was not reported, so its release is not either.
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
  // Only the direction counts, not the size of the delta. At offset 2, a step down asks for -1 and
  // lands on 0.
  setScrollOffset(scrollOffset_ + (delta > 0 ? 3 : -3));
}

void TerminalView::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  if (emulator_) emulator_->focusChanged(true);
  // The cursor changes between solid and hollow with the focus.
  update();
}

void TerminalView::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  if (emulator_) emulator_->focusChanged(false);
  update();
}

// Returning false makes QWidget hand Tab and Backtab to keyPressEvent instead of moving the focus.
bool TerminalView::focusNextPrevChild(bool) {
  // Tab belongs to the terminal.
  return false;
}

}  // namespace orvanta
