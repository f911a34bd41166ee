/*
 * Paints the frames in two passes. The static part is drawn into a layer, which desktops showing
 * the same thing share through a process-wide table of weak pointers behind a mutex; a desktop
 * keeps its layer until its key changes. For each frame the layer is copied whole into the
 * caller's buffer, and the moving parts are painted over it. Both passes derive their coordinates
 * from a layout computed from the display's size alone, so the second one lands inside the windows
 * that the first one drew. The drawing goes through a canvas that clips to the display, so callers
 * may pass coordinates outside it.
 */
#include "synthetic_desktop.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

namespace pendrell::core {

// Red sits in the lowest byte of a pixel word, so only a little-endian store puts the bytes in
// memory as R, G, B, A.
static_assert(std::endian::native == std::endian::little, "frames are written as RGBA words");

namespace {

// Each component must be within 0 to 255: nothing is masked, so 256 for red would set the lowest
// bit of green. Alpha is fixed at ff. Example: rgb(0x20, 0x24, 0x30) gives 0xff302420.
constexpr uint32_t rgb(int r, int g, int b) {
  return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16 |
         0xff000000u;
}

// A 5 x 7 bitmap font: one row per byte, bit 4 is the leftmost column.
struct Glyph {
  char c;
  uint8_t rows[7];
};

// Letters are stored as capitals only; glyphRows folds lower case before it searches. Reading a
// row: 0x0e is 01110, the three middle columns.
constexpr Glyph kFont[] = {
    {'0', {0x0e, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0e}},
    {'1', {0x04, 0x0c, 0x04, 0x04, 0x04, 0x04, 0x0e}},
    {'2', {0x0e, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1f}},
    {'3', {0x1f, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0e}},
    {'4', {0x02, 0x06, 0x0a, 0x12, 0x1f, 0x02, 0x02}},
    {'5', {0x1f, 0x10, 0x1e, 0x01, 0x01, 0x11, 0x0e}},
    {'6', {0x06, 0x08, 0x10, 0x1e, 0x11, 0x11, 0x0e}},
    {'7', {0x1f, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0e, 0x11, 0x11, 0x0e, 0x11, 0x11, 0x0e}},
    {'9', {0x0e, 0x11, 0x11, 0x0f, 0x01, 0x02, 0x0c}},
    {'A', {0x0e, 0x11, 0x11, 0x1f, 0x11, 0x11, 0x11}},
    {'B', {0x1e, 0x11, 0x11, 0x1e, 0x11, 0x11, 0x1e}},
    {'C', {0x0e, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0e}},
    {'D', {0x1c, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1c}},
    {'E', {0x1f, 0x10, 0x10, 0x1e, 0x10, 0x10, 0x1f}},
    {'F', {0x1f, 0x10, 0x10, 0x1e, 0x10, 0x10, 0x10}},
    {'G', {0x0e, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0f}},
    {'H', {0x11, 0x11, 0x11, 0x1f, 0x11, 0x11, 0x11}},
    {'I', {0x0e, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0e}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0c}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1f}},
    {'M', {0x11, 0x1b, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0e, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0e}},
    {'P', {0x1e, 0x11, 0x11, 0x1e, 0x10, 0x10, 0x10}},
    {'Q', {0x0e, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0d}},
    {'R', {0x1e, 0x11, 0x11, 0x1e, 0x14, 0x12, 0x11}},
    {'S', {0x0f, 0x10, 0x10, 0x0e, 0x01, 0x01, 0x1e}},
    {'T', {0x1f, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0e}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0a, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0a}},
    {'X', {0x11, 0x11, 0x0a, 0x04, 0x0a, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0a, 0x04, 0x04, 0x04}},
    {'Z', {0x1f, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1f}},
    {' ', {0, 0, 0, 0, 0, 0, 0}},
    {':', {0x00, 0x0c, 0x0c, 0x00, 0x0c, 0x0c, 0x00}},
    {'-', {0x00, 0x00, 0x00, 0x1f, 0x00, 0x00, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0c, 0x0c}},
    {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}},
    {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1f}},
    {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},
    {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},
    {'!', {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}},
    {'?', {0x0e, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}},
    {',', {0x00, 0x00, 0x00, 0x00, 0x0c, 0x04, 0x08}},
    {'=', {0x00, 0x00, 0x1f, 0x00, 0x1f, 0x00, 0x00}},
    {'+', {0x00, 0x04, 0x04, 0x1f, 0x04, 0x04, 0x00}},
    {'>', {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08}},
    {'<', {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02}},
    {'#', {0x0a, 0x0a, 0x1f, 0x0a, 0x1f, 0x0a, 0x0a}},
    {'@', {0x0e, 0x11, 0x17, 0x15, 0x17, 0x10, 0x0e}},
    {'*', {0x00, 0x04, 0x15, 0x0e, 0x15, 0x04, 0x00}},
    {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}},
    {'$', {0x04, 0x0f, 0x14, 0x0e, 0x05, 0x1e, 0x04}},
    {'\'', {0x04, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00}},
};

