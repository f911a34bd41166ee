// The text chat and the voice-call status of one session object. On the controlling side a tab's
// model holds one conversation with its peer ("client mode", connection id clientModeID) shown in
// a floating chat window; on the controlled side the connection-manager window's global model
// holds one conversation per connected peer ("server mode") and shows the current one in the
// window's side page.
#pragma once

#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTextDocument>
#include <functional>
#include <memory>
#include <optional>

#include "base/clock.h"
#include "base/observable.h"
#include "base/platform/shift_key_state.h"
#include "base/tied_task.h"
#include "session/ffi_sub_model.h"

class QKeyEvent;

namespace orvanta {

// The key of one conversation: the peer ID of the other end and, on the controlled side, the
// connection id. All connections of one peer share a conversation: the connection id takes no
// part in equality beyond telling a client-mode key from the others.
class MessageKey {
 public:
  static constexpr qint64 clientModeID = -1;

  MessageKey(QString peerId, qint64 connId) : peerId_(std::move(peerId)), connId_(connId) {}
  const QString& peerId() const { return peerId_; }
  qint64 connId() const { return connId_; }
  bool isOut() const { return connId_ == clientModeID; }

  bool operator==(const MessageKey& other) const {
    return peerId_ == other.peerId_ && isOut() == other.isOut();
  }

 private:
  QString peerId_;
  qint64 connId_;
};

size_t qHash(const MessageKey& key, size_t seed = 0);

struct ChatUser {
  QString id;
  std::optional<QString> firstName;
};

struct ChatMessage {
  ChatUser author;
  QDateTime createdAt;
  QString text;
};

// One conversation: its partner and its messages, newest first.
struct MessageBody {
  ChatUser chatUser;
  QList<ChatMessage> chatMessages;

  void insert(ChatMessage message) { chatMessages.prepend(std::move(message)); }
  void clear() { chatMessages.clear(); }
};

enum class VoiceCallStatus { notStarted, waitingForResponse, connected, incoming };

// The overlay that receives the floating chat window, with its middle layer's block: a click on
// the remote page clears the block, which dims the chat window.
class ChatOverlayState : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  Observable<bool> middleBlocked{false};
  // The page's overlay widget.
  QPointer<QObject> overlay;
  void setMiddleBlocked(bool blocked) { middleBlocked.setValue(blocked); }
};

class ChatModel : public FfiSubModel {
  Q_OBJECT
 public:
  // Its slot among a session object's models (FFI::model<ChatModel>()).
  static const int sessionSlot;
  static constexpr qint64 clientModeID = MessageKey::clientModeID;
  // The connection-manager window without and with its side page.
  static constexpr QSize kCmWindowSize{300, 490};
  static constexpr QSize kCmWindowSizeWithSidePage{700, 490};
  static constexpr QSize kChatWindowSize{250, 350};

  explicit ChatModel(FFI& parent);
  ~ChatModel() override;

  // Conversations ------------------------------------------------------------------------------
  // In insertion order.
  const QList<std::pair<MessageKey, MessageBody>>& messages() const { return messages_; }
  const MessageBody* conversation(const MessageKey& key) const;
  const MessageKey& currentKey() const { return currentKey_; }
  const ChatUser& ownUser() const { return ownUser_; }
  // The partner of the current conversation, or none.
  std::optional<ChatUser> currentUser() const;

  // Trims the message and, unless that leaves nothing, stores it under the current key and
  // sends it to the peer (not awaited).
  void send(ChatMessage message);
  void insertMessage(const MessageKey& key, ChatMessage message);
  // A stored key of the same conversation takes key's connection id.
  void updateConnIdOfKey(const MessageKey& key);
  void changeCurrentKey(const MessageKey& key);
  // A message from the peer (clientModeID) or from a client of this computer.
  TiedTask<void> receive(qint64 connId, QString text);
  TiedTask<void> showChatPage(MessageKey key);

