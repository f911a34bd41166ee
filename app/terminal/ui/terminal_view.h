// The view of a terminal emulator: paints its cells (the 16-colour palette, 256 and true colour),
// the block cursor and the selection on an opaque background, sizes the emulator after the
// space it gets (whole cells inside its padding), and turns keys, the mouse and the wheel into
// the emulator's input, selection or history scrolling. The right button is left to its owner.
#pragma once

#include <QFont>
#include <QMargins>
#include <QPoint>
#include <QPointer>
#include <QRawFont>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>

namespace orvanta {

class TerminalEmulator;

class TerminalView : public QWidget {
  Q_OBJECT
 public:
  explicit TerminalView(TerminalEmulator& emulator, QWidget* parent = nullptr);

  // Space between the widget's edges and the cells; sizes the emulator again.
  void setPadding(const QMarginsF& padding);
  QMarginsF padding() const { return padding_; }
  int cellWidth() const { return cellWidth_; }
  int cellHeight() const { return cellHeight_; }
  // Lines scrolled back into the history (0: the screen).
  int scrollOffset() const { return scrollOffset_; }
  void setScrollOffset(int lines);

  // Blinking text shows in one phase and hides in the other; the phase turns every
  // kBlinkIntervalMs while such text is on the screen.
  static constexpr int kBlinkIntervalMs = 600;
  bool blinkTextShown() const { return blinkShown_; }

  // The right mouse button (copy or paste, decided by the owner).
  std::function<void()> onSecondaryTap;

  // The view's colours beside the emulator's palette.
  static constexpr QRgb kBackground = 0xFF1E1E1E;
  static constexpr QRgb kCursorColor = 0xAAAEAFAD;

  // The font of the terminal's text: an installed monospace family. Characters it lacks (emoji,
  // scripts it does not cover) come from the system's fallback fonts, never the other way round.
  static QFont terminalFont();
  const QFont& font() const { return font_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void layoutCells();
  // The cell under a point: x the column, y the line (history and screen).
  QPoint cellAt(QPointF position) const;
  void scheduleRepaint();
  void repaintDamage();
  const QFont& fontFor(bool bold, bool italic) const;

  QPointer<TerminalEmulator> emulator_;
  QFont font_;
  QFont boldFont_;
  QFont italicFont_;
  QFont boldItalicFont_;
  // The four faces (bold 1, italic 2) and their glyphs of printable ASCII, 0 for one a face
  // lacks: such text is drawn in runs of glyphs at their cells, not a call per cell.
  std::array<QRawFont, 4> rawFonts_;
  std::array<std::array<quint32, 95>, 4> asciiGlyphs_{};
  int cellWidth_ = 8;
  int cellHeight_ = 16;
  int ascent_ = 12;
  QMarginsF padding_{5, 2, 5, 2};
  int scrollOffset_ = 0;
  bool selecting_ = false;
  QPoint selectionAnchor_;
  QTimer repaint_;
  // Runs only while a paint drew blinking text; stops after a whole paint without any.
  QTimer blink_;
  bool blinkShown_ = true;
  bool blinkPainted_ = false;
};

}  // namespace orvanta
