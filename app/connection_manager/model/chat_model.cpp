/*
 * Keeps the chat conversations of a window, sends and receives their messages, and opens and
 * closes the places that show them. A conversation is found by a MessageKey whose equality leaves
 * out the connection id, so a peer that connects again finds its messages. send stores a message
 * and passes it to the session's peer or to a client of this computer. receive finds the sender,
 * opens the chat page, handles tabs and unread counts, and then stores the message. The pages open
 * and close through toggles, with the overlay window and the side page each keeping its own state.
 */
#include "connection_manager/model/chat_model.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QUuid>
#include <chrono>

#include "base/debug_print.h"
#include "connection_manager/model/chat_message_cap.h"
#include "connection_manager/model/server_model.h"
#include "context/desktop_tab_controller.h"
#include "context/main_window_control.h"
#include "context/multi_window_helpers.h"
#include "context/platform_ffi.h"
#include "context/state_global.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "context/window_controller.h"
#include "context/window_roles.h"
#include "engine.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/shared_state.h"

namespace orvanta {

// The connection id is left out here as it is in equality, because keys that compare equal must
// hash alike.
size_t qHash(const MessageKey& key, size_t seed) {
  return ::qHash(key.peerId(), seed) ^ (key.isOut() ? 1231u : 1237u);
}

// Hands the input's key events to the Enter handler before the field sees them.
class ChatModel::InputFilter : public QObject {
 public:
  InputFilter(ChatModel& model, QObject* parent) : QObject(parent), model_(&model) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    // A result of true keeps the key from the field. Once the model is gone, keys pass through.
    if (model_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease))
      return model_->handleInputKey(static_cast<const QKeyEvent&>(*event));
    return QObject::eventFilter(watched, event);
  }

 private:
  QPointer<ChatModel> model_;
};

namespace {

// Shows the connection-manager window at size, at the top-right corner of its screen.
TiedTask<void> placeCmWindow(Tied<WindowContext> ctx, QSize size) {
  co_await MainWindowControl::show(*ctx);
  QScreen* screen = QGuiApplication::primaryScreen();
  // The primary screen is only the fallback; the screen of the engine's window is preferred.
  if (Engine* engine = ctx->engine(); engine && engine->windowScreen())
    screen = engine->windowScreen();
  if (screen != nullptr) {
    const QRect area = screen->availableGeometry();
    // QRect::right() is left + width - 1, hence the + 1. On a screen area 1920 wide from 0, a
    // window 300 wide gets x = 1620.
    co_await MainWindowControl::setPosition(*ctx,
                                            QPointF(area.right() + 1 - size.width(), area.top()));
  }
  co_await MainWindowControl::setSize(*ctx, QSizeF(size));
}

}  // namespace

ChatModel::ChatModel(FFI& parent) : FfiSubModel(parent) {
  ownUser_.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
  // Translating needs the bound FFI, so the plain word is used without it.
  ownUser_.firstName = parent.context().platformFFI().hasFfiBind()
                           ? translate(parent.context(), QStringLiteral("Me"))
                           : QStringLiteral("Me");
  shiftState_ = platformShiftKeyState();
  // The model's own state serves until setOverlayState gives another.
  overlayState_ = &ownOverlayState_;
  QPointer<WindowContext> ctx(&parent.context());
  resizeCmWindow = [ctx](QSize size) { return placeCmWindow(ctx, size); };
}

ChatModel::~ChatModel() {
  // Deleted at once and not later, so the chat window cannot reach a model that is gone.
  if (chatWindowEntry_) delete chatWindowEntry_.data();
}

// The pointer is good only until messages_ gains or loses an entry.
MessageBody* ChatModel::find(const MessageKey& key) {
  for (auto& [k, body] : messages_)
    if (k == key) return &body;
  return nullptr;
}

const MessageBody* ChatModel::conversation(const MessageKey& key) const {
  for (const auto& [k, body] : messages_)
    if (k == key) return &body;
  return nullptr;
}

