#include "terminal/model/terminal_emulator.h"

#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace orvanta {

TerminalEmulator::TerminalEmulator(int maxLines, QObject* parent)
    : TerminalScreen(maxLines, parent) {
  filter_.onSgr = [this](const std::vector<TerminalInputFilter::Param>& params, QByteArray& out) {
    applySgr(params, out);
  };
  filter_.onFull = [this](QByteArray& out) {
    writeFiltered(out);
    out.clear();
  };
}

void TerminalEmulator::setPalette(const Palette& palette) {
  palette_ = palette;
  plain_.valid = false;
  applyPalette();
  dirty_ = true;
  damageAll();
  emit changed();
}

void TerminalEmulator::write(const QString& text) {
  writeUtf8(text.toUtf8());
}

void TerminalEmulator::scrolledOff(StoredLine line) {
  TerminalScreen::scrolledOff(std::move(line));
  if (selection_ && history_.full()) selection_.linesMovedUp();
}

void TerminalEmulator::plainLineFeed() {
  if (plain_.row < rows_ - 1) {
    ++plain_.row;
    return;
  }
  // The library scrolls and keeps the top row itself.
  plain_.rows.pop_front();
  plain_.rows.emplace_back();
}

void TerminalEmulator::followPlain(const char* data, qsizetype size) {
  PlainScreen& p = plain_;
  for (qsizetype i = 0; i < size && p.valid; ++i) {
    const char c = data[i];
    if (c == '\r') {
      p.col = 0;
      p.phantom = false;
    } else if (c == '\n') {
      plainLineFeed();
    } else if (uint8_t(c) >= 0x20 && uint8_t(c) < 0x7F) {
      if (p.phantom) {
        p.phantom = false;
        p.col = 0;
        plainLineFeed();
      }
      std::string& row = p.rows[size_t(p.row)];
      if (size_t(p.col) < row.size()) {
        row[size_t(p.col)] = c;
      } else if (size_t(p.col) == row.size()) {
        row.push_back(c);
      } else {
        p.valid = false;  // a gap of blank cells: not plain text
      }
      if (p.col == cols_ - 1) {
        p.phantom = true;
      } else {
        ++p.col;
      }
    } else {
      p.valid = false;
    }
  }
}

void TerminalEmulator::pushHistory(StoredLine line) {
  damageAll();
  history_.push(std::move(line));
}

namespace {

// The rows a line of length characters takes on a screen of cols columns.
qsizetype rowsOfLine(qsizetype length, int cols) {
  return length > 0 ? (length + cols - 1) / cols : 1;
}

// One piece of plain lines from at: a line with its CR LF, a lone LF, or what is left of a line
// at the end. Sets next to just after it and returns how many rows it moves the cursor down.
qsizetype nextPlainPiece(const char* data, qsizetype size, qsizetype at, int cols,
                         qsizetype& next) {
  if (data[at] == '\n') {
    next = at + 1;
    return 1;
  }
  const void* cr = std::memchr(data + at, '\r', size_t(size - at));
  const qsizetype end = cr ? static_cast<const char*>(cr) - data : size;
  const qsizetype rows = rowsOfLine(end - at, cols);
  if (end + 1 < size) {  // a whole line: the plain check saw its LF
    next = end + 2;
    return rows;
  }
  // A cut line: its wraps only; one of exactly the width waits at the last column.
  next = size;
  return end > at ? rows - 1 : 0;
}

}  // namespace

bool TerminalEmulator::plainTextLandsAsIs() const {
  const TextModes& m = modes_;
  const bool region = m.regionTop > 1 || (m.regionBottom > 0 && m.regionBottom < rows_);
  return !region && m.autowrap && !m.sideMargins && m.charsets[size_t(m.shift)] == 'B' &&
         !m.singleShift && !m.inString && !m.cutCharacter;
}

