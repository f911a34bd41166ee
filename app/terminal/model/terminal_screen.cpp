/*
 * Wraps libvterm as the screen of a terminal emulator. Callbacks registered in the constructor
 * turn the library's events into a dirty flag, a range of damaged rows, the cursor and mode state,
 * and lines moved into or out of the history. In the other direction, keys, pastes, mouse and
 * focus events go through the library, which encodes them as bytes for the program; an OutputScope
 * gathers these so that one user action gives at most one onOutput call. Library cells become the
 * class's own cells in convert, with colours already resolved to RGB, and popline turns them back
 * when a history line returns to the screen.
 */
#include "terminal/model/terminal_screen.h"

#include <vterm.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace orvanta {

namespace {

// Other Qt modifiers, such as Meta, are dropped because libvterm has only these three.
VTermModifier modsOf(Qt::KeyboardModifiers m) {
  int mod = VTERM_MOD_NONE;
  if (m & Qt::ShiftModifier) mod |= VTERM_MOD_SHIFT;
  if (m & Qt::AltModifier) mod |= VTERM_MOD_ALT;
  if (m & Qt::ControlModifier) mod |= VTERM_MOD_CTRL;
  return VTermModifier(mod);
}

// Keys that send a sequence rather than a character. nullopt sends keyInput on to its Ctrl
// combinations and then to the typed text.
std::optional<VTermKey> vtermKey(int key) {
  switch (key) {
    case Qt::Key_Return:
      return VTERM_KEY_ENTER;
    case Qt::Key_Enter:
      return VTERM_KEY_KP_ENTER;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return VTERM_KEY_TAB;
    case Qt::Key_Backspace:
      return VTERM_KEY_BACKSPACE;
    case Qt::Key_Escape:
      return VTERM_KEY_ESCAPE;
    case Qt::Key_Up:
      return VTERM_KEY_UP;
    case Qt::Key_Down:
      return VTERM_KEY_DOWN;
    case Qt::Key_Left:
      return VTERM_KEY_LEFT;
    case Qt::Key_Right:
      return VTERM_KEY_RIGHT;
    case Qt::Key_Insert:
      return VTERM_KEY_INS;
    case Qt::Key_Delete:
      return VTERM_KEY_DEL;
    case Qt::Key_Home:
      return VTERM_KEY_HOME;
    case Qt::Key_End:
      return VTERM_KEY_END;
    case Qt::Key_PageUp:
      return VTERM_KEY_PAGEUP;
    case Qt::Key_PageDown:
      return VTERM_KEY_PAGEDOWN;
    default:
      break;
  }
  // libvterm numbers function keys from 1, so Key_F1 gives 0 + 1 = 1 and Key_F12 gives 12.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
    return VTermKey(VTERM_KEY_FUNCTION(key - Qt::Key_F1 + 1));
  return std::nullopt;
}

}  // namespace

