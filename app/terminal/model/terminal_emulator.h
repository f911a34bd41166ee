// The terminal emulator core behind a terminal view: libvterm parses the output written to it and
// keeps the screen; this class adds the history of lines scrolled off the top (at most maxLines),
// the colours resolved to RGB with the terminal's palette, and one output callback for all that
// the emulator emits (keys, mouse reports, pasted text, answers to queries). Sizes come from the
// view, which reports columns, rows and the cell size in pixels.
#pragma once

#include <QtGui/qrgb.h>
#include <QObject>
#include <QPoint>
#include <QString>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "terminal/model/terminal_input_filter.h"

struct VTerm;
struct VTermScreen;

namespace orvanta {

class TerminalEmulator : public QObject {
  Q_OBJECT
 public:
  // The colours of a terminal: default foreground and background and the 16 ANSI colours.
  struct Palette {
    QRgb foreground;
    QRgb background;
    std::array<QRgb, 16> ansi;
  };

  // The most code points of one cell: a base character and its combining marks.
  static constexpr int kMaxCellChars = 6;

  // One character cell as the view paints it.
  struct Cell {
    char32_t ch = 0;  // 0: blank
    // The combining marks that follow ch in the cell (0 past the last).
    std::array<char32_t, kMaxCellChars - 1> marks{};
    QRgb fg = 0;
    QRgb bg = 0;
    bool defaultBg = true;  // the background is the terminal's own (painted see-through)
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool reverse = false;
    bool dim = false;
    bool overline = false;
    bool conceal = false;
    bool blink = false;  // drawn blinking
    uint8_t width = 1;   // 2: a wide character; the cell after it is its right half (width 0)

    // The cell's text: the character and its marks; empty for a blank or a right half.
    QString text() const;
  };

  explicit TerminalEmulator(int maxLines = 10000, QObject* parent = nullptr);
  ~TerminalEmulator() override;
  TerminalEmulator(const TerminalEmulator&) = delete;
  TerminalEmulator& operator=(const TerminalEmulator&) = delete;

  void setPalette(const Palette& palette);
  const Palette& palette() const { return palette_; }

  // Parses output (UTF-8 of text). Emits changed() once for the whole text.
  void write(const QString& text);
  void writeUtf8(const QByteArray& bytes);

  // A code point that joins the character before it in its cell (combining marks, the vowels
  // and finals of decomposed Hangul, joiners and variation selectors). Output is best not cut
  // just before one: at the right margin the library draws one that comes in a write of its
  // own as a character of its own on the next row.
  static bool joinsPrevious(char32_t c);

  // Off: plain lines go through the library like any output, line feed by line feed (slower, the
  // same result); the reference the faster paths are compared with.
  void setPlainLinePaths(bool on) { plainLinePaths_ = on; }

  // Columns and rows (80 by 24 until the view first sizes the terminal).
  int columns() const { return cols_; }
  int rows() const { return rows_; }
  // Called by the view when it lays out: a new size (at least 2 columns by 2 rows) and its cell
  // size; the screen reflows and onResize is told, also when only the cell size changed.
  void resize(int columns, int rows, int cellWidth, int cellHeight);

  // What the emulator emits: typed keys, mouse reports, pasted text, answers to queries.
  std::function<void(const QString& text)> onOutput;
  std::function<void(int columns, int rows, int cellWidth, int cellHeight)> onResize;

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

  // The lines: history first (oldest at 0), then the screen.
  int historyLines() const { return int(history_.size()); }
  int totalLines() const { return historyLines() + rows_; }
  Cell cell(int line, int column) const;
  // The text of a line from column from to column to (exclusive), trailing blanks dropped.
  QString lineText(int line, int from = 0, int to = -1) const;
  QPoint cursor() const { return cursor_; }  // x column, y screen row
  bool cursorVisible() const { return cursorVisible_; }
  QString title() const { return title_; }
  // The screen rows changed since the last call, first and last; (-1, -1) for everything (the
  // history moved, the size or the palette changed), last < first for nothing.
  std::pair<int, int> takeDamagedRows();

  // Selection in line coordinates (history and screen), from the anchor to the end, inclusive.
  void setSelection(QPoint anchor, QPoint end);
  void clearSelection();
  bool hasSelection() const { return selection_.has_value(); }
  bool isSelected(int line, int column) const;
  QString selectedText() const;

 signals:
  void changed();
  void titleChanged(const QString& title);
  void bell();