// A character without a glyph gets a hollow box, so it still takes up its cell. The result points
// into static data and stays valid; text in UTF-8 beyond ASCII shows one box per byte.
const uint8_t* glyphRows(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // Iterating by reference matters: the returned pointer must lead into kFont, not into a copy
  // that ends with the loop step.
  for (const Glyph& g : kFont) {
    if (g.c == c) return g.rows;
  }
  static constexpr uint8_t unknown[7] = {0x1f, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1f};
  return unknown;
}

// "B" border, "W" fill.
constexpr const char* kCursorMask[SyntheticDesktop::kCursorHeight] = {
    "B           ", "BB          ", "BWB         ", "BWWB        ", "BWWWB       ",
    "BWWWWB      ", "BWWWWWB     ", "BWWWWWWB    ", "BWWWWWWWB   ", "BWWWWWWWWB  ",
    "BWWWWWWWWWB ", "BWWWWWWBBBBB", "BWWWBWWB    ", "BWWBBWWB    ", "BWB  BWWB   ",
    "BB   BWWB   ", "B     BWWB  ", "      BWWB  ", "       BB   ",
};

// A canvas over 32-bit RGBA pixels that clips every drawing to its size.
class Canvas {
 public:
  // The canvas borrows the pixels: the buffer must hold width * height words with packed rows and
  // outlive the canvas.
  Canvas(uint32_t* pixels, int width, int height) : px_(pixels), w_(width), h_(height) {}

  // The right and bottom edges are exclusive, so x0 = 2, x1 = 5 paints columns 2, 3 and 4. The
  // other drawing methods go through here, which is what keeps them inside the buffer.
  void fill(int x0, int y0, int x1, int y1, uint32_t colour) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, w_);
    y1 = std::min(y1, h_);
    // A rectangle wholly to the left or right ends up with no columns after clipping. One above or
    // below needs no such test: the loop then runs zero times.
    if (x0 >= x1) return;
    for (int y = y0; y < y1; ++y)
      std::fill_n(px_ + static_cast<size_t>(y) * w_ + x0, x1 - x0, colour);
  }

  // The four bars grow inwards from the rectangle's edges, so an outline never paints outside the
  // area that a fill with the same corners covers.
  void outline(int x0, int y0, int x1, int y1, int thickness, uint32_t colour) {
    fill(x0, y0, x1, y0 + thickness, colour);
    fill(x0, y1 - thickness, x1, y1, colour);
    fill(x0, y0, x0 + thickness, y1, colour);
    fill(x1 - thickness, y0, x1, y1, colour);
  }

  // Returns the x after the text.
  int text(int x, int y, const std::string& s, int scale, uint32_t colour) {
    for (char c : s) {
      const uint8_t* rows = glyphRows(c);
      for (int r = 0; r < 7; ++r) {
        for (int col = 0; col < 5; ++col) {
          // Column 0 tests bit 4 and column 4 tests bit 0: a row of 0x11 lights the two outer
          // columns. Unlit cells are left alone, so the background shows through.
          if (rows[r] & (0x10 >> col)) {
            fill(x + col * scale, y + r * scale, x + (col + 1) * scale, y + (r + 1) * scale,
                 colour);
          }
        }
      }
      // Five columns and one blank. textWidth counts with the same step, and right-aligned text is
      // placed by it, so the two must change together.
      x += 6 * scale;
    }
    return x;
  }

  // Includes the blank column after the last character: "12:34:56" at scale 1 is 8 * 6 = 48
  // pixels.
  static int textWidth(const std::string& s, int scale) {
    return static_cast<int>(s.size()) * 6 * scale;
  }

  // x and y are the mask's top left corner, where the arrow's tip is. Each mask cell becomes a
  // square of scale by scale pixels.
  void cursor(int x, int y, int scale) {
    for (int r = 0; r < SyntheticDesktop::kCursorHeight; ++r) {
      for (int c = 0; c < SyntheticDesktop::kCursorWidth; ++c) {
        const char m = kCursorMask[r][c];
        if (m == ' ') continue;
        fill(x + c * scale, y + r * scale, x + (c + 1) * scale, y + (r + 1) * scale,
             m == 'B' ? SyntheticDesktop::kCursorBorder : SyntheticDesktop::kCursorFill);
      }
    }
  }

 private:
  uint32_t* px_;
  int w_;
  int h_;
};

