// The core's sessions: one per session id, each connected to a simulated peer and owning its
// event stream, its frames and a record of what the UI sent to the peer.
//
// Frame pacing: each display has one frame notice outstanding at most. The frame handed out with
// a notice stays valid and unchanged until session_next_rgba for that display; the next frame is
// drawn into the same buffer only after that acknowledgement, when it is due at the display's
// frame rate, and posted at once. Between the acknowledgement and the next due frame the buffer's
// pages go back to the system (the UI has copied the frame by then), so a session holds at most
// the one frame its reader may be reading. A frame whose notice went to a stream that was replaced
// stays valid until that notice, too, is acknowledged.
//
// A frame that session_get_rgba handed out is lent to the reading thread (FrameLoans): its pages
// stay mapped and unchanged until that thread answers with session_next_rgba for the display,
// whatever other threads do meanwhile (replace the stream, switch displays, change the size,
// close the session, drop it from the closed ones), or until that thread closes the session after
// letting go of its stream. The worker never draws into a lent buffer: it takes a fresh one.
//
// Threads: the operations run on the callers' threads, each session's timers and frames on its
// own worker; a session's state is guarded by its mutex, the set of sessions by the registry's.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "input_line.h"
#include "runtime.h"
#include "simulated_peer.h"
#include "synthetic_desktop.h"

namespace pendrell::core {

enum class ConnKind { Desktop, FileTransfer, Camera, PortForward, Rdp, Terminal };

// A fault that a test injects into the next frame of a display.
enum class FrameFault { None, ZeroSize, NullBuffer, WrongSize };

class Session {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kMaxDisplays = 8;

  struct Options {
    std::string id;  // the session id's text form
    std::string peerId;
    ConnKind kind = ConnKind::Desktop;
    bool forceRelay = false;
    std::string password;
    std::vector<int> displays;  // shown displays; empty: the first one
    bool attached = false;      // added to an existing connection
    // The kind as the UI numbers its connection types (defaultConn, fileTransfer, viewCamera,
    // portForward, rdp, terminal): the sessions of a peer are counted by it. A tunnel for the
    // remote desktop protocol is a port forward to the UI.
    int connType = 0;
    // The key of the connection to the peer that the session uses: its own id, or for an
    // attached session the key of the session it was attached to.
    std::string connection;
  };

  Session(Options options, std::shared_ptr<SimulatedPeer> peer);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::string& id() const { return options_.id; }
  const std::string& peerId() const { return options_.peerId; }
  ConnKind kind() const { return options_.kind; }
  int connType() const { return options_.connType; }
  const std::string& connection() const { return options_.connection; }
  const std::shared_ptr<SimulatedPeer>& peer() const { return peer_; }
  std::string connToken() const { return connToken_; }
  bool connected() const;

  // The stream: a second start replaces the first (its outstanding notices are let go; their
  // frames stay until they are acknowledged).
  void start(Stream stream, std::optional<std::vector<int>> displays);
  // Posts "close", ends the stream and stops the worker. Blocks until the worker has stopped. Any
  // thread may close, any number of times: the first close does it, the others wait for it.
  void close();
  // The UI closed the session after its listener had gone: no notice reaches a reader any more,
  // so every buffer goes, also those of notices that were still queued for that listener and
  // will never be answered (frames lent to readers stay with their loans). While the listener
  // stays, the frames stay until answered. True when the listener had gone.
  bool releaseFramesAfterUiClose();
  void reconnect(bool forceRelay);
  void login(const std::string& osUsername, const std::string& osPassword,
             const std::string& password, bool remember);
  void send2fa(const std::string& code, bool trustThisDevice);
  std::optional<bool> remember() const;
  std::string connSessionId() const;

  // Frames, on the UI thread.
  uint64_t rgbaSize(int display);
  uint8_t* rgba(int display);
  void nextRgba(int display);
  // A handle of 0 withdraws the display's texture: when this returns, the core writes to the
  // old handle no more (nothing is written to it outside the session's lock), so the UI may free
  // the texture at once.
  void registerTexture(bool gpu, int display, uintptr_t handle);

  // Recording: the peer confirms with "record_status".
  void recordScreen(bool start);
  bool recording() const;
  // Elevation: the peer's portable service starts ("portable_service_running"), or the peer
  // answers with its "elevation-error" box.
  void elevate();
  // Voice call: the request waits for the peer ("on_voice_call_waiting"), which answers after a
  // while ("on_voice_call_started"); closing withdraws or ends it ("on_voice_call_closed").
  void requestVoiceCall();
  // A chat message to the peer; its user answers later.
  void sendChat(const std::string& text);
  void closeVoiceCall();
  // The user session chosen on a Windows peer with several.
  void selectWindowsSession(const std::string& sid);
  // Screenshots: the peer takes one ("screenshot" when ready); the answer names its fate:
  // "0:" and a path (saved there as PNG), "1" (copied), "2" (discarded). The error text, or "".
  void takeScreenshot(int display);
  std::string handleScreenshot(const std::string& action);
  // The audit id of the connection and the last note sent about it.
  std::string auditGuid() const;
  void setAuditGuid(const std::string& guid);
  std::string lastAuditNote() const;
  void sendNote(const std::string& note);

