/*
 * Shows a conversation as rows of bubbles with an input below, and wraps that page in a window
 * that can be dragged over its parent. Changes of the chat or the client list go through
 * scheduleUpdate, which queues one updateRows; that compares the conversation with the rows shown,
 * keeps the matching start and builds the rest in portions. Typed text lives in the model's
 * document, from which sendInput takes it. The window shares its position with the context's
 * stored positions and the model, and limits it to the parent's area.
 */
#include "shell/widgets/chat_page.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>
#include <vector>

#include "connection_manager/model/server_model.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "session/draggable_positions.h"
#include "session/ffi.h"
#include "session/session_pages_state.h"
#include "shell/frame/action_icon.h"
#include "shell/menu/toolbar_buttons.h"
#include "shell/theme/my_theme.h"
#include "shell/widgets/chat_window.h"
#include "shell/widgets/corner_path.h"
#include "shell/widgets/plain_text.h"

namespace orvanta {

namespace {

const QColor kOwnBubble(0xFF0071FF);
const QColor kOtherBubble(0xFF607D8B);

// A bubble with its own corner radii.
class Bubble : public QFrame {
 public:
  Bubble(bool own) : own_(own) { setObjectName(QStringLiteral("ChatBubble")); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    // Own: sharp top-right corner; others: sharp top-left.
    const QPainterPath path = cornerRoundedPath(r, own_ ? 8 : 2, own_ ? 2 : 8, 8, 8);
    p.fillPath(path, own_ ? kOwnBubble : kOtherBubble);
  }

 private:
  bool own_;
};

// A message's text. Laying out a long one is most of a row's cost, and the layouts above it ask
// its height for the same few widths many times over (a selectable label lays its whole text out
// twice for each question); the answers stay until the font or style changes. The text is set
// once, when the row is built.
class ChatText : public QLabel {
 public:
  ChatText(const QString& text, QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("ChatText"));
    setPlainText(this, text);
  }

  // Answers from the remembered widths first. Word wrap and text format do not clear the memory,
  // so updateRows sets them before the label enters a layout and is asked for heights.
  int heightForWidth(int width) const override {
    for (const auto& [w, h] : heights_) {
      if (w == width) return h;
    }
    const int height = QLabel::heightForWidth(width);
    // With four widths kept, the one stored first makes room, even if it was asked for recently.
    if (heights_.size() == kKeptWidths) heights_.erase(heights_.begin());
    heights_.emplace_back(width, height);
    return height;
  }

 protected:
  void changeEvent(QEvent* event) override {
    // Cleared before QLabel handles the event, so a height asked for during that handling is
    // measured afresh.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
      heights_.clear();
    QLabel::changeEvent(event);
  }

 private:
  static constexpr size_t kKeptWidths = 4;
  mutable std::vector<std::pair<int, int>> heights_;
};

}  // namespace

// Walks from the oldest message, at the end of the list, to the newest and puts a separator before
// each change of day, while messageIndex still points into the newest-first list. Two messages of
// 10 May at 0 and 1 and one of 9 May at 2 give: day 9, message 2, day 10, message 1, message 0.
QList<ChatRow> chatRows(const QList<ChatMessage>& newestFirst) {
  QList<ChatRow> rows;
  QDate lastDay;
  for (int i = int(newestFirst.size()) - 1; i >= 0; --i) {
    const QDate day = newestFirst[i].createdAt.date();
    // The check for an empty list matters when the first date is invalid: it would equal the
    // untouched lastDay and get no separator.
    if (rows.isEmpty() || day != lastDay) rows.append(ChatRow{true, day, -1});
    lastDay = day;
    rows.append(ChatRow{false, day, i});
  }
  return rows;
}

// Pads the minutes but not the hour: five past nine in the morning is "9:05".
QString chatTimeText(const QDateTime& time) {
  const QTime t = time.time();
  return QString::number(t.hour()) + QLatin1Char(':') +
         QString::number(t.minute()).rightJustified(2, QLatin1Char('0'));
}

bool isOwnMessage(const ChatMessage& message, const ChatUser& ownUser) {
  // An empty own id matches nothing; otherwise messages whose author has no id either would all
  // appear as the user's own.
  return !ownUser.id.isEmpty() && message.author.id == ownUser.id;
}