// x1 and y1 are exclusive, as in Canvas::fill.
struct Rect {
  int x0, y0, x1, y1;
};

// The windows of the desktop, placed in proportion to the display.
struct Layout {
  int scale;
  int titleHeight;
  int taskbarHeight;
  Rect terminal, files, notes, clock;

  // Depends on nothing but the size, because buildLayer and render each make their own and must
  // agree. Example: a height of 1080 gives scale 2, title bars of 26 pixels and a taskbar of 34;
  // heights below 1080 give scale 1.
  Layout(int w, int h) {
    scale = std::max(1, h / 540);
    titleHeight = 10 * scale + 6;
    taskbarHeight = 12 * scale + 10;
    // Takes a corner and a size as fractions of the display. At 1920 x 1080 the clock runs from
    // (1516, 64) to (1862, 280), fractions of a pixel being cut off.
    auto at = [&](double x, double y, double ww, double hh) {
      return Rect{static_cast<int>(w * x), static_cast<int>(h * y), static_cast<int>(w * (x + ww)),
                  static_cast<int>(h * (y + hh))};
    };
    terminal = at(0.04, 0.06, 0.38, 0.40);
    files = at(0.46, 0.12, 0.30, 0.44);
    notes = at(0.08, 0.54, 0.46, 0.30);
    clock = at(0.79, 0.06, 0.18, 0.20);
  }
};

// The order is what layers the window: the shadow lies under the body, the title bar covers the
// body's top, and the outline comes last so that no fill hides it.
void drawWindow(Canvas& c, const Layout& l, const Rect& r, const std::string& title, uint32_t body,
                uint32_t titleColour) {
  c.fill(r.x0 + 6, r.y0 + 6, r.x1 + 6, r.y1 + 6, rgb(8, 16, 32));  // shadow
  c.fill(r.x0, r.y0, r.x1, r.y1, body);
  c.fill(r.x0, r.y0, r.x1, r.y0 + l.titleHeight, titleColour);
  c.text(r.x0 + 3 + l.scale, r.y0 + 3, title, l.scale, rgb(255, 255, 255));
  // The red box is a square with 3 pixels of title bar left above and below it: 26 - 6 = 20 at
  // scale 2.
  const int b = l.titleHeight - 6;
  c.fill(r.x1 - b - 3, r.y0 + 3, r.x1 - 3, r.y0 + 3 + b, rgb(220, 60, 60));
  c.outline(r.x0, r.y0, r.x1, r.y1, 1, rgb(20, 24, 40));
}

// For values from 0 to 99: 7 gives "07". Higher digits are dropped, so 123 would give "23".
std::string twoDigits(int v) {
  return std::string(1, static_cast<char>('0' + v / 10 % 10)) + static_cast<char>('0' + v % 10);
}

}  // namespace

// Unscaled, 12 * 19 * 4 = 912 bytes. Blank mask cells keep the zero fill, alpha included, so they
// are fully transparent.
std::vector<uint8_t> SyntheticDesktop::cursorRgba() {
  std::vector<uint8_t> out(static_cast<size_t>(kCursorWidth) * kCursorHeight * 4, 0);
  for (int r = 0; r < kCursorHeight; ++r) {
    for (int c = 0; c < kCursorWidth; ++c) {
      const char m = kCursorMask[r][c];
      if (m == ' ') continue;
      const uint32_t colour = m == 'B' ? kCursorBorder : kCursorFill;
      std::memcpy(&out[(static_cast<size_t>(r) * kCursorWidth + c) * 4], &colour, 4);
    }
  }
  return out;
}

