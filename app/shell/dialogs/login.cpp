/*
 * Logs a user in through a dialog that takes a user name and password or starts a login with an
 * identity provider; a second dialog asks for a code when the answer calls for one. Both dialogs
 * keep a shared state object whose fields are changed by coroutines and slots and copied into the
 * widgets by refresh(). Passwords go through onLogin to handleLoginResponse; a provider's login is
 * polled from the core until an auth body arrives, which ends in handleLoginResponse too. A dialog
 * can go during a wait, so widgets are held by QPointer and a closed flag stops resumed code.
 */
#include "shell/dialogs/login.h"

#include <QAction>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSvgRenderer>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>
#include <vector>

#include "account/model/user_model.h"
#include "base/assets.h"
#include "base/clock.h"
#include "base/debug_print.h"
#include "base/redact.h"
#include "base/spawn.h"
#include "bridge/pendrell.h"
#include "context/http_service.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/translation.h"
#include "context/url_launcher.h"
#include "context/window_context.h"
#include "session/ffi.h"
#include "shell/dialogs/custom_alert_dialog.h"
#include "shell/dialogs/dialog_button.h"
#include "shell/dialogs/dialog_fields.h"
#include "shell/dialogs/dialog_parts.h"
#include "shell/dialogs/overlay_dialog_manager.h"
#include "shell/widgets/plain_text.h"
#include "shell/widgets/view_helpers.h"

namespace orvanta {

namespace {

// Stands in activeProvider for the user name and password login, so that one field tells which
// kind of login is running.
constexpr char kPendrell[] = "pendrell";
constexpr int kButtonWidth = 200;

// Turns an exception into the text shown under an input field. A RequestException brings its own
// error text, which is translated; the what() text of other exceptions goes through redactSecrets
// first, because it ends up on screen.
QString failureText(const std::exception& e, WindowContext& context) {
  if (const auto* refusal = dynamic_cast<const RequestException*>(&e))
    return translate(context, refusal->error());
  return QStringLiteral("Unknown Error: ") + redactSecrets(QString::fromUtf8(e.what()));
}

// A missing key and a value that is not a string both give an empty string, so callers test
// isEmpty() and need no type check of their own.
QString jsonTextOr(const AccountJson& map, const char* key) {
  auto it = map.find(key);
  return it != map.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                            : QString();
}

// One identity provider's button and status.
struct ProviderState {
  // Compared with LoginState::activeProvider to tell whether this provider's login is the running
  // one, and sent to the core as the provider to log in with.
  QString name;
  // SVG source from the server's option; when empty, providerIcon loads an asset chosen by the
  // icon key.
  QString svg;
  QString stateText;
  QString failureText;
  // The address already dealt with in this login attempt. While it is set, later polls do not open
  // a page again; resetState clears it for the next attempt.
  QString openedUrl;
  ClockTimer pollTimer;
  // The widgets belong to Qt's parent tree and may be destroyed before this struct, so these
  // pointers turn null by themselves and refresh() tests them one by one.
  QPointer<QPushButton> button;
  QPointer<QWidget> status;
  QPointer<QLabel> stateLabel;
  QPointer<QWidget> failureBox;
  QPointer<QLabel> failureLabel;
  QPointer<QPushButton> cancel;

  void resetState() {
    stateText.clear();
    failureText.clear();
    openedUrl.clear();
  }
};

// State of one login dialog. It must be owned by a shared_ptr, as loginDialog does, because
// buildProviders calls weak_from_this(). Slots and timers keep weak references, while a running
// onLogin holds a strong one until it ends.
struct LoginState : std::enable_shared_from_this<LoginState> {
  WindowContext* context = nullptr;
  // Empty until the builder runs; close() before that point just sets the flag.
  std::optional<DialogHandle> handle;
  bool closed = false;
  QPointer<DialogTextField> user;
  QPointer<PasswordWidget> password;
  QPointer<QProgressBar> progress;
  QPointer<QPushButton> loginButton;
  QPointer<QWidget> providersBox;
  std::optional<QString> userNameError;
  std::optional<QString> passwordError;
  bool inProgress = false;
  // Empty when no login runs, kPendrell during a password login, otherwise the name of the
  // provider whose login is running. refresh() derives from it which buttons are enabled and which
  // status is shown.
  QString activeProvider;
  QVariantList providerOptions;
  // Held by unique_ptr so that the address of a ProviderState stays the same when the vector
  // grows; slots and poll callbacks keep raw pointers to these objects.
  std::vector<std::unique_ptr<ProviderState>> providers;
  ClockTimer focusTimer;

