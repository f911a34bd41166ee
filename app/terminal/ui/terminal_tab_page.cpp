/*
 * Fills a window with terminal tabs and decides, when a tab or the window closes, which remote
 * terminals end and which stay. Window calls, the tab bar, the menu and the keys lead to
 * addTerminalTab, which makes a TerminalPage under a key of peer id and terminal number; later
 * steps read both back from that key. On closing, the remote terminal is decided on while the page
 * and its registered model still exist, and only then does the tab go. closingTabs_ and
 * closingAll_ keep overlapping closes from deciding twice or by different rules.
 */
#include "terminal/ui/terminal_tab_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QMenu>
#include <QWidgetAction>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/debug_print.h"
#include "base/time_limit.h"
#include "context/multi_window_helpers.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "context/window_controller.h"
#include "session/ffi.h"
#include "shell/dialogs/message_boxes.h"
#include "shell/dialogs/toast.h"
#include "shell/frame/action_icon.h"
#include "shell/frame/page_factories.h"
#include "shell/frame/window_action_panel.h"
#include "terminal/model/session_terminals.h"
#include "terminal/model/terminal_connection_manager.h"
#include "terminal/model/terminal_model.h"
#include "terminal/ui/terminal_page.h"

namespace orvanta {

namespace {

// Bounds the wait for all the cleanups of closeAllTabs together, not for each tab.
constexpr std::chrono::seconds kCloseAllLimit{4};
// The pause between two tabs that restoreSessions opens, so that they do not all start at once.
constexpr std::chrono::milliseconds kRestoreInterval{300};

// A missing or null value gives nullopt, but an empty text is a value and is passed on as one.
std::optional<QString> textParam(const QVariantMap& params, const QString& key) {
  const QVariant v = params.value(key);
  if (!v.isValid() || v.isNull()) return std::nullopt;
  return v.toString();
}

// Only a real bool counts: a text such as "true", which toBool would convert, gives nullopt, so
// the option stays unset.
std::optional<bool> boolParam(const QVariantMap& params, const QString& key) {
  const QVariant v = params.value(key);
  if (!v.isValid() || v.isNull() || v.metaType().id() != QMetaType::Bool) return std::nullopt;
  return v.toBool();
}

// An integer of the arguments; a text or a real number is none.
std::optional<int> intParam(const QVariantMap& params, const QString& key) {
  const QVariant v = params.value(key);
  const int type = v.metaType().id();
  if (type != QMetaType::Int && type != QMetaType::LongLong && type != QMetaType::UInt &&
      type != QMetaType::ULongLong)
    return std::nullopt;
  return v.toInt();
}

// The connection values of a tab's page, as the window's arguments name them.
QVariantMap connectionOf(const TerminalPage& page) {
  // Only options that are set go in, so an unset one is still unset when addTerminalTab reads the
  // map back with textParam and boolParam. The keys here must match the ones read there.
  QVariantMap values;
  const TerminalPage::Options& o = page.options();
  if (o.password) values.insert(QStringLiteral("password"), *o.password);
  if (o.isSharedPassword) values.insert(QStringLiteral("isSharedPassword"), *o.isSharedPassword);
  if (o.forceRelay) values.insert(QStringLiteral("forceRelay"), *o.forceRelay);
  if (o.connToken) values.insert(QStringLiteral("connToken"), *o.connToken);
  return values;
}

}  // namespace

// The options lambda is handed to the base class's constructor, so it must not touch this class's
// own members, which are not constructed yet. It only stores callbacks that use them later.
TerminalTabPage::TerminalTabPage(WindowContext& context, QVariantMap params, QWidget* parent)
    : SubWindowTabPage(
          context, DesktopTabType::terminal, std::move(params), parent,
          [this, &context](DesktopTab::Options& options) {
            options.tail = new ActionIcon(ActionIcon::Options{
                .message = QStringLiteral("New tab"),
                .icon = TabbarGlyph::add,
                .onTap = [this] { addNewTerminalForCurrentPeer(); },
                .iconSize = 12,
                .boxSize = 27,
            });
            options.onWindowCloseButton = [this]() -> QCoro::Task<std::optional<bool>> {
              return handleWindowCloseButton();
            };
            options.tabMenuBuilder = [this](const QString& key) -> QWidget* {
              return tabMenu(key);
            };
            (void)context;
          }) {
  calls_.setLogger([](const MethodCall& call, int fromWindowId) {
    logWindowCall(QStringLiteral("[Remote Terminal]"), call, fromWindowId);
  });
  calls_.on<calls::NewTerminal>(
      [this](calls::Json message, int) { return newTerminal(calls::variantMapOf(message)); });
  calls_.on<calls::RestoreTerminalSessions>(
      [this](QString arguments, int) { return restoreSessions(std::move(arguments)); });
  calls_.on<calls::OnDestroy>([this](calls::NoArgs, int) { return closeAllTabs(); });
  calls_.on<calls::ActiveSession>(
      [this](QString peerId, int) { return activate(std::move(peerId)); });

  DesktopTabController& tabs = tabController();
  QPointer<WindowContext> ctx = context_;
  // Receives either a tab key or a bare peer id: TerminalPage calls it with the id alone after its
  // first frame. A text without an underscore, or one that does not parse as a key, is taken whole
  // as the peer id.
  tabs.onSelected = [this, ctx](const QString& keyOrPeer) {
    if (!ctx || windowId() < 0) return;
    const std::optional<TabKey> key =
        keyOrPeer.contains(QLatin1Char('_')) ? parseTabKey(keyOrPeer) : std::nullopt;
    const QString title = getWindowNameWithId(*ctx, key ? key->peerId : keyOrPeer);
    spawn(WindowController::fromWindowId(*ctx, windowId()).setTitle(title),
          QStringLiteral("terminal window title"));
  };
  // The window closes itself once its last tab has gone, whichever way the tab was removed.
  tabs.onRemoved = [this, ctx](int, const QString&) {
    if (!ctx || tabController().length() > 0 || windowId() < 0) return;
    spawn(WindowController::fromWindowId(*ctx, windowId()).close(),
          QStringLiteral("terminal window close"));
  };
  tabs.onCloseWindow = [this] { spawn(closeWindowFromConnection(), QStringLiteral("close")); };
  // The closer is shared and set on the context, so its functions hold guarded pointers and do
  // nothing once the controller or this page is gone.
  auto closer = std::make_shared<ConnectionCloser>();
  QPointer<DesktopTabController> controller(&tabs);
  closer->closeBy = [controller](const std::optional<QString>& key) {
    if (controller) controller->closeBy(key);
  };
  QPointer<TerminalTabPage> self(this);
  closer->closeTerminalWindow = [self]() -> QCoro::Task<void> {
    if (self) co_await self->closeWindowFromConnection();
  };
  setConnectionCloser(context, closer);
  // The window's keys come before the terminal's.
  qApp->installEventFilter(this);
}

TerminalTabPage::~TerminalTabPage() {
  // The filter sits on the application, so it is taken off first, before the members it uses are
  // destroyed.
  qApp->removeEventFilter(this);
}

// Peer "abc" with terminal 3 gives "abc_3". The page keeps the same key to tell whether its tab is
// selected and to close it, so a change of format must be made here and in every place that splits
// at the last underscore.
QString TerminalTabPage::makeTabKey(const QString& peerId, int terminalId) {
  return peerId + QLatin1Char('_') + QString::number(terminalId);
}

std::optional<TerminalTabPage::TabKey> TerminalTabPage::parseTabKey(const QString& key) {
  // Splitting at the last underscore lets a peer id contain some itself: "my_pc_2" gives peer
  // "my_pc" and terminal 2. A position of 0 would mean an empty peer id, and -1 no underscore, so
  // both are refused.
  const qsizetype at = key.lastIndexOf(QLatin1Char('_'));
  if (at <= 0) {
    debugPrint(QStringLiteral("[TerminalTabPage] Invalid tabKey format: ") + key);
    return std::nullopt;
  }
  const std::optional<int> id = parseDecimalInt(key.mid(at + 1));
  if (!id) {
    debugPrint(QStringLiteral("[TerminalTabPage] Invalid terminalId in tabKey: ") + key);
    return std::nullopt;
  }
  return TabKey{key.left(at), *id};
}

QString TerminalTabPage::tabLabel(WindowContext& context, const QString& peerId, int terminalId) {
  const QString alias = readPeerOption(context, peerId, kPeerAlias);
  return (alias.isEmpty() ? peerId : alias) + QStringLiteral(" #") + QString::number(terminalId);
}

// Keeps the counter above every number handed out, so a new tab does not collide with a restored
// one. With the counter at 3, a given 7 is returned and moves it to 8; a given 2 afterwards is
// returned and leaves it at 8.
int TerminalTabPage::takeTerminalId(std::optional<int> given) {
  if (!given) return nextTerminalId_++;
  if (*given >= nextTerminalId_) nextTerminalId_ = *given + 1;
  return *given;
}

// Without a usable "terminalId" in the arguments, the next free number is taken. The same map then
// serves as the connection values.
void TerminalTabPage::addSessionTab(const QVariantMap& params) {
  const QString peerId = params.value(QStringLiteral("id")).toString();
  const int terminalId = takeTerminalId(intParam(params, QStringLiteral("terminalId")));
  addTerminalTab(peerId, terminalId, params);
}

void TerminalTabPage::addTerminalTab(const QString& peerId, int terminalId,
                                     const QVariantMap& connection) {
  if (!context_) return;
  DesktopTabController& tabs = tabController();
  const QString key = makeTabKey(peerId, terminalId);
  // A key is unique in the window: asking for a terminal that already has a tab selects that tab
  // and makes no second page, which would register a second model under the same number.
  if (tabs.tab(key)) {
    tabs.jumpToByKey(key);
    return;
  }
  // A window that closed all its tabs and is used again decides each tab anew.
  closingAll_ = false;
  TerminalPage::Options options{
      .id = peerId,
      .password = textParam(connection, QStringLiteral("password")),
      .tabController = &tabs,
      .forceRelay = boolParam(connection, QStringLiteral("forceRelay")),
      .isSharedPassword = boolParam(connection, QStringLiteral("isSharedPassword")),
      .connToken = textParam(connection, QStringLiteral("connToken")),
      .terminalId = terminalId,
      .tabKey = key,
  };
  auto* page = new TerminalPage(*context_, std::move(options));
  QPointer<TerminalTabPage> self(this);
  tabs.add(TabInfo{
      .key = key,
      .label = tabLabel(*context_, peerId, terminalId),
      .selectedIcon = TabbarGlyph::terminal,
      .unselectedIcon = TabbarGlyph::terminalOutlined,
      .closable = true,
      .onClose =
          [self, key] {
            if (self) spawn(self->closeTab(key), QStringLiteral("terminal tab close"));
          },
      .page = page,
  });
}

// Opens a further terminal on a peer that already has a tab here, with the connection values of
// that peer's first tab. A peer without a tab gives nothing to copy from, so nothing happens.
void TerminalTabPage::addNewTerminal(const QString& peerId, std::optional<int> terminalId) {
  const DesktopTabController& tabs = tabController();
  for (const TabInfo& tab : tabs.tabs()) {
    const std::optional<TabKey> key = parseTabKey(tab.key);
    if (!key || key->peerId != peerId) continue;
    const auto* page = qobject_cast<const TerminalPage*>(tab.page.data());
    if (page == nullptr) return;
    // The number is taken only once a page to copy from is found, so a failed attempt uses none
    // up.
    const int id = takeTerminalId(terminalId);
    addTerminalTab(peerId, id, connectionOf(*page));
    return;
  }
}

void TerminalTabPage::addNewTerminalForCurrentPeer() {
  const std::optional<QString> selected = tabController().selectedKey();
  if (!selected) return;
  const std::optional<TabKey> key = parseTabKey(*selected);
  if (!key) return;
  addNewTerminal(key->peerId);
}

int TerminalTabPage::tabsOfPeer(const QString& peerId) const {
  int count = 0;
  for (const TabInfo& tab : tabController().tabs()) {
    // Splits the key directly instead of calling parseTabKey, so a key whose tail is no number
    // still counts for its peer.
    const qsizetype at = tab.key.lastIndexOf(QLatin1Char('_'));
    if (at > 0 && tab.key.left(at) == peerId) ++count;
  }
  return count;
}

// Runs in a fixed order: ask the user, decide on the remote terminal, remove the tab. The key
// stays in closingTabs_ meanwhile, so a second click or Ctrl+Shift+W during the dialog does
// nothing, and closeAllTabs leaves this tab's decision to this run.
TiedTask<void> TerminalTabPage::closeTab(QString key) {
  if (closingTabs_.contains(key)) co_return;
  closingTabs_.insert(key);
  try {
    // Counted before the dialog, with the closing tab included: 1 means it is the peer's last. It
    // stays empty for a key that does not parse.
    std::optional<int> peerTabs;
    if (const std::optional<TabKey> parsed = parseTabKey(key))
      peerTabs = tabsOfPeer(parsed->peerId);
    // The connection-end note may cancel the close: the tab and its terminal stay.
    if (co_await desktopTryShowTabAuditDialogCloseCancelled(key, &tabController())) {
      // A cancelled close must free the key, or the tab could not be closed again.
      closingTabs_.remove(key);
      co_return;
    }
    // A failed cleanup is only logged, so the tab still goes even if the remote terminal could not
    // be closed.
    try {
      co_await closeTerminalSessionIfNeeded(key, peerTabs, false);
    } catch (const OwnerGone&) {
      // Passed on before the catch-all can swallow it, and without touching closingTabs_ on the
      // way out.
      throw;
    } catch (...) {
      debugPrint(QStringLiteral("[TerminalTabPage] Session cleanup failed for ") + key +
                 QStringLiteral(": ") + exceptionText(std::current_exception()));
    }
    tabController().closeBy(key);
  } catch (const OwnerGone&) {
    throw;
  } catch (...) {
    debugPrint(QStringLiteral("[TerminalTabPage] Error closing tab ") + key + QStringLiteral(": ") +
               exceptionText(std::current_exception()));
  }
  closingTabs_.remove(key);
}

// Ends the remote terminal unless it is to be kept. A session that is not persistent always has
// its terminal closed. A persistent one keeps it when persistAll is set or when this is the peer's
// last tab: closing three tabs one by one ends the first two terminals and keeps the third, which
// restoring can build on.
TiedTask<void> TerminalTabPage::closeTerminalSessionIfNeeded(QString key,
                                                             std::optional<int> peerTabCount,
                                                             bool persistAll) {
  // A closeTab still waiting in its dialog when closeAllTabs starts comes under the batch rule
  // too, and does not end a terminal that should be kept.
  if (closingAll_) persistAll = true;
  const std::optional<TabKey> parsed = parseTabKey(key);
  if (!parsed || !context_) co_return;
  // Looks up a connection that exists and makes none: without a session there is no terminal to
  // end.
  const std::shared_ptr<FFI> ffi =
      TerminalConnectionManager::of(*context_).getExistingConnection(parsed->peerId);
  if (!ffi) co_return;
  const bool persistent =
      readSessionToggle(core(*context_), ffi->sessionId(), kToggleTerminalPersistent);
  if (persistent) {
    if (persistAll) co_return;
    const int count = peerTabCount ? *peerTabCount : tabsOfPeer(parsed->peerId);
    if (count <= 1) co_return;
  }
  // The page registers its model when it is made and unregisters it in its destructor, so this has
  // to be reached before the tab is removed. Afterwards the lookup gives null and no close is
  // requested.
  const QPointer<TerminalModel> model =
      ffi->model<SessionTerminals>().terminalModels().value(parsed->terminalId);
  if (model) co_await model->closeTerminal();
}

namespace {

// The tasks are already running when they arrive here, so awaiting them in turn takes about as
// long as the slowest, not the sum.
QCoro::Task<void> awaitAll(std::vector<QCoro::Task<void>> tasks) {
  for (QCoro::Task<void>& task : tasks) co_await std::move(task);
}

// One tab's decision during a close of all tabs; its failure is written, never passed on.
QCoro::Task<void> cleanupQuietly(QCoro::Task<void> task, QString key) {
  // Catching everything here keeps one failed tab from ending the wait in awaitAll for those after
  // it.
  try {
    co_await std::move(task);
  } catch (...) {
    debugPrint(QStringLiteral("[TerminalTabPage] Session cleanup failed for ") + key +
               QStringLiteral(": ") + exceptionText(std::current_exception()));
  }
}

}  // namespace

// Clears the window at once and waits for the close requests afterwards, for a limited time.
// closingAll_ stays set after the return, until addTerminalTab adds a tab again.
TiedTask<void> TerminalTabPage::closeAllTabs() {
  closingAll_ = true;
  QStringList keys;
  for (const TabInfo& tab : tabController().tabs()) keys << tab.key;
  // The decisions start (and their close requests leave) before the pages end.
  std::vector<QCoro::Task<void>> cleanups;
  for (const QString& key : keys) {
    // This tab's own closeTab is under way and makes the decision; a second one could close the
    // terminal twice.
    if (closingTabs_.contains(key)) continue;
    // No tab count is needed: with persistAll a persistent session returns before the count is
    // looked at.
    cleanups.push_back(cleanupQuietly(closeTerminalSessionIfNeeded(key, std::nullopt, true), key));
  }
  tabController().clear();
  if (cleanups.empty()) co_return;
  try {
    co_await withTimeLimit(awaitAll(std::move(cleanups)), kCloseAllLimit,
                           QStringLiteral("session cleanup"));
  } catch (const TimeLimitError&) {
    // Running out of time is not a failure to the caller, so the window can still close when a
    // peer does not answer.
    debugPrint(QStringLiteral("[TerminalTabPage] Session cleanup timed out for batch close"));
  }
}

// False keeps the window open, true lets it close. A single tab gets the connection-end note, two
// or more get the confirmation if that option is on, and a window without tabs closes without a
// question.
TiedTask<std::optional<bool>> TerminalTabPage::handleWindowCloseButton() {
  const int count = tabController().length();
  if (count == 1 && co_await desktopTryShowTabAuditDialogCloseCancelled(
                        tabController().tabs().first().key, &tabController()))
    co_return false;
  if (count >= 2 && context_) {
    if (readOption(*context_, kEnableConfirmClosingTabs)) {
      const bool confirmed = co_await closeConfirmDialog(context_);
      if (!confirmed) co_return false;
    }
  }
  co_await closeAllTabs();
  co_return true;
}

TiedTask<void> TerminalTabPage::closeWindowFromConnection() {
  co_await closeAllTabs();
  // Checked after the wait, since the context may have gone while the tabs were closing.
  if (context_ && windowId() >= 0)
    co_await WindowController::fromWindowId(*context_, windowId()).close();
}

// Reopens the peer's kept terminals as tabs beside one that is already open, which lends its
// connection values through addNewTerminal. With tab 2 open and ids 5, 2 and 3 given, it opens 3,
// pauses, then opens 5.
TiedTask<void> TerminalTabPage::restoreSessions(QString arguments) {
  nlohmann::json args;
  try {
    args = nlohmann::json::parse(arguments.toStdString());
    if (!args.is_object()) throw std::runtime_error("the arguments are not a JSON object");
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("Error parsing JSON arguments in _restoreSessions: ") +
               QString::fromUtf8(e.what()));
    co_return;
  }
  QList<int> ids;
  if (const auto it = args.find("persistent_sessions"); it != args.end() && it->is_array()) {
    for (const auto& entry : *it) {
      if (!entry.is_number_integer()) continue;
      const auto n = entry.get<int64_t>();
      // Checked in 64 bits before narrowing, so a number too large for int is dropped instead of
      // wrapping to some other terminal's.
      if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
        ids << int(n);
    }
  }
  std::sort(ids.begin(), ids.end());
  QString peerId;
  if (const auto it = args.find("peer_id"); it != args.end() && it->is_string())
    peerId = QString::fromStdString(it->get<std::string>());
  // Without a peer in the arguments, the peer of the selected tab is meant.
  if (peerId.isEmpty()) {
    const DesktopTabController& tabs = tabController();
    if (tabs.length() == 0 || tabs.selected() < 0 || tabs.selected() >= tabs.length()) {
      debugPrint(QStringLiteral("[TerminalTabPage] Skip restore: no selected tab"));
      co_return;
    }
    const std::optional<TabKey> key = parseTabKey(tabs.tabs()[tabs.selected()].key);
    if (!key) co_return;
    peerId = key->peerId;
  }
  // The terminal numbers that already have a tab. They are skipped below, and an empty set ends
  // the restore, as addNewTerminal would find no page to copy from.
  QSet<int> seeds;
  for (const TabInfo& tab : tabController().tabs()) {
    const qsizetype at = tab.key.lastIndexOf(QLatin1Char('_'));
    if (at <= 0 || tab.key.left(at) != peerId) continue;
    if (const std::optional<int> id = parseDecimalInt(tab.key.mid(at + 1))) seeds.insert(*id);
  }
  if (seeds.isEmpty()) {
    debugPrint(QStringLiteral("[TerminalTabPage] Skip restore: no seed tab for peer ") + peerId);
    co_return;
  }
  bool first = true;
  for (int id : ids) {
    if (seeds.contains(id)) continue;
    // No pause before the first tab actually opened; ids skipped above do not count.
    if (!first && context_) co_await context_->clock().sleep(kRestoreInterval);
    first = false;
    // Noted at once, so an id listed twice opens one tab.
    seeds.insert(id);
    addNewTerminal(peerId, id);
  }
}