// The functions libvterm calls. The user pointer is the TerminalScreen given when the tables below
// are registered, and a return of 1 tells the library that the event was handled.
struct TerminalScreenCallbacks {
  static int damage(VTermRect rect, void* user) {
    auto* self = static_cast<TerminalScreen*>(user);
    self->dirty_ = true;
    // The end row of a VTermRect is exclusive while damageRows takes an inclusive last row, hence
    // the - 1.
    self->damageRows(rect.start_row, rect.end_row - 1);
    return 1;
  }
  static int moverect(VTermRect dest, VTermRect src, void* user) {
    auto* self = static_cast<TerminalScreen*>(user);
    self->dirty_ = true;
    // Covers both where the rows were and where they went: a move from rows 1-23 to rows 0-22 has
    // end rows 24 and 23, so rows 0 to 23 are damaged.
    self->damageRows(std::min(dest.start_row, src.start_row),
                     std::max(dest.end_row, src.end_row) - 1);
    return 1;
  }
  static int movecursor(VTermPos pos, VTermPos old, int visible, void* user) {
    auto* self = static_cast<TerminalScreen*>(user);
    // The row the cursor left needs repainting as much as the row it enters, or the old cursor
    // would stay visible there.
    self->damageRows(old.row, old.row);
    self->damageRows(pos.row, pos.row);
    self->cursor_ = QPoint(pos.col, pos.row);
    self->cursorVisible_ = visible != 0;
    self->dirty_ = true;
    return 1;
  }
  static int settermprop(VTermProp prop, VTermValue* val, void* user) {
    auto* self = static_cast<TerminalScreen*>(user);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE:
        self->cursorVisible_ = val->boolean;
        break;
      case VTERM_PROP_ALTSCREEN:
        self->altScreen_ = val->boolean;
        break;
      case VTERM_PROP_MOUSE:
        self->mouseMode_ = val->number;
        break;
      case VTERM_PROP_TITLE:
        self->title_ = QString::fromUtf8(val->string);
        emit self->titleChanged(self->title_);
        break;
      default:
        break;
    }
    self->dirty_ = true;
    // A property such as the alternate screen or the cursor's visibility is not tied to known
    // rows, so the whole screen is marked, also for properties not kept here.
    self->damageAll();
    return 1;
  }
  static int bell(void* user) {
    emit static_cast<TerminalScreen*>(user)->bell();
    return 1;
  }
  static int pushline(int cols, const VTermScreenCell* cells, void* user) {
    auto* self = static_cast<TerminalScreen*>(user);
    // Without room for history the line is declined before any cell is converted.
    if (self->history_.maxLines() <= 0) return 0;
    TerminalScreen::StoredLine line;
    // Trailing blanks in the terminal's own colours are not kept.
    int used = cols;
    // A coloured blank ends the trimming, since its background is visible. On 80 columns, "ls"
    // followed by default blanks is stored as 2 cells.
    while (used > 0 && cells[used - 1].chars[0] == 0 &&
           VTERM_COLOR_IS_DEFAULT_BG(&cells[used - 1].bg))
      --used;
    line.cells.reserve(size_t(used));
    for (int i = 0; i < used; ++i) line.cells.push_back(self->convert(&cells[i]));
    self->scrolledOff(std::move(line));
    return 1;
  }
  // The reverse of pushline: gives the newest history line back to the library, for example when
  // the screen grows taller. Returns 0 when the history is empty, which leaves the library to go
  // on without it.
  static int popline(int cols, VTermScreenCell* cells, void* user) {
    auto* self = static_cast<TerminalScreen*>(user);
    std::optional<TerminalScreen::StoredLine> popped = self->history_.popNewest();
    if (!popped) return 0;
    const TerminalScreen::StoredLine line = std::move(*popped);
    VTermColor fg, bg;
    vterm_state_get_default_colors(vterm_obtain_state(self->vt_), &fg, &bg);
    for (int i = 0; i < cols; ++i) {
      VTermScreenCell& c = cells[i];
      // Each of the cols cells must be filled, as the stored line may be shorter after trimming or
      // a change of width. Cells past its end stay blanks in the default colours.
      c = VTermScreenCell{};
      c.width = 1;
      c.fg = fg;
      c.bg = bg;
      if (size_t(i) < line.size()) {
        const TerminalScreen::Cell s = line.at(size_t(i));
        // Width 0 marks the right half of a wide character; the library expects its own marker
        // there instead of a character.
        if (s.width == 0) {
          c.chars[0] = TerminalScreen::kWideContinuation;
          c.width = 1;
        } else {
          c.chars[0] = uint32_t(s.ch);
          // Combining marks follow the base character in chars, so mark k goes to k + 1. The first
          // zero ends them.
          for (size_t k = 0; k < s.marks.size() && s.marks[k]; ++k) c.chars[k + 1] = s.marks[k];
          c.width = char(s.width);
        }
        vterm_color_rgb(&c.fg, uint8_t(qRed(s.fg)), uint8_t(qGreen(s.fg)), uint8_t(qBlue(s.fg)));
        // A default background keeps the colour from above, which carries the library's default
        // mark. Writing the RGB value would lose that mark, and pushline could no longer trim such
        // blanks.
        if (!s.defaultBg)
          vterm_color_rgb(&c.bg, uint8_t(qRed(s.bg)), uint8_t(qGreen(s.bg)), uint8_t(qBlue(s.bg)));
        c.attrs.bold = s.bold;
        c.attrs.italic = s.italic;
        c.attrs.underline = s.underline ? 1 : 0;
        c.attrs.strike = s.strike;
        c.attrs.reverse = s.reverse;
        c.attrs.blink = s.blink;
        // The font number is used as a set of bits for three attributes; convert reads the same
        // bits back.
        c.attrs.font = (s.dim ? TerminalScreen::kFontDim : 0) |
                       (s.conceal ? TerminalScreen::kFontConceal : 0) |
                       (s.overline ? TerminalScreen::kFontOverline : 0);
      }
    }
    return 1;
  }
  static void output(const char* s, size_t len, void* user) {
    static_cast<TerminalScreen*>(user)->emitOutput(s, len);
  }
};