  // The first call wins: later ones return at once, so the handle is closed through here at most
  // once. The flag is set before the handle is used, and the polls stop because their answers
  // would have no dialog to go to.
  void close(bool result) {
    if (closed) return;
    closed = true;
    for (auto& p : providers) p->pollTimer.cancel();
    if (handle) handle->close(QVariant(result));
  }
  void refresh();
  void buildProviders();
};

// Brings the widgets in line with the fields and can be called at any time, even before the
// widgets exist. Code that changes a field shown on screen calls this afterwards, as nothing
// watches the fields.
void LoginState::refresh() {
  if (user) user->setErrorText(userNameError);
  if (password) password->field()->setErrorText(passwordError);
  if (progress) progress->setVisible(inProgress);
  // Enabled when no login runs and also during a password login; a running provider login disables
  // it.
  if (loginButton)
    loginButton->setEnabled(activeProvider.isEmpty() || activeProvider == QLatin1String(kPendrell));
  for (auto& p : providers) {
    // Starting another login wipes the old failures of the remaining providers. This has to come
    // before the visibility below is worked out: with "github" active, a failure left on "gitlab"
    // is cleared here and its status box is hidden in the same pass.
    if (!activeProvider.isEmpty() && activeProvider != p->name) p->failureText.clear();
    const bool mine = activeProvider == p->name;
    if (p->button) p->button->setEnabled(activeProvider.isEmpty() || mine);
    // A failed provider is no longer the active one, so its status stays visible because of the
    // failure text alone.
    if (p->status) p->status->setVisible(!p->failureText.isEmpty() || mine);
    if (p->stateLabel) {
      // A failure takes the place of the progress text; the two are not shown together.
      p->stateLabel->setVisible(!p->stateText.isEmpty() && p->failureText.isEmpty());
      p->stateLabel->setText(p->stateText.isEmpty() ? QString()
                                                    : translate(*context, p->stateText));
    }
    if (p->failureBox) p->failureBox->setVisible(!p->failureText.isEmpty());
    if (p->failureLabel)
      p->failureLabel->setText(p->failureText.isEmpty() ? QString()
                                                        : translate(*context, p->failureText));
    if (p->cancel) p->cancel->setVisible(mine);
  }
}

// The address of a provider's login page opens only when it is a web address.
void openAuthUrl(WindowContext& context, const QString& url) {
  // A relative address or plain text has an empty scheme and is refused along with schemes such as
  // "file".
  const QString scheme = QUrl(url).scheme().toLower();
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
    openUrl(context, url);
    return;
  }
  // Just the scheme is logged, cut to 20 characters, which keeps the rest of the address out of
  // the log.
  debugPrint(QStringLiteral("The identity provider's address is not a web address, not opened "
                            "(scheme \"%1\")")
                 .arg(scheme.left(20)));
}

TiedTask<void> handleLoginResponse(Tied<WindowContext> ctx, std::shared_ptr<LoginState> state,
                                   LoginResponse response, bool storeToken, bool closeOnSuccess);

// An identity provider's login answer: the login dialog closes with true and the answer is
// handled. An answer that does not read as a login answer keeps the dialog open with "Failed"
// in the provider's status (and logs only the error: the body holds the token).
bool handleAuthBody(const std::shared_ptr<LoginState>& state, ProviderState& provider,
                    const AccountJson& body) {
  FFI* global = state->context->globalFFI();
  std::optional<LoginResponse> response;
  try {
    // Thrown inside the try so that a window without a session object takes the same route as an
    // unreadable body: a log line and "Failed" in the provider's status.
    if (global == nullptr) throw std::runtime_error("the window has no session object");
    response = global->model<UserModel>().getLoginResponseFromAuthBody(body);
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("Failed to parse oidc login body: ") +
               redactSecrets(QString::fromUtf8(e.what())));
    provider.failureText = QStringLiteral("Failed");
    return false;
  }
  // The dialog is closed before the answer is handled, so a verification dialog that the answer
  // asks for does not appear on top of it. Both flags passed on are false: handleLoginResponse
  // then neither stores the token nor closes anything.
  state->close(true);
  spawn(handleLoginResponse(state->context, state, *response, false, false),
        QStringLiteral("oidc login"));
  return true;
}