ChatPage::ChatPage(WindowContext& context, ChatModel* model, std::optional<ChatPageType> type,
                   QWidget* parent)
    : QWidget(parent), context_(&context), type_(type) {
  setObjectName(QStringLiteral("ChatPage"));
  // A caller without a model gets the global session's. If that is missing too, model_ stays null,
  // nothing is connected to it and the page shows no messages.
  if (model == nullptr && context.globalFFI() != nullptr)
    model = &context.globalFFI()->model<ChatModel>();
  model_ = model;
  // The theme's page colour, whatever the palette of the page the chat lies over.
  {
    const ThemeData& theme = MyTheme::currentTheme(this);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme.scaffoldBackground);
    pal.setColor(QPalette::Base, theme.scaffoldBackground);
    pal.setColor(QPalette::WindowText, theme.colorScheme.onBackground);
    pal.setColor(QPalette::Text, theme.colorScheme.onBackground);
    setPalette(pal);
    setAutoFillBackground(true);
  }
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 8);
  column->setSpacing(4);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("ChatMessages"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget;
  rows_ = new QVBoxLayout(content);
  rows_->setContentsMargins(8, 8, 8, 8);
  rows_->setSpacing(6);
  scroll_->setWidget(content);
  column->addWidget(scroll_, 1);

  toolbar_ = new QWidget(this);
  auto* row = new QHBoxLayout(toolbar_);
  row->setContentsMargins(8, 0, 8, 0);
  input_ = new QPlainTextEdit(toolbar_);
  input_->setObjectName(QStringLiteral("ChatInput"));
  input_->setPlaceholderText(translate(context, QStringLiteral("Write a message")));
  input_->setLayoutDirection(Qt::LeftToRight);
  input_->setFixedHeight(40);
  input_->setStyleSheet(
      QStringLiteral("QPlainTextEdit{border:1px solid #9e9e9e;border-radius:10px;padding:4px;"
                     "font-size:14px;}"));
  send_ = new QToolButton(toolbar_);
  send_->setObjectName(QStringLiteral("ChatSend"));
  send_->setText(QStringLiteral("\u27A4"));
  send_->setStyleSheet(QStringLiteral("QToolButton{color:#0071ff;font-size:18px;border:none;}"));
  send_->setVisible(false);
  row->addWidget(input_, 1);
  row->addWidget(send_);
  column->addWidget(toolbar_);
  if (model_) {
    attachChatInput(*model_, input_);
    connect(model_, &ChatModel::changed, this, &ChatPage::scheduleUpdate);
    connect(&model_->inputController(), &QTextDocument::contentsChanged, this,
            [this] { send_->setVisible(model_ && !model_->inputController().isEmpty()); });
    // updateRows reads the client list to decide whether the input is shown, so a change there has
    // to reach it as well.
    if (FFI* global = context.globalFFI())
      connect(&global->model<ServerModel>(), &ServerModel::changed, this,
              &ChatPage::scheduleUpdate);
  }
  connect(send_, &QToolButton::clicked, this, &ChatPage::sendInput);
  // Called directly, so the first portion of rows exists when the constructor returns. No outside
  // listener can be connected yet to hear this pass's rowsBuilt.
  updateRows();
}

ChatPage::~ChatPage() = default;

void ChatPage::sendInput() {
  if (!model_) return;
  ChatModel& model = *model_;
  const QString text = model.inputController().toPlainText();
  WindowContext* ctx = context_.data();
  // The message is stamped with the context's clock; the system's serves when the context is gone.
  const QDateTime now =
      ctx ? QDateTime::fromMSecsSinceEpoch(ctx->nowMs()) : QDateTime::currentDateTime();
  // The text was copied above, so the document can be emptied before sending. Emptying it also
  // hides the send button through the contentsChanged connection.
  model.inputController().clear();
  model.send(ChatMessage{model.ownUser(), now, text});
}

QWidget* ChatPage::messageList() const {
  return scroll_->widget();
}

QStringList ChatPage::shownTexts() const {
  QStringList texts;
  // Searches by object name, which leaves out the labels of days and times. Rows still waiting for
  // a later turn are not included.
  for (QLabel* label : scroll_->widget()->findChildren<QLabel*>(QStringLiteral("ChatText")))
    texts << label->text();
  return texts;
}

void ChatPage::scheduleUpdate() {
  // The flag turns a burst of signals into one pass: the first call sets it and queues updateRows,
  // later ones return. updateRows clears it on entry, so a change during the pass queues another.
  if (std::exchange(updateScheduled_, true)) return;
  QMetaObject::invokeMethod(this, &ChatPage::updateRows, Qt::QueuedConnection);
}