// May read only those scene fields that LayerKey holds: the result is shared by key, so any other
// field would show one desktop's value in another's frames, or go stale. Something new that is
// drawn here from the scene needs a place in the key.
SyntheticDesktop::Layer SyntheticDesktop::buildLayer(const DesktopScene& s) {
  Layer layer(static_cast<size_t>(s.width) * s.height, 0);
  Canvas c(layer.data(), s.width, s.height);
  const Layout l(s.width, s.height);

  // Background: a vertical blue gradient (grey for a camera) with the product's name.
  for (int y = 0; y < s.height; ++y) {
    // Runs from 0 at the top row to 1 at the bottom one; a single row would otherwise divide zero
    // by zero.
    const double t = s.height > 1 ? static_cast<double>(y) / (s.height - 1) : 0;
    const uint32_t colour = s.camera
                                ? rgb(static_cast<int>(90 - 50 * t), static_cast<int>(90 - 50 * t),
                                      static_cast<int>(96 - 50 * t))
                                : rgb(static_cast<int>(30 - 19 * t), static_cast<int>(90 - 61 * t),
                                      static_cast<int>(156 - 98 * t));
    c.fill(0, y, s.width, y + 1, colour);
  }
  const int big = l.scale * 4;
  const std::string brand = s.camera ? "CAMERA" : "ORVANTA";
  // Nine font rows are reserved above the taskbar for a glyph seven high, so two rows of the large
  // scale stay free beneath the word.
  c.text(s.width - Canvas::textWidth(brand, big) - 8 * l.scale,
         s.height - l.taskbarHeight - 9 * big, brand, big, rgb(60, 120, 190));

  // A camera picture has no windows; render makes the same test before it fills them.
  if (!s.camera) {
    drawWindow(c, l, l.terminal, "TERMINAL", rgb(16, 16, 16), rgb(85, 93, 107));
    const char* lines[] = {"$ UPTIME", " UP 3 DAYS, 2 USERS, LOAD 0.42", "$ LS /HOME/DEMO",
                           "DOCUMENTS  PICTURES  MUSIC  NOTES.TXT", "$ _"};
    int y = l.terminal.y0 + l.titleHeight + 4 * l.scale;
    for (const char* line : lines) {
      c.text(l.terminal.x0 + 4 * l.scale, y, line, l.scale, rgb(80, 220, 100));
      y += 10 * l.scale;
    }

    drawWindow(c, l, l.files, "FILES", rgb(250, 250, 250), rgb(85, 93, 107));
    const char* names[] = {"DOCUMENTS", "PICTURES", "MUSIC", "VIDEOS", "REPORT.PDF", "NOTES.TXT"};
    y = l.files.y0 + l.titleHeight;
    const int row = 12 * l.scale;
    // Stops before a row that would stick out of the window, so a low display lists fewer names:
    // at a height of 100 two rows fit.
    for (int i = 0; i < 6 && y + row <= l.files.y1; ++i, y += row) {
      // Inset by a pixel on each side to spare the window's outline.
      if (i % 2 == 1) c.fill(l.files.x0 + 1, y, l.files.x1 - 1, y + row, rgb(236, 240, 246));
      c.fill(l.files.x0 + 4 * l.scale, y + 2 * l.scale, l.files.x0 + 12 * l.scale, y + 10 * l.scale,
             i < 4 ? rgb(240, 190, 60) : rgb(120, 150, 200));
      c.text(l.files.x0 + 16 * l.scale, y + 2 * l.scale, names[i], l.scale, rgb(30, 30, 40));
    }

    drawWindow(c, l, l.notes, "NOTES", rgb(255, 248, 208), rgb(85, 93, 107));
    // render writes the typed text 12 scaled pixels below this line and the last input another 12
    // below that; moving this one means moving those.
    c.text(l.notes.x0 + 4 * l.scale, l.notes.y0 + l.titleHeight + 4 * l.scale,
           "TYPED ON THIS PEER:", l.scale, rgb(120, 100, 40));

    drawWindow(c, l, l.clock, "CLOCK", rgb(30, 34, 48), rgb(58, 110, 216));
  }

  // Taskbar: start button, display, quality and host labels; the time is drawn per frame.
  const int ty = s.height - l.taskbarHeight;
  c.fill(0, ty, s.width, s.height, kTaskbarColour);
  c.fill(4, ty + 4, 4 + Canvas::textWidth("START", l.scale) + 8 * l.scale, s.height - 4,
         rgb(58, 110, 216));
  // text returns where it ended, so each label starts after the previous one however long that
  // was.
  int x = c.text(4 + 4 * l.scale, ty + 5, "START", l.scale, rgb(255, 255, 255)) + 12 * l.scale;
  x = c.text(x, ty + 5,
             "DISPLAY " + std::to_string(s.display + 1) + "  " + std::to_string(s.width) + "X" +
                 std::to_string(s.height),
             l.scale, rgb(200, 210, 230)) +
      12 * l.scale;
  x = c.text(x, ty + 5, "QUALITY " + (s.quality.empty() ? std::string("-") : s.quality), l.scale,
             rgb(200, 210, 230)) +
      12 * l.scale;
  // The host name comes last, so its length shifts no other label; past the right edge it is
  // clipped.
  c.text(x, ty + 5, s.hostname, l.scale, rgb(150, 160, 180));

  if (s.quality == "low") {
    // Keeps the top three bits of each colour and the whole alpha: the taskbar's 0xff302420
    // becomes 0xff202020. What render adds later keeps its full colours.
    for (uint32_t& p : layer) p &= 0xffe0e0e0u;
  }
  return layer;
}

