/*
 * Builds the body of the connection-manager window and switches it between the waiting view and
 * the tab window as the client list empties or fills. The server model and its tab controller
 * drive it: their change signals pick the view, refresh the tab badges and renew the side page,
 * while selecting a tab moves the chat, the file log and the window title to that client. Tabs
 * carry the client's id in decimal as their key, which is how the parts here find a client's
 * record. Unless the local option lifts the guards, the card and the side page each sit in a block
 * that can refuse input.
 */
#include "connection_manager/ui/connection_manager.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "connection_manager/model/chat_model.h"
#include "connection_manager/model/cm_file_model.h"
#include "connection_manager/model/server_model.h"
#include "connection_manager/ui/client_card.h"
#include "connection_manager/ui/file_transfer_log_page.h"
#include "context/main_window_control.h"
#include "context/multi_window_helpers.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "session/ffi.h"
#include "shell/frame/action_icon.h"
#include "shell/frame/tabbar_widget.h"
#include "shell/frame/window_action_panel.h"
#include "shell/widgets/chat_page.h"
#include "shell/widgets/isolated_name.h"
#include "shell/widgets/plain_text.h"
#include "shell/widgets/remote_block.h"
#include "shell/widgets/unread_message_count.h"
#include "shell/widgets/view_helpers.h"

namespace orvanta {

namespace {

// The nominal window widths without and with the side page, and the largest difference from them
// that still counts as the window frame's share.
constexpr int kClosedWidth = 300;
constexpr int kOpenWidth = 700;
constexpr int kMaxFrameShare = 50;

// A drag area of the title bar: pressing on it starts moving the window.
class DragArea : public QWidget {
 public:
  explicit DragArea(WindowContext& context) : context_(&context) {}

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && context_)
      spawn(MainWindowControl::startDragging(*context_), QStringLiteral("startDragging"));
  }

 private:
  QPointer<WindowContext> context_;
};

QWidget* buildWaitingView(WindowContext& context) {
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("CmWaiting"));
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QWidget(view);
  bar->setFixedHeight(28);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(4, 0, 0, 0);
  row->setSpacing(0);
  auto* icon = plainLabel(bar);
  icon->setObjectName(QStringLiteral("CmAppIcon"));
  icon->setPixmap(loadIcon(30).scaled(22, 22, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  row->addWidget(icon);
  row->addSpacing(4);
  row->addWidget(new DragArea(context), 1);
  row->addSpacing(4);
  // The button's callback can run after the context is gone, so it holds a weak pointer and checks
  // it.
  const QPointer<WindowContext> weak(&context);
  auto* close = new ActionIcon(ActionIcon::Options{
      .message = QStringLiteral("Close"),
      .icon = TabbarGlyph::close,
      .onTap =
          [weak] {
            if (weak) spawn(MainWindowControl::close(*weak), QStringLiteral("close"));
          },
      .isClose = true,
      .iconSize = 18,
      .boxSize = 28,
  });
  close->setObjectName(QStringLiteral("CmCloseButton"));
  row->addWidget(close);
  column->addWidget(bar);
  auto* waiting = plainLabel(translate(context, QStringLiteral("Waiting")), view);
  waiting->setAlignment(Qt::AlignCenter);
  column->addWidget(waiting, 1);
  return view;
}

// The unread-message badge of a tab: the count of the client whose id in decimal is the tab's
// key. A re-read of the client list replaces the records, so the badge finds its client again at
// every change of the list; it shows nothing while no client matches or nothing is unread.
class CmTabBadge : public QWidget {
 public:
  CmTabBadge(ServerModel& model, QString key) : model_(&model), key_(std::move(key)) {
    setObjectName(QStringLiteral("CmTabBadge"));
    setFixedSize(kSize, kSize);
    connect(&model, &ServerModel::changed, this, &CmTabBadge::rebind);
    rebind();
  }

 private:
  static constexpr int kSize = 16;

  void rebind() {
    ClientRef client;
    if (model_) {
      for (const ClientRef& c : model_->clients()) {
        if (QString::number(c->id) == key_) {
          client = c;
          break;
        }
      }
    }
    // The same record keeps its badge. A null badge_ means the first call, which has to go on even
    // without a matching client so that a badge exists.
    if (badge_ != nullptr && client.get() == client_.lock().get()) return;
    client_ = client;
    // The connection made below has the badge as its receiver, so deleting the badge also ends its
    // link to the old client's count.
    delete badge_;
    badge_ = unreadMessageCountBuilder(client ? &client->unreadChatMessageCount : nullptr, kSize);
    badge_->setParent(this);
    badge_->move(0, 0);
    if (client)
      connect(&client->unreadChatMessageCount, &ObservableBase::changed, badge_,
              [this] { refresh(); });
    refresh();
  }
  void refresh() { setVisible(badge_ != nullptr && !badge_->text().isEmpty()); }

  QPointer<ServerModel> model_;
  QString key_;
  std::weak_ptr<Client> client_;
  UnreadMessageCount* badge_ = nullptr;
};

// The manager comes as a guarded pointer because the tab window may ask after it is destroyed;
// then nothing holds the closing back.
QCoro::Task<std::optional<bool>> askClose(QPointer<ConnectionManager> manager) {
  if (!manager) co_return std::optional<bool>(true);
  const bool closed = co_await manager->handleWindowCloseButton();
  co_return std::optional<bool>(closed);
}

}  // namespace