 private:
  // A line of the history. Plain lines (ASCII in one rendition, as floods of `cat` or `seq`
  // output are) keep their bytes and the one cell they share: most are short enough to need no
  // allocation, which keeps pushing thousands of them per write cheap.
  struct StoredLine {
    std::vector<Cell> cells;
    std::string plain;
    Cell pen;
    size_t size() const { return plain.empty() ? cells.size() : plain.size(); }
    Cell at(size_t column) const {
      if (plain.empty()) return cells[column];
      Cell c = pen;
      c.ch = char32_t(uint8_t(plain[column]));
      return c;
    }
  };
  // From libvterm's VTermScreenCell (an unnamed struct, so not declared here).
  Cell convert(const void* screenCell) const;
  void emitOutput(const char* s, size_t len);
  // Plain lines (ASCII text and CR LF only, as `cat` or `seq` print them) skip most of the
  // emulator's scrolling, which moves the whole screen for every line feed at the bottom. False
  // (and nothing done) when the bytes are not such lines or the screen is not in a state where
  // the result is the same as the emulator's own line by line.
  bool writePlainLines(const QByteArray& bytes);
  // Long runs: the lines that would scroll away go to the history directly and only the last
  // screenful is parsed. False (and nothing done) when the screen is not in a state for it.
  bool writeHistoryRun(const char* data, qsizetype size, qsizetype lineCount);
  // Plain lines from column 0: each group of lines that fits in a screen scrolls the screen once,
  // up front, by as many rows as its line feeds would, and then lands without scrolling.
  void writeScrolled(const char* data, qsizetype size);
  // The most bytes handed to the library in one call.
  static constexpr qsizetype kMaxLibraryWrite = 64 * 1024;
  // ASCII text and line breaks into the library, in pieces of at most kMaxLibraryWrite.
  void writeAscii(const char* data, qsizetype size);
  // Any output into the library in pieces of at most kMaxLibraryWrite, cut where the library
  // reads nothing across the cut; startsInString: the output continues an OSC or DCS string.
  void writeLibrary(const char* data, qsizetype size, bool startsInString);
  void pushHistory(StoredLine line);
  // A line that scrolled off the top of the screen: kept as the library's scrolling keeps it.
  void scrolledOff(StoredLine line);
  void damageRows(int first, int last);
  void damageAll() { damageAll_ = true; }
  // Follows, in output that goes to the library, the states that change where and how plain
  // text lands (the library does not report them); returns the output with what the library
  // needs besides to place text as a terminal does (see the source).
  QByteArray followModes(const QByteArray& bytes);
  // Plain text lands as the plain-lines paths assume: full-screen scrolling, autowrap on, ASCII
  // in the character set, no string or character cut open.
  bool plainTextLandsAsIs() const;
  void applyPalette();
  // The filtered output into the library (and the plain-lines shortcut); the last character of
  // text alone, to see whether it stays in the last column.
  void writeFiltered(const QByteArray& bytes);
  void dispatch(const QByteArray& bytes);
  // The last write ended with a character in the last column (column edgeColumn_ of the cursor's
  // row), where the library waits to wrap.
  bool edgeGlyph_ = false;
  int edgeColumn_ = 0;
  // An SGR from the peer: the renditions the library lacks ride on its font number.
  void applySgr(const std::vector<TerminalInputFilter::Param>& params, QByteArray& out);
  friend struct TerminalEmulatorCallbacks;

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

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  TerminalInputFilter filter_;
  int maxLines_;
  int cols_ = 80;
  int rows_ = 24;
  Palette palette_;
  std::deque<StoredLine> history_;
  QPoint cursor_;
  bool cursorVisible_ = true;
  bool altScreen_ = false;
  int mouseMode_ = 0;
  bool dirty_ = false;
  int damageFirst_ = 0;
  int damageLast_ = -1;
  bool damageAll_ = true;
  QString title_;
  struct TextModes {
    int regionTop = 0;  // the last scroll region set, 0 for the default
    int regionBottom = 0;
    bool autowrap = true;
    bool sideMargins = false;
    std::array<char, 4> charsets{'B', 'B', 'B', 'B'};  // their final bytes; 'B' is ASCII
    int shift = 0;                                     // the set invoked for ASCII
    bool singleShift = false;                          // the next character comes from another set
    bool inString = false;                             // an OSC or DCS string goes on
    bool cutCharacter = false;                         // the output ended inside a character
    std::array<char, 4> savedCharsets{'B', 'B', 'B', 'B'};  // as the cursor was last saved
    int savedShift = 0;
  };
  TextModes modes_;
  bool plainLinePaths_ = true;
  // What the plain-line paths wrote on the screen since they last cleared it, as long as nothing
  // else wrote there: rows that scroll away go to the history from this copy, where the library
  // would read each of them back cell by cell.
  struct PlainScreen {
    bool valid = false;
    std::deque<std::string> rows;
    int row = 0;
    int col = 0;
    bool phantom = false;  // a character stands in the last column: the next one wraps first
    Cell pen;
  };
  PlainScreen plain_;
  // Takes plain output (ASCII text, CR, LF) to the copy as the library places it; the copy is
  // dropped when the output holds anything else.
  void followPlain(const char* data, qsizetype size);
  void plainLineFeed();
  // Makes the copy from the screen, when each of its rows is plain text in the current pen.
  void capturePlainScreen();
  // The copy, made when there is none and the last try is a screenful behind; false for none.
  bool followScreen();
  int captureAfterRows_ = 0;
  // The cell the pen writes now.
  Cell penCell() const;
  QByteArray pendingOutput_;
  bool collecting_ = false;
  std::optional<std::pair<QPoint, QPoint>> selection_;
};

}  // namespace orvanta
