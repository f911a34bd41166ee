/*
 * Keeps a list of connected clients and a parallel row of tabs in step with the core, and mirrors
 * the core's ID, password and service settings for display. Two paths feed the list: core events
 * change single records at once, while a periodic poll compares the client count and has the whole
 * list read again when it differs. The poll also shows, hides or closes the connection-manager
 * window and starts a read of the password settings. A client's position in the list is also its
 * tab's position, so both are changed together. Functions that suspend may overlap with events and
 * other polls, so state is looked up again after a wait.
 */
#include "connection_manager/model/server_model.h"

#include <QTimer>
#include <chrono>

#include "base/debug_print.h"
#include "base/redact.h"
#include "connection_manager/model/chat_model.h"
#include "context/main_window_control.h"
#include "context/multi_window_helpers.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "context/window_roles.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/session_dialogs_api.h"

namespace orvanta {

namespace {

// At two polls a second, the empty-poll limit below amounts to about six and a half seconds
// without clients.
constexpr std::chrono::milliseconds kPollInterval{500};
constexpr std::chrono::milliseconds kCmHideDelay{3000};
// The 13th consecutive empty poll closes the connection-manager window.
constexpr int kEmptyPollsBeforeClose = 12;

const QString kGenerating = QStringLiteral("Generating ...");

}  // namespace

ServerModel::ServerModel(FFI& parent) : FfiSubModel(parent) {
  WindowContext& context = parent.context();
  // A session object made before the bridge (in a test) shows the untranslated text.
  const QString generating =
      context.platformFFI().hasFfiBind() ? translate(context, kGenerating) : kGenerating;
  generatingText_ = generating;
  serverId_.setText(generating);
  passwordText_ = generating;

  // The actions are stored as callbacks, so they hold a guarded pointer and look up the window
  // context when they run: once the model or its context is gone they do nothing. Show and hide
  // also do nothing until the window's start-up has installed its functions.
  QPointer<ServerModel> self(this);
  windowActions_.showCm = [self] {
    WindowContext* ctx = self ? self->windowContextOf() : nullptr;
    if (ctx && ctx->cmWindowState().show)
      spawn(ctx->cmWindowState().show(), QStringLiteral("showCmWindow"));
  };
  windowActions_.hideCm = [self] {
    WindowContext* ctx = self ? self->windowContextOf() : nullptr;
    if (ctx && ctx->cmWindowState().hide)
      spawn(ctx->cmWindowState().hide(), QStringLiteral("hideCmWindow"));
  };
  windowActions_.close = [self] {
    if (WindowContext* ctx = self ? self->windowContextOf() : nullptr)
      spawn(MainWindowControl::close(*ctx), QStringLiteral("close cm window"));
  };
  windowActions_.minimize = [self] {
    if (WindowContext* ctx = self ? self->windowContextOf() : nullptr)
      spawn(MainWindowControl::minimize(*ctx), QStringLiteral("minimize cm window"));
  };
  windowActions_.toFront = [self] {
    if (WindowContext* ctx = self ? self->windowContextOf() : nullptr)
      spawn(windowOnTop(*ctx, std::nullopt), QStringLiteral("windowOnTop"));
  };

  // The first poll waits for the options to be synchronised; the periodic one does not.
  QTimer::singleShot(0, this, [this] { spawn(firstPoll(), QStringLiteral("server model poll")); });
  // The callback captures a bare this, so the timer is held in a member and must not outlive the
  // model. A tick spawns its poll without waiting for the previous one, so two polls can be in
  // progress at the same time.
  pollTimer_ = context.clock().periodic(
      kPollInterval, [this] { spawn(timerCallback(), QStringLiteral("server model poll")); });
}

ServerModel::~ServerModel() = default;

// An action may be empty, since setWindowActions replaces the whole set and a caller need not fill
// in each field.
void ServerModel::run(const std::function<void()>& action) const {
  if (action) action();
}

// Tells whether this window's role is the one that manages connections. Without a context or a
// role the answer is false, and the window actions that depend on it are then skipped.
bool ServerModel::inCmWindow() const {
  WindowContext* ctx = windowContextOf();
  const WindowRole* role = ctx != nullptr ? roleOf(*ctx) : nullptr;
  return role != nullptr && role->managesConnections;
}

// Searches by connection id and gives -1 when there is none. The result also serves as an index
// into tabController_, which holds the tabs in the order of clients_.
int ServerModel::indexOf(int id) const {
  for (int i = 0; i < clients_.size(); ++i)
    if (clients_[i]->id == id) return i;
  return -1;
}

TiedTask<void> ServerModel::firstPoll() {
  WindowContext* ctx = windowContextOf();
  if (ctx == nullptr) co_return;
  // When the options did not synchronise, this early poll is dropped and the first periodic tick
  // does the work instead.
  const bool synced = co_await core(*ctx).optionSynced();
  if (synced) co_await timerCallback();
}

TiedTask<void> ServerModel::timerCallback() {
  WindowContext* ctx = windowContextOf();
  if (ctx == nullptr) co_return;
  const QString status = co_await core(*ctx).mainGetConnectStatus();
  const EventMap map = decodeEventObject(status);
  const auto num = map.find("status_num");
  // A malformed status ends this poll with an exception before the client check and the password
  // read; the next tick starts afresh.
  if (num == map.end() || !num->is_number_integer())
    throw EventValueError("\"status_num\" of the connect status is not an int");
  const int statusNum = num->get<int>();
  if (statusNum != connectStatusNum_) {
    connectStatusNum_ = statusNum;
    notifyListeners();
  }

  if (inCmWindow()) {
    // The context is fetched again because the pointer above dates from before a suspension. It
    // needs no null check here: inCmWindow() has just returned true, which requires a context.
    ctx = windowContextOf();
    // The core is given the model's count and answers with a value only when its own differs.
    // Equal counts do not prove equal clients; the events keep the records themselves current.
    const std::optional<QString> mismatch =
        co_await core(*ctx).cmCheckClientsLength(quint64(clients_.size()));
    if (!mismatch) {
      if (!clients_.isEmpty()) {
        emptyPollCount_ = 0;
        if (!keepCmHidden_) run(windowActions_.showCm);
      } else {
        run(windowActions_.hideCm);
        // The comparison uses the count before the increment: the first empty poll compares 0, the
        // 13th compares 12 and closes. Testing for equality makes the request once per empty
        // stretch, since later polls compare 13, 14 and so on. A poll that finds clients sets the
        // count back to 0; a mismatch leaves it as it is.
        if (emptyPollCount_++ == kEmptyPollsBeforeClose) run(windowActions_.close);
      }
    } else {
      debugPrint(QStringLiteral("clients not match!"));
      spawn(updateClientState(), QStringLiteral("updateClientState"));
    }
  }

  // Started on each poll that gets this far, in whatever window, and not awaited, so slow option
  // reads do not hold up the poll.
  spawn(updatePasswordModel(), QStringLiteral("updatePasswordModel"));
}

TiedTask<void> ServerModel::startService() {
  notifyListeners();
  FFI* session = parentFFI();
  if (session == nullptr) co_return;
  session->ffiModel().updateEventListener(session->sessionId(), QString());
  serviceStarted_ = true;
  co_await core(session->context()).mainStartService();
  spawn(updateClientState(), QStringLiteral("updateClientState"));
}

TiedTask<void> ServerModel::fetchID() {
  WindowContext* ctx = windowContextOf();
  if (ctx == nullptr) co_return;
  const QString id = co_await core(*ctx).mainGetMyId();
  // The ID is compared in its trimmed form, so a difference in formatting alone does not notify
  // the listeners.
  if (trimID(id) != serverId_.id()) {
    serverId_.setId(id);
    notifyListeners();
  }
}

TiedTask<void> ServerModel::updateClientState() {
  WindowContext* ctx = windowContextOf();
  if (ctx == nullptr) co_return;
  // A connection event that lands while the list is on its way makes the answer older than the
  // model: applying it would drop a client just added (and the chat that follows it). Ask again
  // then, a few times at most.
  const auto snapshot = [this] {
    // The records are serialised because clients_ holds shared references: a copied list would
    // show later changes to the same records and so compare equal.
    EventMap now = EventMap::array();
    for (const ClientRef& c : clients_) now.push_back(c->toJson());
    return now;
  };
  QString text;
  for (int attempt = 0;; ++attempt) {
    const EventMap asked = snapshot();
    text = co_await core(*ctx).cmGetClientsState();
    // Attempts 0 and 1 are repeated if the list changed during the wait; attempt 2 is accepted
    // regardless. That bounds the work to three requests even while clients keep arriving.
    if (attempt == 2 || snapshot() == asked) break;
  }
  EventMap list;
  try {
    list = decodeJson(text);
    if (!list.is_array()) throw EventValueError("the client list is not a JSON list");
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("Failed to decode clientsJson: '") + text +
               QStringLiteral("', error ") + errorText(e));
    // An unreadable answer leaves the present clients and tabs untouched, because nothing has been
    // cleared yet.
    co_return;
  }
  // Listeners hear of the re-read whenever the list differs, also at the same count: a client
  // replaced by another must not stay on the screen.
  const EventMap before = snapshot();
  // From here to the end there is no suspension, so no event can see the list half rebuilt. The
  // records are new objects: a ClientRef kept from before no longer belongs to the list.
  clients_.clear();
  tabController_.clear();
  for (const EventMap& element : list) {
    try {
      ClientRef client = Client::fromJson(element);
      clients_.append(client);
      // Decoding fails per element, so one bad record is logged and skipped while the others still
      // get their tabs.
      addTab(client);
    } catch (const std::exception& e) {
      debugPrint(QStringLiteral("Failed to decode clientJson '") + fromStd(element.dump()) +
                 QStringLiteral("', error ") + errorText(e));
    }
  }
  if (inCmWindow()) {
    if (clients_.isEmpty()) {
      run(windowActions_.hideCm);
    } else if (!keepCmHidden_) {
      run(windowActions_.showCm);
    }
  }
  if (before != snapshot()) notifyListeners();
}

