// The picture that the simulated peer sends: a desktop a person recognises at a glance (a
// background, a few windows, a clock, the cursor), drawn straight into RGBA frames. Whatever does
// not move is drawn once per display size into a layer; a frame is that layer plus the clock, a
// progress bar, the text typed so far, a click marker and the cursor.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pendrell::core {

// What one frame shows. Positions are the peer's global desktop pixels.
struct DesktopScene {
  int display = 0;
  int width = 0;
  int height = 0;
  int originX = 0;
  int originY = 0;
  std::string hostname;
  std::string quality;  // "low" draws with fewer colour bits
  bool camera = false;
  bool drawCursor = true;
  double cursorX = 0;
  double cursorY = 0;
  std::string typed;
  std::optional<std::pair<int, int>> click;
  std::string lastInput;
  std::chrono::system_clock::time_point now;
  uint64_t frameNumber = 0;
};

class SyntheticDesktop {
 public:
  // Draws the scene into dst, which holds width * height * 4 bytes (RGBA, rows packed).
  void render(const DesktopScene& scene, uint8_t* dst);

  // The cursor's image as RGBA bytes (for the peer's "cursor_data").
  static constexpr int kCursorWidth = 12;
  static constexpr int kCursorHeight = 19;
  static std::vector<uint8_t> cursorRgba();

  // Colours of recognisable spots, for tests that look at frames.
  static constexpr uint32_t kTaskbarColour = 0xff302420;  // RGBA bytes 20 24 30 ff
  static constexpr uint32_t kCursorFill = 0xffffffff;
  static constexpr uint32_t kCursorBorder = 0xff000000;

 private:
  void buildLayer(const DesktopScene& scene);

  struct LayerKey {
    int width = 0, height = 0, display = -1;
    bool camera = false;
    std::string hostname, quality;
    bool operator==(const LayerKey&) const = default;
  };
  LayerKey key_;
  std::vector<uint32_t> layer_;
};

}  // namespace pendrell::core