  // Display requests.
  void switchDisplays(const std::vector<int>& displays);
  void changeResolution(int display, int width, int height);
  void refresh(int display);
  void resendDisplayInit(int display);

  // What the peer was sent, in call order: the last kMaxRecordEntries entries (a pointer move is
  // one, and a long session sends millions).
  void record(Json entry);
  // The same for an entry of two texts, {"op": op, key: text}, kept as its texts until the record
  // is read: the entry of a pointer move. op and key are literals.
  void recordText(const char* op, const char* key, std::string_view text);
  static constexpr size_t kMaxRecordEntries = 10'000;
  // Pointer input (session_send_mouse's text): queued, then recorded and acted on in call order
  // on the session's input line (input_line.h); after, when set, runs once it was.
  void queueMouse(std::string_view text, std::function<void()> after = {});
  // Applies the pointer input queued before the call: what is recorded or acted on after this
  // comes after it. record() and recordJson() do it themselves.
  void applyQueuedInput() const;
  // The peer's clipboard changed: a "clipboard" event with the text goes to the session.
  void sendClipboard(const std::string& text);
  // Posts a session event; false when the session has no open stream.
  bool postEvent(const Json& event);
  // The same for an event already in its JSON text (well-formed UTF-8): a flood of terminal
  // output is posted without building and writing out an object for every batch.
  bool postEventText(std::string text);
  // Called for every session of a peer when the peer changes.
  void peerRestarting();
  void peerOffline();
  void peerCursorMoved(double x, double y);
  // The peer's displays were plugged in or out: "sync_peer_info" with the new list.
  void peerDisplaysChanged();
  // The peer's platform facts changed with its displays (virtual displays):
  // "sync_platform_additions" and "sync_peer_info".
  void peerAdditionsChanged();
  bool isCamera() const;
  // The peer asks the session to follow its display ("follow_current_display").
  void followDisplay(int display);
  // An option of the peer changed on its side ("sync_peer_option").
  void peerOptionChanged(const std::string& key, const Json& value);
  // The peer grants or refuses permissions ("permission"): name to granted.
  void setPermissions(const std::map<std::string, bool>& permissions);

  // Test control.
  void injectFault(int display, FrameFault fault);
  Json recordJson() const;
  Json counters() const;

 private:
  enum class State {
    Idle,
    Connecting,
    AwaitingPassword,
    AwaitingTwoFactor,
    Connected,
    Failed,
    Down,
    Closed,
    AwaitingAccept,
    AwaitingOsLogin,
    AwaitingWindowsSession
  };
  // The pages of a frame buffer are mapped for it alone, so that a buffer let go gives its
  // memory back to the system at once (from the heap, a freed block of this size may stay with
  // the process).
  struct PagesRelease {
    size_t size;  // no initialiser, so that an empty buffer can be made inside the class
    void operator()(uint8_t* pages) const noexcept;
  };
  struct FrameBuffer {
    // Shared with the loans of the readers that hold the frame.
    std::shared_ptr<uint8_t> data;
    size_t size = 0;
    int width = 0;
    int height = 0;
    void ensure(int w, int h);
  };
  struct FrameSlot {
    // The frame of the outstanding notice, or the one drawn for the next notice.
    FrameBuffer front;
    bool frameReady = false;  // front holds a frame drawn for a notice not yet posted
    bool outstanding = false;
    bool delivered = false;  // the outstanding notice reached the stream's listener
    // Fronts whose notices went to a replaced stream, and how many of those notices are not yet
    // acknowledged: a reader may still hold such a frame until then.
    std::deque<FrameBuffer> abandoned;
    uint64_t abandonedUnanswered = 0;
    FrameFault fault = FrameFault::None;  // of the outstanding notice
    std::deque<FrameFault> faults;        // for the next notices
    Clock::time_point nextAt{};
    Clock::time_point noticeAt{};  // of the outstanding notice
    int announcedWidth = 0, announcedHeight = 0;
    uint64_t notices = 0, acks = 0, sizeQueries = 0, reads = 0, rendered = 0;
    uintptr_t pixelTexture = 0, gpuTexture = 0;
    bool textureAnnounced = false;
    uint64_t textureWrites = 0;
    // What is drawn for the pixel-buffer texture; the texture copies it at once.
    FrameBuffer textureFrame;
    SyntheticDesktop desktop;
  };

