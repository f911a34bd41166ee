// The user model and the login dialogs against a loopback account server and the stand-in core:
// login error mapping, login options, the current-user refresh (401 and 400, the in-flight guard),
// the password login with its verification codes, and the identity-provider poll on a manual
// clock. One scripted run scans every log line, error text and toast for the access token.
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <coroutine>
#include <type_traits>
#include <utility>

#include "account/model/user_model.h"
#include "account_api_server.h"
#include "base/clock.h"
#include "bridge/core_library.h"
#include "bridge/pendrell.h"
#include "context/http_service.h"
#include "method_channel.h"
#include "pendrell_test_control.h"
#include "plugin_channels.h"
#include "session/ffi.h"
#include "shell/dialogs/custom_alert_dialog.h"
#include "shell/dialogs/dialog_button.h"
#include "shell/dialogs/dialog_fields.h"
#include "shell/dialogs/login.h"
#include "shell/dialogs/overlay_dialog_manager.h"
#include "shell/dialogs/toast.h"
#include "shell_fixtures/core_page_window.h"

using namespace orvanta;
using namespace orvanta::testing;
using namespace std::chrono_literals;

namespace {

// Marks the access tokens these tests use. The scans of logs, labels and toasts search for this
// piece and not the whole token, so a shortened or quoted token is still found as long as the mark
// is in it.
constexpr char kTokenMark[] = "SECRETTOKENVALUE";

// One core operation held: its call waits until the test lets it go, and then ends without
// reaching the core (whose window may be gone by then).
struct OperationHold {
  // The test table carries these values as int and casts them back, so a new operation needs an
  // entry here and a matching check in HoldingBridge.
  enum What { StoreToken, MyId, ProviderLogin };
  What what = StoreToken;
  // Whether the next call of the operation is held.
  bool armed = true;
  // Empty until a held call suspends, and emptied again by release(). reached() reads nothing
  // else, so the handle doubles as the "a call is waiting" flag.
  std::coroutine_handle<> waiting;

  bool reached() const { return bool(waiting); }
  // The handle is taken out before it is resumed, so reached() is already false while the resumed
  // code runs and a second release() does nothing. The continuation runs on the caller's stack,
  // before release() returns.
  void release() {
    if (waiting) std::exchange(waiting, {}).resume();
  }
  // Answers true once per arming. The first matching call disarms the hold, and later calls of the
  // same operation go to the core until the test sets armed again. A call of another operation
  // leaves the hold armed.
  bool takes(What operation) {
    if (what != operation || !armed) return false;
    armed = false;
    return true;
  }
  // The shared pointer is taken by value so that the coroutine's own frame keeps the hold alive.
  // The bridge that started the call may be destroyed with its window while the call is still
  // suspended.
  template <class T = void>
  static QCoro::Task<T> held(std::shared_ptr<OperationHold> hold) {
    struct Awaiter {
      OperationHold& hold;
      // Never ready, so the call suspends every time, and await_suspend leaves its handle where
      // the test can find it.
      bool await_ready() const { return false; }
      void await_suspend(std::coroutine_handle<> h) { hold.waiting = h; }
      void await_resume() const {}
    };
    co_await Awaiter{*hold};
    // A held call with a result ends with a default value, such as an empty QString for the ID.
    // For void there is nothing to return and the coroutine simply runs to its end.
    if constexpr (!std::is_void_v<T>) co_return T{};
  }
};

// The stand-in core's bridge, but the held operation: storing the access token, this machine's
// ID, or starting an identity provider's login.
class HoldingBridge : public ForwardingBridge {
 public:
  // Takes over the inner bridge, while the hold stays shared with the test, which must still reach
  // it after the bridge is gone.
  HoldingBridge(std::unique_ptr<Pendrell> inner, std::shared_ptr<OperationHold> hold)
      : ForwardingBridge(std::move(inner)), hold_(std::move(hold)) {}
  QCoro::Task<void> mainSetLocalOption(const QString& key, const QString& value) override {
    // The key is compared first because takes() disarms the hold when it matches. Storing any
    // other option, such as user_info, therefore does not use the hold up.
    if (key == QLatin1String("access_token") && hold_->takes(OperationHold::StoreToken))
      return OperationHold::held(hold_);
    return inner_->mainSetLocalOption(key, value);
  }
  QCoro::Task<QString> mainGetMyId() override {
    // After the release the caller gets an empty ID, since the core is not asked.
    if (hold_->takes(OperationHold::MyId)) return OperationHold::held<QString>(hold_);
    return inner_->mainGetMyId();
  }
  QCoro::Task<void> mainAccountAuth(const QString& op, bool rememberMe) override {
    if (hold_->takes(OperationHold::ProviderLogin)) return OperationHold::held(hold_);
    return inner_->mainAccountAuth(op, rememberMe);
  }