// key must be made from the same scene, as a miss draws from scene and files the result under key.
// The lock is held while drawing: a second session that wants the same layer waits and then shares
// it, but sessions after other layers wait as well.
std::shared_ptr<const SyntheticDesktop::Layer> SyntheticDesktop::sharedLayer(
    const LayerKey& key, const DesktopScene& scene) {
  // Sessions render on their own workers: the table is shared between them. A layer lives as
  // long as a desktop holds it; the entry of a layer nobody holds is dropped when next seen.
  // Never destroyed: a session's worker may still render while the process exits.
  static auto& mutex = *new std::mutex;
  static auto& layers = *new std::map<LayerKey, std::weak_ptr<const Layer>>;
  std::lock_guard lock(mutex);
  for (auto it = layers.begin(); it != layers.end();) {
    it = it->second.expired() ? layers.erase(it) : std::next(it);
  }
  if (auto it = layers.find(key); it != layers.end()) {
    // The sweep above does not make this certain to succeed: another desktop can let go of the
    // last reference without taking the mutex. A new layer is then drawn and replaces the entry.
    if (std::shared_ptr<const Layer> held = it->second.lock()) return held;
  }
  auto layer = std::make_shared<const Layer>(buildLayer(scene));
  layers[key] = layer;
  return layer;
}