QByteArray TerminalEmulator::followModes(const QByteArray& bytes) {
  TextModes& m = modes_;
  const char* data = bytes.constData();
  const qsizetype size = bytes.size();
  qsizetype i = 0;
  // What the library needs besides the output, as (offset, bytes) to put in before that offset.
  std::vector<std::pair<qsizetype, std::string>> inserts;
  // The invocation of the set in use: a control that changes nothing, but ends a run of text.
  const auto shiftOf = [](int shift) -> std::string {
    static const char* const kShifts[] = {"\x0f", "\x0e", "\x1bn", "\x1bo"};
    return kShifts[size_t(std::clamp(shift, 0, 3))];
  };
  bool afterWide = false;  // the byte before was part of a character beyond ASCII
  // The library restores the cursor and the pen, not the character sets: they are set again as
  // they were saved, just after the restore.
  const auto restoreSets = [&] {
    std::string sets;
    static const char kDesignators[] = "()*+";
    for (size_t k = 0; k < 4; ++k) {
      const char set = m.savedCharsets[k] == '?' ? 'B' : m.savedCharsets[k];
      sets += '\x1b';
      sets += kDesignators[k];
      sets += set;
      m.charsets[k] = set;
    }
    m.shift = m.savedShift;
    sets += shiftOf(m.shift);
    inserts.emplace_back(i, sets);
  };
  // An OSC or DCS string goes on to BEL, ST or a cancel (as the library ends them); the plain
  // paths wait for its end.
  const auto skipString = [&] {
    for (; i < size; ++i) {
      const char c = data[i];
      if (c == 0x07 || c == 0x18 || c == 0x1A ||
          (c == 0x1B && i + 1 < size && data[i + 1] == '\\')) {
        i += c == 0x1B ? 2 : 1;
        m.inString = false;
        return;
      }
    }
    m.inString = true;
  };
  if (m.inString) skipString();
  while (i < size) {
    const char c = data[i];
    if (c == 0x0E || c == 0x0F) {  // SO, SI
      m.shift = c == 0x0E ? 1 : 0;
      afterWide = false;
      ++i;
      continue;
    }
    if (c != 0x1B) {
      const auto u = uint8_t(c);
      // The library decodes a run of text that begins beyond ASCII as UTF-8 to its end, past the
      // set in use: ASCII after such a character starts a run of its own.
      if (u >= 0x20 && u < 0x7F && afterWide && !m.singleShift &&
          m.charsets[size_t(m.shift)] != 'B')
        inserts.emplace_back(i, shiftOf(m.shift));
      afterWide = u >= 0x80;
      if (u >= 0x20) m.singleShift = false;
      ++i;
      continue;
    }
    afterWide = false;
    if (i + 1 >= size) break;
    const char kind = data[i + 1];
    i += 2;
    if (kind == ']' || kind == 'P') {
      skipString();
    } else if (kind == '(' || kind == ')' || kind == '*' || kind == '+') {
      // A designation: its final byte names the set (one with intermediates is no ASCII).
      const size_t set = kind == '(' ? 0 : kind == ')' ? 1 : kind == '*' ? 2 : 3;
      m.charsets[set] = i < size && uint8_t(data[i]) >= 0x30 ? data[i] : '?';
      while (i < size && uint8_t(data[i]) < 0x30 && uint8_t(data[i]) >= 0x20) ++i;
      ++i;
    } else if (kind == 'n' || kind == 'o') {
      m.shift = kind == 'n' ? 2 : 3;
    } else if (kind == 'N' || kind == 'O') {
      m.singleShift = true;
    } else if (kind == 'c') {
      m = TextModes{};
    } else if (kind == '7') {
      m.savedCharsets = m.charsets;
      m.savedShift = m.shift;
    } else if (kind == '8') {
      restoreSets();
      // A cursor saved on a larger screen comes back where this one has no cells.
      inserts.emplace_back(i, kCursorInside);
    } else if (kind == '[') {
      // The filter passes only whole, well-formed sequences.
      char leader = 0;
      if (i < size && uint8_t(data[i]) >= 0x3C && uint8_t(data[i]) <= 0x3F) leader = data[i++];
      std::array<int, TerminalInputFilter::kMaxParams> params{};
      size_t count = 0;
      bool digits = false;
      char intermediate = 0;
      for (; i < size; ++i) {
        const char p = data[i];
        if (p >= '0' && p <= '9') {
          if (count < params.size()) params[count] = params[count] * 10 + (p - '0');
          digits = true;
        } else if (p == ';' || p == ':') {
          ++count;
          digits = true;
        } else if (uint8_t(p) >= 0x20 && uint8_t(p) < 0x30) {
          intermediate = p;
        } else {
          break;
        }
      }
      if (digits) ++count;
      count = std::min(count, params.size());
      const char final = i < size ? data[i] : 0;
      ++i;
      if (final == 'r' && !leader && !intermediate) {
        m.regionTop = count > 0 ? params[0] : 0;
        m.regionBottom = count > 1 ? params[1] : 0;
        // A region of fewer than two rows is refused; which one holds then is not guessed.
        if (m.regionBottom > 0 && m.regionBottom <= std::max(1, m.regionTop)) m.regionTop = 2;
      } else if ((final == 's' || final == 'u') && !leader && !intermediate && count == 0 &&
                 !m.sideMargins) {
        // The ANSI save and restore of the cursor, which the library ignores: ESC 7 and ESC 8.
        if (final == 's') {
          m.savedCharsets = m.charsets;
          m.savedShift = m.shift;
          inserts.emplace_back(i,
                               "\x1b"
                               "7");
        } else {
          inserts.emplace_back(i,
                               "\x1b"
                               "8");
          restoreSets();
          inserts.emplace_back(i, kCursorInside);
        }
      } else if ((final == 'h' || final == 'l') && leader == '?' && !intermediate) {
        for (size_t k = 0; k < count; ++k) {
          if (params[k] == 7) m.autowrap = final == 'h';
          if (params[k] == 69) m.sideMargins = final == 'h';
        }
      }
      // A soft reset (CSI ! p) leaves the library's scroll region in place: the modes are
      // kept as they were, which at worst keeps the plain paths aside.
    }
  }
  // Output that ends inside a character: the library holds its first bytes.
  qsizetype lead = size - 1;
  while (lead > 0 && lead > size - 4 && (uint8_t(data[lead]) & 0xC0) == 0x80) --lead;
  m.cutCharacter = false;
  if (size > 0 && !m.inString) {
    const auto b = uint8_t(data[lead]);
    const qsizetype need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    m.cutCharacter = size - lead < need;
  }
  if (inserts.empty()) return bytes;
  QByteArray out;
  out.reserve(size + qsizetype(inserts.size()) * 16);
  qsizetype from = 0;
  for (const auto& [at, what] : inserts) {
    out.append(data + from, at - from);
    out.append(what.data(), qsizetype(what.size()));
    from = at;
  }
  out.append(data + from, size - from);
  return out;
}