namespace {

// The entries are matched by position. The nullptr is the library's resize callback, and the two
// history callbacks come last.
const VTermScreenCallbacks kScreenCallbacks = {
    TerminalScreenCallbacks::damage,     TerminalScreenCallbacks::moverect,
    TerminalScreenCallbacks::movecursor, TerminalScreenCallbacks::settermprop,
    TerminalScreenCallbacks::bell,       nullptr,
    TerminalScreenCallbacks::pushline,   TerminalScreenCallbacks::popline,
};
// The same without the history: for scrolling whose rows the emulator hands over itself.
const VTermScreenCallbacks kScreenCallbacksNoHistory = {
    TerminalScreenCallbacks::damage,
    TerminalScreenCallbacks::moverect,
    TerminalScreenCallbacks::movecursor,
    TerminalScreenCallbacks::settermprop,
    TerminalScreenCallbacks::bell,
    nullptr,
    nullptr,
    TerminalScreenCallbacks::popline,
};

}  // namespace

TerminalScreen::TerminalScreen(int maxLines, QObject* parent)
    : QObject(parent), history_(maxLines) {
  // Opaque colours as 0xAARRGGBB. The sixteen in the inner braces are indexed by ANSI colour
  // number.
  palette_ = Palette{0xFFCCCCCC,
                     0xFF1E1E1E,
                     {0xFF000000, 0xFFCD3131, 0xFF0DBC79, 0xFFE5E510, 0xFF2472C8, 0xFFBC3FBC,
                      0xFF11A8CD, 0xFFE5E5E5, 0xFF666666, 0xFFF14C4C, 0xFF23D18B, 0xFFF5F543,
                      0xFF3B8EEA, 0xFFD670D6, 0xFF29B8DB, 0xFFFFFFFF}};
  vt_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &TerminalScreenCallbacks::output, this);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
  // The library gathers damage and scrolling into larger pieces instead of calling back for each
  // small change.
  vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_SCROLL);
  // Without this the library ignores a program's request for the alternate screen.
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
  applyPalette();
}

TerminalScreen::~TerminalScreen() {
  // Also frees the screen and state objects, which belong to vt_; screen_ must not be freed
  // separately.
  vterm_free(vt_);
}

// While a scope lives, emitOutput only collects. outer_ remembers whether another scope was
// already collecting, so that nested scopes leave the delivery to the outermost one.
TerminalScreen::OutputScope::OutputScope(bool& collecting, QByteArray& pending,
                                         const std::function<void(const QString&)>& out)
    : collecting_(collecting), pending_(pending), out_(out), outer_(collecting) {
  collecting_ = true;
}

TerminalScreen::OutputScope::~OutputScope() {
  if (outer_) return;
  collecting_ = false;
  if (pending_.isEmpty()) return;
  const QString text = QString::fromUtf8(pending_);
  // The flag and the buffer are reset before the call, so that output caused from within out_
  // starts afresh and is not sent twice.
  pending_.clear();
  if (out_) out_(text);
}