std::optional<ChatUser> ChatModel::currentUser() const {
  if (const MessageBody* body = conversation(currentKey_)) return body->chatUser;
  return std::nullopt;
}

ChatModel* ChatModel::globalModel() const {
  WindowContext* ctx = windowContextOf();
  FFI* global = ctx ? ctx->globalFFI() : nullptr;
  return global ? &global->model<ChatModel>() : nullptr;
}

QDateTime ChatModel::now() const {
  WindowContext* ctx = windowContextOf();
  return ctx ? QDateTime::fromMSecsSinceEpoch(ctx->nowMs()) : QDateTime::currentDateTime();
}

void ChatModel::send(ChatMessage message) {
  const QString text = message.text.trimmed();
  if (text.isEmpty()) return;
  message.text = text;
  // Only the stored copy is capped; the text sent below is the whole trimmed one. The message
  // stays in the conversation even if sending fails.
  insertMessage(currentKey_, message);
  WindowContext* ctx = windowContextOf();
  if (ctx != nullptr) {
    Pendrell& core = orvanta::core(*ctx);
    if (currentKey_.isOut()) {
      // A message to the peer of a session that is gone reaches nobody; it is no message to a
      // client of this computer either.
      if (parentFFI() != nullptr) {
        spawn(core.sessionSendChat(sessionId(), text), QStringLiteral("session_send_chat"));
      } else {
        debugPrint(QStringLiteral("Failed to send msg, session state is null"));
      }
    } else {
      spawn(core.cmSendChat(int(currentKey_.connId()), text), QStringLiteral("cm_send_chat"));
    }
  }
  notifyListeners();
  focusInput();
}

// Cuts a text longer than 4096 QChars and adds the mark of 4, which makes 4100. If the cut would
// split a surrogate pair, 4095 are kept and the result has 4099. A text of exactly 4096 comes back
// unchanged.
QString cappedChatMessage(QString text) {
  if (text.size() <= kMaxChatMessageChars) return text;
  qsizetype keep = kMaxChatMessageChars;
  // A character of two halves stays whole or goes whole.
  if (text.at(keep - 1).isHighSurrogate()) --keep;
  text.truncate(keep);
  text += QString::fromUtf16(kChatTruncatedMark);
  // truncate can keep the old buffer; squeeze gives it back, so a cut message does not hold on to
  // the memory of the full one.
  text.squeeze();
  return text;
}

void ChatModel::insertMessage(const MessageKey& key, ChatMessage message) {
  message.text = cappedChatMessage(std::move(message.text));
  // This can move an entry within messages_, so the pointer is looked up after it.
  updateConnIdOfKey(key);
  MessageBody* body = find(key);
  if (body == nullptr) {
    messages_.append({key, MessageBody{message.author, {}}});
    body = &messages_.last().second;
  }
  body->insert(std::move(message));
}

// Brings a stored key up to date when its peer has a new connection id. If a peer is stored with
// id 3 and comes back with 5, its conversation moves to the end of the list under 5 with its
// messages. currentKey_ takes the new id too, since send addresses a client by it. With no peer
// chosen yet, key becomes the current one.
void ChatModel::updateConnIdOfKey(const MessageKey& key) {
  for (qsizetype i = 0; i < messages_.size(); ++i) {
    if (messages_[i].first == key && messages_[i].first.connId() != key.connId()) {
      MessageBody body = std::move(messages_[i].second);
      messages_.removeAt(i);
      messages_.append({key, std::move(body)});
      break;
    }
  }
  if (currentKey_ == key || currentKey_.peerId().isEmpty()) currentKey_ = key;
}

