/*
 * Runs remote-desktop sessions against a simulated peer and keeps the registry that finds them by
 * id. Each Session owns a worker thread, run(), that executes timers and draws frames; the
 * connection advances through State as timers and the UI's answers call attemptConnect() again.
 * Events and frame notices go to the stream given to start(); a reader then calls rgbaSize(),
 * rgba() and nextRgba(), and that answer lets the next frame be drawn. FrameLoans keeps pages
 * mapped while readers hold them. Methods ending in Locked need their class's mutex_ held; the
 * registry's lock comes before a session's, and a session's before that of FrameLoans.
 */
#include "sessions.h"

#include "event_text.h"
#include "files.h"

#include <dlfcn.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <random>
#include <utility>

#include "json_text.h"
#include "mouse_message.h"
#include "option_store.h"
#include "peers.h"
#include "png_file.h"
#include "session_store.h"
#include "settings.h"
#include "stores.h"

namespace pendrell::core {

namespace {

// Whether the UI shows frames through textures ("use-texture-render"): then a registered texture
// takes its display's frames. The view of several displays at once draws every display through
// its texture whatever the option, so there the textures take the frames too.
bool textureRenderOn() {
  // An option that was never stored leaves the choice to the system setting. Once something is
  // stored, only "Y" turns textures on; all other texts count as off.
  const std::string v = stores().local.get("use-texture-render");
  if (v.empty()) return settingBool("system", "use_texture_render");
  return v == "Y";
}

// The UI's entry that copies a frame into one of its pixel-buffer textures (given the handle the
// UI registered); none when the process has no such entry (a core test without the UI).
using TextureSink = bool (*)(void* texture, const uint8_t* buffer, int32_t length, int32_t width,
                             int32_t height, int32_t stride);
// Resolved once per process, and a miss is remembered as well: a UI that brings the symbol in
// after the first call is not noticed.
TextureSink textureSink() {
  static const TextureSink sink =
      reinterpret_cast<TextureSink>(dlsym(RTLD_DEFAULT, "orvanta_texture_rgba_on_rgba"));
  return sink;
}

using namespace std::chrono_literals;

// How many retired sessions Sessions::retireLocked() keeps for findAny(). The 65th pushes out the
// oldest.
constexpr size_t kClosedKept = 64;

// Each thread has its own generator, seeded at its first call, so callers need no lock. One draw
// is spent per byte, of which the low eight bits are used.
std::string randomHex(size_t bytes) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string raw;
  for (size_t i = 0; i < bytes; ++i) raw.push_back(static_cast<char>(rng() & 0xff));
  return hexText(raw);
}

// The shift drops one bit, so the largest result is 9223372036854775807 and the number still fits
// a reader that parses it as a signed 64-bit value.
std::string randomDecimal() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return std::to_string(rng() >> 1);
}

// The index is the numeric value of Session::State, so the order of this table must follow the
// enum and a new state needs its name at the same position. The argument has to be within 0 to 10;
// it is not checked.
const char* stateName(int state) {
  static const char* names[] = {"idle",
                                "connecting",
                                "awaiting-password",
                                "awaiting-2fa",
                                "connected",
                                "failed",
                                "down",
                                "closed",
                                "awaiting-accept",
                                "awaiting-os-login",
                                "awaiting-windows-session"};
  return names[state];
}

// The current size is appended when the common list lacks it, so the UI can always show it as one
// of the choices: 1920 by 1080 gives the six common entries, 1366 by 768 gives seven with itself
// last.
Json resolutionsOf(int width, int height) {
  static const std::pair<int, int> common[] = {{3840, 2160}, {2560, 1440}, {1920, 1200},
                                               {1920, 1080}, {1600, 900},  {1280, 720}};
  Json list = Json::array();
  bool hasCurrent = false;
  for (auto [w, h] : common) {
    list.push_back({{"width", w}, {"height", h}});
    hasCurrent = hasCurrent || (w == width && h == height);
  }
  if (!hasCurrent) list.push_back({{"width", width}, {"height", height}});
  return Json{{"resolutions", list}};
}

// The displays of the list that exist (0 to count - 1), each once, in the list's order.
std::vector<int> validDisplays(const std::vector<int>& displays, int count) {
  // With three displays, the list {2, 0, 2, 5} becomes {2, 0}. The result may be empty, and
  // callers that assign it to shown_ have to handle that, because shown_ must keep at least one
  // entry.
  std::vector<int> valid;
  for (int d : displays) {
    if (d >= 0 && d < count && std::find(valid.begin(), valid.end(), d) == valid.end()) {
      valid.push_back(d);
    }
  }
  return valid;
}

const char* faultName(FrameFault f) {
  switch (f) {
    case FrameFault::ZeroSize:
      return "zero_size";
    case FrameFault::NullBuffer:
      return "null_buffer";
    case FrameFault::WrongSize:
      return "wrong_size";
    case FrameFault::None:
      break;
  }
  return "";
}

}  // namespace

// Runs when the last owner of the pages lets go, which may be a FrameSlot or a loan in FrameLoans.
// The size travels with the deleter because munmap needs the length of the mapping.
void Session::PagesRelease::operator()(uint8_t* pages) const noexcept {
  if (pages != nullptr) munmap(pages, size);
}

// A call with an unchanged size keeps the pages and what is drawn in them. For a new size the old
// reference goes first, so both mappings exist together only if a loan still holds the old one.
// When mmap fails, data stays null and the next call tries again, whatever width and height say.
void Session::FrameBuffer::ensure(int w, int h) {
  if (data && width == w && height == h) return;
  data.reset();
  // Widened before multiplying, so that a large display does not overflow int. Four bytes per
  // pixel: 1920 by 1080 takes 8,294,400 bytes.
  size = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
  void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  // A frame's pages are touched afresh for every frame drawn after a release: large pages make
  // that a handful of faults instead of thousands.
  madvise(pages, size, MADV_HUGEPAGE);
#endif
  // Should the shared count's block fail to allocate, the pages go with PagesRelease.
  data = std::shared_ptr<uint8_t>(static_cast<uint8_t*>(pages), PagesRelease{size});
  width = w;
  height = h;
}

// No lock is taken here, since no other thread knows the session until the worker starts at the
// end. Until start() hands over a stream, the worker only waits.
Session::Session(Options options, std::shared_ptr<SimulatedPeer> peer)
    : options_(std::move(options)),
      peer_(std::move(peer)),
      connToken_(randomHex(16)),
      forceRelay_(options_.forceRelay),
      password_(options_.password),
      input_([this](const std::string& text) { applyMouseText(text); }) {
  // A stream may ask for displays the peer does not have: show those it has, else the first.
  shown_ = validDisplays(options_.displays, static_cast<int>(geometriesLocked().size()));
  if (shown_.empty()) shown_ = {0};
  // An attached session shares a connection that has already logged in, so the password and
  // second-factor stages are marked as passed. Raising failedAttempts_ to the limit takes it past
  // the simulated failures too, as attemptConnect() fails only while the count is below that
  // limit.
  if (options_.attached) {
    authenticated_ = true;
    twoFactorPassed_ = true;
    failedAttempts_ = peer_->settings().failuresBeforeConnect;
  }
  // Started last, because run() reads shown_ and the slots as soon as it has a stream, and
  // everything set above must be in place by then.
  worker_ = std::thread([this] {
    nameThread("sess");
    run();
  });
}

// The flag is set under the lock so that the worker cannot check it and then fall asleep past the
// notification. The join happens without the lock, which run() needs to finish. The last reference
// must not be dropped on the session's own worker, as a thread cannot join itself.
Session::~Session() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

bool Session::connected() const {
  std::lock_guard lock(mutex_);
  return state_ == State::Connected;
}

bool Session::hasVideo() const {
  return options_.kind == ConnKind::Desktop || options_.kind == ConnKind::Camera;
}

// A camera counts as one display at the origin. For the other kinds the peer is asked afresh at
// each call, so the number and sizes of displays may differ from the last call; an index from
// shown_ has to be checked against the returned list.
std::vector<SimulatedPeer::DisplayGeometry> Session::geometriesLocked() const {
  if (options_.kind == ConnKind::Camera) {
    const auto [w, h] = peer_->settings().camera;
    return {{0, 0, w, h}};
  }
  return peer_->geometries();
}

// The custom value can only lower the rate. A peer at 30 frames with quality "low" gives 15, and a
// "custom-fps" of 10 brings that to 10, hence 100,000 microseconds. Text that is no number, or a
// limit below 1, is ignored, which also keeps zero out of the division; the peer's own rate must
// be at least 1.
std::chrono::microseconds Session::frameInterval(const std::string& quality) const {
  int fps = peer_->settings().fps;
  if (quality == "low") fps = std::max(1, fps / 2);
  if (auto custom = peerSetting(options_.peerId, "custom-fps", false)) {
    try {
      const int limit = std::stoi(*custom);
      if (limit >= 1) fps = std::min(fps, limit);
    } catch (const std::exception&) {
    }
  }
  return std::chrono::microseconds(1000000 / fps);
}

// The caller holds mutex_, which guards timers_. The task itself is called by run() without the
// lock, so it has to take mutex_ and look at the state again: the session may have moved on since
// it was scheduled. The notification makes the worker recompute how long it may sleep.
void Session::scheduleAt(Clock::time_point when, std::function<void()> task) {
  timers_.emplace(when, std::move(task));
  wake_.notify_all();
}

// A delay of 0 does not run the task here but on the worker, after the caller has released mutex_.
// That is how code under the lock gets attemptConnect(), which takes the lock itself, to run.
void Session::scheduleIn(std::chrono::milliseconds delay, std::function<void()> task) {
  scheduleAt(Clock::now() + delay, std::move(task));
}