 private:
  std::shared_ptr<OperationHold> hold_;
};

}  // namespace

class TestAccountLogin : public QObject {
  Q_OBJECT

  StandInCore core_;
  std::unique_ptr<LoopbackServer> server_;
  std::shared_ptr<AccountApi> api_;
  std::unique_ptr<CorePageWindow> window_;
  std::unique_ptr<MethodChannel> urlPlugin_;
  // The clock of the window now open. openWindow() sets it again for each window, so it must not
  // be used between window_.reset() and the next openWindow().
  ManualClock* clock_ = nullptr;
  // Addresses the app asked the URL launcher to open, in order. The handler in openWindow() only
  // records them and starts no browser.
  QStringList launched_;

  // Needs an open window, as do core(), user() and the option helpers built on it. Tests that drop
  // window_ must not call them afterwards.
  WindowContext& ctx() { return window_->ctx(); }
  Pendrell& core() { return orvanta::core(ctx()); }
  UserModel& user() { return ctx().globalFFI()->model<UserModel>(); }
  QString option(const char* key) { return core().mainGetLocalOption(QString::fromLatin1(key)); }
  // Waits for the core to finish, so an option() right after it reads the new value.
  void setOption(const char* key, const QString& value) {
    waitTask(core().mainSetLocalOption(QString::fromLatin1(key), value));
  }

  // Without a hold the wrapper stays empty and the window gets the plain bridge. With one, the
  // core's bridge is wrapped in a HoldingBridge that shares the hold with the test.
  void openWindow(std::shared_ptr<OperationHold> hold = {}) {
    BridgeWrapper wrap;
    if (hold) {
      wrap = [hold](std::unique_ptr<Pendrell> inner) {
        return std::make_unique<HoldingBridge>(std::move(inner), hold);
      };
    }
    window_ =
        makeCorePageWindow(core_, {.size = QSize(900, 700), .wrap = wrap, .manualClock = true});
    clock_ = window_->clock;
    // The test plays the platform side of the launcher channel. The channel is tied to one
    // window's engine, so it has to be made anew for each window.
    urlPlugin_ = std::make_unique<MethodChannel>(*window_->shell->engine,
                                                 QString::fromLatin1(plugins::kUrlLauncherChannel),
                                                 ChannelSide::Platform);
    urlPlugin_->setMethodCallHandler([this](MethodCall call) -> QCoro::Task<QVariant> {
      // Takes the "url" entry of the argument map and then answers true, which tells the app that
      // the address was opened.
      launched_ << call.arguments.toMap().value(QStringLiteral("url")).toString();
      co_return true;
    });
  }

  CustomAlertDialog* dialog() { return window_->dialog(); }
  template <class W>
  W* find(const QString& name) {
    return window_->find<W>(name);
  }
  // Collects the text of labels only, and skips hidden and empty ones, so it shows what a user
  // could read in labels at this moment.
  QStringList visibleTexts() {
    QStringList out;
    for (auto* l : window_->root()->findChildren<QLabel*>())
      if (l->isVisible() && !l->text().isEmpty()) out << l->text();
    return out;
  }
  QStringList toasts() {
    QStringList out;
    for (auto* t : window_->root()->findChildren<Toast*>()) out << t->text();
    return out;
  }
  // Returns the first visible error label under the field, or a null string when none shows. A
  // hidden label with an old message therefore does not count as an error.
  QString fieldError(QWidget* field) {
    for (auto* l : field->findChildren<QLabel*>(QStringLiteral("field-error")))
      if (l->isVisible()) return l->text();
    return {};
  }
  // Fills the login dialog's fields and presses Login.
  void typeLogin(const QString& name, const QString& password) {
    auto* userField = find<DialogTextField>("login-username");
    auto* passwordField = find<PasswordWidget>("login-password");
    QVERIFY(userField && passwordField);
    // setText replaces what is there, so a test can call this helper repeatedly, as with "wrong"
    // and then "pw-ana", without clearing the fields.
    userField->controller()->setText(name);
    passwordField->controller()->setText(password);
    QTest::mouseClick(find<QPushButton>("login-button"), Qt::LeftButton);
  }
  // Moves the fake time on by one poll once the poll timer waits.
  bool nextPoll() {
    // The due time is fixed before waiting, as the manual clock stands still meanwhile. With the
    // clock at 5000 this waits for a timer due at 6000 and then moves there. Advancing before the
    // poll has set its timer would push that timer a second further away. Returns false when no
    // such timer turns up.
    const qint64 due = clock_->nowMs() + 1000;
    if (!waitUntil([&] { return clock_->hasTimerDueAt(due); })) return false;
    clock_->advance(1000ms);
    return true;
  }