void TerminalEmulator::capturePlainScreen() {
  const Cell pen = penCell();
  // Rows erased while this pen is in use are blank in the terminal's own background.
  if (!pen.defaultBg) return;
  const auto samePen = [&](const Cell& c) {
    return c.fg == pen.fg && c.bg == pen.bg && c.defaultBg == pen.defaultBg && c.bold == pen.bold &&
           c.italic == pen.italic && c.underline == pen.underline && c.strike == pen.strike &&
           c.reverse == pen.reverse && c.dim == pen.dim && c.overline == pen.overline &&
           c.conceal == pen.conceal && c.blink == pen.blink;
  };
  std::deque<std::string> rows(static_cast<size_t>(rows_));
  for (int row = 0; row < rows_; ++row) {
    std::string& text = rows[size_t(row)];
    bool ended = false;  // blank cells from here on
    for (int col = 0; col < cols_; ++col) {
      VTermScreenCell raw;
      vterm_screen_get_cell(screen_, VTermPos{row, col}, &raw);
      if (raw.chars[0] == 0) {
        if (!VTERM_COLOR_IS_DEFAULT_BG(&raw.bg)) return;
        ended = true;
        continue;
      }
      const Cell c = convert(&raw);
      if (ended || c.ch < 0x20 || c.ch >= 0x7F || c.width != 1 || c.marks[0] != 0 || !samePen(c))
        return;
      text.push_back(char(c.ch));
    }
  }
  plain_.rows = std::move(rows);
  plain_.row = cursor_.y();
  plain_.col = cursor_.x();
  plain_.phantom = false;
  plain_.pen = pen;
  plain_.valid = true;
}

bool TerminalEmulator::followScreen() {
  if (plain_.valid) return true;
  if (captureAfterRows_ > 0) return false;
  capturePlainScreen();
  // What stood in the way is gone once a screenful has scrolled by.
  if (!plain_.valid) captureAfterRows_ = rows_;
  return plain_.valid;
}