// Each round does a small piece of work and starts over, because the lock is given up around
// tasks, drawing and unmapping, and whatever was read before that may be out of date. Only a round
// that found nothing to do goes to sleep.
void Session::run() {
  std::unique_lock lock(mutex_);
  uint64_t frameNumber = 0;
  while (!stopping_) {
    const auto now = Clock::now();
    // Due timers come before frames. The task is moved out and erased before the unlock, since it
    // may schedule further timers and close() may clear the container while it runs.
    if (!timers_.empty() && timers_.begin()->first <= now) {
      auto task = std::move(timers_.begin()->second);
      timers_.erase(timers_.begin());
      lock.unlock();
      task();
      lock.lock();
      continue;
    }
    // The latest moment to wake: the next timer, or one second from now if there is none. Displays
    // whose frame is due sooner pull it forward below.
    auto wakeAt = timers_.empty() ? now + 1s : timers_.begin()->first;
    // Set when something was done in this round, so that the loop looks at everything again before
    // it sleeps.
    bool again = false;
    FrameBuffer spent;  // a buffer let go, unmapped outside the lock
    if (state_ == State::Connected && stream_ && hasVideo()) {
      const auto geometries = geometriesLocked();
      const std::string quality = peerSetting(options_.peerId, "image_quality", true).value_or("");
      const auto interval = frameInterval(quality);
      // Decided anew in each round, so a changed option or a changed number of shown displays
      // takes effect without a restart of the worker.
      const bool textureRender = shown_.size() > 1 || textureRenderOn();
      for (int d : shown_) {
        if (d < 0 || d >= static_cast<int>(geometries.size())) continue;
        FrameSlot& slot = slots_[static_cast<size_t>(d)];
        if (textureRender && (slot.gpuTexture != 0 || slot.pixelTexture != 0)) {
          // The core fills the registered texture itself: no frame notices for this display.
          if (now >= slot.nextAt) {
            ++slot.textureWrites;
            // Item 2 tells the UI that this display renders through a texture, and whether through
            // the GPU one. It goes out once, until registerTexture() with a handle or
            // switchDisplays() clears the flag.
            if (!slot.textureAnnounced) {
              postLocked(Json::array({2, d, slot.gpuTexture != 0}));
              slot.textureAnnounced = true;
            }
            // Counted from now and not from the previous due time: late texture frames are not
            // made up, unlike those sent by notice.
            slot.nextAt = now + interval;
            const TextureSink sink = textureSink();
            // Only a pixel-buffer texture is drawn into here, and only if the UI offers the entry.
            // A display with a GPU texture is just counted and announced, even when it has a
            // pixel-buffer texture as well.
            if (slot.gpuTexture == 0 && sink != nullptr) {
              const auto& g = geometries[static_cast<size_t>(d)];
              if (g.width != slot.announcedWidth || g.height != slot.announcedHeight) {
                postEventLocked(switchDisplayEvent(d, g));
                slot.announcedWidth = g.width;
                slot.announcedHeight = g.height;
              }
              // Sized under the lock, then drawn into without it. The buffer belongs to the worker
              // alone and is reused from frame to frame, as the sink copies out of it and no
              // reader gets a pointer to it.
              slot.textureFrame.ensure(g.width, g.height);
              lock.unlock();
              renderFrame(d, slot, slot.textureFrame, g, quality, ++frameNumber);
              lock.lock();
              // Under the lock: a texture withdrawn meanwhile (0) is never written.
              if (slot.pixelTexture != 0)
                sink(reinterpret_cast<void*>(slot.pixelTexture), slot.textureFrame.data.get(),
                     static_cast<int32_t>(slot.textureFrame.size), g.width, g.height, g.width * 4);
              // The lock was given up, so switchDisplays() or start() may have replaced shown_,
              // which this loop is walking. The loop has to be left and a new round begun.
              again = true;
              break;
            }
          }
          wakeAt = std::min(wakeAt, slot.nextAt);
          continue;
        }
        // One buffer per display: the next frame is drawn into it once the previous notice has
        // been answered and the frame is due, so the core never holds a frame besides the one
        // its reader may be reading. Between the answer and the next due frame nothing reads the
        // buffer, and its pages go back to the system: the UI holds its own copy meanwhile.
        if (slot.outstanding) continue;
        if (!slot.frameReady && now < slot.nextAt) {
          if (slot.front.data) {
            spent = std::move(slot.front);
            // Reset as a whole, so that width, height and size are those of an empty buffer again:
            // counters() adds up size, and ensure() compares the dimensions.
            slot.front = FrameBuffer{};
            again = true;
            break;
          }
          wakeAt = std::min(wakeAt, slot.nextAt);
          continue;
        }
        const auto& g = geometries[static_cast<size_t>(d)];
        // Drawing and posting take two rounds. The first draws with the lock released and sets
        // frameReady; the next, having checked the state again, posts the notice. Should the
        // resolution change between the two, the sizes differ and the frame is drawn again instead
        // of going out in the old size.
        if (!slot.frameReady || slot.front.width != g.width || slot.front.height != g.height) {
          // The buffer is (re)allocated under the lock, since counters() reads its size; only the
          // drawing into it, which nothing else touches while no notice of it is out, runs
          // unlocked. A reader may still hold the last frame though its notice was answered (by
          // another reader's answer, or of a replaced stream): that buffer stays as it is with
          // its loan, and the frame is drawn into a fresh one.
          if (slot.front.data && FrameLoans::instance().lent(slot.front.data.get()))
            slot.front = FrameBuffer{};
          slot.front.ensure(g.width, g.height);
          lock.unlock();
          renderFrame(d, slot, slot.front, g, quality, ++frameNumber);
          lock.lock();
          slot.frameReady = true;
          ++slot.rendered;
          again = true;
          break;
        }
        // Under the same lock and ahead of the notice, so the stream carries the new size before
        // the first frame that has it.
        if (g.width != slot.announcedWidth || g.height != slot.announcedHeight) {
          postEventLocked(switchDisplayEvent(d, g));
          slot.announcedWidth = g.width;
          slot.announcedHeight = g.height;
        }
        slot.frameReady = false;
        // From here the buffer is the reader's: rgbaSize() and rgba() answer only while this is
        // set, and the worker skips the display until nextRgba() clears it.
        slot.outstanding = true;
        slot.fault = FrameFault::None;
        // An injected fault spoils one notice, the oldest injected first; the notices after it are
        // sound again unless more are queued.
        if (!slot.faults.empty()) {
          slot.fault = slot.faults.front();
          slot.faults.pop_front();
        }
        ++slot.notices;
        slot.noticeAt = now;
        bytesSinceQuality_ += slot.front.size;
        // Keep the cadence: a frame that went out late is made up by the next ones, but never
        // more than two frame periods of delay are made up at once.
        slot.nextAt = std::max(slot.nextAt + interval, now - 2 * interval);
        // Whether the stream took the notice. start() needs this later: a notice that was never
        // taken will not be answered and must not be waited for.
        slot.delivered = postLocked(Json::array({1, d}));
        // No break here: the lock was held throughout, so shown_ is unchanged and the other
        // displays can be served in the same round.
        again = true;
      }
    }
    if (spent.data) {
      lock.unlock();
      spent = FrameBuffer{};
      lock.lock();
    }
    if (again) continue;
    // Ends early when a timer is added, a notice is answered, displays or textures change, or the
    // session stops. Waking without cause costs one more round and nothing else.
    wake_.wait_until(lock, wakeAt);
  }
  // From here on nothing renders: the buffers may go.
  workerDone_ = true;
  // close() leaves the freeing to this point, since the worker may have been drawing when the
  // state changed. The flag goes up first, and the notification then releases those waiting in
  // close() or releaseFramesAfterUiClose().
  if (state_ == State::Closed) releaseIdleBuffersLocked();
  wake_.notify_all();
}

// Called by the worker without mutex_, so it may use only what nobody else touches meanwhile:
// slot.desktop and target, which the caller has already sized for g. frameNumber counts the frames
// of all displays together, so one display may see gaps in it. A camera picture never contains the
// cursor, even if the peer embeds it.
void Session::renderFrame(int display, FrameSlot& slot, FrameBuffer& target,
                          const SimulatedPeer::DisplayGeometry& g, const std::string& quality,
                          uint64_t frameNumber) {
  const PeerSettings& settings = peer_->settings();
  const SimulatedPeer::View view = peer_->view();
  DesktopScene scene;
  scene.display = display;
  scene.width = g.width;
  scene.height = g.height;
  scene.originX = g.x;
  scene.originY = g.y;
  scene.hostname = settings.hostname;
  scene.quality = quality;
  scene.camera = options_.kind == ConnKind::Camera;
  scene.drawCursor = settings.cursorEmbedded && !scene.camera;
  scene.cursorX = view.cursorX;
  scene.cursorY = view.cursorY;
  scene.typed = view.typed;
  scene.click = view.click;
  scene.lastInput = view.lastInput;
  scene.now = std::chrono::system_clock::now();
  scene.frameNumber = frameNumber;
  slot.desktop.render(scene, target.data.get());
}

// False both when there is no stream and when the stream does not take the item; run() and close()
// draw conclusions from that.
bool Session::postLocked(const Json& item) {
  return stream_ && stream_->add(item);
}

// Without a stream the event is dropped and not kept for a later one. A new listener is brought up
// to date by connectedLocked() instead.
void Session::postEventLocked(const Json& event) {
  // Text that is no UTF-8 would make dump() throw on whichever thread posts; such bytes are
  // replaced here as the last resort (the file side sends names in a lossless form of its own).
  // The text is posted as it is, not copied: a folder's listing is megabytes.
  const std::string text = eventText(event);
  if (stream_) stream_->addEventText(text);
}

void Session::postMsgBoxLocked(const std::string& type, const std::string& title,
                               const std::string& text, bool hasRetry) {
  postEventLocked(Json{{"name", "msgbox"},
                       {"type", type},
                       {"title", title},
                       {"text", text},
                       {"link", ""},
                       {"hasRetry", hasRetry ? "true" : ""}});
}

// For callers that do not hold the lock. False means that nobody is listening, either because no
// stream was given yet or because it has ended, so the caller can stop producing events.
bool Session::postEvent(const Json& event) {
  std::lock_guard lock(mutex_);
  if (!stream_ || stream_->ended()) return false;
  postEventLocked(event);
  return true;
}

// The text goes out as it is, without the UTF-8 replacement that eventText() does for postEvent();
// the caller must bring finished event text.
bool Session::postEventText(std::string text) {
  std::lock_guard lock(mutex_);
  if (!stream_ || stream_->ended()) return false;
  stream_->addEventText(text);
  return true;
}