  // The chat input -------------------------------------------------------------------------------
  // The input's text, shared with the chat view's text field.
  QTextDocument& inputController() { return inputController_; }
  // The view's text field as the model sees it: the key events of node go through the Enter
  // handler first.
  struct InputView {
    QPointer<QObject> node;
    std::function<bool()> hasFocus;
    // Gives the field the focus when it can take it.
    std::function<void()> focus;
  };
  // Attaches the field (the chat page does, with attachChatInput of chat_window.h); an empty
  // view detaches it.
  void attachInput(InputView input);
  QObject* inputNode() const { return input_.node; }
  bool inputHasFocus() const { return input_.node && input_.hasFocus && input_.hasFocus(); }
  void requestChatInputFocus();
  // Enter sends (also with the right Shift); the left Shift with Enter is a line break; Enter on
  // an empty input does nothing. True when the event was taken.
  bool handleInputKey(const QKeyEvent& event);
  // Which Shift is held; the platform's answer unless a test sets its own.
  void setShiftKeyState(std::unique_ptr<ShiftKeyState> state) { shiftState_ = std::move(state); }

  // Floating chat window -------------------------------------------------------------------------
  void toggleChatOverlay(std::optional<QPointF> chatInitPos = std::nullopt);
  void showChatWindowOverlay(std::optional<QPointF> chatInitPos = std::nullopt);
  void hideChatWindowOverlay();
  bool isChatOverlayHide() const { return chatWindowEntry_.isNull(); }
  QObject* chatWindowEntry() const { return chatWindowEntry_; }
  void setOverlayState(ChatOverlayState* state);
  ChatOverlayState& overlayState() { return overlayState_ ? *overlayState_ : ownOverlayState_; }
  Observable<bool>& windowActive() { return windowActive_; }
  QPointF chatWindowPosition() const { return chatWindowPosition_; }
  void setChatWindowPosition(QPointF position);
  // The floating window's view, set by the shell (installChatWindow of chat_window.h): open puts
  // a window bound to the model up on the overlay and returns it (null: it shows none), close
  // takes that window out of sight at once. Without a view no window shows.
  struct WindowView {
    std::function<QObject*(ChatModel&, QObject* overlay)> open;
    std::function<void(QObject* window)> close;
  };
  WindowView chatWindowView;

  // Connection-manager side page ----------------------------------------------------------------
  bool inCmWindow = false;
  bool isShowCMSidePage() const { return isShowCMSidePage_; }
  bool sidePageToggling() const { return sidePageToggling_; }
  TiedTask<void> toggleCMChatPage(MessageKey key);
  TiedTask<void> toggleCMFilePage();
  // False when another toggle is running.
  TiedTask<bool> toggleCMSidePage();
  // How the side page's toggle shows and sizes the window; the window control by default.
  std::function<QCoro::Task<void>(QSize)> resizeCmWindow;

  // Voice call -----------------------------------------------------------------------------------
  Observable<VoiceCallStatus>& callStatus() { return callStatus_; }
  void onVoiceCallWaiting();
  void onVoiceCallStarted();
  void onVoiceCallClosed();
  void onVoiceCallIncoming();

  // Empties the client-mode conversation; it and its partner stay.
  void resetClientMode();
  void close();

  void notifyListeners() { emit changed(); }

 signals:
  void changed();

 private:
  class InputFilter;
  MessageBody* find(const MessageKey& key);
  ChatModel* globalModel() const;
  QDateTime now() const;
  void focusInput();

  QList<std::pair<MessageKey, MessageBody>> messages_;
  MessageKey currentKey_{QString(), -2};
  ChatUser ownUser_;
  QTextDocument inputController_;
  InputView input_;
  QPointer<QObject> inputFilter_;
  std::unique_ptr<ShiftKeyState> shiftState_;
  Observable<VoiceCallStatus> callStatus_{VoiceCallStatus::notStarted};
  bool isShowCMSidePage_ = false;
  bool sidePageToggling_ = false;
  ChatOverlayState ownOverlayState_;
  QPointer<ChatOverlayState> overlayState_;
  QPointer<QObject> chatWindowEntry_;
  Observable<bool> windowActive_{true};
  QPointF chatWindowPosition_{20, 80};
  QMetaObject::Connection overlayConnection_;
  ClockTimer focusTimer_;
};

}  // namespace orvanta