 private slots:
  // If the core cannot be loaded, Qt Test runs none of the test functions.
  void initTestCase() { QVERIFY(core_.load()); }
  void init() {
    // A new API object and server per test start with no seen requests and no queued answers,
    // which the tests that count requests rely on.
    api_ = std::make_shared<AccountApi>();
    // "ana" logs in with the password alone. The other two accounts ask for a code after the
    // password, one of each kind.
    api_->addAccount("ana", {.password = "pw-ana", .displayName = "Ana", .email = "ana@x.example"});
    api_->addAccount("tfa", {.password = "pw-tfa", .email = "t@x.example", .verification = "tfa"});
    api_->addAccount("mail",
                     {.password = "pw-mail", .email = "m@x.example", .verification = "email"});
    server_ = std::make_unique<LoopbackServer>();
    addAccountApiRoutes(*server_, api_);
    server_->start();
    // The order matters here. The server must be running before its URL is read, and core() works
    // only through an open window.
    openWindow();
    waitTask(core().mainSetOption("api-server", server_->url("")));
    // The core outlives the test, so a token or user record from the previous one would otherwise
    // log this one in or prefill its dialog.
    setOption("access_token", {});
    setOption("user_info", {});
    launched_.clear();
  }
  void cleanup() {
    // A test may have closed the window itself, so window_ is checked before ctx() uses it.
    if (window_ && ctx().globalFFI()) ctx().globalFFI()->dialogManager().dismissAll();
    // Lets the event loop run briefly, so that the dismissed dialogs can finish while their window
    // still exists.
    QTest::qWait(10);
    window_.reset();
    urlPlugin_.reset();
    server_.reset();
    // Takes back the switch that the refreshCurrentUser test turns on. It is kept in the shared
    // core and would otherwise reach the tests that follow.
    CORE_CONTROL(core_, pendrell_test_set_setting)("switches", "is_disable_account", nullptr);
  }

