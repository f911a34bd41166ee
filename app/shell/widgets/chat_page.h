// The chat view of one chat model: the current conversation's messages (oldest at the top, a
// separator at each new day, own messages on the right, texts selectable) above an input line
// whose Enter sends. Shown in the connection-manager window's side page and in the floating chat
// window that a remote page lays over the peer's screen.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "connection_manager/model/chat_model.h"

class QPlainTextEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace orvanta {

class WindowContext;

enum class ChatPageType { mobileMain, desktopCM };

// One line of the message list, top to bottom: a day separator or a message (its index in the
// conversation's newest-first list).
struct ChatRow {
  bool separator = false;
  QDate day;
  int messageIndex = -1;
};
QList<ChatRow> chatRows(const QList<ChatMessage>& newestFirst);
// The message's time: the hour without a leading zero, ":" and two-digit minutes.
QString chatTimeText(const QDateTime& time);
// Own messages are those whose author is the model's own user.
bool isOwnMessage(const ChatMessage& message, const ChatUser& ownUser);

class ChatPage : public QWidget {
  Q_OBJECT
 public:
  // The message list follows the model a turn of the event loop later, building only the rows
  // it does not show yet, and at most this many per turn: laying out a long message takes
  // milliseconds, and a burst of them must not hold the window (the rest come in the next turns).
  static constexpr int kMaxRowsPerTurn = 4;

  // Without a model, the window's global chat model.
  ChatPage(WindowContext& context, ChatModel* model = nullptr,
           std::optional<ChatPageType> type = std::nullopt, QWidget* parent = nullptr);

  bool readOnly() const { return readOnly_; }
  QPlainTextEdit* input() const { return input_; }
  QToolButton* sendButton() const { return send_; }
  // The bubbles' texts, top to bottom.
  QStringList shownTexts() const;
  QWidget* messageList() const;
  ~ChatPage() override;

 signals:
  // A turn's update of the message list built this many rows (bubbles and day separators).
  void rowsBuilt(int count);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // A row the list shows: what it was built from.
  struct ShownRow {
    ChatRow row;
    ChatMessage message;  // of a bubble
    bool own = false;
    QPointer<QWidget> bubble;
  };
  void scheduleUpdate();
  void updateRows();
  int maxBubbleWidth() const;
  void sendInput();

  QPointer<WindowContext> context_;
  QPointer<ChatModel> model_;
  std::optional<ChatPageType> type_;
  bool readOnly_ = false;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  QWidget* toolbar_ = nullptr;
  QPlainTextEdit* input_ = nullptr;
  QToolButton* send_ = nullptr;
  bool updateScheduled_ = false;
  std::optional<MessageKey> shownKey_;
  QList<ShownRow> shown_;
};

// The floating chat window over a remote page: 250 by 350, a title bar that drags it (the
// position is kept across openings and restarts) and the model's chat page.
class DraggableChatWindow : public QWidget {
  Q_OBJECT
 public:
  DraggableChatWindow(WindowContext& context, ChatModel& model, QPointF initialPosition,
                      QWidget* parent = nullptr);
  QWidget* titleBar() const { return titleBar_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void moveTo(QPointF position);
  // Within the parent.
  QPointF clamped(QPointF position) const;
  void updateActive();

  QPointer<WindowContext> context_;
  QPointer<ChatModel> model_;
  QWidget* titleBar_ = nullptr;
  QWidget* titleContent_ = nullptr;
  std::optional<QPointF> dragOffset_;
};

// Makes the model's floating chat window a DraggableChatWindow.
void installChatWindowBuilder(WindowContext& context, ChatModel& model);

}  // namespace orvanta
