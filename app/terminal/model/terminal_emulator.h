// The terminal emulator core behind a terminal view: the output written to it is filtered and
// goes to the screen (libvterm, see TerminalScreen) by the shortest road that lands it as the
// library would, and the lines scrolled off the top stay in the history (at most maxLines). The
// emulator reads history and screen as one run of lines, and holds the selection over them.
// Sizes come from the view, which reports columns, rows and the cell size in pixels.
#pragma once

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <array>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "terminal/model/terminal_input_filter.h"
#include "terminal/model/terminal_screen.h"
#include "terminal/model/terminal_selection.h"

namespace orvanta {

class TerminalEmulator : public TerminalScreen {
  Q_OBJECT
 public:
  explicit TerminalEmulator(int maxLines = 10000, QObject* parent = nullptr);
  TerminalEmulator(const TerminalEmulator&) = delete;
  TerminalEmulator& operator=(const TerminalEmulator&) = delete;

  void setPalette(const Palette& palette);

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

  // Called by the view when it lays out: a new size (at least 2 columns by 2 rows) and its cell
  // size; the screen reflows and onResize is told, also when only the cell size changed.
  void resize(int columns, int rows, int cellWidth, int cellHeight);

  std::function<void(int columns, int rows, int cellWidth, int cellHeight)> onResize;

  // The lines: history first (oldest at 0), then the screen.
  int historyLines() const { return history_.size(); }
  int totalLines() const { return historyLines() + rows_; }
  Cell cell(int line, int column) const;
  // The text of a line from column from to column to (exclusive), trailing blanks dropped.
  QString lineText(int line, int from = 0, int to = -1) const;

  // Selection in line coordinates (history and screen), from the anchor to the end, inclusive.
  void setSelection(QPoint anchor, QPoint end);
  void clearSelection();
  bool hasSelection() const { return bool(selection_); }
  bool isSelected(int line, int column) const;
  QString selectedText() const;

 private:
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
  // A selection moves with its lines.
  void scrolledOff(StoredLine line) override;
  // Follows, in output that goes to the library, the states that change where and how plain
  // text lands (the library does not report them); returns the output with what the library
  // needs besides to place text as a terminal does (see the source).
  QByteArray followModes(const QByteArray& bytes);
  // Plain text lands as the plain-lines paths assume: full-screen scrolling, autowrap on, ASCII
  // in the character set, no string or character cut open.
  bool plainTextLandsAsIs() const;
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

  TerminalInputFilter filter_;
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
  TerminalSelection selection_;
};

}  // namespace orvanta