int ChatPage::maxBubbleWidth() const {
  // Seventy percent of the page, but at least 120: a page 1000 wide gives 700, one 150 wide gives
  // 120 and not 105.
  return std::max(120, int(width() * 0.7));
}

void ChatPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int maxBubble = maxBubbleWidth();
  for (const ShownRow& shown : shown_) {
    // Separators carry a null bubble. Bubbles built later take the same limit in updateRows.
    if (shown.bubble) shown.bubble->setMaximumWidth(maxBubble);
  }
}

// Brings the rows in line with the conversation in one bounded pass. shown_ and the layout rows_
// run in parallel, entry for entry, with one stretch after the last row; every step here has to
// keep that match.
void ChatPage::updateRows() {
  updateScheduled_ = false;
  auto dropRowsFrom = [this](qsizetype first) {
    // The rows past the first ones, and the stretch below them.
    while (QLayoutItem* item = rows_->takeAt(int(first))) {
      delete item->widget();
      delete item;
    }
    shown_.resize(std::min(first, shown_.size()));
  };
  if (!model_ || !context_) {
    dropRowsFrom(0);
    // Forgetting the key makes the next pass with a model start from no kept rows.
    shownKey_.reset();
    return;
  }
  ChatModel& model = *model_;
  readOnly_ = false;
  // The input is hidden only on the connection manager's page, when the client whose id matches
  // the current conversation has disconnected. With no matching client it stays visible.
  if (type_ == ChatPageType::desktopCM) {
    if (FFI* global = context_->globalFFI()) {
      for (const ClientRef& c : global->model<ServerModel>().clients()) {
        if (c->id == model.currentKey().connId()) {
          readOnly_ = c->disconnected;
          break;
        }
      }
    }
  }
  toolbar_->setVisible(!readOnly_);

  const MessageBody* body = model.conversation(model.currentKey());
  const QList<ChatMessage> messages = body ? body->chatMessages : QList<ChatMessage>();
  const QList<ChatRow> rows = chatRows(messages);
  // The rows shown stay while they are the first ones of the conversation still: a new message
  // adds its own row, and a change elsewhere (the client list ticks every second) builds none.
  qsizetype kept = 0;
  // Another conversation keeps nothing, even if its first messages look alike.
  if (shownKey_ && *shownKey_ == model.currentKey()) {
    // Compares contents and leaves messageIndex out: lists are newest first, so one new message
    // shifts every older index by one. The index saved in a kept row may therefore be out of date.
    // With 30 rows shown, a new message of the same day keeps 30 and builds one; on a new day it
    // builds two.
    auto same = [&](const ShownRow& shown, const ChatRow& row) {
      if (shown.row.separator != row.separator || shown.row.day != row.day) return false;
      if (row.separator) return true;
      const ChatMessage& m = messages[row.messageIndex];
      return shown.own == isOwnMessage(m, model.ownUser()) &&
             shown.message.author.id == m.author.id && shown.message.createdAt == m.createdAt &&
             shown.message.text == m.text;
    };
    while (kept < shown_.size() && kept < rows.size() && same(shown_[kept], rows[kept])) ++kept;
  }
  // Removes the stretch even when every row is kept, which is why it is added again after the
  // loop.
  dropRowsFrom(kept);
  shownKey_ = model.currentKey();

  const int maxBubble = maxBubbleWidth();
  const QLocale locale;
  int built = 0;
  // Separators count towards the limit too, as continue still runs the increment. The rows built
  // in one turn are the kept ones of the next, so a conversation of two and a half times the limit
  // takes three turns.
  for (qsizetype i = kept; i < rows.size() && built < kMaxRowsPerTurn; ++i, ++built) {
    const ChatRow& row = rows[i];
    if (row.separator) {
      auto* day = plainLabel(locale.toString(row.day, QLocale::ShortFormat));
      day->setObjectName(QStringLiteral("ChatDay"));
      day->setAlignment(Qt::AlignCenter);
      day->setStyleSheet(QStringLiteral("color:#9e9e9e;font-size:11px;"));
      rows_->addWidget(day);
      // Recorded without message or bubble; the comparison above needs just the day for a
      // separator.
      shown_.append(ShownRow{row, {}, false, nullptr});
      continue;
    }
    const ChatMessage& message = messages[row.messageIndex];
    const bool own = isOwnMessage(message, model.ownUser());
    auto* bubble = new Bubble(own);
    bubble->setMaximumWidth(maxBubble);
    auto* inner = new QVBoxLayout(bubble);
    inner->setContentsMargins(10, 6, 10, 6);
    inner->setSpacing(3);
    auto* text = new ChatText(message.text, bubble);
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setContextMenuPolicy(Qt::DefaultContextMenu);
    text->setStyleSheet(QStringLiteral("color:white;"));
    auto* time = plainLabel(chatTimeText(message.createdAt), bubble);
    time->setObjectName(QStringLiteral("ChatTime"));
    time->setStyleSheet(QStringLiteral("color:white;font-size:8px;"));
    // The side applies twice: to the text and time inside the bubble, and below through a stretch
    // on the opposite side of the line.
    const Qt::Alignment side = own ? Qt::AlignRight : Qt::AlignLeft;
    inner->addWidget(text, 0, side);
    inner->addWidget(time, 0, side);
    auto* line = new QWidget;
    line->setObjectName(own ? QStringLiteral("ChatOwnRow") : QStringLiteral("ChatOtherRow"));
    auto* lineLayout = new QHBoxLayout(line);
    lineLayout->setContentsMargins(0, 0, 0, 0);
    if (own) lineLayout->addStretch(1);
    lineLayout->addWidget(bubble);
    if (!own) lineLayout->addStretch(1);
    rows_->addWidget(line);
    shown_.append(ShownRow{row, message, own, bubble});
  }
  rows_->addStretch(1);
  // The rows not built yet come in the next turn, after this one's are laid out and painted.
  if (shown_.size() < rows.size()) scheduleUpdate();
  // A pass that built nothing, such as one after a tick of the client list, leaves the reader's
  // scroll position alone.
  if (built > 0) {
    // The newest message in view.
    QPointer<QScrollArea> scroll(scroll_);
    // Waits for the event loop, because the scroll bar's maximum grows only once the new rows are
    // laid out; read now, it could stop short of the newest message.
    QTimer::singleShot(0, scroll_, [scroll] {
      if (scroll) scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    });
  }
  // Also sent with 0 when nothing had to be built, but not by the early return for a missing model
  // or context.
  emit rowsBuilt(built);
}