// Swaps the whole callback table. With kept false the library no longer hands over lines that
// scroll off, so whoever turns it off must pass them to scrolledOff, or they are lost.
void TerminalScreen::setHistoryKept(bool kept) {
  vterm_screen_set_callbacks(screen_, kept ? &kScreenCallbacks : &kScreenCallbacksNoHistory, this);
}

void TerminalScreen::scrolledOff(StoredLine line) {
  history_.push(std::move(line));
  damageAll();
}

void TerminalScreen::applyPalette() {
  // The memos hold RGB values resolved with the previous palette; left valid, they would keep
  // giving the old colour for the same index.
  fgMemo_.valid = false;
  bgMemo_.valid = false;
  VTermState* state = vterm_obtain_state(vt_);
  VTermColor fg, bg;
  vterm_color_rgb(&fg, uint8_t(qRed(palette_.foreground)), uint8_t(qGreen(palette_.foreground)),
                  uint8_t(qBlue(palette_.foreground)));
  vterm_color_rgb(&bg, uint8_t(qRed(palette_.background)), uint8_t(qGreen(palette_.background)),
                  uint8_t(qBlue(palette_.background)));
  vterm_state_set_default_colors(state, &fg, &bg);
  // Only the 16 ANSI colours are set; higher indexes keep the library's own values.
  for (int i = 0; i < 16; ++i) {
    VTermColor c;
    const QRgb rgb = palette_.ansi[size_t(i)];
    vterm_color_rgb(&c, uint8_t(qRed(rgb)), uint8_t(qGreen(rgb)), uint8_t(qBlue(rgb)));
    vterm_state_set_palette_color(state, i, &c);
  }
  // Bold text keeps its colour; brightness comes only from the colour asked for.
  vterm_state_set_bold_highbright(state, 0);
}

// Takes bytes for the program, from the library or from this class. Outside a scope they go out at
// once; inside one they are decoded together at the end, so a UTF-8 character that comes in pieces
// is not broken.
void TerminalScreen::emitOutput(const char* s, size_t len) {
  pendingOutput_.append(s, qsizetype(len));
  if (!collecting_) {
    const QString text = QString::fromUtf8(pendingOutput_);
    pendingOutput_.clear();
    if (onOutput) onOutput(text);
  }
}

// Widens one inclusive range rather than keeping a list: rows 2-3 and then row 7 give 2-7. The
// range is empty while the last row is below the first.
void TerminalScreen::damageRows(int first, int last) {
  if (last < first) return;
  if (damageLast_ < damageFirst_) {
    damageFirst_ = first;
    damageLast_ = last;
  } else {
    damageFirst_ = std::min(damageFirst_, first);
    damageLast_ = std::max(damageLast_, last);
  }
}

// Hands over the damage and resets it, so each call reports only what changed since the one
// before. {-1, -1} stands for the whole screen and {0, -1} for no rows; a caller must tell the two
// apart.
std::pair<int, int> TerminalScreen::takeDamagedRows() {
  std::pair<int, int> out{damageFirst_, damageLast_};
  if (damageAll_) out = {-1, -1};
  damageAll_ = false;
  damageFirst_ = 0;
  damageLast_ = -1;
  return out;
}

// The current pen as a blank cell: its attributes are put into a library cell, so that convert
// resolves colours and font bits just as for cells on the screen.
TerminalScreen::Cell TerminalScreen::penCell() const {
  VTermState* state = vterm_obtain_state(vt_);
  VTermScreenCell pen{};
  VTermValue v;
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &v);
  pen.fg = v.color;
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &v);
  pen.bg = v.color;
  vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &v);
  pen.attrs.bold = v.boolean ? 1 : 0;
  vterm_state_get_penattr(state, VTERM_ATTR_ITALIC, &v);
  pen.attrs.italic = v.boolean ? 1 : 0;
  vterm_state_get_penattr(state, VTERM_ATTR_UNDERLINE, &v);
  // The masks keep the values within the narrow bit-fields of the library's cell: two bits here,
  // four for the font.
  pen.attrs.underline = unsigned(v.number) & 3;
  vterm_state_get_penattr(state, VTERM_ATTR_REVERSE, &v);
  pen.attrs.reverse = v.boolean ? 1 : 0;
  vterm_state_get_penattr(state, VTERM_ATTR_STRIKE, &v);
  pen.attrs.strike = v.boolean ? 1 : 0;
  vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &v);
  pen.attrs.blink = v.boolean ? 1 : 0;
  vterm_state_get_penattr(state, VTERM_ATTR_FONT, &v);
  pen.attrs.font = unsigned(v.number) & 0xF;
  pen.width = 1;
  return convert(&pen);
}