std::string Session::displaysTextLocked() const {
  const PeerSettings& s = peer_->settings();
  Json displays = Json::array();
  int index = 0;
  for (const auto& g : geometriesLocked()) {
    Json display{{"x", g.x},
                 {"y", g.y},
                 {"width", g.width},
                 {"height", g.height},
                 {"cursor_embedded", s.cursorEmbedded ? 1 : 0},
                 {"original_width", g.width},
                 {"original_height", g.height}};
    // A scaled display reports the size its desktop is laid out at.
    const double scale = options_.kind == ConnKind::Camera ? 1.0 : peer_->displayScale(index);
    // A display 3840 pixels wide at scale 2.0 reports 1920, at 1.5 it reports 2560. At scale 1.0
    // or below the field is left out altogether.
    if (scale > 1.0) display["scaled_width"] = static_cast<int>(g.width / scale);
    displays.push_back(std::move(display));
    ++index;
  }
  return displays.dump();
}

// The nested values are JSON written as text inside the event, so the receiver parses them a
// second time. Two things must hold: shown_ is not empty, which the constructor, start() and
// switchDisplays() see to, and the peer has at least one display, as at(0) throws otherwise. The
// resolutions are those of the first display, whichever one is shown.
Json Session::peerInfoLocked() const {
  const PeerSettings& s = peer_->settings();
  const auto geometries = geometriesLocked();
  const auto& first = geometries.at(0);
  return Json{{"name", "peer_info"},
              {"version", s.version},
              {"username", s.username},
              {"hostname", s.hostname},
              {"platform", s.platform},
              {"sas_enabled", s.sasEnabled ? "true" : "false"},
              {"current_display", std::to_string(shown_.front())},
              {"displays", displaysTextLocked()},
              {"features", Json{{"privacy_mode", true}}.dump()},
              {"resolutions", resolutionsOf(first.width, first.height).dump()},
              {"platform_additions", peer_->platformAdditions().dump()}};
}

// Numbers are sent as text here, whereas displaysTextLocked() sends them as numbers. A reader of
// both forms has to convert.
Json Session::switchDisplayEvent(int display, const SimulatedPeer::DisplayGeometry& g) const {
  return Json{{"name", "switch_display"},
              {"display", std::to_string(display)},
              {"x", std::to_string(g.x)},
              {"y", std::to_string(g.y)},
              {"width", std::to_string(g.width)},
              {"height", std::to_string(g.height)},
              {"cursor_embedded", peer_->settings().cursorEmbedded ? "1" : "0"},
              {"original_width", std::to_string(g.width)},
              {"original_height", std::to_string(g.height)},
              {"resolutions", resolutionsOf(g.width, g.height).dump()}};
}

// Gives the session a listener, the first one or a replacement. A closed session answers with
// "close" and ends the stream at once. A connected one keeps its connection and only announces
// itself again; any other state, including a failed one or an open prompt, begins a new attempt
// after the peer's connect delay.
void Session::start(Stream stream, std::optional<std::vector<int>> displays) {
  std::optional<Stream> replaced;
  {
    std::lock_guard lock(mutex_);
    if (state_ == State::Closed) {
      stream.add(Json::array({0, "close"}));
      stream.end();
      return;
    }
    if (stream_) {
      // The stream moves to another listener: notices sent to the old one will not be answered.
      replaced = stream_;
      // Clearing outstanding lets the worker serve the new listener without waiting for the old
      // one. The frame moves to abandoned, because a reader of the old stream may still be copying
      // from it; nextRgba() counts the late answers down and frees these buffers at zero.
      for (FrameSlot& slot : slots_) {
        if (!slot.outstanding) continue;
        slot.outstanding = false;
        ++abandonedNotices_;
        // A notice that reached nobody is never answered. Its frame may still be in the hands of
        // a reader answering an older notice of a replaced stream (a reader takes the display's
        // current frame), so while such notices are unanswered it waits with them.
        if (!slot.delivered) {
          if (slot.abandonedUnanswered > 0) slot.abandoned.push_back(std::move(slot.front));
          slot.front = FrameBuffer{};
          continue;
        }
        slot.abandoned.push_back(std::move(slot.front));
        slot.front = FrameBuffer{};
        ++slot.abandonedUnanswered;
      }
    }
    stream_ = stream;
    // A list without a single existing display changes nothing, so shown_ never becomes empty.
    if (displays) {
      std::vector<int> valid =
          validDisplays(*displays, static_cast<int>(geometriesLocked().size()));
      if (!valid.empty()) shown_ = std::move(valid);
    }
    if (state_ == State::Connected) {
      // Left to the worker, which looks at the state once more: the session may be closed or the
      // peer go down before the task runs.
      scheduleIn(0ms, [this] {
        std::lock_guard l(mutex_);
        if (state_ == State::Connected) connectedLocked(false);
      });
    } else {
      state_ = State::Connecting;
      scheduleIn(std::chrono::milliseconds(peer_->settings().connectDelayMs),
                 [this] { attemptConnect(); });
    }
  }
  // Ended after the new stream has taken its place under the lock, so no event of this session can
  // be posted to a stream that has already ended because of the change.
  if (replaced) replaced->end();
}

// If the peer has no password set, each non-empty one is accepted. The "wrong-password" scenario
// refuses them all, even the one that is set.
bool Session::acceptsPassword(const std::string& password) const {
  const PeerSettings& s = peer_->settings();
  if (s.scenario == "wrong-password") return false;
  if (s.password.empty()) return !password.empty();
  return password == s.password;
}

// Walks through the stages of a login from the top. A stage that is not satisfied sets a waiting
// or failed state, tells the UI and returns; whoever satisfies it sets its flag, puts the state
// back to Connecting and schedules this method again, which then passes that stage. A leftover
// timer finds another state than Connecting and does nothing.
void Session::attemptConnect() {
  std::lock_guard lock(mutex_);
  if (state_ != State::Connecting || !stream_) return;
  const PeerSettings& s = peer_->settings();
  // The state stays Connecting and the attempt is repeated at the moment the restart ends, so the
  // user sees no error in between.
  if (auto ends = peer_->restartEnds()) {
    scheduleAt(*ends, [this] { attemptConnect(); });
    return;
  }
  if (peer_->offline() || s.scenario == "offline") {
    state_ = State::Failed;
    postMsgBoxLocked("error", "Connection Error", "Remote desktop is offline", false);
    return;
  }
  // With failuresBeforeConnect at 2, the first two attempts fail with a retry offered and the
  // third goes on. The count is never reset, so later reconnects are not held up again.
  if (s.scenario == "connection-error" && failedAttempts_ < s.failuresBeforeConnect) {
    ++failedAttempts_;
    state_ = State::Failed;
    postMsgBoxLocked("error", "Connection Error", "Connection reset by peer", true);
    return;
  }
  // Passed once reconnect(true) has set forceRelay_.
  if (s.scenario == "relay-hint" && !forceRelay_) {
    state_ = State::Failed;
    postMsgBoxLocked("relay-hint", "Connection Error",
                     "Failed to connect via rendezvous server: the direct connection timed out",
                     false);
    return;
  }
  const bool needsPassword =
      s.scenario == "password" || s.scenario == "wrong-password" || !s.password.empty();
  // Asked for until it has succeeded once: authenticated_ survives reconnect(), so a dropped
  // connection comes back without a new prompt.
  if (needsPassword && !authenticated_) {
    // A password remembered at an earlier login stands in for one not given.
    if (password_.empty()) {
      if (auto remembered = rememberedPassword(peerId())) {
        password_ = *remembered;
        fromRemembered_ = true;
      }
    }
    if (password_.empty()) {
      state_ = State::AwaitingPassword;
      // A peer that wants its OS account with the password asks for both at once.
      if (s.osLogin == "login-password")
        postMsgBoxLocked("session-login-password", "Password Required", "", false);
      else
        postMsgBoxLocked("input-password", "Password Required", "", false);
      return;
    }
    if (!acceptsPassword(password_)) {
      // A remembered password the peer no longer takes is forgotten.
      if (std::exchange(fromRemembered_, false)) setRememberedPassword(peerId(), "");
      // Emptied so that a reconnect() before the next login does not try the refused text again,
      // but falls back to a remembered password or to the prompt.
      password_.clear();
      state_ = State::AwaitingPassword;
      postMsgBoxLocked("re-input-password", "Password Error", "Wrong Password", false);
      return;
    }
    authenticated_ = true;
    // A password typed at a login is remembered or forgotten as that login asked.
    if (!fromRemembered_ && remember_) setRememberedPassword(peerId(), *remember_ ? password_ : "");
  }
  if (s.twoFactor && !twoFactorPassed_) {
    state_ = State::AwaitingTwoFactor;
    postMsgBoxLocked("input-2fa", "enter-2fa-title", "", false);
    return;
  }
  if (!s.osLogin.empty() && !osLoggedIn_) {
    // An OS account kept among the peer's options logs in without asking.
    const auto user = peerSetting(peerId(), "os-username", false);
    const auto osPassword = peerSetting(peerId(), "os-password", false);
    // Both parts are needed; with only one of them the user is asked.
    if (user && osPassword) {
      osLoggedIn_ = true;
      recordLocked(Json{{"op", "os_login"}, {"os_username", *user}, {"from_options", true}});
      // Starts again from the top once this call has released the lock. The state is still
      // Connecting, and osLoggedIn_ now takes the attempt past this stage.
      scheduleIn(0ms, [this] { attemptConnect(); });
      return;
    }
    state_ = State::AwaitingOsLogin;
    postMsgBoxLocked(s.osLogin == "login-password" ? "session-login-password" : "session-login",
                     "Password Required", "", false);
    return;
  }
  if (s.scenario == "wait-accept" && !accepted_) {
    state_ = State::AwaitingAccept;
    postMsgBoxLocked("wait-remote-accept-nook", "Prompt",
                     "Please wait for the remote side to accept your session request...", false);
    // The simulated remote user accepts after the delay. If the session was closed, went offline
    // or was reconnected meanwhile, the state is no longer AwaitingAccept and the acceptance is
    // void.
    scheduleIn(std::chrono::milliseconds(s.acceptDelayMs), [this] {
      std::lock_guard l(mutex_);
      if (state_ != State::AwaitingAccept) return;
      accepted_ = true;
      state_ = State::Connecting;
      scheduleIn(0ms, [this] { attemptConnect(); });
    });
    return;
  }
  // Waits for selectWindowsSession(). The choice is kept across reconnects, so the list is offered
  // until one is made and not again after that.
  if (!s.windowsSessions.empty() && !windowsSessionChosen_) {
    state_ = State::AwaitingWindowsSession;
    Json list = Json::array();
    for (const auto& [sid, name] : s.windowsSessions)
      list.push_back({{"sid", sid}, {"name", name}});
    postEventLocked(
        Json{{"name", "set_multiple_windows_session"}, {"windows_sessions", list.dump()}});
    return;
  }
  connectedLocked(true);
}