// True only if the selected tab belongs to the peer. A tab of that peer in the background gives
// false, and the window is then not raised.
TiedTask<bool> TerminalTabPage::activate(QString peerId) {
  const std::optional<QString> selected = tabController().selectedKey();
  if (!selected) co_return false;
  const qsizetype at = selected->lastIndexOf(QLatin1Char('_'));
  if (at <= 0 || selected->left(at) != peerId) co_return false;
  if (context_) co_await windowOnTop(*context_, windowId());
  co_return true;
}

TiedTask<void> TerminalTabPage::newTerminal(QVariantMap params) {
  if (context_) co_await windowOnTop(*context_, windowId());
  addSessionTab(params);
}

// The filter sees the events of the whole application, so it passes on all but key presses to
// widgets of this window; a dialog that is a window of its own keeps its keys.
bool TerminalTabPage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  if (widget->window() != window()) return false;
  // At its first receiver; a key taken goes no further, and one that is not taken means nothing
  // here at the receivers it passes on to either.
  return handleKey(*static_cast<QKeyEvent*>(event));
}

// Returning true consumes the key, false lets it go on to the terminal. Masking to four modifiers
// drops the keypad flag, which arrow keys carry on some platforms and which would defeat the exact
// comparisons below.
bool TerminalTabPage::handleKey(const QKeyEvent& event) {
  const Qt::KeyboardModifiers mods = event.modifiers() & (Qt::ControlModifier | Qt::ShiftModifier |
                                                          Qt::AltModifier | Qt::MetaModifier);
  DesktopTabController& tabs = tabController();
  const int key = event.key();
  if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_T) {
    addNewTerminalForCurrentPeer();
    return true;
  }
  if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_W) {
    // With a single tab the key is not taken and goes to the terminal.
    if (tabs.length() <= 1) return false;
    if (const std::optional<QString> selected = tabs.selectedKey())
      spawn(closeTab(*selected), QStringLiteral("terminal tab close"));
    return true;
  }
  if (mods == Qt::AltModifier && (key == Qt::Key_Left || key == Qt::Key_Right)) {
    // At either end the target falls outside the tabs: there is no wrap-around, but the key is
    // still consumed, so the terminal never sees Alt with these arrows.
    const int target = tabs.selected() + (key == Qt::Key_Left ? -1 : 1);
    if (target >= 0 && target < tabs.length()) tabs.jumpTo(target);
    return true;
  }
  if (mods == Qt::ControlModifier && key >= Qt::Key_1 && key <= Qt::Key_9) {
    // Ctrl+1 is index 0. With three tabs, Ctrl+4 gives index 3, which has no tab, so the key goes
    // on to the terminal.
    const int index = key - Qt::Key_1;
    if (index >= tabs.length()) return false;
    tabs.jumpTo(index);
    return true;
  }
  return false;
}