  void run();
  // Timed tasks of the worker; the caller holds the lock.
  void scheduleAt(Clock::time_point when, std::function<void()> task);
  void scheduleIn(std::chrono::milliseconds delay, std::function<void()> task);
  // Frees every buffer that no reader may hold; the worker has stopped.
  void releaseIdleBuffersLocked();
  void attemptConnect();
  bool acceptsPassword(const std::string& password) const;
  void connectedLocked(bool newConnection);
  // Posts an item on the stream; false when it reached no listener.
  bool postLocked(const Json& item);
  void postEventLocked(const Json& event);
  void recordLocked(Json entry);
  // Records a pointer message and moves the peer's cursor; on the input line.
  void applyMouseText(const std::string& text);
  struct RecordEntry;
  RecordEntry& nextRecordSlotLocked();
  void postMsgBoxLocked(const std::string& type, const std::string& title, const std::string& text,
                        bool hasRetry);
  // The requests that a scenario makes of a connected session, requestDelayMs after its first
  // frame was acknowledged.
  void scheduleScenarioLocked(uint64_t connection);
  Json peerInfoLocked() const;
  // The text of the list of display maps, as "peer_info" and "sync_peer_info" carry it.
  std::string displaysTextLocked() const;
  Json switchDisplayEvent(int display, const SimulatedPeer::DisplayGeometry& g) const;
  std::vector<SimulatedPeer::DisplayGeometry> geometriesLocked() const;
  // Takes the shown displays' sizes as announced and makes their next frames due now.
  void announceShownLocked(const std::vector<SimulatedPeer::DisplayGeometry>& geometries);
  bool hasVideo() const;
  // The periodic work of a connected session: the peer's cursor gestures and, once a second,
  // the connection figures. Ends when the connection it was started for is over.
  void tickLocked(uint64_t generation);
  Json qualityStatusLocked(std::chrono::milliseconds elapsed);
  // The time between frames at this image quality.
  std::chrono::microseconds frameInterval(const std::string& quality) const;
  // Draws the next frame of display into its buffer; runs on the worker without the lock.
  void renderFrame(int display, FrameSlot& slot, FrameBuffer& target,
                   const SimulatedPeer::DisplayGeometry& g, const std::string& quality,
                   uint64_t frameNumber);

  const Options options_;
  const std::shared_ptr<SimulatedPeer> peer_;
  const std::string connToken_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::thread worker_;
  bool stopping_ = false;
  bool listenerGone_ = false;  // the close found the stream's listener gone
  bool workerDone_ = false;    // run() has returned: no buffer is in use by the worker
  std::multimap<Clock::time_point, std::function<void()>> timers_;

  State state_ = State::Idle;
  std::optional<Stream> stream_;
  std::vector<int> shown_;
  bool forceRelay_;
  std::string password_;
  bool fromRemembered_ = false;  // password_ is the one remembered for the peer
  bool authenticated_ = false;
  bool twoFactorPassed_ = false;
  bool accepted_ = false;
  bool osLoggedIn_ = false;
  bool windowsSessionChosen_ = false;
  bool restartedOnce_ = false;
  // The connection whose scenario request waits for its first acknowledged frame; 0: none.
  uint64_t scenarioPending_ = 0;
  bool screenshotReady_ = false;
  std::string auditGuid_;
  std::string lastAuditNote_;
  std::optional<bool> remember_;
  int failedAttempts_ = 0;
  uint64_t connections_ = 0;
  std::string connSessionId_;
  std::array<FrameSlot, kMaxDisplays> slots_;
  uint64_t strayAcks_ = 0;
  uint64_t abandonedNotices_ = 0;
  struct RecordEntry {
    Json json;  // when op is null
    const char* op = nullptr;
    const char* key = nullptr;
    std::string text;
  };
  // A ring once full: recordStart_ is the oldest entry, whose room the next one takes (with
  // the room of its text, so that a long session of moves allocates nothing for them).
  std::vector<RecordEntry> record_;
  size_t recordStart_ = 0;
  std::vector<Json> textures_;
  bool recording_ = false;
  uint64_t voiceCallGeneration_ = 0;
  uint64_t tickGeneration_ = 0;
  std::optional<std::pair<double, double>> postedCursor_;
  Clock::time_point lastQualityAt_{};
  std::array<uint64_t, kMaxDisplays> noticesAtQuality_{};
  uint64_t bytesSinceQuality_ = 0;
  // Last, so that it stops (applying what is queued) while what it applies to is still there.
  mutable InputLine input_;
};

// The frames handed to readers by session_get_rgba, by session, display and reading thread. A
// loan keeps its pages until the thread that took it answers each of its reads of that display
// with session_next_rgba, also when the session has gone meanwhile. Each read counts: a thread
// that read two frames of a display (of a replaced stream's notice and the new one's) holds both
// until its second answer.
class FrameLoans {
 public:
  using Pages = std::shared_ptr<uint8_t>;
  // A reader that never answers holds no more than this many buffers: beyond it the oldest loan
  // goes, with a log line.
  static constexpr size_t kMaxLentBuffers = 256;