// Appends the client's tab and must follow the append to clients_ to keep the positions equal.
// Bringing the window forward is put off to the next event-loop turn, so the caller finishes
// updating the list first. An authorized client also starts the delayed minimise, and finally the
// chat model learns which connection id now belongs to the peer.
void ServerModel::addTab(const ClientRef& client) {
  TabInfo tab;
  tab.key = QString::number(client->id);
  tab.label = client->name;
  tab.closable = false;
  tab.onTap = [] {};
  if (cardBuilder) tab.page = cardBuilder(client);
  tabController_.add(std::move(tab));

  QPointer<ServerModel> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self && !self->keepCmHidden_) self->run(self->windowActions_.toFront);
  });

  if (client->authorized) {
    WindowContext* ctx = windowContextOf();
    // One timer: a later authorized client replaces (and so cancels) an earlier one's, so that
    // the window's cancel reaches whichever is pending.
    if (ctx != nullptr) {
      cmHiddenTimer_ = ctx->clock().singleShot(kCmHideDelay, [self] {
        if (!self) return;
        // The hidden flag is read when the timer fires, so a change made during the three seconds
        // counts.
        if (!self->keepCmHidden_) self->run(self->windowActions_.minimize);
        self->cmHiddenTimer_ = ClockTimer();
      });
    }
  }

  if (FFI* session = parentFFI())
    session->model<ChatModel>().updateConnIdOfKey(MessageKey(client->peerId, client->id));
}

