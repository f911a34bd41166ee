// The screen of a terminal, kept by libvterm: this class is the glue to the library. It holds the
// cells of the screen with their colours resolved to RGB with the terminal's palette, the cursor,
// the title and the modes the remote side set, the rows changed since the view last painted, and
// the history the library's scrolling fills and takes back. Keys, mouse and focus from the view
// are encoded here; what the library emits goes to one output callback.
#pragma once

#include <QtGui/qrgb.h>
#include <QByteArray>
#include <QObject>
#include <QPoint>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <utility>

#include "terminal/model/terminal_cell.h"
#include "terminal/model/terminal_history.h"

struct VTerm;
struct VTermScreen;

namespace orvanta {

class TerminalScreen : public QObject {
  Q_OBJECT
 public:
  // The colours of a terminal: default foreground and background and the 16 ANSI colours.
  struct Palette {
    QRgb foreground;
    QRgb background;
    std::array<QRgb, 16> ansi;
  };

  using Cell = TerminalCell;
  // The most code points of one cell: a base character and its combining marks.
  static constexpr int kMaxCellChars = TerminalCell::kMaxChars;

  explicit TerminalScreen(int maxLines, QObject* parent = nullptr);
  ~TerminalScreen() override;
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  const Palette& palette() const { return palette_; }

  // Columns and rows (80 by 24 until the view first sizes the terminal).
  int columns() const { return cols_; }
  int rows() const { return rows_; }

  // What the emulator emits: typed keys, mouse reports, pasted text, answers to queries.
  std::function<void(const QString& text)> onOutput;

  // Input from the view.
  // A key with its Qt key code, modifiers and text; false when it means nothing to a terminal.
  bool keyInput(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text);
  // Pasted text, wrapped in bracketed-paste markers when the remote side asked for them.
  void paste(const QString& text);
  // Mouse reports (sent only while the remote side asked for mouse reporting); button 1 to 3,
  // 4 and 5 for the wheel. Row and column count from 0 on the screen.
  void mouseMove(int row, int column, Qt::KeyboardModifiers modifiers);
  void mouseButton(int button, bool pressed, Qt::KeyboardModifiers modifiers);
  bool mouseReporting() const { return mouseMode_ != 0; }
  bool altScreen() const { return altScreen_; }
  void focusChanged(bool focused);

  QPoint cursor() const { return cursor_; }  // x column, y screen row
  bool cursorVisible() const { return cursorVisible_; }
  QString title() const { return title_; }
  // The screen rows changed since the last call, first and last; (-1, -1) for everything (the
  // history moved, the size or the palette changed), last < first for nothing.
  std::pair<int, int> takeDamagedRows();

 signals:
  void changed();
  void titleChanged(const QString& title);
  void bell();

 protected:
  using StoredLine = TerminalHistory::Line;

  // The library of this platform knows no dim, concealed or overlined text; they are kept in the
  // cell's font number (SGR 10 to 17), which nothing else uses: a peer's own font choices are
  // dropped by the filter.
  static constexpr int kFontDim = 1;
  static constexpr int kFontConceal = 2;
  static constexpr int kFontOverline = 4;
  // The library marks the right half of a wide character with this code point.
  static constexpr uint32_t kWideContinuation = 0xFFFFFFFF;
  // A mode no terminal has: the library sets nothing, but ends the sequence as it ends any it
  // knows, by bringing its cursor inside the screen (inside the region in origin mode). It takes
  // a cursor back that a restore left outside the screen, and moves none that is inside.
  static constexpr char kCursorInside[] = "\x1b[0h";

  // Collects what the emulator emits during one call, and hands it on once the call is done.
  class OutputScope {
   public:
    OutputScope(bool& collecting, QByteArray& pending,
                const std::function<void(const QString&)>& out);
    ~OutputScope();
    OutputScope(const OutputScope&) = delete;
    OutputScope& operator=(const OutputScope&) = delete;

   private:
    bool& collecting_;
    QByteArray& pending_;
    const std::function<void(const QString&)>& out_;
    bool outer_;
  };

  // From libvterm's VTermScreenCell (an unnamed struct, so not declared here).
  Cell convert(const void* screenCell) const;
  // The cell the pen writes now.
  Cell penCell() const;
  void emitOutput(const char* s, size_t len);
  void damageRows(int first, int last);
  void damageAll() { damageAll_ = true; }
  void applyPalette();
  // Off: the rows that scroll off the top are not handed to the history (the caller hands them
  // over itself).
  void setHistoryKept(bool kept);
  // A line that scrolled off the top of the screen: kept as the library's scrolling keeps it.
  virtual void scrolledOff(StoredLine line);

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int cols_ = 80;
  int rows_ = 24;
  Palette palette_;
  TerminalHistory history_;
  QPoint cursor_;
  bool cursorVisible_ = true;
  bool altScreen_ = false;
  int mouseMode_ = 0;
  bool dirty_ = false;
  QByteArray pendingOutput_;
  bool collecting_ = false;

 private:
  friend struct TerminalScreenCallbacks;

  // The colour a cell's library colour (its four bytes) last resolved to: cells come in runs of
  // one colour, and resolving costs more than the rest of a cell's conversion.
  struct ColourMemo {
    uint32_t from = 0;
    QRgb to = 0;
    bool valid = false;
  };
  QRgb resolveColour(const void* colour, ColourMemo& memo) const;
  mutable ColourMemo fgMemo_;
  mutable ColourMemo bgMemo_;

  int damageFirst_ = 0;
  int damageLast_ = -1;
  bool damageAll_ = true;
  QString title_;
};

}  // namespace orvanta