// Tied to the window; the dialog's state is held only between the waits, so that closing the
// dialog lets it go.
TiedTask<void> updateState(Tied<WindowContext> ctx, std::weak_ptr<LoginState> weak,
                           ProviderState* provider) {
  // One poll step, called by the timer that armPoll sets. The provider pointer must not be
  // followed until the check after the wait has found it among the current providers.
  std::shared_ptr<LoginState> state = weak.lock();
  if (!state || state->closed) co_return;
  // Lets go of the strong reference before the wait; otherwise a slow answer would keep the state
  // of a closed dialog alive.
  state.reset();
  QString text;
  try {
    text = co_await core(*ctx).mainAccountAuthResult();
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("main_account_auth_result failed: ") +
               redactSecrets(QString::fromUtf8(e.what())));
    // A failed poll changes nothing and leaves the timer running, so the next tick asks again.
    co_return;
  }
  state = weak.lock();
  if (!state || state->closed) co_return;
  // The provider may have gone with a rebuild of the buttons.
  bool known = false;
  // Compares addresses without following the pointer, since the object behind it may already be
  // destroyed.
  for (auto& p : state->providers) known |= p.get() == provider;
  if (!known || text.isEmpty()) co_return;
  // With exceptions switched off, the parser reports bad input as a discarded value, which the
  // next test catches.
  const AccountJson answer = AccountJson::parse(text.toStdString(), nullptr, false);
  if (answer.is_discarded()) {
    debugPrint(QStringLiteral("main_account_auth_result: the answer is not JSON"));
    co_return;
  }
  if (!answer.is_object()) co_return;
  const QString stateMsg = jsonTextOr(answer, "state_msg");
  const QString failedMsg = jsonTextOr(answer, "failed_msg");
  // A poll that changes neither text stops here, so the address and the auth body are read just
  // when the answer brings a new state or failure text.
  if (stateMsg == provider->stateText && failedMsg == provider->failureText) co_return;
  const QString url = jsonTextOr(answer, "url");
  const auto launched = answer.find("url_launched");
  // A missing or non-boolean flag counts as false, which means the page is opened from here.
  const bool urlLaunched =
      launched != answer.end() && launched->is_boolean() && launched->get<bool>();
  // The address is remembered even if the core has already opened it or openAuthUrl refused it, so
  // it is dealt with once per attempt.
  if (provider->openedUrl.isEmpty() && !url.isEmpty()) {
    if (!urlLaunched) openAuthUrl(*ctx, url);
    provider->openedUrl = url;
  }
  provider->stateText = stateMsg;
  provider->failureText = failedMsg;
  // A failure ends the attempt: clearing activeProvider lets refresh() enable the other buttons
  // again, and the poll stops.
  if (!failedMsg.isEmpty()) {
    state->activeProvider.clear();
    provider->pollTimer.cancel();
  }
  const auto body = answer.find("auth_body");
  // An auth body ends the polling whether or not it can be read. When handleAuthBody accepts it
  // the dialog is already closed and there is nothing to refresh; otherwise the refresh below
  // shows the failure text it has set.
  if (body != answer.end() && !body->is_null()) {
    provider->pollTimer.cancel();
    state->activeProvider.clear();
    if (handleAuthBody(state, *provider, *body)) co_return;
  }
  state->refresh();
}

// Polls the core's state of the provider's login every second until it ends.
void armPoll(const std::weak_ptr<LoginState>& weak, ProviderState* provider,
             WindowContext& context) {
  // The timer callback can outlast the window, so it carries a QPointer in place of the reference.
  QPointer<WindowContext> ctx(&context);
  provider->pollTimer = context.clock().periodic(kAuthPollInterval, [ctx, weak, provider] {
    spawn(updateState(ctx, weak, provider), QStringLiteral("account auth state"));
  });
}

// Tied to the window: the dialog's state is held only between the waits.
TiedTask<void> startProviderLogin(Tied<WindowContext> ctx, std::weak_ptr<LoginState> weak,
                                  ProviderState* provider) {
  std::shared_ptr<LoginState> state = weak.lock();
  if (!state) co_return;
  provider->resetState();
  state->activeProvider = provider->name;
  state->refresh();
  // Copied before the wait, because the provider may be destroyed by the time the name is compared
  // below.
  const QString name = provider->name;
  state.reset();
  try {
    // An exception here is logged and the poll is still armed; what the dialog shows next comes
    // from the core's answers.
    co_await core(*ctx).mainAccountAuth(name, true);
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("main_account_auth failed: ") +
               redactSecrets(QString::fromUtf8(e.what())));
  }
  state = weak.lock();
  // The user may have pressed Cancel or started another login during the wait; activeProvider then
  // differs from the saved name, and arming the poll would revive a login that was given up.
  if (!state || state->closed || state->activeProvider != name) co_return;
  bool known = false;
  for (auto& p : state->providers) known |= p.get() == provider;
  if (!known) co_return;
  armPoll(weak, provider, *ctx);
}

// The dialog is reset at once, without waiting for the core: the cancel request is sent off last
// and its outcome does not affect the buttons.
void cancelProviderLogin(const std::shared_ptr<LoginState>& state, ProviderState& provider) {
  state->activeProvider.clear();
  provider.pollTimer.cancel();
  provider.resetState();
  state->refresh();
  Pendrell* core = &orvanta::core(*state->context);
  spawnCall([core] { return core->mainAccountAuthCancel(); },
            QStringLiteral("main_account_auth_cancel"));
}

QWidget* providerIcon(const ProviderState& provider, const QString& iconKey) {
  QSvgRenderer renderer;
  if (provider.svg.isEmpty()) {
    renderer.load(assetPath(oidcIconAsset(iconKey)));
  } else {
    renderer.load(provider.svg.toUtf8());
  }
  QPixmap pixmap(40, 40);
  pixmap.fill(Qt::transparent);
  // Data that is not valid SVG leaves the pixmap transparent, so the button keeps its layout with
  // an empty space where the icon would be.
  if (renderer.isValid()) {
    QPainter painter(&pixmap);
    renderer.render(&painter);
  }
  // 40 device pixels at a ratio of 2.0 make a logical size of 20 by 20, which matches the fixed
  // size of the label and stays sharp on high-density screens.
  pixmap.setDevicePixelRatio(2.0);
  auto* icon = plainLabel();
  icon->setObjectName(QStringLiteral("oidc-icon"));
  icon->setPixmap(pixmap);
  icon->setFixedSize(20, 20);
  // The icon lies on top of the button; without this a click on it would not reach the button.
  icon->setAttribute(Qt::WA_TransparentForMouseEvents);
  return icon;
}

