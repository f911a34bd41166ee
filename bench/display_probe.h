// Reads what the X display shows, for benchmarks that time a change until the screen shows it:
// a connection of its own to the display (not the toolkit's), rows of a window's pixels read
// with GetImage, and a watcher thread that notes when every watched window shows a target. The
// UI thread of the program under measure does not take part: the watcher reads the server, as a
// screen recording would.
#pragma once

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace orvanta::bench {

inline int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class DisplayProbe {
 public:
  // A window's sampled rows: every rowStep-th row of its width, starting at rowStep / 2.
  struct Area {
    uint32_t window = 0;
    int width = 0;
    int height = 0;
    int rowStep = 16;
  };
  using Pixels = std::vector<uint32_t>;

  DisplayProbe() : connection_(xcb_connect(nullptr, nullptr)) {}
  ~DisplayProbe() {
    stop();
    if (connection_ != nullptr) xcb_disconnect(connection_);
  }
  DisplayProbe(const DisplayProbe&) = delete;
  DisplayProbe& operator=(const DisplayProbe&) = delete;

  bool connected() const {
    return connection_ != nullptr && !xcb_connection_has_error(connection_);
  }

  // The whole screen: the root window of the first screen.
  Area screenArea(int rowStep) const {
    if (!connected()) return {};
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    return {screen->root, screen->width_in_pixels, screen->height_in_pixels, rowStep};
  }

  // The pixels that differ between two captures of the same area.
  static int64_t differing(const Pixels& a, const Pixels& b) {
    if (a.size() != b.size()) return int64_t(std::max(a.size(), b.size()));
    int64_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += (a[i] & 0xFFFFFF) != (b[i] & 0xFFFFFF);
    return n;
  }

  // The area's rows as they are on the display now (empty when they cannot be read).
  Pixels capture(const Area& area) {
    std::vector<Area> one{area};
    std::vector<Pixels> out = captureAll(one);
    return out.empty() ? Pixels() : std::move(out.front());
  }

  // What a change is watched for in one area: the pixels that differ between its two states
  // (and hold still in each), with their values in the state awaited.
  struct Watch {
    Area area;
    std::vector<uint32_t> offsets;
    std::vector<uint32_t> expected;
    // Pixels that may still differ: a live part of the window (a remote desktop's moving
    // picture) can pass for a telling pixel when it held still in every capture at rest.
    int64_t tolerance = 0;
  };

  // The pixels of an area that tell state A from state B: equal in every capture of a state and
  // different between the states. samplesA and samplesB: captures of each state at rest.
  static std::vector<uint32_t> telling(const std::vector<Pixels>& samplesA,
                                       const std::vector<Pixels>& samplesB) {
    std::vector<uint32_t> offsets;
    if (samplesA.empty() || samplesB.empty()) return offsets;
    const size_t n = samplesA.front().size();
    for (const auto* set : {&samplesA, &samplesB})
      for (const Pixels& p : *set)
        if (p.size() != n) return offsets;
    for (size_t i = 0; i < n; ++i) {
      const uint32_t a = samplesA.front()[i] & 0xFFFFFF;
      const uint32_t b = samplesB.front()[i] & 0xFFFFFF;
      if (a == b) continue;
      bool still = true;
      for (const Pixels& p : samplesA) still = still && (p[i] & 0xFFFFFF) == a;
      for (const Pixels& p : samplesB) still = still && (p[i] & 0xFFFFFF) == b;
      if (still) offsets.push_back(uint32_t(i));
    }
    return offsets;
  }

  // Starts watching: from now on, the watcher reads the areas over and over (a short sleep
  // between rounds) and notes the first round in which every area shows its expected pixels.
  void start(std::vector<Watch> watches) {
    stop();
    watches_ = std::move(watches);
    doneNs_ = -1;
    mismatched_ = -1;
    running_ = true;
    thread_ = std::thread([this] { watch(); });
  }
  // When every area showed its expected pixels (steadyNs), or -1 while not yet.
  int64_t doneNs() const { return doneNs_.load(); }
  // The watched pixels that did not match in the last round (for a report of a failure).
  int64_t mismatched() const { return mismatched_.load(); }
  // Per watched area, the pixels that did not match in the last round and the first of them
  // (x, y in the window), for a report of a failure.
  struct Miss {
    int64_t count = 0;
    int x = -1;
    int y = -1;
  };
  std::vector<Miss> misses() {
    std::lock_guard<std::mutex> lock(missesMutex_);
    return misses_;
  }
  // Per watched area, when it first showed its expected pixels (steadyNs; -1 if not yet).
  std::vector<int64_t> shownNs() {
    std::lock_guard<std::mutex> lock(missesMutex_);
    return shownNs_;
  }
  void stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::vector<Pixels> captureAll(const std::vector<Area>& areas) {
    std::vector<Pixels> out(areas.size());
    if (!connected()) return out;
    std::vector<std::vector<xcb_get_image_cookie_t>> cookies(areas.size());
    for (size_t a = 0; a < areas.size(); ++a) {
      const Area& area = areas[a];
      for (int y = area.rowStep / 2; y < area.height; y += area.rowStep)
        cookies[a].push_back(xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, area.window, 0,
                                           int16_t(y), uint16_t(area.width), 1, ~0u));
    }
    xcb_flush(connection_);
    for (size_t a = 0; a < areas.size(); ++a) {
      Pixels& pixels = out[a];
      pixels.reserve(cookies[a].size() * size_t(areas[a].width));
      for (xcb_get_image_cookie_t cookie : cookies[a]) {
        xcb_get_image_reply_t* reply = xcb_get_image_reply(connection_, cookie, nullptr);
        if (reply == nullptr) {
          pixels.insert(pixels.end(), size_t(areas[a].width), 0);
          continue;
        }
        const int length = xcb_get_image_data_length(reply);
        const uint8_t* data = xcb_get_image_data(reply);
        const size_t count = std::min<size_t>(size_t(areas[a].width), size_t(length) / 4);
        const size_t at = pixels.size();
        pixels.resize(at + size_t(areas[a].width), 0);
        std::memcpy(pixels.data() + at, data, count * 4);
        free(reply);
      }
    }
    return out;
  }

  void watch() {
    std::vector<Area> areas;
    for (const Watch& w : watches_) areas.push_back(w.area);
    {
      std::lock_guard<std::mutex> lock(missesMutex_);
      shownNs_.assign(watches_.size(), -1);
    }
    while (running_) {
      const std::vector<Pixels> now = captureAll(areas);
      int64_t wrong = 0;
      bool shown = true;
      std::vector<Miss> misses(watches_.size());
      for (size_t a = 0; a < watches_.size(); ++a) {
        const Watch& w = watches_[a];
        for (size_t i = 0; i < w.offsets.size(); ++i) {
          const uint32_t at = w.offsets[i];
          if (at < now[a].size() && (now[a][at] & 0xFFFFFF) == (w.expected[i] & 0xFFFFFF)) continue;
          ++wrong;
          if (misses[a].count++ == 0 && w.area.width > 0) {
            misses[a].x = int(at) % w.area.width;
            misses[a].y = w.area.rowStep / 2 + int(at) / w.area.width * w.area.rowStep;
          }
        }
        shown = shown && misses[a].count <= w.tolerance;
      }
      const int64_t at = steadyNs();
      mismatched_ = wrong;
      {
        std::lock_guard<std::mutex> lock(missesMutex_);
        for (size_t a = 0; a < watches_.size(); ++a)
          if (shownNs_[a] < 0 && misses[a].count <= watches_[a].tolerance) shownNs_[a] = at;
        misses_ = std::move(misses);
      }
      if (shown) {
        doneNs_ = at;
        return;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }

  xcb_connection_t* connection_;
  std::vector<Watch> watches_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<int64_t> doneNs_{-1};
  std::atomic<int64_t> mismatched_{-1};
  std::mutex missesMutex_;
  std::vector<Miss> misses_;
  std::vector<int64_t> shownNs_;
};

}  // namespace orvanta::bench