bool TerminalEmulator::writePlainLines(const QByteArray& input) {
  if (!plainLinePaths_ || altScreen_ || !plainTextLandsAsIs()) return false;
  // Rows of double-width characters wrap at half the width, and scrolling by a count does not
  // treat them as line feeds do: while one is on the screen, the library takes the text itself.
  VTermState* state = vterm_obtain_state(vt_);
  for (int row = 0; row < rows_; ++row) {
    const VTermLineInfo* info = vterm_state_get_lineinfo(state, row);
    if (info && (info->doublewidth || info->doubleheight)) return false;
  }
  const char* data = input.constData();
  const qsizetype size = input.size();
  // Output arrives cut anywhere: the end of a line begun earlier goes through the emulator.
  qsizetype start = 0;
  if (cursor_.x() != 0) {
    const void* lf = std::memchr(data, '\n', size_t(size));
    if (!lf) return false;
    start = static_cast<const char*>(lf) - data;
    for (qsizetype i = 0; i < start; ++i) {
      const char c = data[i];
      if (c == 0x1B || c == 0x0E || c == 0x0F) return false;
    }
  }
  // ASCII text; CR only before LF (or at the end), LF only after CR (or at the start: the CR
  // came in the last write).
  qsizetype lineCount = 0;
  for (qsizetype i = start; i < size; ++i) {
    const auto c = uint8_t(data[i]);
    if (c >= 0x20 && c < 0x7F) continue;
    if (c == '\n') {
      if (i > start && data[i - 1] != '\r') return false;
      ++lineCount;
      continue;
    }
    if (c != '\r' || (i + 1 < size && data[i + 1] != '\n')) return false;
  }
  if (start > 0) {
    writeAscii(data, start);
    followPlain(data, start);
  }
  // A line feed alone keeps the column: what follows it does not start a line.
  if (cursor_.x() != 0) {
    writeAscii(data + start, size - start);
    followPlain(data + start, size - start);
    return true;
  }
  // Worth it only when many more lines come than the screen holds.
  if (lineCount >= 4 * qsizetype(rows_) + 2) {
    if (data[start] == '\n') {  // the end of a line begun earlier
      writeScrolled(data + start, 1);
      ++start;
      --lineCount;
    }
    if (writeHistoryRun(data + start, size - start, lineCount)) return true;
  }
  writeScrolled(data + start, size - start);
  return true;
}

void TerminalEmulator::writeScrolled(const char* data, qsizetype size) {
  const qsizetype room = rows_ - 1;
  qsizetype at = 0;
  while (at < size) {
    // As many pieces as move the cursor down by no more than the screen's height less one:
    // scrolled up front, they never scroll again, and the rows that scroll away hold none of
    // them (the cursor starts at most that many rows from the bottom).
    qsizetype advance = 0;
    qsizetype end = at;
    while (end < size) {
      qsizetype next = end;
      const qsizetype rows = nextPlainPiece(data, size, end, cols_, next);
      if (advance + rows > room) {
        if (end == at) {
          // One line taller than the screen: the emulator scrolls as it goes.
          writeAscii(data + at, next - at);
          followPlain(data + at, next - at);
          at = end = next;
        }
        break;
      }
      advance += rows;
      end = next;
    }
    if (end == at) continue;
    const qsizetype scroll = cursor_.y() + advance - room;
    if (scroll > 0) {
      // Scrolling up pushes the rows that leave the top to the history, as line feeds do.
      char seq[48];
      const int n = std::snprintf(seq, sizeof seq, "\x1b[%lldS\x1b[%lldA",
                                  static_cast<long long>(scroll), static_cast<long long>(scroll));
      if (followScreen()) {
        // Rows of the copy: the library need not read them back.
        setHistoryKept(false);
        vterm_input_write(vt_, seq, size_t(n));
        setHistoryKept(true);
        for (qsizetype k = 0; k < scroll; ++k) {
          if (history_.maxLines() > 0) {
            StoredLine line;
            line.plain = std::move(plain_.rows.front());
            line.pen = plain_.pen;
            scrolledOff(std::move(line));
          }
          plain_.rows.pop_front();
          plain_.rows.emplace_back();
        }
        plain_.row -= int(scroll);
      } else {
        vterm_input_write(vt_, seq, size_t(n));
        captureAfterRows_ -= int(scroll);
      }
    }
    writeAscii(data + at, end - at);
    followPlain(data + at, end - at);
    at = end;
  }
}

void TerminalEmulator::writeAscii(const char* data, qsizetype size) {
  for (qsizetype at = 0; at < size; at += kMaxLibraryWrite)
    vterm_input_write(vt_, data + at, size_t(std::min<qsizetype>(kMaxLibraryWrite, size - at)));
}

namespace {}  // namespace

bool TerminalEmulator::joinsPrevious(char32_t c) {
  if (c < 0x300) return false;
  if ((c >= 0x1160 && c <= 0x11FF) || (c >= 0xD7B0 && c <= 0xD7FF)) return true;
  if (c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F)) return true;
  switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
      return true;
    default:
      return false;
  }
}