// Rebuilds the provider buttons from providerOptions. It is called when the dialog is built and
// again when the server's options arrive, in either order, and returns early while the box does
// not exist.
void LoginState::buildProviders() {
  if (!providersBox) return;
  // The timers are stopped before their owners are destroyed, because the poll callbacks hold raw
  // pointers to these objects.
  for (auto& p : providers) p->pollTimer.cancel();
  providers.clear();
  auto* layout = providersBox->layout();
  // takeAt hands over the layout item but not its widget, so both are disposed of separately. The
  // widgets go through deleteLater, which is the careful way while one of them may still be
  // handling an event.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  // Options whose "name" is no text (or whose "icon" is neither text nor absent) are skipped.
  QList<std::pair<QString, QString>> options;
  for (const QVariant& o : providerOptions) {
    const QVariantMap map = o.toMap();
    const QVariant name = map.value(QStringLiteral("name"));
    const QVariant icon = map.value(QStringLiteral("icon"));
    if (name.typeId() != QMetaType::QString) continue;
    // An option with the name "okta" and no icon is kept and gets an empty svg; one whose icon is
    // a number is dropped. If no option is left, the whole box is hidden, including the "or" line.
    if (icon.isValid() && !icon.isNull() && icon.typeId() != QMetaType::QString) continue;
    options.append({name.toString(), icon.toString()});
  }
  providersBox->setVisible(!options.isEmpty());
  if (options.isEmpty()) return;
  auto* orLabel = plainLabel(translate(*context, QStringLiteral("or")));
  orLabel->setObjectName(QStringLiteral("login-or"));
  orLabel->setAlignment(Qt::AlignHCenter);
  layout->addWidget(orLabel);
  std::weak_ptr<LoginState> weak = weak_from_this();
  for (qsizetype i = 0; i < options.size(); ++i) {
    auto provider = std::make_unique<ProviderState>();
    provider->name = options[i].first;
    provider->svg = options[i].second;
    // The slots below keep this raw pointer. It stays valid after the move into the vector, since
    // the object itself does not move.
    ProviderState* raw = provider.get();
    const OidcProviderBranding branding = oidcProviderBranding(raw->name);
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("oidc-") + raw->name);
    column->setFixedWidth(kButtonWidth);
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(0, 4, 0, 4);
    auto* button = new QPushButton;
    button->setObjectName(QStringLiteral("oidc-button"));
    button->setFixedSize(kButtonWidth, 36);
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(8, 0, 8, 0);
    row->addWidget(providerIcon(*raw, branding.iconKey));
    // The label goes to translate in braces: the name "azure" gives "Continue with {Microsoft}".
    auto* label = plainLabel(
        translate(*context, QStringLiteral("Continue with {%1}").arg(branding.buttonLabel)));
    label->setObjectName(QStringLiteral("oidc-label"));
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(label, 1);
    // The colour is derived from the name, with an alpha of 127 out of 255. HexArgb keeps that
    // alpha in the style sheet, where 127 appears as the leading 7f; a plain #rrggbb name would
    // lose it.
    const QColor color = str2color(raw->name, 127);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; }"
                                         "QPushButton:disabled { background: #9e9e9e; }")
                              .arg(color.name(QColor::HexArgb)));
    v->addWidget(button);
    raw->button = button;
    auto* status = new QWidget;
    auto* sv = new QVBoxLayout(status);
    sv->setContentsMargins(0, 0, 0, 0);
    auto* stateLabel = plainLabel();
    stateLabel->setObjectName(QStringLiteral("oidc-state"));
    // Lets the user select and copy the text, as with the failure label below.
    stateLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stateLabel->setWordWrap(true);
    sv->addWidget(stateLabel);
    auto* failureBox = new QWidget;
    auto* fh = new QHBoxLayout(failureBox);
    fh->setContentsMargins(6, 4, 6, 4);
    auto* failureLabel = plainLabel();
    failureLabel->setObjectName(QStringLiteral("oidc-failure"));
    failureLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    failureLabel->setWordWrap(true);
    failureBox->setStyleSheet(QStringLiteral("background: rgba(176, 0, 32, 77); color: #b00020;"));
    fh->addWidget(failureLabel, 1);
    sv->addWidget(failureBox);
    v->addWidget(status);
    auto* cancel = new QPushButton(translate(*context, QStringLiteral("Cancel")));
    cancel->setObjectName(QStringLiteral("oidc-cancel"));
    cancel->setFlat(true);
    v->addWidget(cancel, 0, Qt::AlignLeft);
    raw->status = status;
    raw->stateLabel = stateLabel;
    raw->failureBox = failureBox;
    raw->failureLabel = failureLabel;
    raw->cancel = cancel;
    QObject::connect(button, &QPushButton::clicked, button, [weak, raw, ctx = context] {
      spawn(startProviderLogin(ctx, weak, raw), QStringLiteral("account auth"));
    });
    QObject::connect(cancel, &QPushButton::clicked, cancel, [weak, raw] {
      if (auto s = weak.lock()) cancelProviderLogin(s, *raw);
    });
    layout->addWidget(column);
    // Dividers stand between providers and not after the last: three options get two lines.
    if (i + 1 < options.size()) {
      auto* divider = new QFrame;
      divider->setFrameShape(QFrame::HLine);
      layout->addWidget(divider);
    }
    providers.push_back(std::move(provider));
  }
  refresh();
}