// Gives null for a key that does not parse. The actions can run after this page or the menu has
// gone, so they hold guarded pointers.
QMenu* TerminalTabPage::tabMenu(const QString& key) {
  const std::optional<TabKey> parsed = parseTabKey(key);
  if (!parsed || !context_) return nullptr;
  auto* menu = new QMenu;
  const QString peerId = parsed->peerId;
  QPointer<TerminalTabPage> self(this);
  QPointer<QMenu> guard(menu);
  menu->addAction(translate(*context_, QStringLiteral("New tab")), [self, peerId, guard] {
    if (self) self->addNewTerminal(peerId);
    if (guard) guard->close();
  });
  menu->addSeparator();
  auto* check =
      new QCheckBox(translate(*context_, QStringLiteral("Keep terminal sessions on disconnect")));
  check->setContentsMargins(8, 2, 8, 2);
  const std::shared_ptr<FFI> ffi =
      context_->locator().get<FFI>(TerminalConnectionManager::locatorTag(peerId));
  QPointer<WindowContext> ctx = context_;
  if (ffi) {
    check->setChecked(
        readSessionToggle(core(*context_), ffi->sessionId(), kToggleTerminalPersistent));
    // The handler copies the session's id rather than the shared pointer, so an open menu does not
    // keep the session alive.
    const QUuid sessionId = ffi->sessionId();
    // clicked fires on the user's action and not on setChecked, so showing the stored state does
    // not flip it.
    QObject::connect(check, &QCheckBox::clicked, menu, [ctx, sessionId] {
      if (!ctx) return;
      spawn(flipSessionToggle(core(*ctx), sessionId, kToggleTerminalPersistent),
            QStringLiteral("session_toggle_option"));
    });
  } else {
    // Without a session there is no option to read or flip, so the box only shows.
    check->setEnabled(false);
  }
  auto* action = new QWidgetAction(menu);
  // The action takes ownership of the box, which has had no parent until here, and the menu owns
  // the action.
  action->setDefaultWidget(check);
  menu->addAction(action);
  return menu;
}

// The page is made without a parent, so its lifetime is up to whoever calls the registered
// factory.
SubWindowTabPage* makeTerminalTabPage(WindowContext& context, QVariantMap params) {
  return new TerminalTabPage(context, std::move(params));
}

namespace {

// The shell makes this feature's tab page from the module's loading on.
[[maybe_unused]] const bool kRegistered =
    registerSubWindowPageFactory(WindowType::Terminal, &makeTerminalTabPage);

}  // namespace

}  // namespace orvanta