namespace {

// The code point of the UTF-8 sequence at data[at] (a lead byte), or 0 when it is cut or malformed.
char32_t codePointAt(const char* data, qsizetype size, qsizetype at) {
  const auto b = uint8_t(data[at]);
  const int need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  if (at + need > size) return 0;
  char32_t c = b & (need == 4 ? 0x07 : need == 3 ? 0x0F : 0x1F);
  for (int k = 1; k < need; ++k) {
    const auto n = uint8_t(data[at + k]);
    if ((n & 0xC0) != 0x80) return 0;
    c = (c << 6) | (n & 0x3F);
  }
  return c;
}

}  // namespace

void TerminalEmulator::writeLibrary(const char* data, qsizetype size, bool startsInString) {
  if (size <= kMaxLibraryWrite) {
    vterm_input_write(vt_, data, size_t(size));
    return;
  }
  // The library takes a run of text whole, in memory of four times its length on the stack: a
  // long one crashes it. Long output goes in pieces, each ending where the library reads nothing
  // across the cut: between two ASCII bytes outside strings, or else before a character that
  // does not join the one before it.
  enum class Scan : uint8_t { Text, Escape, Csi, String, StringEscape };
  Scan state = startsInString ? Scan::String : Scan::Text;
  qsizetype from = 0;
  qsizetype asciiCut = 0;  // the last cut of each kind in the current piece, 0 for none
  qsizetype charCut = 0;
  for (qsizetype i = 0; i < size; ++i) {
    const auto c = uint8_t(data[i]);
    if (i - from >= kMaxLibraryWrite) {
      qsizetype cut = asciiCut > from ? asciiCut : charCut > from ? charCut : i;
      // None (a flood of marks): at least between characters.
      while (cut > from + 1 && (uint8_t(data[cut]) & 0xC0) == 0x80) --cut;
      vterm_input_write(vt_, data + from, size_t(cut - from));
      from = cut;
      asciiCut = charCut = 0;
    }
    switch (state) {
      case Scan::Text:
        if (c == 0x1B) {
          state = Scan::Escape;
        } else if (c < 0x80 && i > 0 && uint8_t(data[i - 1]) < 0x80 && data[i - 1] != 0x1B) {
          asciiCut = i;
        } else if (c >= 0xC0 && !joinsPrevious(codePointAt(data, size, i))) {
          charCut = i;
        }
        break;
      case Scan::Escape:
        state = c == '[' ? Scan::Csi : (c == ']' || c == 'P') ? Scan::String : Scan::Text;
        if (c == 0x1B) state = Scan::Escape;
        if (c >= 0x20 && c < 0x30) state = Scan::Escape;  // intermediates
        break;
      case Scan::Csi:
        if (c >= 0x40 && c < 0x7F) state = Scan::Text;
        if (c == 0x1B) state = Scan::Escape;
        if (c == 0x18 || c == 0x1A) state = Scan::Text;
        break;
      case Scan::String:
        if (c == 0x1B) state = Scan::StringEscape;
        if (c == 0x07 || c == 0x18 || c == 0x1A) state = Scan::Text;
        break;
      case Scan::StringEscape:
        if (c == '\\') {
          state = Scan::Text;
        } else if (c != 0x1B) {
          // Another escape ends the string and begins anew: this byte is that escape's.
          state = c == '[' ? Scan::Csi : (c == ']' || c == 'P') ? Scan::String : Scan::Text;
        }
        break;
    }
  }
  vterm_input_write(vt_, data + from, size_t(size - from));
}