// Tied to the window, which may go while the token is stored or the code asked for.
TiedTask<void> handleLoginResponse(Tied<WindowContext> ctx, std::shared_ptr<LoginState> state,
                                   LoginResponse response, bool storeToken, bool closeOnSuccess) {
  // Common end of both login paths. storeToken and closeOnSuccess are true for a password login
  // and false for a provider's login, whose dialog is closed before this runs.
  if (response.type == QLatin1String("access_token")) {
    if (!response.accessToken) co_return;
    if (storeToken) {
      co_await writeOption(ctx, kAccessToken, *response.accessToken);
      // Without a user in the answer an empty JSON object is written, which replaces what an
      // earlier login had stored.
      const AccountJson user = response.user ? response.user->toJson() : AccountJson::object();
      co_await writeOption(ctx, kUserInfo, QString::fromStdString(user.dump()));
    }
    if (closeOnSuccess) state->close(true);
    co_return;
  }
  if (response.type == QLatin1String("email_check")) {
    // No tfaType or "email_check" asks for the e-mailed code, "tfa_check" for a two-factor code.
    // Any other value, say "sms", is reported under the password field and no verification dialog
    // opens.
    bool isEmailCode = true;
    if (response.tfaType == QLatin1String("tfa_check")) {
      isEmailCode = false;
    } else if (response.tfaType && *response.tfaType != QLatin1String("email_check")) {
      state->passwordError = QStringLiteral("Failed, bad tfa type from server");
      state->refresh();
      co_return;
    }
    // The busy bar is switched off first, because the wait that follows is for the user and not
    // for the server.
    state->inProgress = false;
    state->refresh();
    const std::optional<bool> verified = co_await verificationCodeDialog(
        ctx, response.user, response.secret.value_or(QString()), isEmailCode);
    // Cancelling the verification gives none, so the login dialog stays open for another try.
    if (verified == true && closeOnSuccess) state->close(true);
    co_return;
  }
  state->passwordError = QStringLiteral("Failed, bad response from server");
  state->refresh();
}

// Tied to the window: a login whose window goes while it waits ends there.
TiedTask<void> onLogin(Tied<WindowContext> ctx, std::shared_ptr<LoginState> state) {
  // Both inputs are read before the first wait, while the widgets are known to exist.
  if (!state->user || !state->password) co_return;
  const QString name = state->user->text();
  const QString password = state->password->controller()->text();
  // Blanks count as content.
  if (name.isEmpty()) {
    state->userNameError = translate(*ctx, QStringLiteral("Username missed"));
    state->refresh();
    co_return;
  }
  if (password.isEmpty()) {
    state->passwordError = translate(*ctx, QStringLiteral("Password missed"));
    state->refresh();
    co_return;
  }
  // Marks a password login as running: refresh() disables the provider buttons, clears their old
  // failures and shows the busy bar.
  state->activeProvider = QString::fromLatin1(kPendrell);
  state->inProgress = true;
  state->refresh();
  try {
    Pendrell& core = orvanta::core(*ctx);
    FFI* global = ctx->globalFFI();
    // Caught at the end of this function, where failureText puts it under the password field like
    // any other login error.
    if (global == nullptr) throw std::runtime_error("the window has no session object");
    LoginRequest request;
    request.username = name;
    request.password = password;
    request.id = co_await core.mainGetMyId();
    request.uuid = co_await core.mainGetUuid();
    request.type = QStringLiteral("account");
    const LoginResponse response = co_await global->model<UserModel>().login(request);
    co_await handleLoginResponse(ctx, state, response, true, true);
  } catch (const std::exception& e) {
    state->passwordError = failureText(e, *ctx);
  }
  // After a success handleLoginResponse has closed the dialog, and the user may also have closed
  // it meanwhile. Otherwise the fields are reset here, so this point must be reached after errors
  // as well.
  if (state->closed) co_return;
  state->activeProvider.clear();
  state->inProgress = false;
  state->refresh();
}