// Returns false only when the key has neither a sequence nor text. The order matters: named keys
// and Ctrl combinations come before the text, because Qt may supply text for them too, such as a
// carriage return for Return.
bool TerminalScreen::keyInput(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text) {
  OutputScope scope(collecting_, pendingOutput_, onOutput);
  VTermModifier mod = modsOf(modifiers);
  if (const auto key = vtermKey(qtKey)) {
    // Qt reports Shift+Tab as a key of its own; the library knows it only as Tab with Shift.
    if (qtKey == Qt::Key_Backtab) mod = VTermModifier(mod | VTERM_MOD_SHIFT);
    vterm_keyboard_key(vt_, *key, mod);
    return true;
  }
  if ((modifiers & Qt::ControlModifier) && qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) {
    // Built from the key and not from the text, always in lower case and without Shift, so
    // Ctrl+Shift+C sends the same as Ctrl+C: 'c' with Ctrl, byte 0x03.
    vterm_keyboard_unichar(vt_, uint32_t('a' + (qtKey - Qt::Key_A)),
                           VTermModifier(mod & ~VTERM_MOD_SHIFT));
    return true;
  }
  if ((modifiers & Qt::ControlModifier) && qtKey >= Qt::Key_BracketLeft &&
      qtKey <= Qt::Key_Underscore) {
    vterm_keyboard_unichar(vt_, uint32_t(qtKey), VTermModifier(mod & ~VTERM_MOD_SHIFT));
    return true;
  }
  if ((modifiers & Qt::ControlModifier) && (qtKey == Qt::Key_Space || qtKey == Qt::Key_At)) {
    // Ctrl+Space and Ctrl+@ both mean the NUL byte (0x20 & 0x1F = 0). Shift is left out, as many
    // layouts need it to type @ and the library would encode it as a different sequence.
    vterm_keyboard_unichar(vt_, uint32_t(' '), VTERM_MOD_CTRL);
    return true;
  }
  if (text.isEmpty()) return false;
  // The text already carries Shift; Alt becomes an Escape prefix.
  const VTermModifier textMod = VTermModifier(mod & VTERM_MOD_ALT);
  // Going by code points keeps a surrogate pair, such as an emoji, together as one character.
  for (const char32_t c : text.toUcs4()) {
    // Control characters already in the text go out as they are, without the Escape prefix for
    // Alt.
    if (c < 0x20 || c == 0x7F) {
      const char byte = char(c);
      emitOutput(&byte, 1);
    } else {
      vterm_keyboard_unichar(vt_, uint32_t(c), textMod);
    }
  }
  return true;
}

void TerminalScreen::paste(const QString& text) {
  OutputScope scope(collecting_, pendingOutput_, onOutput);
  QString normalized = text;
  // Line ends become the carriage return that Enter sends. The pair must be replaced first, or
  // "\r\n" would turn into two returns; "a\r\nb\nc" becomes "a\rb\rc".
  normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
  normalized.replace(QLatin1Char('\n'), QLatin1Char('\r'));
  // The library emits the bracketed paste marks only if the program has asked for them. The scope
  // keeps the marks and the text in one onOutput call.
  vterm_keyboard_start_paste(vt_);
  const QByteArray bytes = normalized.toUtf8();
  emitOutput(bytes.constData(), size_t(bytes.size()));
  vterm_keyboard_end_paste(vt_);
}