bool TerminalEmulator::writeHistoryRun(const char* data, qsizetype size, qsizetype lineCount) {
  if (history_.maxLines() <= 0 || lineCount <= qsizetype(rows_)) return false;
  // The cursor at the start of a line, with nothing on it or below: the new lines overwrite
  // nothing.
  if (cursor_.x() != 0) return false;
  for (int row = cursor_.y(); row < rows_; ++row) {
    if (plain_.valid) {
      if (!plain_.rows[size_t(row)].empty()) return false;
      continue;
    }
    for (int col = 0; col < cols_; ++col) {
      VTermScreenCell c;
      vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
      if (c.chars[0] != 0 || !VTERM_COLOR_IS_DEFAULT_BG(&c.bg)) return false;
    }
  }
  const Cell blank = penCell();
  // New rows are erased in the pen's background: only the terminal's own is taken here.
  if (!blank.defaultBg) return false;

  selection_.reset();
  // What the screen shows above the cursor scrolls away first, through the emulator's own
  // scrolling (which hands it to the history).
  if (cursor_.y() > 0 && followScreen()) {
    for (int row = 0; row < cursor_.y(); ++row) {
      StoredLine line;
      line.plain = std::move(plain_.rows[size_t(row)]);
      line.pen = plain_.pen;
      scrolledOff(std::move(line));
    }
  } else if (cursor_.y() > 0) {
    const QByteArray up = "\x1b[" + QByteArray::number(cursor_.y()) + 'S';
    vterm_input_write(vt_, up.constData(), size_t(up.size()));
  }
  // The last screenful of whole lines, and what follows them, go through the emulator.
  qsizetype tailStart = size;
  for (int n = 0; n <= rows_; ++n) {
    const void* lf = memrchr(data, '\n', size_t(tailStart));
    tailStart = static_cast<const char*>(lf) - data;
  }
  ++tailStart;  // just after the newline that ends the last line of the head
  // The head's lines, each as the rows it wraps into; only the last maxLines matter.
  std::vector<std::pair<qsizetype, qsizetype>> rowsOfHead;  // offset, length
  rowsOfHead.reserve(size_t(lineCount));
  qsizetype at = 0;
  while (at < tailStart) {
    const qsizetype end =
        static_cast<const char*>(std::memchr(data + at, '\r', size_t(tailStart - at))) - data;
    const qsizetype len = end - at;
    if (len == 0) {
      rowsOfHead.emplace_back(at, 0);
    } else {
      for (qsizetype part = 0; part < len; part += cols_)
        rowsOfHead.emplace_back(at + part, std::min<qsizetype>(cols_, len - part));
    }
    at = end + 2;
  }
  const size_t first = rowsOfHead.size() > size_t(history_.maxLines())
                           ? rowsOfHead.size() - size_t(history_.maxLines())
                           : 0;
  for (size_t i = first; i < rowsOfHead.size(); ++i) {
    StoredLine line;
    // Spaces are cells the pen wrote: they are kept, as the library's scrolling keeps them.
    line.plain.assign(data + rowsOfHead[i].first, size_t(rowsOfHead[i].second));
    line.pen = blank;
    pushHistory(std::move(line));
  }
  // A clean screen with the cursor home (erasing does not scroll into the history), then the
  // tail as usual.
  static const char kHome[] = "\x1b[H\x1b[2J";
  vterm_input_write(vt_, kHome, sizeof kHome - 1);
  plain_.valid = true;
  plain_.rows.assign(size_t(rows_), std::string());
  plain_.row = 0;
  plain_.col = 0;
  plain_.phantom = false;
  plain_.pen = blank;
  captureAfterRows_ = 0;
  writeScrolled(data + tailStart, size - tailStart);
  return true;
}

void TerminalEmulator::dispatch(const QByteArray& bytes) {
  if (bytes.isEmpty()) return;
  if (writePlainLines(bytes)) {
    dirty_ = true;
    // The copy of the screen follows the library's, or it is of no use.
    if (plain_.valid && (plain_.row != cursor_.y() || plain_.col != cursor_.x()))
      plain_.valid = false;
  } else {
    plain_.valid = false;
    const bool inString = modes_.inString;
    const QByteArray written = followModes(bytes);
    writeLibrary(written.constData(), written.size(), inString);
  }
  vterm_screen_flush_damage(screen_);
}

namespace {

// Where the last character of text in output starts, with the marks that join it; -1 when the
// output does not end in text (a control, an escape sequence, a cut character).
qsizetype lastGlyphStart(const QByteArray& bytes) {
  const char* data = bytes.constData();
  const qsizetype n = bytes.size();
  qsizetype start = n;
  for (int chars = 0; chars < 8 && start > 0; ++chars) {
    qsizetype lead = start - 1;
    while (lead > 0 && start - lead < 4 && (uint8_t(data[lead]) & 0xC0) == 0x80) --lead;
    const auto b = uint8_t(data[lead]);
    if (b < 0x20 || b == 0x7F || (b >= 0x80 && b < 0xC0)) return -1;
    const char32_t c = b < 0x80 ? char32_t(b) : codePointAt(data, n, lead);
    if (c == 0 || (b >= 0x80 && start - lead != (b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2))) return -1;
    start = lead;
    if (!TerminalEmulator::joinsPrevious(c)) break;
  }
  if (start == n) return -1;
  // Not the end of an escape sequence.
  const qsizetype esc = bytes.lastIndexOf('\x1b');
  if (esc < 0) return start;
  qsizetype k = esc + 1;
  if (k >= n) return -1;
  if (data[k] == '[') {
    ++k;
    while (k < n && uint8_t(data[k]) >= 0x30 && uint8_t(data[k]) < 0x40) ++k;
    while (k < n && uint8_t(data[k]) >= 0x20 && uint8_t(data[k]) < 0x30) ++k;
  } else if (std::strchr("]PX^_", data[k])) {
    return -1;  // a string: its end is for the modes to tell
  } else {
    while (k < n && uint8_t(data[k]) >= 0x20 && uint8_t(data[k]) < 0x30) ++k;
  }
  return k < start ? start : -1;
}

}  // namespace