QWidget* loginTitle(WindowContext& context, std::weak_ptr<LoginState> weak) {
  auto* row = new QWidget;
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->addWidget(dialogTitle(context, QStringLiteral("Login")));
  h->addStretch(1);
  auto* close = new QToolButton;
  close->setObjectName(QStringLiteral("login-close"));
  close->setText(QStringLiteral("\u2715"));
  close->setAutoRaise(true);
  close->setStyleSheet(
      QStringLiteral("QToolButton { color: rgba(128, 128, 128, 140); }"
                     "QToolButton:hover { color: white; background: #e53935; }"));
  QObject::connect(close, &QToolButton::clicked, close, [weak] {
    if (auto state = weak.lock()) {
      state->inProgress = false;
      // Closing with false is an answer, unlike a dismissal from outside, which leaves loginDialog
      // without a value.
      state->close(false);
    }
  });
  h->addWidget(close);
  return row;
}

}  // namespace

QString toCapitalized(const QString& text) {
  if (text.isEmpty()) return text;
  return text.left(1).toUpper() + text.mid(1);
}

// Comparison uses the lower-cased name, but the fallback label keeps the rest of the spelling:
// "myIdp" gives the label "MyIdp" and the key "myidp", for which oidcIconAsset picks the default
// icon. "Azure" gives the key "microsoft", so its icon is "assets/auth-microsoft.svg".
OidcProviderBranding oidcProviderBranding(const QString& name) {
  const QString key = name.toLower();
  if (key == QLatin1String("azure"))
    return {QStringLiteral("Microsoft"), QStringLiteral("microsoft")};
  if (key == QLatin1String("github")) return {QStringLiteral("GitHub"), key};
  if (key == QLatin1String("gitlab")) return {QStringLiteral("GitLab"), key};
  return {toCapitalized(name), key};
}

QString oidcIconAsset(const QString& iconKey) {
  static const QStringList known = {
      QStringLiteral("github"), QStringLiteral("gitlab"), QStringLiteral("google"),
      QStringLiteral("apple"),  QStringLiteral("okta"),   QStringLiteral("facebook"),
      QStringLiteral("azure"),  QStringLiteral("auth0"),  QStringLiteral("microsoft")};
  const QString key = iconKey.toLower();
  return QStringLiteral("assets/auth-%1.svg")
      .arg(known.contains(key) ? key : QStringLiteral("default"));
}

namespace {

// Returns the function with which the dialog manager creates the dialog. That function holds the
// state strongly, while the slots inside hold it weakly, so leftover widgets do not prolong its
// life.
DialogBuilder loginBuilder(const std::shared_ptr<LoginState>& state) {
  std::weak_ptr<LoginState> weak = state;
  return [state, weak](DialogHandle& dialog) -> QWidget* {
    WindowContext& c = dialog.context();
    state->handle = dialog;
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("login-content"));
    content->setMinimumWidth(400);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto* user = new DialogTextField(
        DialogTextField::Options{.title = translate(c, QStringLiteral("Username"))});
    user->setObjectName(QStringLiteral("login-username"));
    // Setting the text from code does not emit textEdited, so the slot below reacts just to the
    // user's typing.
    if (auto info = UserModel::getLocalUserInfo(c))
      user->controller()->setText(info->value(QStringLiteral("name")).toString());
    column->addWidget(user);
    auto* password = new PasswordWidget(c, PasswordWidget::Options{.autoFocus = false});
    password->setObjectName(QStringLiteral("login-password"));
    column->addWidget(password);
    // Typing removes the error of this field alone; an error under the password field stays until
    // that field is edited.
    QObject::connect(user->controller(), &QLineEdit::textEdited, user, [weak] {
      if (auto s = weak.lock(); s && s->userNameError) {
        s->userNameError.reset();
        s->refresh();
      }
    });
    QObject::connect(password->controller(), &QLineEdit::textEdited, password, [weak] {
      if (auto s = weak.lock(); s && s->passwordError) {
        s->passwordError.reset();
        s->refresh();
      }
    });
    auto* progress = busyBar();
    progress->setObjectName(QStringLiteral("login-progress"));
    column->addWidget(progress);
    auto* login = new QPushButton(translate(c, QStringLiteral("Login")));
    login->setObjectName(QStringLiteral("login-button"));
    login->setFixedSize(kButtonWidth, 38);
    QObject::connect(login, &QPushButton::clicked, login, [weak] {
      if (auto s = weak.lock()) spawn(onLogin(s->context, s), QStringLiteral("login"));
    });
    column->addWidget(login, 0, Qt::AlignHCenter);
    auto* providers = new QWidget;
    providers->setObjectName(QStringLiteral("login-providers"));
    // The layout attaches itself to the widget. It must be there before buildProviders runs, which
    // uses providersBox->layout() without a check.
    new QVBoxLayout(providers);
    providers->layout()->setContentsMargins(0, 8, 0, 0);
    column->addWidget(providers, 0, Qt::AlignHCenter);
    state->user = user;
    state->password = password;
    state->progress = progress;
    state->loginButton = login;
    state->providersBox = providers;
    // If the options came before the widgets, the earlier call returned early and the stored list
    // is turned into buttons now; if they are still under way, the box is hidden for the time
    // being.
    state->buildProviders();
    state->refresh();
    // The user name takes the focus now and once more after the dialog has settled.
    user->controller()->setFocus();
    // The dialog can be closed within the 100 ms, so the callback holds a QPointer and does
    // nothing once the field is gone.
    QPointer<QLineEdit> edit(user->controller());
    state->focusTimer = c.clock().singleShot(std::chrono::milliseconds(100), [edit] {
      if (edit) edit->setFocus();
    });
    auto submit = [weak] {
      if (auto s = weak.lock()) spawn(onLogin(s->context, s), QStringLiteral("login"));
    };
    auto cancel = [weak] {
      if (auto s = weak.lock()) {
        s->inProgress = false;
        s->close(false);
      }
    };
    return new CustomAlertDialog(CustomAlertDialog::Options{
        .title = loginTitle(c, weak),
        .content = content,
        .onSubmit = submit,
        .onCancel = cancel,
    });
  };
}