// Builds the title bar and the page inside a margin of one pixel, which leaves the frame drawn by
// paintEvent uncovered. The title bar's mouse events come through an event filter, so dragging
// starts there and not on the messages.
DraggableChatWindow::DraggableChatWindow(WindowContext& context, ChatModel& model,
                                         QPointF initialPosition, QWidget* parent)
    : QWidget(parent), context_(&context), model_(&model) {
  setObjectName(QStringLiteral("DraggableChatWindow"));
  setFixedSize(ChatModel::kChatWindowSize);
  // Painted by the window itself (paintEvent): the page below it has a palette of its own.
  setAttribute(Qt::WA_OpaquePaintEvent);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(1, 1, 1, 1);
  column->setSpacing(0);
  titleBar_ = new QWidget(this);
  titleBar_->setObjectName(QStringLiteral("ChatTitleBar"));
  titleBar_->setFixedHeight(38);
  titleBar_->installEventFilter(this);
  auto* row = new QHBoxLayout(titleBar_);
  row->setContentsMargins(15, 0, 4, 0);
  titleContent_ = new QWidget(titleBar_);
  auto* titleRow = new QHBoxLayout(titleContent_);
  titleRow->setContentsMargins(0, 0, 0, 0);
  titleRow->setSpacing(6);
  const ThemeData& theme = MyTheme::currentTheme(this);
  auto* icon = plainLabel(titleContent_);
  icon->setObjectName(QStringLiteral("ChatTitleIcon"));
  icon->setPixmap(svgIcon(QStringLiteral("assets/chat.svg"), QSize(20, 20),
                          theme.colorScheme.primary, devicePixelRatioF()));
  titleRow->addWidget(icon);
  auto* title = plainLabel(translate(context, QStringLiteral("Chat")), titleContent_);
  QPalette titlePalette = title->palette();
  titlePalette.setColor(QPalette::WindowText, theme.colorScheme.onBackground);
  title->setPalette(titlePalette);
  titleRow->addWidget(title);
  row->addWidget(titleContent_);
  row->addStretch(1);
  QPointer<ChatModel> weakModel(&model);
  auto* close = new ActionIcon(ActionIcon::Options{
      .message = QStringLiteral("Close"),
      .icon = TabbarGlyph::close,
      .onTap =
          [weakModel] {
            if (weakModel) weakModel->hideChatWindowOverlay();
          },
      .isClose = true,
      .iconSize = 12,
      .boxSize = 32,
  });
  close->setObjectName(QStringLiteral("ChatWindowClose"));
  row->addWidget(close);
  column->addWidget(titleBar_);
  column->addWidget(new ChatPage(context, &model, std::nullopt, this), 1);

  // The stored position wins; a never-stored one takes the opener's.
  DraggableKeyPosition& stored = draggablePositions(context).chat;
  // The clamped place used for the move is not written back, so a position stored on a larger page
  // is kept until the user drags the window.
  if (stored.isInvalid()) stored.update(initialPosition);
  // Kept on the page, which may be smaller now than when the position was stored.
  move(clamped(stored.pos()).toPoint());
  connect(&model.windowActive(), &ObservableBase::changed, this,
          &DraggableChatWindow::updateActive);
  updateActive();
}