// Measures how far the width falls short of the nominal one and takes that off the card. A width
// of 690 is 10 short of 700, giving a card of 290 and a side page of 400; 280 gives 280 and 0. A
// difference outside 0 to 50 is not taken for a frame: 500 gives 300 and 200. Below 250 the side
// comes out negative, so the caller has to clamp it.
CmWidthSplit cmWidthSplit(int width) {
  int b = width > kClosedWidth ? kOpenWidth - width : kClosedWidth - width;
  if (b < 0 || b > kMaxFrameShare) b = 0;
  const int card = kClosedWidth - b;
  return {card, width - card};
}

CmPageArea::CmPageArea(WindowContext& context, QWidget* cards, QWidget* parent)
    : QWidget(parent), context_(&context) {
  setObjectName(QStringLiteral("CmPageArea"));
  // Placed by hand (relayout): fixed widths in a layout would keep the area from shrinking.
  const bool guarded = !allowRemoteCMModification(context);
  sideHolder_ = new QWidget;
  sideHolder_->setObjectName(QStringLiteral("CmSideHolder"));
  auto* sideLayout = new QVBoxLayout(sideHolder_);
  sideLayout->setContentsMargins(0, 0, 0, 0);
  // The holder stays the same for the life of the area and only the page inside it is swapped, so
  // the block around it never has to be rebuilt. The option is read once, here: changing it later
  // neither adds nor removes the blocks.
  sideBox_ = guarded ? buildRemoteBlock(sidePageInputBlocked_, sideHolder_, true) : sideHolder_;
  sideBox_->setParent(this);
  cardBox_ = guarded ? buildRemoteBlock(cardInputBlocked_, cards, false) : cards;
  cardBox_->setParent(this);
  if (FFI* global = context.globalFFI()) {
    connect(&global->model<ChatModel>(), &ChatModel::changed, this, &CmPageArea::scheduleSidePage);
    connect(&global->model<ServerModel>().tabController(), &DesktopTabController::changed, this,
            &CmPageArea::scheduleSidePage);
  }
  rebuildSidePage();
  relayout();
}

void CmPageArea::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

// Puts the side page at the left edge and the card right after it: at 690 wide the side covers 0
// to 400 and the card 400 to 690. At 300 or less the side is hidden and the card starts at 0.
void CmPageArea::relayout() {
  const int w = width();
  const int h = height();
  const CmWidthSplit split = cmWidthSplit(w);
  const bool open = w > kClosedWidth;
  sideBox_->setVisible(open);
  const int side = open ? std::max(split.side, 0) : 0;
  sideBox_->setGeometry(0, 0, side, h);
  cardBox_->setGeometry(side, 0, std::max(split.card, 0), h);
}

void CmPageArea::scheduleSidePage() {
  // However many changes arrive before the event loop runs again, they lead to one rebuild. The
  // flag is cleared before the rebuild, so a change caused by the rebuild itself schedules
  // another.
  if (sidePagePending_) return;
  sidePagePending_ = true;
  QTimer::singleShot(0, this, [this] {
    sidePagePending_ = false;
    rebuildSidePage();
  });
}