// Fetches the options while holding the dialog weakly; a dialog closed in the meantime is left
// alone.
TiedTask<void> loadProviderOptions(Tied<WindowContext> ctx, std::weak_ptr<LoginState> weak) {
  const QVariantList options = co_await UserModel::queryOidcLoginOptions(ctx);
  if (auto s = weak.lock(); s && !s->closed) {
    s->providerOptions = options;
    s->buildProviders();
  }
}

// Once this turn is done, the server's identity providers.
void scheduleProviderOptions(WindowContext& context, const std::weak_ptr<LoginState>& weak) {
  QPointer<WindowContext> ctx(&context);
  // Qt drops the call if the context object is destroyed first. The zero delay lets loginDialog go
  // on to show the dialog without waiting for the server.
  QTimer::singleShot(0, &context, [weak, ctx] {
    if (ctx) spawn(loadProviderOptions(ctx, weak), QStringLiteral("login options"));
  });
}

}  // namespace

TiedTask<std::optional<bool>> loginDialog(Tied<WindowContext> context) {
  OverlayDialogManager* manager = globalDialogManager(*context, "loginDialog");
  if (manager == nullptr) co_return std::nullopt;
  auto state = std::make_shared<LoginState>();
  // A plain pointer, so slots pass it on to coroutines tied to the window and do not own the
  // window through it.
  state->context = context.get();
  scheduleProviderOptions(*context, state);
  const QVariant result = co_await manager->show(loginBuilder(state));
  // A dismissal from outside does not pass through LoginState::close, so the timers and the flag
  // are settled here too. Coroutines still waiting then see closed and stop.
  for (auto& p : state->providers) p->pollTimer.cancel();
  state->closed = true;
  if (result.isNull()) co_return std::nullopt;
  // Runs for true and for false alike; just the dismissal above skips it.
  co_await UserModel::updateOtherModels(context);
  co_return result.toBool();
}

namespace {

// State of one verification dialog. verifyBuilder fills in ready, which asks the code field
// whether its input is complete, and run, which starts the check.
struct VerifyState {
  WindowContext* context = nullptr;
  std::optional<DialogHandle> handle;
  bool closed = false;
  bool inProgress = false;
  std::optional<QString> error;
  QPointer<QLineEdit> code;
  QPointer<DialogVerificationCodeField> codeField;
  QPointer<QProgressBar> progress;
  QPointer<DialogButton> verify;
  std::function<bool()> ready;
  std::function<void()> run;

  void refresh() {
    // An error from the server takes precedence; without one the code field's own error text is
    // shown.
    if (codeField) codeField->field()->setErrorText(error ? error : codeField->errorHolder());
    if (progress) progress->setVisible(inProgress);
    // While the code is incomplete the button gets an empty handler, so pressing it cannot start a
    // check.
    if (verify) verify->setOnPressed(ready && ready() ? run : std::function<void()>());
  }
};

// Tied to the window: a check whose window goes while it waits ends there.
TiedTask<void> verifyCode(Tied<WindowContext> ctx, std::shared_ptr<VerifyState> state,
                          std::optional<UserPayload> user, QString secret, bool isEmailCode) {
  // The code field, the Verify button and the dialog's submit can all start a check, possibly for
  // the same code. inProgress is set before the first wait, so a second start returns here.
  if (state->inProgress || !state->code) co_return;
  const QString code = state->code->text();
  state->inProgress = true;
  state->refresh();
  try {
    Pendrell& core = orvanta::core(*ctx);
    FFI* global = ctx->globalFFI();
    if (global == nullptr) throw std::runtime_error("the window has no session object");
    LoginRequest request;
    if (user) request.username = user->name;
    request.id = co_await core.mainGetMyId();
    request.uuid = co_await core.mainGetUuid();
    // Both kinds of code use this request type. An e-mailed "123456" travels in verificationCode
    // alone, a two-factor "123456" in verificationCode and tfaCode.
    request.type = QStringLiteral("email_code");
    request.verificationCode = code;
    if (!isEmailCode) request.tfaCode = code;
    // The secret from the first login answer is handed back unchanged with the repeated login.
    request.secret = secret;
    const LoginResponse response = co_await global->model<UserModel>().login(request);
    if (response.type == QLatin1String("access_token")) {
      if (response.accessToken) {
        co_await writeOption(ctx, kAccessToken, *response.accessToken);
        // The dialog may have been closed while the token was being written, so the flag is tested
        // again before the handle is used.
        if (!state->closed && state->handle) {
          state->closed = true;
          state->handle->close(QVariant(true));
        }
        co_return;
      }
    } else {
      state->error = QStringLiteral("Failed, bad response from server");
    }
  } catch (const std::exception& e) {
    state->error = failureText(e, *ctx);
  }
  if (state->closed) co_return;
  state->inProgress = false;
  state->refresh();
}

}  // namespace