  static FrameLoans& instance();

  // The calling thread reads pages (size bytes), the current frame of the session's display.
  void lend(const std::string& session, int display, const Pages& pages, size_t size);
  // The calling thread answered a notice of the display: when that answers every read it made
  // of the display, its loan ends.
  void answer(const std::string& session, int display);
  // The calling thread closed the session after letting go of its stream: it reads none of its
  // frames again.
  void releaseSession(const std::string& session, std::thread::id reader);
  // Whether a reader holds these pages.
  bool lent(const uint8_t* pages) const;
  // The bytes lent of the session's frames, besides the buffers listed (the session's own).
  size_t bytes(const std::string& session, const std::vector<const uint8_t*>& besides) const;

 private:
  FrameLoans() = default;
  struct Loan {
    std::string session;
    int display = 0;
    std::thread::id reader;
    uint64_t unanswered = 0;
    std::vector<std::pair<Pages, size_t>> buffers;
  };
  mutable std::mutex mutex_;
  std::deque<Loan> loans_;  // oldest first
  size_t buffers_ = 0;
};

// All sessions of the process. A session leaves the registry before it is closed, and is closed
// (its worker joined) outside the registry's lock, so that lookups never wait for a worker.
class Sessions {
 public:
  static Sessions& instance();

  // Adds a session on a connection of its own in one step; the live session it displaces (the
  // same id) is closed. Of two adds of one id at once, the later displaces the earlier.
  std::shared_ptr<Session> add(Session::Options options);
  // The live session with options.id, or a new one added as by add() when there is none.
  std::shared_ptr<Session> findOrAdd(Session::Options options);
  // Adds a session to the connection that another session holds to the peer; the reason of
  // the failure otherwise.
  std::string addExisted(const std::string& peerId, const std::string& sessionId,
                         const std::vector<int>& displays, bool camera);
  std::shared_ptr<Session> find(const std::string& sessionId) const;
  // The same by the id's 16 bytes, for pointer input: the calling thread keeps the last session
  // it found, and looks again only when the live sessions changed since.
  std::shared_ptr<Session> findByBytes(const std::string& idBytes) const;
  // A live session or a recently closed one: a closed session keeps the frames whose notices
  // are still out until they are acknowledged, and its record for the test control.
  std::shared_ptr<Session> findAny(const std::string& sessionId) const;
  // Takes this session out of the live ones, unless another session has taken its id since;
  // closing it is the caller's.
  void remove(const std::shared_ptr<Session>& session);
  std::vector<std::shared_ptr<Session>> ofPeer(const std::string& peerId) const;
  std::vector<std::shared_ptr<Session>> all() const;
  std::shared_ptr<SimulatedPeer> peer(const std::string& peerId);
  // Restarts the peer that the live sessions to peerId reach, or takes it offline, and tells each
  // of those sessions; false (and nothing happens) when there is none.
  bool restartPeer(const std::string& peerId);
  bool takePeerOffline(const std::string& peerId);

  // Live sessions to peerId with this connection type (Session::Options::connType).
  size_t count(const std::string& peerId, int connType) const;
  // True when sessionId is live and no other live session shares its connection.
  bool closesConnection(const std::string& sessionId) const;
  // Marks a live session as the current one; false (and nothing changes) for another. The current
  // session stops being current when it is removed.
  bool setCurrent(const std::string& sessionId);
  // The current session's id, empty when there is none.
  std::string current() const;

 private:
  Sessions() = default;
  // Makes a session on a connection of its own; the lock is not held.
  std::shared_ptr<Session> make(Session::Options options);
  // Puts session in the live ones in place of the one with its id, which it returns (or null).
  // The sessions that fall out of the closed ones are moved to dropped, to go without the lock.
  std::shared_ptr<Session> insertLocked(std::shared_ptr<Session> session,
                                        std::vector<std::shared_ptr<Session>>& dropped);
  void retireLocked(std::shared_ptr<Session> session,
                    std::vector<std::shared_ptr<Session>>& dropped);
  // Lets go of every session when the library unloads: their workers stop.
  void stopAll();

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Session>> live_;
  // Counts the changes of live_ (made under the lock).
  std::atomic<uint64_t> liveChanges_{0};
  std::string current_;
  std::deque<std::shared_ptr<Session>> closed_;
  std::map<std::string, std::weak_ptr<SimulatedPeer>> peers_;
};

}  // namespace pendrell::core