// Handles both a request to connect and an approved connection. A client with a new id is added. A
// known, unauthorized one that arrives authorized is upgraded in place and goes on to addTab. In
// the remaining cases only the privacy mode is refreshed and the function returns early, without
// touching tabs or window.
void ServerModel::addConnection(const EventMap& event) {
  try {
    const std::optional<QString> text = eventText(event, "client");
    if (!text) throw EventValueError("\"client\" is not a text");
    ClientRef client = Client::fromJson(decodeJson(*text));
    const int index = indexOf(client->id);
    if (client->authorized) {
      if (FFI* session = parentFFI())
        session->dialogs().dismissByTag(getLoginDialogTag(client->id));
      if (index < 0) {
        clients_.append(client);
      } else if (clients_[index]->authorized) {
        clients_[index]->privacyMode = client->privacyMode;
        notifyListeners();
        return;
      } else {
        clients_[index]->authorized = true;
        clients_[index]->privacyMode = client->privacyMode;
      }
    } else {
      if (index >= 0) {
        clients_[index]->privacyMode = client->privacyMode;
        notifyListeners();
        return;
      }
      clients_.append(client);
    }
    addTab(client);
    // A peer that connects again replaces its old, disconnected card.
    for (int i = 0; i < clients_.size(); ++i) {
      if (clients_[i]->disconnected && clients_[i]->peerId == client->peerId) {
        // The same index is removed from both lists to keep them aligned. The loop stops there, as
        // the removal has shifted the later positions.
        clients_.removeAt(i);
        tabController_.remove(i);
        break;
      }
    }
    if (inCmWindow() && !keepCmHidden_) run(windowActions_.showCm);
    notifyListeners();
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("Failed to call loginRequest,error:") + errorText(e));
  }
}