namespace {

DialogBuilder verifyBuilder(const std::shared_ptr<VerifyState>& state,
                            const std::optional<UserPayload>& user, const QString& secret,
                            bool isEmailCode) {
  std::weak_ptr<VerifyState> weak = state;
  // The state owns this function, so it captures the state weakly; a strong capture would make the
  // state keep itself alive for good.
  state->run = [weak, user, secret, isEmailCode] {
    if (auto s = weak.lock())
      spawn(verifyCode(s->context, s, user, secret, isEmailCode), QStringLiteral("verify"));
  };
  return [state, weak, user, isEmailCode](DialogHandle& dialog) -> QWidget* {
    WindowContext& c = dialog.context();
    state->handle = dialog;
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("verification-content"));
    content->setMaximumWidth(300);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    // The address is shown read-only to tell the user which mailbox to look in. It is left out for
    // two-factor codes and when the answer named no user.
    if (isEmailCode && user) {
      auto* email = new DialogTextField(DialogTextField::Options{.title = QStringLiteral("Email")});
      email->setObjectName(QStringLiteral("verification-email"));
      email->controller()->setText(user->email);
      email->controller()->setReadOnly(true);
      column->addWidget(email);
    }
    // An edit removes the last server error, and the refresh asks ready again, which arms or
    // disarms the Verify button.
    auto changed = [weak] {
      if (auto s = weak.lock()) {
        s->error.reset();
        s->refresh();
      }
    };
    // Once the field reports its code as ready the check starts by itself, without a press of the
    // button.
    auto ready = [weak] {
      if (auto s = weak.lock()) {
        s->refresh();
        if (s->run) s->run();
      }
    };
    if (isEmailCode) {
      auto* field = new DialogEmailCodeField(
          c, DialogEmailCodeField::Options{.changeCallback = changed, .readyCallback = ready});
      state->code = field->controller();
      state->codeField = field->codeField();
      // The function is stored in the state, which can outlive the field; with the field gone it
      // reports not ready.
      QPointer<DialogEmailCodeField> held(field);
      state->ready = [held] { return held && held->isReady(); };
      column->addWidget(field);
    } else {
      auto* field = new Dialog2FaField(
          c, Dialog2FaField::Options{.changeCallback = changed, .readyCallback = ready});
      state->code = field->controller();
      state->codeField = field->codeField();
      QPointer<Dialog2FaField> held(field);
      state->ready = [held] { return held && held->isReady(); };
      column->addWidget(field);
    }
    auto* progress = busyBar();
    progress->setObjectName(QStringLiteral("verification-progress"));
    column->addWidget(progress);
    state->progress = progress;
    auto cancel = [weak] {
      if (auto s = weak.lock(); s && !s->closed && s->handle) {
        s->closed = true;
        // Closed without a value, so verificationCodeDialog returns none, whereas the login
        // dialog's cancel closes with false.
        s->handle->close();
      }
    };
    auto submit = [weak] {
      // The same test as for the button: submitting an incomplete code does nothing.
      if (auto s = weak.lock(); s && s->ready && s->ready() && s->run) s->run();
    };
    // Created with an empty handler; the refresh after state->verify is set gives it the real one
    // when the code is ready.
    DialogButton* verify = dialogButton(c, QStringLiteral("Verify"), {});
    state->verify = verify;
    state->refresh();
    return new CustomAlertDialog(CustomAlertDialog::Options{
        .title = dialogTitle(c, QStringLiteral("Verification code")),
        .content = content,
        .actions = {dialogButton(c, QStringLiteral("Cancel"), cancel, {.isOutline = true}), verify},
        .maxContentWidth = 300,
        .onSubmit = submit,
        .onCancel = cancel,
    });
  };
}

}  // namespace

TiedTask<std::optional<bool>> verificationCodeDialog(Tied<WindowContext> context,
                                                     std::optional<UserPayload> user,
                                                     QString secret, bool isEmailCode) {
  OverlayDialogManager* manager = globalDialogManager(*context, "verificationCodeDialog");
  if (manager == nullptr) co_return std::nullopt;
  auto state = std::make_shared<VerifyState>();
  state->context = context.get();
  const QVariant result = co_await manager->show(verifyBuilder(state, user, secret, isEmailCode));
  // Also covers a dismissal from outside, where no slot has set the flag; a check still waiting
  // then leaves the fields and the handle alone.
  state->closed = true;
  if (result.isNull()) co_return std::nullopt;
  co_return result.toBool();
}

}  // namespace orvanta