// The window is marked as painting itself opaquely, so Qt does not clear it first; the fill has to
// cover the whole area before the lines are drawn.
void DraggableChatWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const ThemeData& theme = MyTheme::currentTheme(this);
  p.fillRect(rect(), theme.scaffoldBackground);
  // The title bar's bottom line, then the window's frame.
  QColor line = theme.hintColor;
  line.setAlphaF(0.4f);
  p.fillRect(QRect(1, titleBar_->geometry().bottom(), width() - 2, 1), line);
  p.setPen(QColor(0xCC, 0xCC, 0xCC));
  // Shrunk by one because a one-pixel outline reaches a pixel beyond the rectangle's width and
  // height; unshrunk, the right and bottom edges would be cut off.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void DraggableChatWindow::updateActive() {
  auto* effect = new QGraphicsOpacityEffect(titleContent_);
  effect->setOpacity(model_ && model_->windowActive().value() ? 1.0 : 0.4);
  // The widget owns its effect and deletes the previous one here, so repeated calls do not pile
  // up. Only the icon and title fade; the close button lies outside titleContent_.
  titleContent_->setGraphicsEffect(effect);
}

QPointF DraggableChatWindow::clamped(QPointF position) const {
  QPointF p = position;
  if (QWidget* host = parentWidget()) {
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    // On a host narrower than the window the result is x = 0. Without a parent the position passes
    // unchanged.
    p.setX(std::clamp(p.x(), 0.0, std::max(0.0, double(host->width() - width()))));
    p.setY(std::clamp(p.y(), 0.0, std::max(0.0, double(host->height() - height()))));
  }
  return p;
}

// Records the clamped position, not the pointer's wish, in both the context's store and the model,
// so a window opened later starts from a place that was on the page.
void DraggableChatWindow::moveTo(QPointF position) {
  const QPointF p = clamped(position);
  move(p.toPoint());
  if (context_) draggablePositions(*context_).chat.update(p);
  if (model_) model_->setChatWindowPosition(p);
}

bool DraggableChatWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == titleBar_) {
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Remembers the distance between pointer and window, which stays constant while dragging.
        // Pressed at (500, 300) with the window at (100, 50), it is (400, 250); a pointer at (520,
        // 310) then puts the window at (120, 60).
        if (e->button() == Qt::LeftButton) dragOffset_ = e->globalPosition() - QPointF(pos());
        break;
      }
      case QEvent::MouseMove:
        // Without a left press before it there is no offset, and the movement is ignored.
        if (dragOffset_) moveTo(static_cast<QMouseEvent*>(event)->globalPosition() - *dragOffset_);
        break;
      case QEvent::MouseButtonRelease:
        dragOffset_.reset();
        break;
      default:
        break;
    }
  }
  // The title bar's events are observed and not consumed, so they still reach it.
  return QWidget::eventFilter(watched, event);
}

void installChatWindowBuilder(WindowContext& context, ChatModel& model) {
  QPointer<WindowContext> weak(&context);
  // The builder may run long after this call, so it holds the context weakly and yields no window
  // once that is gone. The model's position serves as the opener's, used when none is stored.
  installChatWindow(model, [weak](ChatModel& m, QWidget* parent) -> QWidget* {
    if (!weak) return nullptr;
    return new DraggableChatWindow(*weak, m, m.chatWindowPosition(), parent);
  });
}

}  // namespace orvanta