// dst must be aligned for 32-bit words, since it is painted as such. key_ and layer_ have no lock
// of their own, so one desktop must not render on two threads at once.
void SyntheticDesktop::render(const DesktopScene& s, uint8_t* dst) {
  const LayerKey key{s.width, s.height, s.display, s.camera, s.hostname, s.quality};
  // The test for a missing layer covers the first frame, and also a build that threw: layer_ is
  // then empty while key_ still names the old scene.
  if (!(key == key_) || !layer_) {
    layer_.reset();  // this desktop's old layer goes before a new one is drawn
    layer_ = sharedLayer(key, s);
    key_ = key;
  }
  // Overwrites the whole frame, so no trace of an earlier cursor or clock remains, whatever dst
  // held.
  std::memcpy(dst, layer_->data(), layer_->size() * sizeof(uint32_t));
  auto* px = reinterpret_cast<uint32_t*>(dst);
  Canvas c(px, s.width, s.height);
  const Layout l(s.width, s.height);

  const std::time_t t = std::chrono::system_clock::to_time_t(s.now);
  std::tm tm{};
  // The reentrant form, because sessions render on several workers and localtime would share one
  // result between them.
  localtime_r(&t, &tm);
  const std::string hms =
      twoDigits(tm.tm_hour) + ":" + twoDigits(tm.tm_min) + ":" + twoDigits(tm.tm_sec);
  const int ty = s.height - l.taskbarHeight;
  c.text(s.width - Canvas::textWidth(hms, l.scale) - 8 * l.scale, ty + 5, hms, l.scale,
         rgb(255, 255, 255));

  if (!s.camera) {
    // Clock window: the time in large digits, the frame number and a bar that sweeps every 2 s.
    const Rect& r = l.clock;
    const int inner = r.x1 - r.x0 - 8 * l.scale;
    // The largest whole scale at which the time fits: at 1920 x 1080 inner is 330 and the text 48
    // wide, so 6. In a very narrow window the scale stays at 1 and the digits may run past its
    // edge.
    const int digitScale = std::max(1, inner / Canvas::textWidth(hms, 1));
    const int cy = r.y0 + l.titleHeight + 4 * l.scale;
    c.text(r.x0 + 4 * l.scale, cy, hms, digitScale, rgb(255, 255, 255));
    c.text(r.x0 + 4 * l.scale, cy + 9 * digitScale, "FRAME " + std::to_string(s.frameNumber),
           l.scale, rgb(160, 170, 200));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(s.now.time_since_epoch()).count();
    const int barY = r.y1 - 8 * l.scale;
    c.fill(r.x0 + 4 * l.scale, barY, r.x1 - 4 * l.scale, barY + 4 * l.scale, rgb(60, 66, 84));
    // Follows the scene's time, not the frame number, so its speed does not depend on the frame
    // rate. With inner at 330, 500 ms into a sweep gives 82 pixels.
    c.fill(r.x0 + 4 * l.scale, barY,
           r.x0 + 4 * l.scale + static_cast<int>(inner * (ms % 2000) / 2000.0), barY + 4 * l.scale,
           rgb(80, 200, 120));

    // Notes window: the last characters typed on the peer.
    const int maxChars = std::max(1, (l.notes.x1 - l.notes.x0 - 8 * l.scale) / (6 * l.scale));
    // Keeps the end of the text, so the newest input stays visible. The count is in bytes, which
    // matches the font's one cell per byte.
    const std::string shown = s.typed.size() > static_cast<size_t>(maxChars)
                                  ? s.typed.substr(s.typed.size() - maxChars)
                                  : s.typed;
    c.text(l.notes.x0 + 4 * l.scale, l.notes.y0 + l.titleHeight + 16 * l.scale, shown + "_",
           l.scale, rgb(40, 40, 40));
    // The last button, wheel step, relative move or pinch step: touch gestures show here.
    if (!s.lastInput.empty()) {
      const std::string input = "LAST INPUT: " + s.lastInput;
      // Cut at the end, unlike the typed text: the label and the start of the description stay.
      c.text(l.notes.x0 + 4 * l.scale, l.notes.y0 + l.titleHeight + 28 * l.scale,
             input.substr(0, static_cast<size_t>(maxChars)), l.scale, rgb(120, 100, 40));
    }
  }

  // The cursor and click marker have a coarser scale than the windows: 1 below a height of 2160,
  // then 2.
  const int cs = std::max(1, s.height / 1080);
  if (s.click) {
    // From global desktop pixels to this display's: with an origin of 1920 a click at 2000 lands
    // at 80. A click on another display falls outside and is clipped.
    const int x = s.click->first - s.originX;
    const int y = s.click->second - s.originY;
    const int r = 10 * cs;
    c.outline(x - r, y - r, x + r, y + r, 2 * cs, rgb(255, 150, 30));
  }
  // Drawn last, so the cursor lies above the windows and the click marker.
  if (s.drawCursor) {
    // floor rather than a plain cast, which rounds towards zero: on a display left of the origin
    // -0.5 must become -1, not 0.
    c.cursor(static_cast<int>(std::floor(s.cursorX)) - s.originX,
             static_cast<int>(std::floor(s.cursorY)) - s.originY, cs);
  }
}

}  // namespace pendrell::core