void ServerModel::onClientRemove(const EventMap& event) {
  try {
    const int id = eventDecimalInt(event, "id");
    // A missing "close" compares unequal to "true", so the client then stays listed as
    // disconnected. addConnection later removes such a card when the same peer returns.
    const bool close = eventText(event, "close") == QStringLiteral("true");
    const int index = indexOf(id);
    if (index >= 0) {
      if (close) {
        clients_.removeAt(index);
        tabController_.remove(index);
      } else {
        clients_[index]->disconnected = true;
      }
      if (FFI* session = parentFFI()) session->dialogs().dismissByTag(getLoginDialogTag(id));
    }
    if (inCmWindow() && clients_.isEmpty()) run(windowActions_.hideCm);
    notifyListeners();
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("onClientRemove failed,error:") + errorText(e));
  }
}

void ServerModel::updateVoiceCallState(const EventMap& event) {
  try {
    const std::optional<QString> text = eventText(event, "client");
    if (!text) throw EventValueError("\"client\" is not a text");
    const ClientRef client = Client::fromJson(decodeJson(*text));
    const int index = indexOf(client->id);
    // An update for a connection that is not in the list is dropped without notifying; it does not
    // add a client.
    if (index < 0) return;
    clients_[index]->inVoiceCall = client->inVoiceCall;
    clients_[index]->incomingVoiceCall = client->incomingVoiceCall;
    if (client->incomingVoiceCall) {
      QPointer<ServerModel> self(this);
      QTimer::singleShot(0, this, [self] {
        if (self) self->run(self->windowActions_.toFront);
      });
    }
    notifyListeners();
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("updateVoiceCallState failed: ") + errorText(e));
  }
}

void ServerModel::setShowElevation(bool show) {
  if (show == showElevation_) return;
  showElevation_ = show;
  notifyListeners();
}

TiedTask<void> ServerModel::sendLoginResponse(ClientRef client, bool accept) {
  WindowContext* ctx = windowContextOf();
  if (ctx == nullptr || !client) co_return;
  spawn(core(*ctx).cmLoginRes(client->id, accept), QStringLiteral("cm_login_res"));
  // A re-read of the list since the click made a new record for the same connection: the
  // answer changes the record the list holds now.
  const int index = indexOf(client->id);
  if (accept) {
    // The list's record and the caller's may be two objects after a re-read, so both are marked:
    // the list for the model, the caller's for whatever still displays it.
    if (index >= 0) clients_[index]->authorized = true;
    client->authorized = true;
    notifyListeners();
  } else {
    if (index >= 0) {
      tabController_.remove(index);
      clients_.removeAt(index);
    }
  }
}

TiedTask<void> ServerModel::closeAll() {
  WindowContext* ctx = windowContextOf();
  if (ctx == nullptr) co_return;
  std::vector<QCoro::Task<void>> closes;
  // All the close requests are started before the first is awaited, so they run side by side. It
  // also means clients_ is not iterated across a suspension, during which an event could alter it.
  for (const ClientRef& c : clients_) closes.push_back(core(*ctx).cmCloseConnection(c->id));
  for (QCoro::Task<void>& close : closes) co_await std::move(close);
  clients_.clear();
  tabController_.clear();
}

void ServerModel::jumpTo(int id) {
  tabController_.jumpTo(indexOf(id));
}

// Connection 7 gives "LOGIN7". addConnection and onClientRemove dismiss the request's dialog by
// this tag, so a dialog must be opened under the same one.
QString ServerModel::getLoginDialogTag(int id) {
  return QStringLiteral("LOGIN") + QString::number(id);
}

// The fallback is applied on reading; the member keeps the stored text, so updatePasswordModel
// compares like with like when looking for changes.
QString ServerModel::verificationMethod() const {
  static const QStringList known{QStringLiteral("use-temporary-password"),
                                 QStringLiteral("use-permanent-password"),
                                 QStringLiteral("use-both-passwords")};
  return known.contains(verificationMethod_) ? verificationMethod_
                                             : QStringLiteral("use-both-passwords");
}