void CmPageArea::rebuildSidePage() {
  if (!context_) return;
  FFI* global = context_->globalFFI();
  if (global == nullptr) return;
  ServerModel& server = global->model<ServerModel>();
  // The selected tab's index is used directly as an index into the client list, so the two must
  // keep the same order. An index out of range leaves the key empty, which takes the page away.
  const int i = server.tabController().selected();
  QString key;
  bool file = false;
  if (i >= 0 && i < server.clients().size()) {
    const ClientRef& client = server.clients()[i];
    file = client->type() == ClientType::file;
    // The prefix makes a change of kind count as a change of page: "chat:7" and "file:7" differ
    // although the id is the same.
    key = (file ? QStringLiteral("file:") : QStringLiteral("chat:")) + QString::number(client->id);
  }
  // The chat page and the log follow their models themselves: rebuilt only for another client.
  if (sidePage_ && key == sideKey_) return;
  sideKey_ = key;
  delete sidePage_;
  sidePage_ = nullptr;
  if (key.isEmpty()) return;
  QWidget* page = file ? static_cast<QWidget*>(new FileTransferLogPage(*context_))
                       : new ChatPage(*context_, nullptr, ChatPageType::desktopCM);
  // The page is created without a parent; adding it to the layout makes the holder its owner.
  sideHolder_->layout()->addWidget(page);
  sidePage_ = page;
}

ConnectionManager::ConnectionManager(WindowContext& context, ServerModel& model, QWidget* parent)
    : QWidget(parent), context_(&context), model_(&model) {
  setObjectName(QStringLiteral("ConnectionManager"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  stack_ = new QStackedWidget(this);
  layout->addWidget(stack_);
  waiting_ = buildWaitingView(context);
  stack_->addWidget(waiting_);

  DesktopTabController& tabs = model.tabController();
  QPointer<ConnectionManager> self(this);
  // The controller belongs to the model and can outlive this widget, so the handler checks a weak
  // pointer and the destructor removes it.
  tabs.onSelected = [self](const QString& key) {
    if (self) self->onTabSelected(key);
  };
  if (FFI* global = context.globalFFI()) global->model<ChatModel>().inCmWindow = true;

  DesktopTab::Options options;
  options.showMaximize = false;
  options.maxLabelWidth = 100;
  options.keyTooltip = true;
  // A client's name is the client's choice: it keeps its direction to itself. A tab asks with
  // its label (the name), the list of the tabs out of sight with a tab's key (the client's id).
  options.labelGetter = [model = QPointer<ServerModel>(&model)](const QString& labelOrKey) {
    if (model)
      for (const ClientRef& c : model->clients())
        if (QString::number(c->id) == labelOrKey) return isolatedName(c->name);
    // Text that matches no client's id is taken to be the label itself: "42" turns into the name
    // of client 42, while "office-pc" stays as it is.
    return isolatedName(labelOrKey);
  };
  options.tabTitleTrailing = [model = QPointer<ServerModel>(&model)](const QString& key) {
    return model ? static_cast<QWidget*>(new CmTabBadge(*model, key)) : nullptr;
  };
  options.onWindowCloseButton = [self] { return askClose(self); };
  // area_ is set only when the tab window calls this builder, so code that uses area_ has to allow
  // for null.
  options.pageViewBuilder = [self, ctx = QPointer<WindowContext>(&context)](QWidget* pages) {
    auto* area = new CmPageArea(*ctx, pages);
    if (self) self->area_ = area;
    return area;
  };
  tab_ = new DesktopTab(context, tabs, std::move(options));
  // Both views stay in the stack from here on; later only the current one changes, so the tab
  // window keeps its state while the waiting view shows.
  stack_->addWidget(tab_);
  // Any pointer press or move over the tab window cancels the pending auto-minimise.
  qApp->installEventFilter(this);
  connect(&model, &ServerModel::changed, this, &ConnectionManager::rebuild);
  connect(&tabs, &DesktopTabController::changed, this, &ConnectionManager::rebuild);
  connect(qApp, &QGuiApplication::applicationStateChanged, this,
          &ConnectionManager::onApplicationStateChanged);
  spawn(model.updateClientState(), QStringLiteral("updateClientState"));
  // Picks the view for the clients known so far; later changes come in through the two connections
  // above.
  rebuild();
}

ConnectionManager::~ConnectionManager() {
  // The model may be destroyed first, hence the check.
  if (model_) model_->tabController().onSelected = nullptr;
}

void ConnectionManager::rebuild() {
  if (!model_) return;
  stack_->setCurrentWidget(model_->clients().isEmpty() ? waiting_ : static_cast<QWidget*>(tab_));
}

bool ConnectionManager::eventFilter(QObject* watched, QEvent* event) {
  // The filter sits on the application and so sees the events of every object in the process. The
  // widget test has to come before the cast, because objects such as native windows get mouse
  // events too and are not widgets.
  if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove) &&
      watched->isWidgetType() && model_ && tab_ &&
      (watched == tab_ || tab_->isAncestorOf(static_cast<QWidget*>(watched)))) {
    ClockTimer& timer = model_->cmHiddenTimer();
    if (timer.isActive()) {
      timer.cancel();
      timer = ClockTimer();
      debugPrint(QStringLiteral("CM hidden timer has been canceled"));
    }
  }
  // The event is only watched, never consumed, so the click or move still reaches its widget.
  return QWidget::eventFilter(watched, event);
}