void ChatModel::changeCurrentKey(const MessageKey& key) {
  updateConnIdOfKey(key);
  std::optional<QString> name;
  if (FFI* session = parentFFI()) {
    if (key.isOut()) {
      name = session->ffiModel().pi().username;
    } else {
      // For a client of this computer the name comes from the first client with this peer id,
      // whatever its connection.
      for (const ClientRef& c : session->model<ServerModel>().clients()) {
        if (c->peerId == key.peerId()) {
          name = c->name;
          break;
        }
      }
    }
  }
  if (MessageBody* body = find(key)) {
    // An empty name does not replace one already known.
    if (name && !name->isEmpty()) body->chatUser.firstName = name;
  } else {
    messages_.append({key, MessageBody{ChatUser{key.peerId(), name}, {}}});
  }
  currentKey_ = key;
  notifyListeners();
}

// Takes in one message. clientModeID marks one from the peer of this window's session; any other
// id belongs to a client of this computer. The window and page calls are awaited before the
// message is stored, so the session, the client and the tabs can change in between and are looked
// up or checked again.
TiedTask<void> ChatModel::receive(qint64 connId, QString text) {
  FFI* session = parentFFI();
  if (session == nullptr) {
    debugPrint(QStringLiteral("Failed to receive msg, session state is null"));
    co_return;
  }
  if (text.isEmpty()) co_return;
  WindowContext& ctx = session->context();
  if (const WindowRole* role = roleOf(ctx);
      role != nullptr && role->managesConnections && ctx.cmWindowState().show)
    co_await ctx.cmWindowState().show();

  // The pointer from before the co_await is not used further; the same is done after the chat page
  // is shown.
  session = parentFFI();
  QString peerId;
  if (connId == clientModeID) {
    peerId = session->id();
  } else {
    for (const ClientRef& c : session->model<ServerModel>().clients()) {
      if (c->id == connId) {
        peerId = c->peerId;
        break;
      }
    }
    // Still null means that no client has this connection id.
    if (peerId.isNull()) {
      debugPrint(QStringLiteral("Failed to receive msg, peerId is null"));
      co_return;
    }
  }
  const MessageKey key(peerId, connId);
  if (connId != clientModeID && inCmWindow) {
    // The side page opens on the sender's chat: its tab is chosen before the window widens
    // where the message chooses it anyway (below), or the new half would first show the page
    // of the tab shown before.
    ServerModel& server = session->model<ServerModel>();
    if (server.tabController().selectedKey() != QString::number(connId) && !inputHasFocus())
      server.jumpTo(int(connId));
  }
  co_await showChatPage(key);

  session = parentFFI();
  WindowContext& context = session->context();
  ChatUser author;
  if (connId == clientModeID) {
    author = ChatUser{peerId, session->ffiModel().pi().username};
    if (DesktopTabController* held = context.mainTabs()) {
      // The tabs can go away while isMinimized is awaited, so they are held by a guarded pointer
      // and checked before jumpTo.
      QPointer<DesktopTabController> tabs = held;
      int d = -1;
      for (int i = 0; i < tabs->length(); ++i) {
        if (tabs->tabs()[i].key == session->id()) {
          d = i;
          break;
        }
      }
      // True if the session has a tab here and another one is selected. The message then counts as
      // unread, unless the window is minimized: in that case it comes up on the session's tab.
      const bool elsewhere = d >= 0 && d != tabs->selected();
      const int windowId = context.stateGlobal().windowId();
      const bool minimized =
          co_await WindowController::fromWindowId(context, windowId).isMinimized();
      if (minimized) {
        spawn(windowOnTop(context, windowId), QStringLiteral("windowOnTop"));
        if (elsewhere && tabs) tabs->jumpTo(d);
      } else if (elsewhere) {
        // The count is raised only where one is registered for this peer.
        if (context.locator().isRegistered<UnreadChatCountState::Value>(
                UnreadChatCountState::tag(peerId))) {
          auto& unread = UnreadChatCountState::find(context.locator(), peerId);
          unread.setValue(unread.value() + 1);
        }
      }
    }
  } else {
    ServerModel& server = session->model<ServerModel>();
    // Looked up again, because the client may have left during the awaits above.
    ClientRef client;
    for (const ClientRef& c : server.clients()) {
      if (c->id == connId) {
        client = c;
        break;
      }
    }
    if (!client) {
      debugPrint(QStringLiteral("Failed to receive msg, client is null"));
      co_return;
    }
    spawn(windowOnTop(context, std::nullopt), QStringLiteral("windowOnTop"));
    // While the user is typing in another client's chat, the tab is not switched, and the message
    // is counted as unread instead.
    if (server.tabController().selectedKey() == QString::number(connId) || !inputHasFocus()) {
      server.jumpTo(int(connId));
    } else {
      client->unreadChatMessageCount.setValue(client->unreadChatMessageCount.value() + 1);
    }
    author = ChatUser{client->peerId, client->name};
  }
  insertMessage(key, ChatMessage{author, now(), text});
  // A message from the session's peer makes its chat the current one. A client's message does so
  // only if no chat is chosen.
  if (connId == clientModeID || currentKey_.peerId().isEmpty()) currentKey_ = key;
  notifyListeners();
}