QString ServerModel::temporaryPasswordLength() const {
  static const QStringList known{QStringLiteral("6"), QStringLiteral("8"), QStringLiteral("10")};
  const QString stored = temporaryPasswordLength_.value_or(QString());
  return known.contains(stored) ? stored : QStringLiteral("6");
}

// This setter and the ones below write the option and leave the model's copy alone. The copy
// follows, with its notification, when a later updatePasswordModel reads the option back.
TiedTask<void> ServerModel::setVerificationMethod(QString value) {
  if (WindowContext* ctx = windowContextOf())
    co_await writeOption(*ctx, kVerificationMethod, value);
}

TiedTask<void> ServerModel::setTemporaryPasswordLength(QString value) {
  if (WindowContext* ctx = windowContextOf())
    co_await writeOption(*ctx, kTemporaryPasswordLength, value);
}

TiedTask<void> ServerModel::setApproveMode(QString value) {
  if (WindowContext* ctx = windowContextOf()) co_await writeOption(*ctx, kApproveMode, value);
}

TiedTask<void> ServerModel::switchAllowNumericOneTimePassword() {
  if (WindowContext* ctx = windowContextOf())
    co_await writeOption(*ctx, kAllowNumericOneTimePassword, !allowNumericOneTimePassword_);
}

TiedTask<void> ServerModel::updatePasswordModel() {
  WindowContext* ctx = windowContextOf();
  if (ctx == nullptr) co_return;
  Pendrell& core = orvanta::core(*ctx);
  // The six reads go to the core at once and are taken in their order: one round trip to the
  // core's threads instead of six in a row (the home screen waits for the password at start).
  QCoro::Task<QString> passwordRead = core.mainGetTemporaryPassword();
  TiedTask<QString> methodRead = loadOption(*ctx, kVerificationMethod);
  TiedTask<QString> lengthRead = loadOption(*ctx, kTemporaryPasswordLength);
  TiedTask<QString> approveRead = loadOption(*ctx, kApproveMode);
  TiedTask<bool> numericRead = loadOption(*ctx, kAllowNumericOneTimePassword);
  TiedTask<bool> stoppedRead = loadOption(*ctx, kStopService);
  const QString password = co_await std::move(passwordRead);
  const QString method = co_await std::move(methodRead);
  const QString length = co_await std::move(lengthRead);
  const QString approve = co_await std::move(approveRead);
  const bool numeric = co_await std::move(numericRead);

  bool changed = false;
  if (approve != approveMode_) {
    approveMode_ = approve;
    changed = true;
  }
  const bool stopped = co_await std::move(stoppedRead);
  // Taken after the last suspension, so an overlapping run cannot change the text between this
  // copy and the comparison below.
  const QString before = passwordText_;
  if (stopped != serviceStopped_) {
    serviceStopped_ = stopped;
    changed = true;
  }
  // The dash replaces the password when the service is stopped, only the permanent password
  // counts, or approval is by click. Otherwise a non-empty password is shown. An empty one leaves
  // the text as it was, so the "Generating ..." text stays until a password exists.
  if (stopped || method == QLatin1String("use-permanent-password") ||
      approveMode_ == QLatin1String("click")) {
    passwordText_ = QStringLiteral("-");
  } else if (password != passwordText_ && !password.isEmpty()) {
    passwordText_ = password;
  }
  if (passwordText_ != before) changed = true;
  if (method != verificationMethod_) {
    verificationMethod_ = method;
    changed = true;
  }
  if (length != temporaryPasswordLength_) {
    // The first read after construction only stores the length; any later change makes a
    // password of the new length, also a change away from the unset (empty) length.
    if (temporaryPasswordLength_.has_value()) {
      ctx = windowContextOf();
      spawn(orvanta::core(*ctx).mainUpdateTemporaryPassword(),
            QStringLiteral("main_update_temporary_password"));
    }
    temporaryPasswordLength_ = length;
    changed = true;
  }
  if (numeric != allowNumericOneTimePassword_) {
    allowNumericOneTimePassword_ = numeric;
    changed = true;
  }
  if (changed) notifyListeners();
}

}  // namespace orvanta