void TerminalEmulator::writeFiltered(const QByteArray& input) {
  if (input.isEmpty()) return;
  QByteArray bytes = input;
  // The library joins a mark to the character before it only within one write when that
  // character stands in the last column: the character is written again with the marks.
  if (edgeGlyph_ && !modes_.inString && !modes_.sideMargins && !modes_.singleShift) {
    const qsizetype first = qsizetype(uint8_t(bytes[0])) >= 0xC0 ? 0 : -1;
    const char32_t c = first == 0 ? codePointAt(bytes.constData(), bytes.size(), 0) : 0;
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{cursor_.y(), edgeColumn_}, &cell);
    const bool ascii = cell.chars[0] < 0x80;
    if (c != 0 && joinsPrevious(c) && cell.chars[0] != 0 && cell.chars[0] != kWideContinuation &&
        (!ascii || modes_.charsets[size_t(modes_.shift)] == 'B')) {
      std::u32string chars;
      for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k]; ++k)
        chars += char32_t(cell.chars[k]);
      QByteArray again = "\r";
      if (edgeColumn_ > 0) again += "\x1b[" + QByteArray::number(edgeColumn_) + 'C';
      again += QString::fromUcs4(chars.data(), qsizetype(chars.size())).toUtf8();
      bytes.prepend(again);
    }
  }
  edgeGlyph_ = false;
  const qsizetype last = lastGlyphStart(bytes);
  if (last < 0) {
    dispatch(bytes);
    return;
  }
  // The last character goes alone: whether it stays in the last column (the library waits there
  // to wrap) shows in where the cursor goes.
  dispatch(QByteArray::fromRawData(bytes.constData(), last));
  const QPoint before = cursor_;
  const bool inString = modes_.inString;
  dispatch(QByteArray::fromRawData(bytes.constData() + last, bytes.size() - last));
  // Waiting to wrap, the library leaves the cursor where the character went.
  if (inString || cursor_ != before) return;
  VTermScreenCell cell;
  vterm_screen_get_cell(screen_, VTermPos{before.y(), before.x()}, &cell);
  edgeGlyph_ = before.x() + std::max(1, int(cell.width)) == cols_;
  edgeColumn_ = before.x();
}

void TerminalEmulator::applySgr(const std::vector<TerminalInputFilter::Param>& params,
                                QByteArray& out) {
  // What came before the SGR is in the library first: its pen is the one this SGR changes.
  writeFiltered(out);
  out.clear();
  edgeGlyph_ = false;    // a character written again would take the new pen
  plain_.valid = false;  // the pen changes
  VTermValue v;
  vterm_state_get_penattr(vterm_obtain_state(vt_), VTERM_ATTR_FONT, &v);
  int font = v.number & (kFontDim | kFontConceal | kFontOverline);
  std::vector<TerminalInputFilter::Param> kept;
  kept.reserve(params.size());
  bool reset = params.empty();
  for (size_t i = 0; i < params.size();) {
    const size_t end = TerminalInputFilter::sgrGroupEnd(params, i);
    const int code = std::max(0, params[i].value);
    bool keep = true;
    if (params[i].more || end - i > 1) {
      // A colour or a group of sub-parameters: the library's.
    } else if (code == 0) {
      font = 0;
      reset = true;
    } else if (code == 2) {
      font |= kFontDim;
      keep = false;
    } else if (code == 22) {
      font &= ~kFontDim;  // bold off too, which the library does
    } else if (code == 8) {
      font |= kFontConceal;
      keep = false;
    } else if (code == 28) {
      font &= ~kFontConceal;
      keep = false;
    } else if (code == 53) {
      font |= kFontOverline;
      keep = false;
    } else if (code == 55) {
      font &= ~kFontOverline;
      keep = false;
    } else if (code >= 10 && code <= 19) {
      keep = false;
    }
    if (keep)
      kept.insert(kept.end(), params.begin() + qsizetype(i), params.begin() + qsizetype(end));
    i = end;
  }
  QByteArray sgr;
  if (!kept.empty() || reset) TerminalInputFilter::appendSgr(kept, sgr);
  sgr += "\x1b[";
  sgr += QByteArray::number(10 + font);
  sgr += 'm';
  vterm_input_write(vt_, sgr.constData(), size_t(sgr.size()));
}