void TerminalScreen::mouseMove(int row, int column, Qt::KeyboardModifiers modifiers) {
  OutputScope scope(collecting_, pendingOutput_, onOutput);
  // A drag may leave the view, so the position is held to the nearest cell. Nothing is sent unless
  // the program has turned on a mouse mode that reports movement.
  vterm_mouse_move(vt_, std::clamp(row, 0, rows_ - 1), std::clamp(column, 0, cols_ - 1),
                   modsOf(modifiers));
}

// The library reports the button at the position of the last mouseMove, so that must be called
// first with the current cell.
void TerminalScreen::mouseButton(int button, bool pressed, Qt::KeyboardModifiers modifiers) {
  OutputScope scope(collecting_, pendingOutput_, onOutput);
  vterm_mouse_button(vt_, button, pressed, modsOf(modifiers));
}

// The library sends a focus report only when the program has enabled them; otherwise the scope
// ends with nothing to deliver.
void TerminalScreen::focusChanged(bool focused) {
  OutputScope scope(collecting_, pendingOutput_, onOutput);
  VTermState* state = vterm_obtain_state(vt_);
  if (focused) {
    vterm_state_focus_in(state);
  } else {
    vterm_state_focus_out(state);
  }
}

// Remembers the last colour, since neighbouring cells mostly share theirs; foreground and
// background have separate memos so that they do not displace each other. The key is the colour's
// raw four bytes, which the assertion guards. Unused bytes that differ only cause a miss, not a
// wrong colour.
QRgb TerminalScreen::resolveColour(const void* colour, ColourMemo& memo) const {
  static_assert(sizeof(VTermColor) == sizeof(uint32_t));
  uint32_t key = 0;
  std::memcpy(&key, colour, sizeof key);
  if (memo.valid && memo.from == key) return memo.to;
  VTermColor c;
  std::memcpy(&c, colour, sizeof c);
  QRgb rgb = 0;
  if (VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx < 16) {
    rgb = palette_.ansi[c.indexed.idx];
  } else {
    // Converts in place, which is why c is a copy and the caller's cell stays untouched.
    vterm_screen_convert_color_to_rgb(screen_, &c);
    rgb = qRgb(c.rgb.red, c.rgb.green, c.rgb.blue);
  }
  memo = {key, rgb, true};
  return rgb;
}

// screenCell must point to a VTermScreenCell; the cast cannot check it. pushline and penCell both
// rely on this conversion.
TerminalScreen::Cell TerminalScreen::convert(const void* screenCell) const {
  const VTermScreenCell& c = *static_cast<const VTermScreenCell*>(screenCell);
  Cell out;
  if (c.chars[0] == kWideContinuation) {
    // The right half of a wide character has no character of its own, and popline recognises it by
    // this width.
    out.width = 0;
  } else {
    out.ch = c.chars[0];
    // Past the end of the characters the library leaves whatever was there.
    for (int k = 1; out.ch != 0 && k < VTERM_MAX_CHARS_PER_CELL && c.chars[k]; ++k)
      out.marks[size_t(k - 1)] = c.chars[k];
    out.width = uint8_t(std::max(0, int(c.width)));
  }
  // Kept beside the RGB value, because a program may ask for a colour equal to the default, and
  // the two could not be told apart afterwards.
  out.defaultBg = VTERM_COLOR_IS_DEFAULT_BG(&c.bg);
  out.fg = resolveColour(&c.fg, fgMemo_);
  out.bg = resolveColour(&c.bg, bgMemo_);
  out.bold = c.attrs.bold;
  out.italic = c.attrs.italic;
  out.underline = c.attrs.underline != 0;
  out.strike = c.attrs.strike;
  out.reverse = c.attrs.reverse;
  out.blink = c.attrs.blink;
  out.dim = c.attrs.font & kFontDim;
  out.conceal = c.attrs.font & kFontConceal;
  out.overline = c.attrs.font & kFontOverline;
  return out;
}

}  // namespace orvanta