// With newConnection the session gets a new number and a new id; without it, a new listener is
// told about the connection that exists. connections_ is the number that delayed tasks remember,
// so they can tell whether the connection they were scheduled for is still the current one.
void Session::connectedLocked(bool newConnection) {
  const PeerSettings& s = peer_->settings();
  state_ = State::Connected;
  if (newConnection || connSessionId_.empty()) {
    ++connections_;
    connSessionId_ = randomDecimal();
  }
  // A stream type from the peer's settings is reported as it is. Only if there is none and the
  // relay is forced does "Relay" stand in for it.
  postEventLocked(
      Json{{"name", "connection_ready"},
           {"secure", s.secure ? "true" : "false"},
           {"direct", forceRelay_ ? "false" : "true"},
           {"stream_type", forceRelay_ && s.streamType.empty() ? "Relay" : s.streamType}});
  postEventLocked(Json{{"name", "permission"},
                       {"keyboard", "true"},
                       {"clipboard", "true"},
                       {"audio", "true"},
                       {"file", "true"},
                       {"restart", "true"},
                       {"recording", "true"},
                       {"block_input", "true"},
                       {"privacy_mode", "true"}});
  postEventLocked(peerInfoLocked());
  postEventLocked(Json{{"name", "fingerprint"}, {"fingerprint", peer_->fingerprint()}});
  // A file transfer takes up the jobs that the last one to this peer left unfinished.
  if (options_.kind == ConnKind::FileTransfer)
    for (const Json& event : takeStoredFileJobs(options_.peerId)) postEventLocked(event);
  if (s.scenario == "withdraw-permissions") {
    // Remembered by value: after a reconnect connections_ is higher, and the withdrawal meant for
    // the earlier connection is dropped.
    const uint64_t connection = connections_;
    scheduleIn(std::chrono::milliseconds(s.withdrawDelayMs), [this, connection] {
      std::lock_guard l(mutex_);
      if (state_ != State::Connected || connections_ != connection) return;
      Json event{{"name", "permission"}};
      for (const auto& name : peer_->settings().withdrawnPermissions) event[name] = "false";
      postEventLocked(event);
    });
  }
  // File transfers and other kinds without a picture are done here. They get no cursor, no frame
  // and no periodic tick.
  if (!hasVideo()) return;
  // The scenario's request comes once the first image of the connection has been shown.
  if (newConnection) scenarioPending_ = connections_;
  postMsgBoxLocked("success", "Successful", "Connected, waiting for image...", false);
  Json colors = Json::array();
  for (uint8_t b : SyntheticDesktop::cursorRgba()) colors.push_back(b);
  postEventLocked(Json{{"name", "cursor_data"},
                       {"id", "1"},
                       {"hotx", "0"},
                       {"hoty", "0"},
                       {"width", std::to_string(SyntheticDesktop::kCursorWidth)},
                       {"height", std::to_string(SyntheticDesktop::kCursorHeight)},
                       {"colors", colors.dump()}});
  postEventLocked(Json{{"name", "cursor_id"}, {"id", "1"}});
  // The peer_info event above already carried the sizes, so they are noted as announced and the
  // first frame goes out without a switch_display before it.
  announceShownLocked(geometriesLocked());
  // The cursor gestures and the connection figures of this connection.
  const uint64_t generation = ++tickGeneration_;
  // Forgotten so that the new listener is told the cursor position even if it has not changed. The
  // counters below start from the present values, so the first quality report covers only the time
  // since now.
  postedCursor_.reset();
  lastQualityAt_ = Clock::now();
  for (size_t d = 0; d < slots_.size(); ++d) noticesAtQuality_[d] = slots_[d].notices;
  bytesSinceQuality_ = 0;
  scheduleIn(std::chrono::milliseconds(100), [this, generation] {
    std::lock_guard l(mutex_);
    tickLocked(generation);
  });
}

// Schedules itself again every 100 ms. An outdated generation, a state other than Connected or a
// missing stream returns before that and so ends the chain; the next connectedLocked() starts a
// new one.
void Session::tickLocked(uint64_t generation) {
  if (generation != tickGeneration_ || state_ != State::Connected || !stream_) return;
  const auto now = Clock::now();
  if (options_.kind == ConnKind::Desktop) {
    // Posted only when the position differs from the last one posted, so a resting cursor causes
    // no events.
    if (auto cursor = peer_->cursorGesture(now); cursor && cursor != postedCursor_) {
      postedCursor_ = cursor;
      postEventLocked(Json{{"name", "cursor_position"},
                           {"x", std::to_string(static_cast<int>(cursor->first))},
                           {"y", std::to_string(static_cast<int>(cursor->second))}});
    }
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastQualityAt_);
  // Checked at every tick but sent at most once a second. The real elapsed time is passed on,
  // since the tick that crosses the second usually comes a little late.
  if (peer_->settings().qualityStatus && elapsed >= std::chrono::seconds(1)) {
    postEventLocked(qualityStatusLocked(elapsed));
    lastQualityAt_ = now;
  }
  scheduleIn(std::chrono::milliseconds(100), [this, generation] {
    std::lock_guard l(mutex_);
    tickLocked(generation);
  });
}