void TerminalEmulator::writeUtf8(const QByteArray& bytes) {
  {
    OutputScope scope(collecting_, pendingOutput_, onOutput);
    QByteArray filtered;
    filtered.reserve(bytes.size());
    filter_.feed(bytes, filtered);
    writeFiltered(filtered);
  }
  if (dirty_) {
    dirty_ = false;
    emit changed();
  }
}

void TerminalEmulator::resize(int columns, int rows, int cellWidth, int cellHeight) {
  // Two columns at least: the library writes past the row when a wide character comes to a
  // terminal of one column. Two rows likewise: it scrolls a screen of one row by a negative size.
  columns = std::max(2, columns);
  rows = std::max(2, rows);
  if (columns != cols_ || rows != rows_) {
    cols_ = columns;
    rows_ = rows;
    plain_.valid = false;
    edgeGlyph_ = false;
    selection_.reset();
    damageAll();
    vterm_set_size(vt_, rows_, cols_);
    // The library does not always keep its cursor inside a smaller screen: it moves it up with
    // the rows that go to the history, above the top when it stood higher. Out there it writes
    // through cells it does not have (an erase, text in insert mode).
    const QPoint at(std::clamp(cursor_.x(), 0, cols_ - 1), std::clamp(cursor_.y(), 0, rows_ - 1));
    // A scroll region that starts below the new last row would be scrolled by a negative count:
    // it is reset to the whole screen (which homes the cursor).
    if (modes_.regionTop > rows_) {
      vterm_input_write(vt_, "\x1b[r", 3);
      modes_.regionTop = modes_.regionBottom = 0;
    }
    if (!modes_.sideMargins && modes_.regionTop == 0 && modes_.regionBottom == 0) {
      // The cursor is placed where it was, inside the new size.
      const QByteArray place =
          "\x1b[" + QByteArray::number(at.y() + 1) + ';' + QByteArray::number(at.x() + 1) + 'H';
      vterm_input_write(vt_, place.constData(), size_t(place.size()));
    } else {
      // Where margins make a placement relative, the library brings it inside itself.
      vterm_input_write(vt_, kCursorInside, sizeof kCursorInside - 1);
    }
    vterm_screen_flush_damage(screen_);
    emit changed();
  }
  if (onResize) onResize(cols_, rows_, cellWidth, cellHeight);
}

TerminalEmulator::Cell TerminalEmulator::cell(int line, int column) const {
  if (line < 0 || column < 0 || column >= cols_)
    return Cell{.fg = palette_.foreground, .bg = palette_.background};
  if (line < historyLines()) {
    const StoredLine& stored = history_.line(line);
    if (size_t(column) < stored.size()) return stored.at(size_t(column));
    return Cell{.fg = palette_.foreground, .bg = palette_.background};
  }
  const int row = line - historyLines();
  if (row >= rows_) return Cell{.fg = palette_.foreground, .bg = palette_.background};
  VTermScreenCell c;
  vterm_screen_get_cell(screen_, VTermPos{row, column}, &c);
  return convert(&c);
}

QString TerminalEmulator::lineText(int line, int from, int to) const {
  if (to < 0 || to > cols_) to = cols_;
  QString out;
  for (int col = std::max(0, from); col < to; ++col) {
    const Cell c = cell(line, col);
    if (c.width == 0) continue;
    if (c.ch == 0) {
      out += QLatin1Char(' ');
    } else {
      out += c.text();
    }
  }
  while (out.endsWith(QLatin1Char(' '))) out.chop(1);
  return out;
}

void TerminalEmulator::setSelection(QPoint anchor, QPoint end) {
  selection_.set(anchor, end);
  damageAll();
  emit changed();
}

void TerminalEmulator::clearSelection() {
  if (!selection_) return;
  selection_.reset();
  damageAll();
  emit changed();
}

bool TerminalEmulator::isSelected(int line, int column) const {
  return selection_.contains(line, column);
}

QString TerminalEmulator::selectedText() const {
  if (!selection_) return {};
  const auto [from, to] = selection_.ordered();
  QStringList lines;
  for (int line = from.y(); line <= to.y(); ++line) {
    const int start = line == from.y() ? from.x() : 0;
    const int end = line == to.y() ? to.x() + 1 : cols_;
    lines << lineText(line, start, end);
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace orvanta