// Only opens: each toggle is called just when its page is hidden, so a second message does not
// close the page.
TiedTask<void> ChatModel::showChatPage(MessageKey key) {
  if (inCmWindow) {
    if (!isShowCMSidePage_) co_await toggleCMChatPage(key);
  } else if (isChatOverlayHide()) {
    toggleChatOverlay();
  }
}

void ChatModel::attachInput(InputView input) {
  // The same node again changes nothing, its focus function included.
  if (input_.node == input.node) return;
  delete inputFilter_;
  inputFilter_ = nullptr;
  input_ = std::move(input);
  if (input_.node) {
    inputFilter_ = new InputFilter(*this, input_.node);
    input_.node->installEventFilter(inputFilter_);
  }
}

void ChatModel::focusInput() {
  if (input_.node && input_.focus) input_.focus();
}

// Waits 100 milliseconds on the context's clock and then focuses the input attached at that time,
// so a view that is just opening can attach its input in between.
void ChatModel::requestChatInputFocus() {
  WindowContext* ctx = windowContextOf();
  if (ctx == nullptr) return;
  QPointer<ChatModel> self(this);
  focusTimer_ = ctx->clock().singleShot(std::chrono::milliseconds(100), [self] {
    if (self) self->focusInput();
  });
}

bool ChatModel::handleInputKey(const QKeyEvent& event) {
  // Releases are observed as well as presses, or a Shift once pressed would count as held from
  // then on.
  shiftState_->observe(event);
  if (event.type() != QEvent::KeyPress) return false;
  const bool enter = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
  // Checked before Shift: in an empty field Enter is swallowed even with Shift held.
  if (enter && inputController_.isEmpty()) return true;
  // Enter with the left Shift goes on to the field, where it can start a new line.
  if (!enter || shiftState_->isLeftShiftDown()) return false;
  send(ChatMessage{ownUser_, now(), inputController_.toPlainText()});
  inputController_.clear();
  return true;
}

void ChatModel::toggleChatOverlay(std::optional<QPointF> chatInitPos) {
  if (isChatOverlayHide()) {
    showChatWindowOverlay(chatInitPos);
  } else {
    hideChatWindowOverlay();
  }
}

void ChatModel::showChatWindowOverlay(std::optional<QPointF> chatInitPos) {
  if (chatWindowEntry_) return;
  windowActive_.setValue(true);
  overlayState().setMiddleBlocked(true);
  QObject* overlay = overlayState().overlay;
  if (overlay == nullptr) return;
  // Without a given position the window opens at the last one.
  if (chatInitPos) chatWindowPosition_ = *chatInitPos;
  QObject* window = chatWindowView.open ? chatWindowView.open(*this, overlay) : nullptr;
  if (window == nullptr) {
    debugPrint(QStringLiteral("Failed to show the chat window, it has no view"));
    return;
  }
  chatWindowEntry_ = window;
  requestChatInputFocus();
}