// Not a mere query: it moves the notice baselines and clears the byte count, so a second call in
// the same period would report next to nothing.
Json Session::qualityStatusLocked(std::chrono::milliseconds elapsed) {
  // At least a millisecond, so that the divisions below stay finite.
  const double seconds = std::max<double>(0.001, double(elapsed.count()) / 1000.0);
  Json fps = Json::object();
  // The rate is the number of notices since the last report divided by the seconds: 33 notices in
  // 1.1 seconds give 30.
  for (int d : shown_) {
    if (d < 0 || d >= kMaxDisplays) continue;
    const FrameSlot& slot = slots_[static_cast<size_t>(d)];
    fps[std::to_string(d)] = static_cast<int>(
        std::lround(double(slot.notices - noticesAtQuality_[size_t(d)]) / seconds));
  }
  // Taken for all slots and not just the shown ones, so a display switched to later does not start
  // with notices from long ago.
  for (size_t d = 0; d < slots_.size(); ++d) noticesAtQuality_[d] = slots_[d].notices;
  // What a video codec would send for these frames: a fiftieth of the raw pixels at balanced
  // quality, more for the best image and less for the quickest reaction.
  const std::string quality = peerSetting(options_.peerId, "image_quality", true).value_or("");
  double factor = quality == "best" ? 1.5 : quality == "low" ? 0.5 : 1.0;
  // A custom quality of 50 equals balanced, 100 doubles the figure. Text that is no number counts
  // as 0 and ends at the lower bound of 0.1.
  if (quality == "custom") {
    const std::string custom =
        peerSetting(options_.peerId, "custom_image_quality", true).value_or("50");
    factor = std::clamp(std::atof(custom.c_str()) / 50.0, 0.1, 4.0);
  }
  // Bytes to kilobits, then the fiftieth, then per second. Thirty frames of 1920 by 1080 in one
  // second are 248,832,000 bytes, which gives 39,813.12 kbps and, divided by 8, a displayed speed
  // of 4976.64kB/s.
  const double kbps = double(bytesSinceQuality_) * 8.0 / 1000.0 / 50.0 / seconds * factor;
  // The codec the peer encodes with: the preferred one, VP9 for "auto".
  std::string codec = peerSetting(options_.peerId, "codec-preference", false).value_or("auto");
  if (codec.empty() || codec == "auto") codec = "vp9";
  // The parameter is an unsigned char because toupper() is undefined for negative values other
  // than EOF, which a plain char may hold.
  std::transform(codec.begin(), codec.end(), codec.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  bytesSinceQuality_ = 0;
  char speed[32];
  std::snprintf(speed, sizeof speed, "%.2fkB/s", kbps / 8.0);
  return Json{{"name", "update_quality_status"},
              {"speed", speed},
              {"fps", fps.dump()},
              // Bare numbers: the quality panel adds "ms" and "kb" itself.
              {"delay", std::to_string(peer_->settings().connectDelayMs + 5)},
              {"target_bitrate", std::to_string(static_cast<int>(std::lround(kbps)))},
              {"codec_format", codec},
              {"chroma", "4:2:0"}};
}

// The change takes effect with the peer's simulated confirmation 50 ms later. Until then
// recording() still gives the old value, and if the connection is lost meanwhile it stays that
// way.
void Session::recordScreen(bool start) {
  std::lock_guard lock(mutex_);
  if (state_ != State::Connected || !hasVideo()) return;
  scheduleIn(std::chrono::milliseconds(50), [this, start] {
    std::lock_guard l(mutex_);
    if (state_ != State::Connected) return;
    recording_ = start;
    postEventLocked(Json{{"name", "record_status"}, {"start", start ? "true" : "false"}});
  });
}

// Each call gets its own generation. A newer call or closeVoiceCall() raises the number, so an
// answer still under way for this one is ignored. A negative answer time is a peer that never
// picks up: the UI stays at waiting.
void Session::requestVoiceCall() {
  std::lock_guard lock(mutex_);
  if (state_ != State::Connected) return;
  const uint64_t generation = ++voiceCallGeneration_;
  postEventLocked(Json{{"name", "on_voice_call_waiting"}});
  const int answerMs = peer_->settings().voiceCallAnswerMs;
  if (answerMs < 0) return;
  scheduleIn(std::chrono::milliseconds(answerMs), [this, generation] {
    std::lock_guard l(mutex_);
    if (state_ != State::Connected || generation != voiceCallGeneration_) return;
    postEventLocked(Json{{"name", "on_voice_call_started"}});
  });
}

// The reply repeats the text, which the task holds as its own copy since it runs long after the
// caller's string may be gone. A negative reply time means no reply.
void Session::sendChat(const std::string& text) {
  std::lock_guard lock(mutex_);
  if (state_ != State::Connected) return;
  const int replyMs = peer_->settings().chatReplyMs;
  if (replyMs < 0) return;
  scheduleIn(std::chrono::milliseconds(replyMs), [this, text] {
    std::lock_guard l(mutex_);
    if (state_ != State::Connected) return;
    postEventLocked(Json{{"name", "chat_client_mode"}, {"text", "You wrote: " + text}});
  });
}

// Raised before the state is checked, so a pending answer stays void even if the session is down
// now and connected again when the timer fires.
void Session::closeVoiceCall() {
  std::lock_guard lock(mutex_);
  ++voiceCallGeneration_;
  if (state_ != State::Connected) return;
  postEventLocked(Json{{"name", "on_voice_call_closed"}});
}

bool Session::recording() const {
  std::lock_guard lock(mutex_);
  return recording_;
}

// The tick generation stands for the connection here. It rises in connectedLocked() for sessions
// with video, so after a reconnect, or when a new listener has arrived, the result of this request
// is no longer reported.
void Session::elevate() {
  std::lock_guard lock(mutex_);
  if (state_ != State::Connected || peer_->settings().platform != "Windows") return;
  const uint64_t generation = tickGeneration_;
  scheduleIn(std::chrono::milliseconds(peer_->settings().elevationDelayMs), [this, generation] {
    std::lock_guard l(mutex_);
    if (state_ != State::Connected || generation != tickGeneration_) return;
    const std::string& error = peer_->settings().elevationError;
    if (!error.empty()) {
      postMsgBoxLocked("elevation-error", "Elevation Error", error, false);
      return;
    }
    // The elevated side confirms by withdrawing the waiting prompt.
    postEventLocked(Json{{"name", "cancel_msgbox"}, {"tag", "wait-uac"}});
    postEventLocked(Json{{"name", "portable_service_running"}, {"running", "true"}});
  });
}

// Posts nothing itself. The sizes are marked as already known to the UI, so the caller must have
// sent them, through peer_info or switch_display; otherwise run() would not announce them. All
// shown displays become due at once.
void Session::announceShownLocked(const std::vector<SimulatedPeer::DisplayGeometry>& geometries) {
  for (int d : shown_) {
    // The peer may have fewer displays since it restarted.
    if (d < 0 || d >= static_cast<int>(geometries.size())) continue;
    FrameSlot& slot = slots_[static_cast<size_t>(d)];
    slot.announcedWidth = geometries[static_cast<size_t>(d)].width;
    slot.announcedHeight = geometries[static_cast<size_t>(d)].height;
    slot.nextAt = Clock::now();
  }
  wake_.notify_all();
}

// May be called repeatedly: only the first call ends the stream, but each one waits until the
// worker has stopped, so nothing draws or posts after the return. Timers that have not run are
// dropped. Frames still out with a reader stay mapped until nextRgba() answers them.
void Session::close() {
  std::unique_lock lock(mutex_);
  if (state_ != State::Closed) {
    state_ = State::Closed;
    stopping_ = true;
    timers_.clear();
    // The last items of the stream: the worker and the operations post only while the session
    // is open.
    listenerGone_ = !stream_ || !stream_->add(Json::array({0, "close"}));
    if (stream_) stream_->end();
    wake_.notify_all();
  }
  // The worker frees the idle buffers as it stops; it is joined when the session goes.
  if (worker_.get_id() == std::this_thread::get_id()) return;
  wake_.wait(lock, [this] { return workerDone_; });
}

// Frees even the frames whose answers are missing, which is right only if the listener was already
// gone at the close and no answer can come. In all other cases it returns false and the buffers go
// through nextRgba(). Pages that FrameLoans has lent stay mapped through the loan's own reference.
bool Session::releaseFramesAfterUiClose() {
  std::unique_lock lock(mutex_);
  if (state_ != State::Closed || !listenerGone_) return false;
  if (worker_.get_id() != std::this_thread::get_id())
    wake_.wait(lock, [this] { return workerDone_; });
  for (FrameSlot& slot : slots_) {
    slot.outstanding = false;
    slot.front = FrameBuffer{};
    slot.abandoned.clear();
    slot.abandonedUnanswered = 0;
  }
  releaseIdleBuffersLocked();
  return true;
}

// The stages already passed keep their flags, so the user is not asked again for the password or
// the second factor. A running connection is given up as well: connectedLocked(true) then counts a
// new one.
void Session::reconnect(bool forceRelay) {
  std::lock_guard lock(mutex_);
  if (state_ == State::Closed || stopping_) return;
  forceRelay_ = forceRelay;
  state_ = State::Connecting;
  scheduleIn(std::chrono::milliseconds(peer_->settings().connectDelayMs),
             [this] { attemptConnect(); });
}

// Answers whichever of the two login prompts is open; in other states only the remember choice is
// kept. For the OS prompt the account decides and the password is not looked at. For the password
// prompt the text is just stored and judged by attemptConnect(), and a peer that asks for both at
// once has its OS stage settled by the same answer.
void Session::login(const std::string& osUsername, const std::string& osPassword,
                    const std::string& password, bool remember) {
  std::lock_guard lock(mutex_);
  remember_ = remember;
  const PeerSettings& s = peer_->settings();
  // The peer's OS takes any account whose user name and password are both given.
  const bool osAccount = !osUsername.empty() && !osPassword.empty();
  if (state_ == State::AwaitingOsLogin) {
    if (!osAccount) {
      postMsgBoxLocked("session-re-login", "Password Required", "Wrong Password", false);
      return;
    }
    osLoggedIn_ = true;
  } else if (state_ == State::AwaitingPassword) {
    password_ = password;
    if (s.osLogin == "login-password" && osAccount) osLoggedIn_ = true;
  } else {
    return;
  }
  state_ = State::Connecting;
  scheduleIn(0ms, [this] { attemptConnect(); });
}

// Ignored unless the list is being offered, so a second click does no harm. Which session was
// chosen makes no difference to the simulated peer.
void Session::selectWindowsSession(const std::string& sid) {
  std::lock_guard lock(mutex_);
  if (state_ != State::AwaitingWindowsSession) return;
  windowsSessionChosen_ = true;
  state_ = State::Connecting;
  scheduleIn(0ms, [this] { attemptConnect(); });
  (void)sid;
}

// Called by nextRgba() for the first answered frame of a new connection. The helper "later" adds
// the delay, takes the lock and drops the task if the connection has changed, so the tasks
// themselves run under mutex_ and may post directly.
void Session::scheduleScenarioLocked(uint64_t connection) {
  const PeerSettings& s = peer_->settings();
  const auto later = [this, connection](std::function<void()> task) {
    scheduleIn(std::chrono::milliseconds(peer_->settings().requestDelayMs),
               [this, connection, task] {
                 std::lock_guard l(mutex_);
                 if (state_ != State::Connected || connections_ != connection) return;
                 task();
               });
  };
  if (s.scenario == "uac") {
    later([this] {
      postMsgBoxLocked("on-uac", "Prompt", "Please wait for confirmation of UAC...", false);
    });
  } else if (s.scenario == "screenshot") {
    later([this] {
      screenshotReady_ = true;
      postEventLocked(Json{{"name", "screenshot"}, {"msg", ""}});
    });
  } else if (s.scenario == "print-request") {
    later([this] {
      const std::string path = (configDir() / "print-job-1.pdf").string();
      postEventLocked(Json{{"name", "printer_request"}, {"id", 1}, {"path", path}});
    });
  } else if (s.scenario == "restart" && !restartedOnce_) {
    // Set before the restart is even scheduled. The session reconnects afterwards and shows a
    // first image again, which would otherwise restart the peer over and over.
    restartedOnce_ = true;
    const std::string peerId = options_.peerId;
    later([peerId] {
      // Outside the session's lock: the restart reaches every session of the peer.
      runOnWorker([peerId] { Sessions::instance().restartPeer(peerId); });
    });
  }
}

// Only reports that a picture is ready; nothing is drawn until handleScreenshot() is asked to save
// it. An unknown display clears the flag and sends the reason in "msg", which is empty on success.
void Session::takeScreenshot(int display) {
  std::lock_guard lock(mutex_);
  if (state_ != State::Connected || !hasVideo()) return;
  scheduleIn(std::chrono::milliseconds(200), [this, display] {
    std::lock_guard l(mutex_);
    if (state_ != State::Connected) return;
    const bool valid = display >= 0 && display < static_cast<int>(geometriesLocked().size());
    screenshotReady_ = valid;
    postEventLocked(Json{{"name", "screenshot"},
                         {"msg", valid ? "" : "Failed to take screenshot: no such display"}});
  });
}

// Returns an empty text on success, else the reason. "0:" followed by a path saves the picture, so
// "0:/tmp/a.png" writes /tmp/a.png, while "1" and "2" only use up the pending one.
std::string Session::handleScreenshot(const std::string& action) {
  std::unique_lock lock(mutex_);
  // Copying or discarding what is not there is nothing to do.
  if (action == "1" || action == "2") {
    screenshotReady_ = false;
    return "";
  }
  if (!screenshotReady_) return "No screenshot";
  if (action.rfind("0:", 0) != 0) return "Unknown action";
  const std::string path = action.substr(2);
  const auto geometries = geometriesLocked();
  const int width = geometries.empty() ? 320 : geometries[0].width;
  const int height = geometries.empty() ? 200 : geometries[0].height;
  // Drawing and writing the file take time, and the worker and the UI should not wait for them.
  // What is needed was copied above, and a separate SyntheticDesktop is used because the worker
  // may be busy with that of the slot.
  lock.unlock();
  // The peer's desktop as it looks now, drawn afresh for the file.
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  SyntheticDesktop desktop;
  DesktopScene scene;
  scene.width = width;
  scene.height = height;
  scene.hostname = peer_->settings().hostname;
  scene.now = std::chrono::system_clock::now();
  desktop.render(scene, rgba.data());
  const std::string error = writePng(path, width, height, rgba);
  lock.lock();
  // After a failed write the picture stays available, so that the user can choose another path.
  if (error.empty()) screenshotReady_ = false;
  return error;
}

// A guid set for this session wins over the one from the peer's settings; setting an empty one
// brings the peer's back.
std::string Session::auditGuid() const {
  std::lock_guard lock(mutex_);
  return auditGuid_.empty() ? peer_->settings().auditGuid : auditGuid_;
}

void Session::setAuditGuid(const std::string& guid) {
  std::lock_guard lock(mutex_);
  auditGuid_ = guid;
}

std::string Session::lastAuditNote() const {
  std::lock_guard lock(mutex_);
  return lastAuditNote_;
}

void Session::sendNote(const std::string& note) {
  std::lock_guard lock(mutex_);
  lastAuditNote_ = note;
}

// If the peer has no code set, any non-empty one passes. A wrong code leaves the state as it is,
// so the next try is accepted without a new connection.
void Session::send2fa(const std::string& code, bool /*trustThisDevice*/) {
  std::lock_guard lock(mutex_);
  if (state_ != State::AwaitingTwoFactor) return;
  const std::string& expected = peer_->settings().twoFactorCode;
  if (code.empty() || (!expected.empty() && code != expected)) {
    postMsgBoxLocked("input-2fa", "enter-2fa-title", "Wrong 2FA Code", false);
    return;
  }
  twoFactorPassed_ = true;
  state_ = State::Connecting;
  scheduleIn(0ms, [this] { attemptConnect(); });
}

// Three answers: the choice made at this session's login, true if a password is already stored, or
// nothing when neither tells.
std::optional<bool> Session::remember() const {
  std::lock_guard lock(mutex_);
  if (remember_) return remember_;
  // Before this session's login: whether a password is remembered for the peer.
  if (rememberedPassword(peerId())) return true;
  return std::nullopt;
}

std::string Session::connSessionId() const {
  std::lock_guard lock(mutex_);
  return connSessionId_;
}

// Gives 0 unless a notice is waiting for its answer, because only then does the front buffer
// belong to the reader.
uint64_t Session::rgbaSize(int display) {
  std::lock_guard lock(mutex_);
  if (display < 0 || display >= kMaxDisplays) return 0;
  FrameSlot& slot = slots_[static_cast<size_t>(display)];
  if (!slot.outstanding) return 0;
  ++slot.sizeQueries;
  switch (slot.fault) {
    case FrameFault::ZeroSize:
      return 0;
    case FrameFault::WrongSize:
      // Exactly one row short: for 1920 by 1080 that is 8,294,400 minus 7,680, so 8,286,720 bytes.
      return slot.front.size - static_cast<size_t>(slot.front.width) * 4;
    default:
      return slot.front.size;
  }
}

// The pointer is good until the frame has been answered. The loan is filed under the calling
// thread, and FrameLoans::answer() finds it only from that same thread, so reading and answering
// belong on one thread.
uint8_t* Session::rgba(int display) {
  std::lock_guard lock(mutex_);
  if (display < 0 || display >= kMaxDisplays) return nullptr;
  FrameSlot& slot = slots_[static_cast<size_t>(display)];
  if (!slot.outstanding) return nullptr;
  ++slot.reads;
  if (slot.fault == FrameFault::NullBuffer || !slot.front.data) return nullptr;
  // Lent under the lock: the worker, which looks at the loans under it too before drawing, never
  // draws into these pages until the reader has answered.
  FrameLoans::instance().lend(options_.id, display, slot.front.data, slot.front.size);
  return slot.front.data.get();
}

// An answer is credited to the display's current notice first, then to one of a replaced stream,
// and only if neither is open does it count as stray. It carries no number that would tell them
// apart, which is why run() checks the loans before it draws into the buffer again.
void Session::nextRgba(int display) {
  std::lock_guard lock(mutex_);
  if (display < 0 || display >= kMaxDisplays) {
    ++strayAcks_;
    return;
  }
  FrameSlot& slot = slots_[static_cast<size_t>(display)];
  if (slot.outstanding) {
    slot.outstanding = false;
    slot.fault = FrameFault::None;
    ++slot.acks;
    // The first answer of a new connection proves that an image was shown. The pending number is
    // taken out in the same step, so the scenario starts once per connection.
    if (scenarioPending_ != 0 && state_ == State::Connected) {
      scheduleScenarioLocked(std::exchange(scenarioPending_, 0));
    }
  } else if (slot.abandonedUnanswered > 0) {
    // The answer to a notice of a replaced stream. Every notice is answered once, so when all of
    // those are answered no reader holds their frames any more.
    if (--slot.abandonedUnanswered == 0) slot.abandoned.clear();
  } else {
    ++strayAcks_;
    return;
  }
  // The worker may still be drawing into a buffer until it has seen the close.
  if (state_ == State::Closed && workerDone_) releaseIdleBuffersLocked();
  wake_.notify_all();
}

// To be called only when the worker no longer draws, since it uses slot.desktop and the front
// buffer without the lock. Frames that still await an answer are kept, the current one as well as
// the abandoned ones.
void Session::releaseIdleBuffersLocked() {
  for (FrameSlot& slot : slots_) {
    slot.frameReady = false;
    slot.desktop = SyntheticDesktop{};
    if (!slot.outstanding) slot.front = FrameBuffer{};
    if (slot.abandonedUnanswered == 0) slot.abandoned.clear();
  }
}

void Session::registerTexture(bool gpu, int display, uintptr_t handle) {
  std::lock_guard lock(mutex_);
  textures_.push_back({{"kind", gpu ? "gpu" : "pixelbuffer"},
                       {"display", display},
                       {"handle", static_cast<uint64_t>(handle)}});
  if (display < 0 || display >= kMaxDisplays) return;
  FrameSlot& slot = slots_[static_cast<size_t>(display)];
  // After a withdrawal (0) the worker finds no handle under this lock: nothing is written later.
  (gpu ? slot.gpuTexture : slot.pixelTexture) = handle;
  // A new handle is announced to the UI again and gets its first frame without waiting for the old
  // due time.
  if (handle != 0) {
    slot.textureAnnounced = false;
    slot.nextAt = Clock::now();
  }
  wake_.notify_all();
}

// Also works before the connection stands: the choice is stored and used once frames flow. A list
// without a valid display is ignored as a whole. The switch_display events go out before
// announceShownLocked() marks these sizes as known.
void Session::switchDisplays(const std::vector<int>& displays) {
  std::lock_guard lock(mutex_);
  const auto geometries = geometriesLocked();
  std::vector<int> valid = validDisplays(displays, static_cast<int>(geometries.size()));
  if (valid.empty()) return;
  shown_ = std::move(valid);
  // Whether the textures take the frames may have changed with the number shown: the UI hears
  // again which displays render through theirs.
  for (FrameSlot& slot : slots_) slot.textureAnnounced = false;
  wake_.notify_all();
  if (state_ != State::Connected) return;
  for (int d : shown_) postEventLocked(switchDisplayEvent(d, geometries[static_cast<size_t>(d)]));
  announceShownLocked(geometries);
}

void Session::changeResolution(int display, int width, int height) {
  if (options_.kind == ConnKind::Camera) return;
  // The worker announces the new size with "switch_display" before the first frame of that size.
  if (peer_->setResolution(display, width, height)) wake_.notify_all();
}

// A frame that is drawn but not yet posted is discarded. If one is out with a reader, the fresh
// one follows only after its answer, as the worker leaves the slot alone until then.
void Session::refresh(int display) {
  std::lock_guard lock(mutex_);
  if (display < 0 || display >= kMaxDisplays) return;
  FrameSlot& slot = slots_[static_cast<size_t>(display)];
  slot.frameReady = false;  // draw afresh
  slot.nextAt = Clock::now();
  wake_.notify_all();
}

void Session::resendDisplayInit(int display) {
  std::lock_guard lock(mutex_);
  if (state_ != State::Connected) return;
  const auto geometries = geometriesLocked();
  if (display < 0 || display >= static_cast<int>(geometries.size())) return;
  postEventLocked(switchDisplayEvent(display, geometries[static_cast<size_t>(display)]));
  postEventLocked(Json{{"name", "cursor_id"}, {"id", "1"}});
}

void Session::record(Json entry) {
  // After the pointer input that was sent before it.
  applyQueuedInput();
  // Taken only after the queue is drained: applyMouseText() records under this same lock, so
  // draining while holding it would block.
  std::lock_guard lock(mutex_);
  recordLocked(std::move(entry));
}

// The slot may be an old entry that is being reused, so every field is overwritten. A null op
// tells recordJson() to take the JSON value and not the text.
void Session::recordLocked(Json entry) {
  RecordEntry& slot = nextRecordSlotLocked();
  slot.json = std::move(entry);
  slot.op = nullptr;
  slot.key = nullptr;
  slot.text.clear();
}

void Session::queueMouse(std::string_view text, std::function<void()> after) {
  input_.push(text, std::move(after));
}

void Session::applyQueuedInput() const {
  input_.drain();
}

// Recorded before it is read, so even a text that cannot be understood shows up in the record. The
// special reader is tried first; only what it does not take is parsed as general JSON, and
// anything that is no object has no effect on the peer.
void Session::applyMouseText(const std::string& text) {
  recordText("session_send_mouse", "msg", text);
  MouseInput input;
  if (readMouseMessage(text, input)) {
    peer_->applyMouse(input);
  } else if (const Json msg = parseJsonText(text); msg.is_object()) {
    peer_->applyMouse(msg);
  }
}

// Only the pointers op and key are stored, so they must outlive the session, as string literals
// do. The text is copied, into the string the slot already has.
void Session::recordText(const char* op, const char* key, std::string_view text) {
  std::lock_guard lock(mutex_);
  RecordEntry& slot = nextRecordSlotLocked();
  slot.json = nullptr;
  slot.op = op;
  slot.key = key;
  slot.text.assign(text);
}

// A ring once it is full. With room for four, the entries a, b, c, d and then e leave e in the
// place of a and recordStart_ at 1, so reading from there gives b, c, d, e. The caller must fill
// the returned slot, which still holds the old entry.
Session::RecordEntry& Session::nextRecordSlotLocked() {
  if (record_.size() < kMaxRecordEntries) return record_.emplace_back();
  RecordEntry& oldest = record_[recordStart_];
  recordStart_ = (recordStart_ + 1) % record_.size();
  return oldest;
}

void Session::sendClipboard(const std::string& text) {
  std::lock_guard lock(mutex_);
  postEventLocked(Json{{"name", "clipboard"}, {"content", text}});
}

// Sessions that are closed, not started or already failed are left alone. The others go Down and
// come back through reconnect(), whose attempt waits for the end of the restart.
void Session::peerRestarting() {
  std::lock_guard lock(mutex_);
  if (state_ == State::Closed || state_ == State::Idle || state_ == State::Failed) return;
  state_ = State::Down;
  postMsgBoxLocked("restarting", "Restarting remote device", "remote_restarting_tip", false);
}

// Unlike a restart, this also reaches a session that has failed already: it stays Failed, but the
// message is sent.
void Session::peerOffline() {
  std::lock_guard lock(mutex_);
  if (state_ == State::Closed || state_ == State::Idle) return;
  state_ = State::Failed;
  postMsgBoxLocked("error", "Connection Error", "Remote desktop is offline", false);
}

// The fractions are cut off, not rounded: 12.9 is sent as 12.
void Session::peerCursorMoved(double x, double y) {
  std::lock_guard lock(mutex_);
  if (state_ != State::Connected) return;
  postEventLocked(Json{{"name", "cursor_position"},
                       {"x", std::to_string(static_cast<int>(x))},
                       {"y", std::to_string(static_cast<int>(y))}});
}

void Session::peerDisplaysChanged() {
  std::lock_guard lock(mutex_);
  if (state_ != State::Connected || options_.kind == ConnKind::Camera) return;
  postEventLocked(Json{{"name", "sync_peer_info"}, {"displays", displaysTextLocked()}});
}

void Session::peerAdditionsChanged() {
  std::lock_guard lock(mutex_);
  if (state_ != State::Connected || options_.kind == ConnKind::Camera) return;
  postEventLocked(Json{{"name", "sync_platform_additions"},
                       {"platform_additions", peer_->platformAdditions().dump()}});
  postEventLocked(Json{{"name", "sync_peer_info"}, {"displays", displaysTextLocked()}});
}

bool Session::isCamera() const {
  return options_.kind == ConnKind::Camera;
}

void Session::followDisplay(int display) {
  std::lock_guard lock(mutex_);
  if (state_ != State::Connected) return;
  postEventLocked(
      Json{{"name", "follow_current_display"}, {"display_idx", std::to_string(display)}});
}

void Session::peerOptionChanged(const std::string& key, const Json& value) {
  std::lock_guard lock(mutex_);
  if (state_ != State::Connected) return;
  postEventLocked(Json{{"name", "sync_peer_option"}, {"k", key}, {"v", value}});
}

void Session::setPermissions(const std::map<std::string, bool>& permissions) {
  std::lock_guard lock(mutex_);
  if (state_ != State::Connected) return;
  Json event{{"name", "permission"}};
  for (const auto& [name, granted] : permissions) event[name] = granted ? "true" : "false";
  postEventLocked(event);
}

// Queued and not applied at once: run() takes one fault for each notice it posts for this display,
// and a frame that is already out is not affected.
void Session::injectFault(int display, FrameFault fault) {
  std::lock_guard lock(mutex_);
  if (display < 0 || display >= kMaxDisplays) return;
  slots_[static_cast<size_t>(display)].faults.push_back(fault);
}

Json Session::recordJson() const {
  applyQueuedInput();
  std::lock_guard lock(mutex_);
  Json entries = Json::array();
  // Starts at the oldest entry and wraps around. As long as the ring is not full, recordStart_ is
  // 0 and the order is that of the container.
  for (size_t i = 0; i < record_.size(); ++i) {
    const RecordEntry& e = record_[(recordStart_ + i) % record_.size()];
    entries.push_back(e.op != nullptr ? Json{{"op", e.op}, {e.key, e.text}} : e.json);
  }
  return entries;
}

Json Session::counters() const {
  std::lock_guard lock(mutex_);
  Json displays = Json::array();
  for (size_t d = 0; d < slots_.size(); ++d) {
    const FrameSlot& s = slots_[d];
    // Leaves out displays that have never been used and are not shown now, so the result does not
    // list every possible slot.
    if (s.notices == 0 && s.rendered == 0 && s.textureWrites == 0 && s.gpuTexture == 0 &&
        s.pixelTexture == 0 &&
        std::find(shown_.begin(), shown_.end(), static_cast<int>(d)) == shown_.end()) {
      continue;
    }
    Json pending = Json::array();
    for (FrameFault f : s.faults) pending.push_back(faultName(f));
    displays.push_back({{"display", d},
                        {"notices", s.notices},
                        {"acks", s.acks},
                        {"outstanding", s.outstanding},
                        {"size_queries", s.sizeQueries},
                        {"reads", s.reads},
                        {"rendered", s.rendered},
                        {"pending_faults", pending},
                        {"texture_writes", s.textureWrites},
                        {"pixelbuffer_texture", static_cast<uint64_t>(s.pixelTexture)},
                        {"gpu_texture", static_cast<uint64_t>(s.gpuTexture)}});
  }
  Json shown = Json::array();
  for (int d : shown_) shown.push_back(d);
  uint64_t frameBytes = 0;
  std::vector<const uint8_t*> own;
  // The session's own buffers are added up first and remembered by address. FrameLoans then adds
  // only the lent pages not among them, so a front buffer that is also on loan is counted once.
  for (const FrameSlot& s : slots_) {
    frameBytes += s.front.size;
    own.push_back(s.front.data.get());
    for (const FrameBuffer& b : s.abandoned) {
      frameBytes += b.size;
      own.push_back(b.data.get());
    }
  }
  frameBytes += FrameLoans::instance().bytes(options_.id, own);
  return Json{{"state", stateName(static_cast<int>(state_))},
              {"peer_id", options_.peerId},
              {"connections", connections_},
              {"shown", shown},
              {"displays", displays},
              {"stray_acks", strayAcks_},
              {"abandoned_notices", abandonedNotices_},
              {"frame_bytes", frameBytes},
              {"textures", Json(textures_)}};
}

FrameLoans& FrameLoans::instance() {
  // Never destroyed, like the sessions: a reader may answer while the process exits.
  static FrameLoans& loans = *new FrameLoans;
  return loans;
}

// A loan is identified by session, display and reading thread, and holds a shared reference to the
// pages, so they stay mapped when the session drops its buffer. The dropped references are
// declared before the lock guard; locals go in reverse order, so the unmapping happens after the
// unlock.
void FrameLoans::lend(const std::string& session, int display, const Pages& pages, size_t size) {
  std::vector<Pages> dropped;  // unmapped after the unlock
  std::lock_guard lock(mutex_);
  const std::thread::id reader = std::this_thread::get_id();
  auto it = std::find_if(loans_.begin(), loans_.end(), [&](const Loan& l) {
    return l.display == display && l.reader == reader && l.session == session;
  });
  if (it == loans_.end()) {
    loans_.push_back(Loan{session, display, reader, 0, {}});
    it = std::prev(loans_.end());
  }
  // Raised by every read, also of a buffer the loan already has; that buffer is just not listed
  // twice.
  ++it->unanswered;
  const bool known = std::any_of(it->buffers.begin(), it->buffers.end(),
                                 [&](const auto& b) { return b.first == pages; });
  if (known) return;
  it->buffers.emplace_back(pages, size);
  ++buffers_;
  // The limit covers all sessions and readers together. The longest-standing loans go first, each
  // with all its buffers, until the total fits again, so a reader that never answers cannot hold
  // memory without bound.
  while (buffers_ > kMaxLentBuffers && !loans_.empty()) {
    std::fprintf(stderr,
                 "pendrell: a reader of session %s read %zu frames and answered none; the oldest "
                 "goes\n",
                 loans_.front().session.c_str(), loans_.front().buffers.size());
    for (auto& b : loans_.front().buffers) dropped.push_back(std::move(b.first));
    buffers_ -= loans_.front().buffers.size();
    loans_.pop_front();
  }
}

// The buffers go only with the last answer: after three reads, the first two answers lower the
// count and the third releases them all. A thread without a loan for this display changes nothing.
void FrameLoans::answer(const std::string& session, int display) {
  std::vector<std::pair<Pages, size_t>> dropped;  // unmapped after the unlock
  {
    std::lock_guard lock(mutex_);
    const std::thread::id reader = std::this_thread::get_id();
    auto it = std::find_if(loans_.begin(), loans_.end(), [&](const Loan& l) {
      return l.display == display && l.reader == reader && l.session == session;
    });
    if (it == loans_.end() || --it->unanswered > 0) return;
    dropped = std::move(it->buffers);
    buffers_ -= dropped.size();
    loans_.erase(it);
  }
}

// Ends the loans of one thread only. Other readers of the same session keep theirs, as they may
// still be using the pages.
void FrameLoans::releaseSession(const std::string& session, std::thread::id reader) {
  std::vector<Loan> dropped;  // unmapped after the unlock
  {
    std::lock_guard lock(mutex_);
    for (auto it = loans_.begin(); it != loans_.end();) {
      if (it->session == session && it->reader == reader) {
        buffers_ -= it->buffers.size();
        dropped.push_back(std::move(*it));
        it = loans_.erase(it);
      } else {
        ++it;
      }
    }
  }
}

// run() asks this while holding the session's mutex_, so code under the lock of FrameLoans must
// never call into a session.
bool FrameLoans::lent(const uint8_t* pages) const {
  std::lock_guard lock(mutex_);
  for (const Loan& l : loans_) {
    for (const auto& b : l.buffers) {
      if (b.first.get() == pages) return true;
    }
  }
  return false;
}

// Every address counted is added to the list, so a buffer lent to two threads adds its size only
// once.
size_t FrameLoans::bytes(const std::string& session,
                         const std::vector<const uint8_t*>& besides) const {
  std::lock_guard lock(mutex_);
  std::vector<const uint8_t*> counted = besides;
  size_t total = 0;
  for (const Loan& l : loans_) {
    if (l.session != session) continue;
    for (const auto& b : l.buffers) {
      if (std::find(counted.begin(), counted.end(), b.first.get()) != counted.end()) continue;
      counted.push_back(b.first.get());
      total += b.second;
    }
  }
  return total;
}

Sessions& Sessions::instance() {
  // Never destroyed: the core's worker threads may look a session up while the process exits.
  static Sessions& sessions = *new Sessions;
  static const AtUnload stop([] { sessions.stopAll(); });
  return sessions;
}

void Sessions::stopAll() {
  std::map<std::string, std::shared_ptr<Session>> live;
  std::deque<std::shared_ptr<Session>> closed;
  {
    std::lock_guard lock(mutex_);
    // Makes the look-ups remembered by findByBytes() go back to the map.
    ++liveChanges_;
    live.swap(live_);
    closed.swap(closed_);
    current_.clear();
  }
  // Each session joins its worker as it goes, here without the lock; one that a task still holds
  // goes with the task.
}

// Sessions of one peer share a single object, so input, resolution or a restart seen by one holds
// for all. The registry keeps only a weak reference: once the last session lets go, the next one
// gets a new peer in its initial state. Stale entries are swept out whenever a peer is created.
std::shared_ptr<SimulatedPeer> Sessions::peer(const std::string& peerId) {
  std::lock_guard lock(mutex_);
  if (auto existing = peers_[peerId].lock()) return existing;
  auto created = std::make_shared<SimulatedPeer>(peerSettingsFor(peerId));
  peers_[peerId] = created;
  std::erase_if(peers_, [](const auto& entry) { return entry.second.expired(); });
  return created;
}

// A session made here opens its own connection and so uses its id as the connection's name,
// whereas addExisted() passes on that of the holder. Must be called without mutex_, which peer()
// takes.
std::shared_ptr<Session> Sessions::make(Session::Options options) {
  options.connection = options.id;
  auto peerObject = peer(options.peerId);
  return std::make_shared<Session>(std::move(options), std::move(peerObject));
}

// A session that had the same id is retired and returned. The caller has to close it after the
// unlock, because close() waits for a worker.
std::shared_ptr<Session> Sessions::insertLocked(std::shared_ptr<Session> session,
                                                std::vector<std::shared_ptr<Session>>& dropped) {
  ++liveChanges_;
  std::shared_ptr<Session>& entry = live_[session->id()];
  std::shared_ptr<Session> displaced = std::exchange(entry, std::move(session));
  if (displaced) retireLocked(displaced, dropped);
  return displaced;
}

// The oldest closed sessions beyond the limit are handed to the caller through dropped and not
// destroyed here: their destructors join a thread, which must not happen under the registry's
// lock.
void Sessions::retireLocked(std::shared_ptr<Session> session,
                            std::vector<std::shared_ptr<Session>>& dropped) {
  if (current_ == session->id()) current_.clear();
  closed_.push_back(std::move(session));
  while (closed_.size() > kClosedKept) {
    dropped.push_back(std::move(closed_.front()));
    closed_.pop_front();
  }
}

std::shared_ptr<Session> Sessions::add(Session::Options options) {
  auto session = make(std::move(options));
  std::vector<std::shared_ptr<Session>> dropped;
  std::shared_ptr<Session> displaced;
  {
    std::lock_guard lock(mutex_);
    displaced = insertLocked(session, dropped);
  }
  if (displaced) displaced->close();
  return session;
}

// Built without the lock, so two callers may both create a session for the same id. try_emplace
// keeps the first one, and both callers get that.
std::shared_ptr<Session> Sessions::findOrAdd(Session::Options options) {
  if (auto existing = find(options.id)) return existing;
  // Declared before the lock: a session that another add made unneeded goes after the unlock.
  auto session = make(std::move(options));
  std::lock_guard lock(mutex_);
  return live_.try_emplace(session->id(), session).first->second;
}

// Adds another view, such as a second window, on a connection that is already up; the returned
// text is the error, empty on success. The new session shares the peer object and the connection
// name of the first connected session of the same kind, and skips the login because it is marked
// as attached.
std::string Sessions::addExisted(const std::string& peerId, const std::string& sessionId,
                                 const std::vector<int>& displays, bool camera) {
  std::shared_ptr<Session> holder;
  {
    std::lock_guard lock(mutex_);
    if (live_.count(sessionId) != 0) return "The session already exists";
    const ConnKind kind = camera ? ConnKind::Camera : ConnKind::Desktop;
    // connected() takes the session's lock while the registry's is held. Code that holds a
    // session's mutex_ must therefore not call into Sessions, or the two could wait for each
    // other.
    for (const auto& [id, s] : live_) {
      if (s->peerId() == peerId && s->kind() == kind && s->connected()) {
        holder = s;
        break;
      }
    }
  }
  if (!holder) return "No connection to " + peerId;
  if (displays.empty()) return "No display is chosen";
  const int count = camera ? 1 : holder->peer()->displayCount();
  for (int d : displays) {
    if (d < 0 || d >= count) return "Display " + std::to_string(d) + " does not exist";
  }
  Session::Options options;
  options.id = sessionId;
  options.peerId = peerId;
  options.kind = camera ? ConnKind::Camera : ConnKind::Desktop;
  options.displays = displays;
  options.attached = true;
  options.connType = holder->connType();
  options.connection = holder->connection();
  auto session = std::make_shared<Session>(std::move(options), holder->peer());
  // Declared after the session, so on the early return below the lock is released before the
  // unneeded session is destroyed and its worker joined.
  std::lock_guard lock(mutex_);
  // Another add of this id may have come first meanwhile.
  if (live_.count(sessionId) != 0) return "The session already exists";
  ++liveChanges_;
  live_[sessionId] = session;
  return "";
}

std::shared_ptr<Session> Sessions::find(const std::string& sessionId) const {
  std::lock_guard lock(mutex_);
  auto it = live_.find(sessionId);
  return it == live_.end() ? nullptr : it->second;
}

// Each thread remembers its last look-up, which spares a caller that asks for the same session
// again and again both the conversion to text and the lock. The entry is used only if registry,
// change count and id bytes all match, and its weak reference does not keep a session alive.
std::shared_ptr<Session> Sessions::findByBytes(const std::string& idBytes) const {
  struct Found {
    const Sessions* registry = nullptr;
    uint64_t changes = 0;
    std::string idBytes;
    std::weak_ptr<Session> session;
  };
  thread_local Found last;
  // Read before the look-up: a change made meanwhile makes the next call look again.
  const uint64_t changes = liveChanges_.load();
  if (last.registry == this && last.changes == changes && last.idBytes == idBytes)
    return last.session.lock();
  std::shared_ptr<Session> session = find(uuidText(idBytes));
  last.registry = this;
  last.changes = changes;
  last.idBytes = idBytes;
  last.session = session;
  return session;
}

// The live session comes first. Among the closed ones the search runs from the newest back, since
// an id that was used again can be there more than once.
std::shared_ptr<Session> Sessions::findAny(const std::string& sessionId) const {
  std::lock_guard lock(mutex_);
  if (auto it = live_.find(sessionId); it != live_.end()) return it->second;
  for (auto it = closed_.rbegin(); it != closed_.rend(); ++it) {
    if ((*it)->id() == sessionId) return *it;
  }
  return nullptr;
}

// Compares the object and not just the id: if another session has taken over the id, that one
// stays. The session is only moved to the closed ones; ending its stream is the job of close().
void Sessions::remove(const std::shared_ptr<Session>& session) {
  std::vector<std::shared_ptr<Session>> dropped;  // goes after the unlock
  std::lock_guard lock(mutex_);
  auto it = live_.find(session->id());
  if (it == live_.end() || it->second != session) return;
  ++liveChanges_;
  live_.erase(it);
  retireLocked(session, dropped);
}

// Returns owning copies, so the caller can work with the sessions after the registry's lock is
// released, even if they are removed meanwhile.
std::vector<std::shared_ptr<Session>> Sessions::ofPeer(const std::string& peerId) const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<Session>> out;
  for (const auto& [id, s] : live_) {
    if (s->peerId() == peerId) out.push_back(s);
  }
  return out;
}