void ConnectionManager::onApplicationStateChanged(Qt::ApplicationState state) {
  // Acts only when the application becomes active, and only once the page area exists.
  if (state != Qt::ApplicationActive || !context_ || !area_) return;
  if (allowRemoteCMModification(*context_)) return;
  // The card and the side page have separate flags, so each is checked on its own.
  spawn(shouldBeBlocked(*context_, &area_->cardInputBlocked()), QStringLiteral("shouldBeBlocked"));
  spawn(shouldBeBlocked(*context_, &area_->sidePageInputBlocked()),
        QStringLiteral("shouldBeBlocked"));
}

void ConnectionManager::onTabSelected(const QString& key) {
  if (!context_ || !model_) return;
  // A key that isn't a decimal number, or that matches no listed client, leaves the current
  // selection of the models untouched.
  const std::optional<int> id = parseDecimalInt(key);
  if (!id) return;
  ClientRef client;
  for (const ClientRef& c : model_->clients()) {
    if (c->id == *id) {
      client = c;
      break;
    }
  }
  if (!client) return;
  FFI* global = context_->globalFFI();
  if (global == nullptr) return;
  const MessageKey messageKey(client->peerId, client->id);
  // The chat switches first, so that it is already on this client when the unread messages are
  // dealt with below.
  global->model<ChatModel>().changeCurrentKey(messageKey);
  if (client->unreadChatMessageCount.value() > 0) {
    QPointer<ChatModel> chat(&global->model<ChatModel>());
    // Put off until the event loop runs again, so the count doesn't change while the selection is
    // still being handled. The lambda holds a shared reference to the client, which keeps the
    // count alive even if the list drops that record in between; the chat model is held weakly and
    // checked.
    QTimer::singleShot(0, this, [client, chat, messageKey] {
      client->unreadChatMessageCount.setValue(0);
      if (chat) spawn(chat->showChatPage(messageKey), QStringLiteral("showChatPage"));
    });
  }
  spawn(MainWindowControl::setTitle(*context_, getWindowNameWithId(*context_, client->peerId)),
        QStringLiteral("setTitle"));
  // Done for every kind of client, so the file log already points at the right one if its page is
  // built next.
  global->model<CmFileModel>().updateCurrentClientId(client->id);
}

TiedTask<bool> ConnectionManager::handleWindowCloseButton() {
  if (!context_ || !model_) co_return true;
  // With no tab or one tab the answer is true without a question. From two tabs on, the option
  // decides whether the user is asked, and only a refusal in that dialog gives false.
  if (model_->tabController().length() >= 2) {
    if (readOption(*context_, kEnableConfirmClosingTabs)) {
      const bool confirmed = co_await closeConfirmDialog(*context_);
      if (!confirmed) co_return false;
    }
  }
  co_return true;
}

}  // namespace orvanta