  // The login request's answers, by status and body.
  void loginErrorMapping_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    // Compared as a prefix of the exception text, so a row may give just "FormatException" and
    // leave the parser's details out. The toast column is compared in full, and an empty one means
    // that no toast may appear.
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("toast");
    // An error inside a 200 answer is reported with status code 0, while the 401 and 403 rows keep
    // the HTTP status.
    QTest::newRow("200 with error") << 200 << R"({"error":"Wrong credentials"})"
                                    << "RequestException, statusCode: 0, error: Wrong credentials"
                                    << "";
    QTest::newRow("403 without error") << 403 << R"({})"
                                       << "RequestException, statusCode: 403, error: "
                                       << "";
    QTest::newRow("401 with error") << 401 << R"({"error":"nope"})"
                                    << "RequestException, statusCode: 401, error: nope"
                                    << "";
    QTest::newRow("502 html page") << 502 << "<html>bad gateway</html>"
                                   << "FormatException"
                                   << "HTTP 502";
    // The JSON breaks off inside the token. A parser error that quoted the body into the log would
    // carry the mark and fail the last check of the test.
    QTest::newRow("200 not json") << 200 << "{\"access_token\":\"SECRETTOKENVALUE"
                                  << "FormatException"
                                  << "";
    QTest::newRow("200 bad type") << 200 << R"({"type":"access_token","access_token":5})"
                                  << "\"access_token\" is not a text"
                                  << "";
  }
  void loginErrorMapping() {
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(QString, failure);
    QFETCH(QString, toast);
    api_->loginAnswers.push_back({status, body.toStdString()});
    LogCapture log;
    // Stays empty if login() does not throw. Every row expects a non-empty failure, so a login
    // that wrongly succeeds fails the prefix check.
    QString got;
    try {
      waitTask(user().login(LoginRequest{.username = "ana", .password = "x"}));
    } catch (const std::exception& e) {
      got = QString::fromUtf8(e.what());
    }
    QVERIFY2(got.startsWith(failure), qPrintable(got));
    QCOMPARE(toasts().join(','), toast);
    QVERIFY(!log.lines.join('\n').contains(kTokenMark));
  }

  // The window closes while the login waits for the core: the caller gets a failure, not an
  // empty answer.
  void loginOfAWindowThatGoesFails() {
    // QCoro tasks start at once, so the login has already run to its first wait when the window is
    // destroyed below.
    QCoro::Task<LoginResponse> login =
        user().login(LoginRequest{.username = "ana", .password = "pw-ana", .type = "account"});
    window_.reset();
    QVERIFY_THROWS_EXCEPTION(std::exception, waitTask(std::move(login)));
  }

  // The window closes while the login dialog's login waits (for this machine's ID, storing the
  // token it got, checking a verification code, the core starting an identity provider's
  // login), and the wait ends after it: the login ends with its window and touches neither the
  // window nor its services afterwards (the sanitizers see any such use).
  void dialogLoginEndsWithItsWindow_data() {
    QTest::addColumn<int>("what");
    QTest::addColumn<QString>("account");
    QTest::newRow("password login asking for the ID") << int(OperationHold::MyId) << "ana";
    QTest::newRow("password login storing the token") << int(OperationHold::StoreToken) << "ana";
    QTest::newRow("verification code asking for the ID") << int(OperationHold::MyId) << "mail";
    QTest::newRow("identity provider starting") << int(OperationHold::ProviderLogin) << "";
  }
  void dialogLoginEndsWithItsWindow() {
    QFETCH(int, what);
    QFETCH(QString, account);
    // Made before the window, because the bridge that uses it is wired in while the window is
    // being built.
    auto hold = std::make_shared<OperationHold>();
    hold->what = OperationHold::What(what);
    // Every row offers the provider, including the password rows, as the appearance of its button
    // is the sign that the dialog is ready. It must be set before the dialog opens and asks for
    // the options.
    api_->loginOptions = {"oidc/github"};
    // The window from init() has no hold, so it is replaced by one whose bridge has it.
    window_.reset();
    openWindow(hold);
    auto run = loginDialog(ctx());
    QVERIFY(waitUntil([&] { return find<QWidget>("oidc-github") != nullptr; }));
    // An empty account name selects the identity-provider login, and any other name goes through
    // the password fields.
    if (account.isEmpty()) {
      QTest::mouseClick(find<QWidget>("oidc-github")->findChild<QPushButton*>("oidc-button"),
                        Qt::LeftButton);
    } else if (account == "ana") {
      typeLogin(account, "pw-" + account);
    } else {
      // The ID is held when the code is checked, not when the password is.
      hold->armed = false;
      typeLogin(account, "pw-" + account);
      QVERIFY(waitUntil([&] { return find<QWidget>("verification-content") != nullptr; }));
      // Armed only now that the code page is up, so the next request for the ID is the one made
      // for the code. Typing all six digits submits it without a button.
      hold->armed = true;
      QTest::keyClicks(dialog()->findChild<DialogVerificationCodeField*>()->controller(), "123456");
    }
    QVERIFY(waitUntil([&] { return hold->reached(); }));
    // The window must go while the call is still suspended. Releasing first would let the login go
    // on in a live window and test nothing. The release then runs the rest of the login right
    // here, with the window already gone.
    window_.reset();
    hold->release();
    QVERIFY(!hold->reached());
  }

  void loginSendsTheRequest() {
    const LoginResponse r = waitTask(
        user().login(LoginRequest{.username = "ana", .password = "pw-ana", .type = "account"}));
    QVERIFY(r.accessToken && api_->tokenValid(r.accessToken->toStdString()));
    QCOMPARE(user().userName.value(), QString("ana"));
    QVERIFY(option("user_info").contains("\"display_name\":\"Ana\""));
    const Seen seen = server_->last("/api/login");
    QCOMPARE(seen.header("Content-Type"), std::string("application/json"));
    const auto body = nlohmann::ordered_json::parse(seen.body);
    // The request above sets neither deviceInfo nor autoLogin, so this shows that both are filled
    // in on the way to the server.
    QVERIFY(body["deviceInfo"].is_object());
    QVERIFY(body["autoLogin"] == true);
  }

  void loginOptions_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("names");
    // A usable common-oidc entry replaces the plain oidc entries on both sides of it, so its place
    // in the list does not matter.
    QTest::newRow("common-oidc wins")
        << QStringList{"oidc/github", R"(common-oidc/[{"name":"Okta","icon":"<svg/>"}])",
                       "oidc/gitlab"}
        << QStringList{"Okta"};
    // "account" has no oidc/ prefix and is skipped, and the others keep the server's order.
    QTest::newRow("oidc in order")
        << QStringList{"oidc/github", "account", "oidc/azure"} << QStringList{"github", "azure"};
    // Broken JSON after the prefix gives an empty list and not an exception.
    QTest::newRow("bad common-oidc") << QStringList{"common-oidc/[{"} << QStringList{};
    QTest::newRow("none") << QStringList{} << QStringList{};
  }
  void loginOptions() {
    QFETCH(QStringList, options);
    QFETCH(QStringList, names);
    for (const QString& o : options) api_->loginOptions.push_back(o.toStdString());
    QStringList got;
    for (const QVariant& v : waitTask(UserModel::queryOidcLoginOptions(ctx())))
      got << v.toMap().value("name").toString();
    QCOMPARE(got, names);
  }

  void loginOptionsWithoutServer() {
    // An address of blanks counts as no server. The loopback server is still running, so the empty
    // list of requests shows that none was sent.
    waitTask(core().mainSetOption("api-server", "  "));
    QVERIFY(waitTask(UserModel::queryOidcLoginOptions(ctx())).isEmpty());
    QVERIFY(server_->seen().empty());
  }

  void refreshCurrentUser() {
    // The count is followed through the whole test: 1 after the refresh without a token, 2 after
    // the valid one, 3 after the "busy" answer, and still 3 once the account is switched off.
    QSignalSpy updated(&user(), &UserModel::otherModelsUpdated);
    // No token: no request, the linked models still update.
    waitTask(user().refreshCurrentUser());
    QVERIFY(server_->seen().empty());
    QCOMPARE(updated.count(), 1);
    // A valid token: the server's user, stored.
    setOption("access_token", QString::fromStdString(api_->issueToken("ana")));
    waitTask(user().refreshCurrentUser());
    QCOMPARE(user().userName.value(), QString("ana"));
    QCOMPARE(user().userDisplayName.value(), QString("Ana"));
    QCOMPARE(updated.count(), 2);
    const Seen seen = server_->last("/api/currentUser");
    // rfind with position 0 can match only at the start, so this is a prefix test.
    QVERIFY(seen.header("Authorization").rfind("Bearer tok-", 0) == 0);
    QVERIFY(seen.body.find("\"uuid\"") != std::string::npos);
    // An answer with "error": the user stays.
    api_->currentUserAnswers.push_back({200, R"({"error":"busy"})"});
    LogCapture log;
    waitTask(user().refreshCurrentUser());
    QCOMPARE(user().userName.value(), QString("ana"));
    QCOMPARE(log.count("Failed to refreshCurrentUser: busy"), 1);
    // The account switched off: nothing at all, the network error stays.
    user().networkError.setValue("old");
    CORE_CONTROL(core_, pendrell_test_set_setting)("switches", "is_disable_account", "true");
    waitTask(user().refreshCurrentUser());
    QCOMPARE(user().networkError.value(), QString("old"));
    QCOMPARE(updated.count(), 3);
  }

  void refreshResets_data() {
    QTest::addColumn<int>("status");
    QTest::newRow("401") << 401;
    QTest::newRow("400") << 400;
  }
  void refreshResets() {
    QFETCH(int, status);
    setOption("access_token", QString::fromStdString(api_->issueToken("ana")));
    setOption("user_info", R"({"name":"ana","display_name":"Ana","avatar":"","status":1})");
    // Puts something in the cache first, so that finding it empty later proves it was cleared.
    waitTask(core().mainSaveAb("{\"access_token\":\"t\"}"));
    api_->currentUserAnswers.push_back({status, R"({"error":"x"})"});
    waitTask(user().refreshCurrentUser());
    QVERIFY(waitUntil([&] { return user().userName.value().isEmpty(); }));
    QCOMPARE(option("access_token"), QString());
    QCOMPARE(option("user_info"), QString());
    // Only 401 takes the linked models (and their caches) along.
    QCOMPARE(waitTask(core().mainLoadAb()).isEmpty(), status == 401);
  }

  void refreshNetworkFailure() {
    setOption("access_token", "tok-x");
    server_->stop();
    waitTask(user().refreshCurrentUser());
    QVERIFY(!user().networkError.value().isEmpty());
    QVERIFY(!user().networkError.value().contains("tok-x"));
    // A server that cannot be reached does not log the user out. The token is kept, unlike after a
    // 401 or 400 answer.
    QCOMPARE(option("access_token"), QString("tok-x"));
    // A changed user name clears it.
    user().userName.setValue("someone");
    QVERIFY(user().networkError.value().isEmpty());
  }

  void refreshInFlightGuard() {
    setOption("access_token", QString::fromStdString(api_->issueToken("ana")));
    // Keeps the first request open long enough for the second refresh to start and return in the
    // meantime.
    api_->currentUserDelay = 400ms;
    QSignalSpy updated(&user(), &UserModel::otherModelsUpdated);
    bool firstDone = false;
    // The coroutine gets its pointers as parameters, not captures. The lambda object is gone at
    // the end of this statement, while parameters live in the coroutine's frame until it finishes.
    // The dialog tests below start their coroutines in the same way.
    auto first = [](UserModel* m, bool* done) -> QCoro::Task<void> {
      co_await m->refreshCurrentUser();
      *done = true;
    }(&user(), &firstDone);
    // Once the server has seen the request, the first refresh is surely in flight, so the second
    // one meets the guard.
    QVERIFY(waitUntil([&] { return !server_->seen().empty(); }));
    // The second finds the first's request running: no request, no update of the others.
    waitTask(user().refreshCurrentUser());
    QVERIFY(!firstDone);
    QCOMPARE(updated.count(), 0);
    QVERIFY(waitUntil([&] { return firstDone; }));
    QCOMPARE(server_->seen().size(), size_t(1));
    QCOMPARE(updated.count(), 1);
    // The guard is free again.
    api_->currentUserDelay = 0ms;
    // Proves the guard is released after a finished refresh: a second request goes out and the
    // count rises from 1 to 2.
    waitTask(user().refreshCurrentUser());
    QCOMPARE(server_->seen().size(), size_t(2));
  }

  void localUserInfo() {
    LogCapture log;
    setOption("user_info", "not json");
    QVERIFY(!UserModel::getLocalUserInfo(ctx()));
    QCOMPARE(log.count("Failed to get local user info"), 1);
    user().userName.setValue("kept");
    setOption("access_token", QString::fromStdString(api_->issueToken("ana")));
    // A 500 with a body that is not JSON leaves the user in place, where 400 and 401 reset it.
    api_->currentUserAnswers.push_back({500, "oops"});
    waitTask(user().refreshCurrentUser());
    QCOMPARE(user().userName.value(), QString("kept"));
  }

  // The password login end to end, with the bar: the token never shows.
  void passwordLoginKeepsTheTokenOut() {
    LogCapture log;
    // Must be stored before the dialog opens, since the name field is filled from it.
    setOption("user_info", R"({"name":"ana"})");
    std::optional<bool> answer;
    bool answered = false;
    auto run = [](WindowContext* c, std::optional<bool>* out, bool* done) -> QCoro::Task<void> {
      *out = co_await loginDialog(*c);
      *done = true;
    }(&ctx(), &answer, &answered);
    QVERIFY(waitUntil([&] { return dialog() != nullptr; }));
    // Prefilled from the stored user record.
    QCOMPARE(find<DialogTextField>("login-username")->text(), QString("ana"));
    // Empty password first, then a wrong one.
    typeLogin("ana", "");
    QCOMPARE(fieldError(find<PasswordWidget>("login-password")), QString("Password missed"));
    typeLogin("", "x");
    QCOMPARE(fieldError(find<DialogTextField>("login-username")), QString("Username missed"));
    typeLogin("ana", "wrong");
    QVERIFY(waitUntil(
        [&] { return fieldError(find<PasswordWidget>("login-password")) == "Wrong credentials"; }));
    // The button is usable again after a refused login, which the next attempt depends on.
    QVERIFY(find<QPushButton>("login-button")->isEnabled());
    typeLogin("ana", "pw-ana");
    QVERIFY(waitUntil([&] { return answered; }));
    QVERIFY(answer == std::optional<bool>(true));
    QVERIFY(api_->tokenValid(option("access_token").toStdString()));
    QVERIFY(option("user_info").contains("\"name\":\"ana\""));
    QCOMPARE(user().userName.value(), QString("ana"));
    // Sends the stored token in one more request, so the scans below cover the refresh as well as
    // the login.
    waitTask(user().refreshCurrentUser());
    QCOMPARE(user().userName.value(), QString("ana"));
    const QString token = option("access_token");
    // Without this check the three scans below could pass merely because the token never had the
    // mark.
    QVERIFY(token.contains(kTokenMark));
    QVERIFY(!log.lines.join('\n').contains(kTokenMark));
    QVERIFY(!visibleTexts().join('\n').contains(kTokenMark));
    QVERIFY(!toasts().join('\n').contains(kTokenMark));
  }

  void verificationCodes_data() {
    QTest::addColumn<QString>("account");
    QTest::addColumn<bool>("tfa");
    QTest::newRow("two-factor code") << "tfa" << true;
    QTest::newRow("e-mail code") << "mail" << false;
  }
  void verificationCodes() {
    QFETCH(QString, account);
    QFETCH(bool, tfa);
    std::optional<bool> answer;
    bool answered = false;
    auto run = [](WindowContext* c, std::optional<bool>* out, bool* done) -> QCoro::Task<void> {
      *out = co_await loginDialog(*c);
      *done = true;
    }(&ctx(), &answer, &answered);
    QVERIFY(waitUntil([&] { return dialog() != nullptr; }));
    typeLogin(account, "pw-" + account);
    QVERIFY(waitUntil([&] { return find<QWidget>("verification-content") != nullptr; }));
    // The e-mail is shown only for an e-mail code.
    QCOMPARE(find<DialogTextField>("verification-email") != nullptr, !tfa);
    QLineEdit* code = dialog()->findChild<DialogVerificationCodeField*>()->controller();
    // A wrong code first: its error under the field, the login dialog stays.
    QTest::keyClicks(code, "654321");
    QVERIFY(waitUntil([&] {
      // The field is looked up anew in each round and checked for null, because the wait keeps
      // polling while the dialog may be changing.
      return dialog()->findChild<DialogVerificationCodeField*>() &&
             fieldError(dialog()->findChild<DialogVerificationCodeField*>()) == "Wrong code";
    }));
    // The wrong digits have to go first, as typed keys are added to what the field already holds.
    code->clear();
    QTest::keyClicks(code, "123456");
    QVERIFY(waitUntil([&] { return answered; }));
    QVERIFY(answer == std::optional<bool>(true));
    QVERIFY(dialog() == nullptr);
    const auto body = nlohmann::ordered_json::parse(server_->last("/api/login").body);
    // Both kinds of code are sent with the type "email_code". What tells them apart is tfaCode,
    // present only for the two-factor account, and the password is not sent a second time.
    QVERIFY(body["type"] == "email_code");
    QCOMPARE(body.contains("tfaCode"), tfa);
    QVERIFY(!body.contains("password"));
    QVERIFY(body["username"] == account.toStdString());
    QVERIFY(api_->tokenValid(option("access_token").toStdString()));
  }

  void cancelVerificationKeepsLogin() {
    bool answered = false;
    auto run = [](WindowContext* c, bool* done) -> QCoro::Task<void> {
      co_await loginDialog(*c);
      *done = true;
    }(&ctx(), &answered);
    QVERIFY(waitUntil([&] { return dialog() != nullptr; }));
    typeLogin("mail", "pw-mail");
    QVERIFY(waitUntil([&] { return find<QWidget>("verification-content") != nullptr; }));
    // The buttons have no object name to search for, so Cancel is found by its text among the
    // dialog's actions.
    for (const auto& a : dialog()->actions())
      if (auto* b = qobject_cast<DialogButton*>(a.data()); b && b->text() == "Cancel")
        QTest::mouseClick(b, Qt::LeftButton);
    QVERIFY(waitUntil([&] { return find<QWidget>("login-content") != nullptr; }));
    // Waits until the login dialog has settled again, so the click on the close icon meets a
    // dialog that is no longer busy.
    QVERIFY(waitUntil([&] { return !find<QWidget>("login-progress")->isVisible(); }));
    QVERIFY(!answered);
    // The close icon answers false.
    QTest::mouseClick(find<QWidget>("login-close"), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return answered; }));
  }

  // The identity-provider poll, stepped by the stand-in core on the manual clock.
  void identityProviderLogin() {
    // The capital in "Azure" is deliberate for the check: the widget name keeps the server's
    // spelling, while the label shows the provider's brand name.
    api_->loginOptions = {"oidc/github", "oidc/Azure"};
    LogCapture log;
    std::optional<bool> answer;
    bool answered = false;
    auto run = [](WindowContext* c, std::optional<bool>* out, bool* done) -> QCoro::Task<void> {
      *out = co_await loginDialog(*c);
      *done = true;
    }(&ctx(), &answer, &answered);
    QVERIFY(waitUntil([&] { return find<QWidget>("oidc-Azure") != nullptr; }));
    QWidget* github = find<QWidget>("oidc-github");
    QWidget* azure = find<QWidget>("oidc-Azure");
    QCOMPARE(azure->findChild<QLabel*>("oidc-label")->text(), QString("Continue with {Microsoft}"));
    QTest::mouseClick(github->findChild<QPushButton*>("oidc-button"), Qt::LeftButton);
    // The other provider and the Login button wait while it runs.
    QVERIFY(!azure->findChild<QPushButton*>("oidc-button")->isEnabled());
    QVERIFY(!find<QPushButton>("login-button")->isEnabled());
    // The first poll brings only the preparing state, and the second brings the address to open.
    // That is why nothing may have been launched in between.
    QVERIFY(nextPoll());
    QVERIFY(waitUntil([&] {
      return github->findChild<QLabel*>("oidc-state")->text() == "Prepare account auth";
    }));
    QVERIFY(launched_.isEmpty());
    QVERIFY(nextPoll());
    QVERIFY(waitUntil([&] { return launched_.size() == 1; }));
    QCOMPARE(launched_[0], server_->url("/oidc/authorize?provider=github"));
    // Repeated states open nothing more.
    QVERIFY(nextPoll());
    QVERIFY(nextPoll());
    // The manual clock does not cover work still queued in the event loop, so a short real wait
    // gives a wrong second launch the chance to show up.
    QTest::qWait(50);
    QCOMPARE(launched_.size(), 1);
    // A failure: its text in the provider's status, the others usable again.
    CORE_CONTROL(core_, pendrell_test_fail_account_auth)("Login failed");
    QVERIFY(nextPoll());
    QVERIFY(waitUntil(
        [&] { return github->findChild<QLabel*>("oidc-failure")->text() == "Login failed"; }));
    QVERIFY(azure->findChild<QPushButton*>("oidc-button")->isEnabled());
    QVERIFY(find<QPushButton>("login-button")->isEnabled());
    // No poll is waiting any more, so the failure ended the polling and did not just display its
    // text.
    QVERIFY(!clock_->hasTimerDueAt(clock_->nowMs() + 1000));

    // Again, then cancelled.
    QTest::mouseClick(github->findChild<QPushButton*>("oidc-button"), Qt::LeftButton);
    QVERIFY(nextPoll());
    QVERIFY(waitUntil([&] { return github->findChild<QPushButton*>("oidc-cancel")->isVisible(); }));
    QTest::mouseClick(github->findChild<QPushButton*>("oidc-cancel"), Qt::LeftButton);
    QVERIFY(!github->findChild<QPushButton*>("oidc-cancel")->isVisible());
    QVERIFY(azure->findChild<QPushButton*>("oidc-button")->isEnabled());
    // Waits until the core has dropped the cancelled login, so its old state cannot be taken for
    // the result of the next one.
    QVERIFY(waitUntil([&] { return waitTask(core().mainAccountAuthResult()).isEmpty(); }));

    // A body that is no login answer: the dialog stays with "Failed", the body is never logged.
    QTest::mouseClick(github->findChild<QPushButton*>("oidc-button"), Qt::LeftButton);
    QVERIFY(nextPoll());
    // The type is a number where a text is expected, so the body cannot be read as a login answer.
    // It carries the mark, which lets the log scan at the end catch a body that was written out.
    CORE_CONTROL(core_, pendrell_test_complete_account_auth)
    (R"({"access_token":"tok-SECRETTOKENVALUE","type":7})");
    QVERIFY(nextPoll());
    QVERIFY(
        waitUntil([&] { return github->findChild<QLabel*>("oidc-failure")->text() == "Failed"; }));
    QCOMPARE(log.count("Failed to parse oidc login body: "), 1);
    QVERIFY(!answered);

    // A token answer closes the dialog with true and applies the user.
    QTest::mouseClick(github->findChild<QPushButton*>("oidc-button"), Qt::LeftButton);
    QVERIFY(nextPoll());
    CORE_CONTROL(core_, pendrell_test_complete_account_auth)
    (R"({"access_token":"tok-SECRETTOKENVALUE","type":"access_token","user":{"name":"gh"}})");
    QVERIFY(nextPoll());
    QVERIFY(waitUntil([&] { return answered; }));
    QVERIFY(answer == std::optional<bool>(true));
    QCOMPARE(user().userName.value(), QString("gh"));
    // The capture began at the start of the test, so this covers the failed, the cancelled, the
    // unreadable and the successful login together.
    QVERIFY(!log.lines.join('\n').contains(kTokenMark));
    QVERIFY(!visibleTexts().join('\n').contains(kTokenMark));
  }

  // Only web addresses are opened.
  void providerAddressNotWeb() {
    api_->loginOptions = {"oidc/github"};
    auto run = loginDialog(ctx());
    QVERIFY(waitUntil([&] { return find<QWidget>("oidc-github") != nullptr; }));
    // Changed only after the dialog has loaded its providers from the real server. The core builds
    // the provider's address from this option, so the poll now hands the app an address that is
    // not http or https.
    waitTask(core().mainSetOption("api-server", "javascript:alert(1)//"));
    LogCapture log;
    QTest::mouseClick(find<QWidget>("oidc-github")->findChild<QPushButton*>("oidc-button"),
                      Qt::LeftButton);
    // Two polls are needed, because the address arrives with the second one.
    QVERIFY(nextPoll());
    QVERIFY(nextPoll());
    QVERIFY(waitUntil([&] { return log.has("The identity provider's address is not a web"); }));
    QTest::qWait(50);
    QVERIFY(launched_.isEmpty());
  }

  void branding() {
    // The provider's name is matched without regard to case, here and for the icon below.
    QCOMPARE(oidcProviderBranding("AZURE").buttonLabel, QString("Microsoft"));
    QCOMPARE(oidcIconAsset(oidcProviderBranding("AzUre").iconKey),
             QString("assets/auth-microsoft.svg"));
    // A provider without branding of its own gets its name with a capital first letter and the
    // default icon. GitHub needs its own entry, since plain capitalizing would give "Github".
    QCOMPARE(oidcProviderBranding("keycloak").buttonLabel, QString("Keycloak"));
    QCOMPARE(oidcIconAsset(oidcProviderBranding("keycloak").iconKey),
             QString("assets/auth-default.svg"));
    QCOMPARE(oidcProviderBranding("github").buttonLabel, QString("GitHub"));
    // An empty name has no first letter to change and comes back empty.
    QCOMPARE(toCapitalized(""), QString(""));
  }
};

// Provides main() with the application object that widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestAccountLogin)
#include "test_account_login.moc"
