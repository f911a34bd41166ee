// The client side of one remote terminal: drives a terminal emulator, sends what it emits to the
// peer's terminal, writes the peer's output into it, sizes the remote terminal after the view,
// queues input until the terminal is open and holds output back until the view has been laid out.
// All terminals of one peer in a window share one session object (TerminalConnectionManager).
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>

#include "base/tied_task.h"
#include "session/event_json.h"

namespace orvanta {

class FFI;
class TerminalEmulator;

class TerminalModel : public QObject {
  Q_OBJECT
 public:
  // The most UTF-16 code units held back before the view is ready.
  static constexpr int kMaxPendingOutput = 8192;
  static constexpr int kDefaultRows = 24;
  static constexpr int kDefaultColumns = 80;
  static constexpr int kHistoryLines = 10000;
  // A flood of output goes into the emulator in slices, for at most kFeedBudgetMs per turn of the
  // event loop, so that the window keeps painting and taking keys. Each turn starts with a slice
  // of kFirstSliceBytes; the next ones are sized after the rate the emulator reached (at most
  // twice the one before, within kMinFeedSliceBytes and kMaxFeedSliceBytes): plain text soon
  // goes in large slices, whose lines past the history's length cost nothing, while output that
  // costs the emulator far more per byte (filling or clearing the screen, repeats) never takes
  // more than a small slice's time.
  static constexpr int kFirstSliceBytes = 1024;
  static constexpr int kMinFeedSliceBytes = 32;
  static constexpr int kMaxFeedSliceBytes = 4 * 1024 * 1024;
  static constexpr int kFeedBudgetMs = 8;
  // The most output waiting for the emulator. Past it the oldest waiting output is dropped (with
  // a log line): a peer that sends faster than the emulator can take in neither freezes the
  // window nor grows the memory without bound.
  static constexpr qsizetype kMaxFeedBytes = 8 * 1024 * 1024;

  TerminalModel(FFI& ffi, int terminalId, QObject* parent = nullptr);
  ~TerminalModel() override;

  const QString& peerId() const { return peerId_; }
  int terminalId() const { return terminalId_; }
  FFI* ffi() const;
  // The emulator; it also keeps the view's selection (the controller).
  TerminalEmulator& terminal() const { return *terminal_; }
  TerminalEmulator& terminalController() const { return *terminal_; }

  bool isOpened() const { return isOpened_; }
  bool isDisposed() const { return isDisposed_; }
  bool viewReady() const { return viewReady_; }
  const QStringList& pendingInput() const { return pendingInput_; }
  const QStringList& pendingOutput() const { return pendingOutput_; }
  const QList<bool>& pendingOutputSuppress() const { return pendingOutputSuppress_; }
  int pendingOutputLength() const { return pendingOutputLength_; }
  // Output received but not yet written into the emulator.
  qsizetype queuedFeedBytes() const { return feedBytes_; }

  // Asks the peer to open (forced: reopen) the terminal; waits at most 5 s for the call.
  TiedTask<void> openTerminal(bool force = false);
  // The session connected (or reconnected): dialogs go, the terminal opens (again).
  void onReady();
  // Asks the peer to close the terminal when it is open; waits at most 3 s.
  TiedTask<void> closeTerminal();
  void handleTerminalResponse(const EventMap& evt);
  void dispose();

  // The readers of the event's keys; a missing or unreadable id or code is 0, a missing or
  // unreadable "success" is false (each with its debug line).
  static int getTerminalIdFromEvt(const EventMap& evt);
  static bool getSuccessFromEvt(const EventMap& evt);
  static int getExitCodeFromEvt(const EventMap& evt);
  // The output of a "data" value: Base64 text of UTF-8, or a list of byte values; nothing for
  // another type or text that is not Base64 (why: see the source).
  static std::optional<QString> decodeData(const EventMap& data);
  // The bytes of "data" (Base64 text or a list of bytes).
  static std::optional<QByteArray> decodeDataBytes(const EventMap& data);

  std::function<void(int columns, int rows, int cellWidth, int cellHeight)> onViewResize;
  std::function<void()> onTerminalClosed;

 signals:
  void changed();

 private:
  void handleInput(const QString& text);
  void handleResize(int columns, int rows, int cellWidth, int cellHeight);
  void handleTerminalOpened(const EventMap& evt);
  void handleTerminalData(const EventMap& evt);
  void handleTerminalClosed(const EventMap& evt);
  void handleTerminalError(const EventMap& evt);
  void writeToTerminal(const QString& text, bool suppressTerminalOutput = false);
  void writeTerminalChunk(const QString& text, bool suppress);
  void writeTerminalBytes(const QByteArray& bytes, bool suppress);
  void drainFeed();
  // Drops the oldest waiting output until the queue is within kMaxFeedBytes.
  void capFeed();
  // The next slice of the feed: up to size bytes of the chunks in front that share one
  // suppression flag, ending between characters.
  QByteArray takeSlice(qsizetype size, bool& suppress);
  void writeSlice(const QByteArray& bytes, bool suppress);
  void scheduleMarkViewReady();
  void markViewReady();
  TiedTask<void> processBufferedInputAsync();
  TiedTask<void> sendInput(QString text);
  TiedTask<void> resizeRemote(int rows, int columns);

  QString peerId_;
  QPointer<FFI> ffi_;
  int terminalId_;
  TerminalEmulator* terminal_;
  bool isOpened_ = false;
  bool isDisposed_ = false;
  QStringList pendingInput_;
  QStringList pendingOutput_;
  QList<bool> pendingOutputSuppress_;
  int pendingOutputLength_ = 0;
  bool viewReady_ = false;
  bool viewReadyScheduled_ = false;
  bool suppressGeneratedInput_ = false;
  bool suppressNextData_ = false;
  // Output on its way into the emulator, oldest first.
  struct FeedChunk {
    QByteArray bytes;
    bool suppress = false;
    qsizetype offset = 0;
  };
  std::deque<FeedChunk> feed_;
  qsizetype feedBytes_ = 0;
  // Bytes per millisecond the emulator took in on the last slices.
  double feedRate_ = double(kFirstSliceBytes) / kFeedBudgetMs;
  // Output dropped since the last log line about it.
  qsizetype droppedFeedBytes_ = 0;
  bool feedScheduled_ = false;
};

}  // namespace orvanta