void ChatModel::hideChatWindowOverlay() {
  if (!chatWindowEntry_) return;
  overlayState().setMiddleBlocked(false);
  QObject* entry = chatWindowEntry_;
  // Cleared before the view's close function runs, so a nested call to hide finds nothing left to
  // do.
  chatWindowEntry_ = nullptr;
  // It may be its own close button that asks: out of sight now, deleted later.
  if (chatWindowView.close) chatWindowView.close(entry);
  entry->deleteLater();
}

void ChatModel::setOverlayState(ChatOverlayState* state) {
  // The old state's connection is dropped first, so only the present overlay can mark the chat
  // window inactive when its block ends.
  disconnect(overlayConnection_);
  overlayState_ = state;
  if (state == nullptr) return;
  overlayConnection_ = connect(&state->middleBlocked, &ObservableBase::changed, this, [this] {
    if (!overlayState().middleBlocked.value()) windowActive_.setValue(false);
  });
}

void ChatModel::setChatWindowPosition(QPointF position) {
  chatWindowPosition_ = position;
  notifyListeners();
}

TiedTask<void> ChatModel::toggleCMChatPage(MessageKey key) {
  // The current chat is changed before the toggle, so the side page opens on this peer.
  if (ChatModel* global = globalModel(); global && !(global->currentKey_ == key))
    global->changeCurrentKey(key);
  co_await toggleCMSidePage();
}

TiedTask<void> ChatModel::toggleCMFilePage() {
  co_await toggleCMSidePage();
}

// Opens or closes the side page and gives false if a toggle is still running. Closing hides the
// page before the window shrinks; opening shows it after the window has widened. Either way the
// page is not shown in a window already narrow.
TiedTask<bool> ChatModel::toggleCMSidePage() {
  if (sidePageToggling_) co_return false;
  sidePageToggling_ = true;
  // Cleared however the toggle ends: a failed window call must not block every later toggle.
  struct Clear {
    // Guarded, because the model may be gone by the time the coroutine ends.
    QPointer<ChatModel> model;
    ~Clear() {
      if (model) model->sidePageToggling_ = false;
    }
  } clear{this};
  if (isShowCMSidePage_) {
    isShowCMSidePage_ = false;
    notifyListeners();
    if (resizeCmWindow) co_await resizeCmWindow(kCmWindowSize);
  } else {
    if (WindowContext* ctx = windowContextOf(); ctx && ctx->globalFFI()) {
      ServerModel& server = ctx->globalFFI()->model<ServerModel>();
      const std::optional<QString> selected = server.tabController().selectedKey();
      for (const ClientRef& c : server.clients()) {
        if (selected && QString::number(c->id) == *selected) {
          // Opening the page counts as reading the messages of the selected client.
          c->unreadChatMessageCount.setValue(0);
          break;
        }
      }
    }
    requestChatInputFocus();
    if (resizeCmWindow) co_await resizeCmWindow(kCmWindowSizeWithSidePage);
    isShowCMSidePage_ = !isShowCMSidePage_;
    notifyListeners();
  }
  co_return true;
}

void ChatModel::onVoiceCallWaiting() {
  callStatus_.setValue(VoiceCallStatus::waitingForResponse);
}

void ChatModel::onVoiceCallStarted() {
  callStatus_.setValue(VoiceCallStatus::connected);
}

void ChatModel::onVoiceCallClosed() {
  callStatus_.setValue(VoiceCallStatus::notStarted);
}

void ChatModel::onVoiceCallIncoming() {
  if (inCmWindow) callStatus_.setValue(VoiceCallStatus::incoming);
}

void ChatModel::resetClientMode() {
  // Empties the first outgoing conversation and stops. Chats with clients of this computer keep
  // their messages.
  for (auto& [key, body] : messages_) {
    if (key.isOut()) {
      body.clear();
      break;
    }
  }
}

void ChatModel::close() {
  hideChatWindowOverlay();
  notifyListeners();
}

}  // namespace orvanta