std::vector<std::shared_ptr<Session>> Sessions::all() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<Session>> out;
  for (const auto& [id, s] : live_) out.push_back(s);
  return out;
}

bool Sessions::restartPeer(const std::string& peerId) {
  const auto sessions = ofPeer(peerId);
  if (sessions.empty()) return false;
  // One call is enough, as the sessions share the peer. It comes before the sessions are told, so
  // that a reconnect following the message already finds the restart under way and waits for its
  // end.
  sessions.front()->peer()->restart();
  for (const auto& s : sessions) s->peerRestarting();
  return true;
}

bool Sessions::takePeerOffline(const std::string& peerId) {
  const auto sessions = ofPeer(peerId);
  if (sessions.empty()) return false;
  // Marked offline before the sessions hear of it, so an attempt made right after the message
  // fails as well.
  sessions.front()->peer()->setOffline(true);
  for (const auto& s : sessions) s->peerOffline();
  return true;
}

size_t Sessions::count(const std::string& peerId, int connType) const {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  for (const auto& [id, s] : live_) n += (s->peerId() == peerId && s->connType() == connType);
  return n;
}

// True if no other live session uses the same connection. While a session and one attached to it
// both live, neither closes it; after one is removed, the other does. An unknown id gives false.
bool Sessions::closesConnection(const std::string& sessionId) const {
  std::lock_guard lock(mutex_);
  auto it = live_.find(sessionId);
  if (it == live_.end()) return false;
  for (const auto& [id, s] : live_) {
    if (id != sessionId && s->connection() == it->second->connection()) return false;
  }
  return true;
}

// Only a live session can become the current one; retireLocked() clears the choice when that
// session goes.
bool Sessions::setCurrent(const std::string& sessionId) {
  std::lock_guard lock(mutex_);
  if (live_.count(sessionId) == 0) return false;
  current_ = sessionId;
  return true;
}

std::string Sessions::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

}  // namespace pendrell::core
