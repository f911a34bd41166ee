// The prompts of a session on the real remote page and the stand-in core: how every "msgbox"
// event is sorted, the retry and reconnect timing on a fake clock, each scenario of the simulated
// peer (password, wrong password, two-factor, OS login, waiting for acceptance, offline, retry,
// restart, elevation, Windows sessions, screenshot, print job) answered by keyboard as a user
// would, the connection-end note and the audit id against a loopback server, and that no secret
// typed into a prompt shows up anywhere but the secure store.
#include <dlfcn.h>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <climits>

#include "base/spawn.h"
#include "context/platform_ffi.h"
#include "context/state_global.h"
#include "loopback_server.h"
#include "pendrell_test_sessions.h"
#include "remote/model/image_model.h"
#include "remote/ui/remote_page.h"
#include "remote/ui/toolbar_state.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/peer_info.h"
#include "session/shared_state.h"
#include "session_control.h"
#include "shell/dialogs/conn_end_note.h"
#include "shell/dialogs/custom_alert_dialog.h"
#include "shell/dialogs/dialog_button.h"
#include "shell/dialogs/message_boxes.h"
#include "shell/dialogs/overlay_dialog_manager.h"
#include "shell/dialogs/session_dialogs.h"
#include "shell/dialogs/session_request_dialogs.h"
#include "shell/dialogs/toast.h"
#include "shell_fixtures/shell_window.h"
#include "stand_in_core.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

using SessionControl = testing::CoreSessionControl;

QJsonObject msgbox(const QString& type, const QString& title, const QString& text,
                   const QString& hasRetry = {}) {
  return QJsonObject{{"name", "msgbox"}, {"type", type}, {"title", title},
                     {"text", text},     {"link", ""},   {"hasRetry", hasRetry}};
}

// Every text a dialog shows: its labels, its fields' hints and its buttons.
QString dialogText(QWidget* dialog) {
  if (dialog == nullptr) return {};
  QStringList out;
  for (QLabel* l : dialog->findChildren<QLabel*>())
    if (l->isVisibleTo(dialog)) out << l->text();
  for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
    if (b->isVisibleTo(dialog)) out << b->text();
  return out.join(QLatin1Char('|'));
}

// The dialog shown on top of the manager's overlay.
CustomAlertDialog* topDialog(OverlayDialogManager& manager) {
  QWidget* overlay = manager.overlay();
  if (overlay == nullptr) return nullptr;
  CustomAlertDialog* top = nullptr;
  for (QObject* child : overlay->children()) {
    auto* entry = qobject_cast<QWidget*>(child);
    if (entry == nullptr || entry->objectName() != QLatin1String("dialog-overlay-entry") ||
        entry->isHidden())
      continue;
    if (auto* d = entry->findChild<CustomAlertDialog*>(); d && !d->isHidden()) top = d;
  }
  return top;
}

DialogButton* button(QWidget* dialog, const QString& text) {
  if (dialog == nullptr) return nullptr;
  for (auto* b : dialog->findChildren<DialogButton*>())
    if (b->text() == text || b->text().startsWith(text + QStringLiteral(" ("))) return b;
  return nullptr;
}

void press(QWidget* dialog, Qt::Key key) {
  QTest::keyClick(dialog, key);
  QCoreApplication::processEvents();
}

}  // namespace

class TestSessionPrompts : public QObject {
  Q_OBJECT

  StandInCore core_;
  QTemporaryDir appData_;
  std::unique_ptr<SessionControl> control_;
  std::unique_ptr<ShellWindow> window_;
  QStringList closed_;

  RemotePage* openPage(const QString& peer) {
    WindowContext& ctx = window_->ctx();
    SessionPageArgs args;
    args.id = peer;
    auto* state = new ToolbarState(ctx);
    auto* page = new RemotePage(ctx, args, state, window_->window.get());
    state->setParent(page);
    page->setGeometry(0, 28, 1300, 772);
    page->show();
    return page;
  }

  // Whether any file of the core's config folder holds text in the clear.
  bool configFilesHold(const QString& text) const {
    QDirIterator files(core_.configPath(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
      QFile f(files.next());
      if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text.toUtf8())) return true;
    }
    return false;
  }

  std::optional<QString> peerOption(FFI& ffi, const char* key) {
    return waitTask(
        core(window_->ctx()).sessionGetOption(ffi.sessionId(), QString::fromLatin1(key)));
  }

  void closePage(SessionPage* page) {
    const QString peer = page->id();
    delete page;
    QVERIFY(waitUntil([&] { return !window_->ctx().locator().isRegistered<FFI>(peer); }));
  }

  // Waits until the top dialog's text holds every part. The wait is long: under the sanitizers on
  // a loaded machine a connection's first prompt can take many seconds, and a wait for a
  // condition costs nothing when it comes early.
  CustomAlertDialog* waitDialog(OverlayDialogManager& m, const QStringList& parts,
                                int timeoutMs = 30000) {
    CustomAlertDialog* found = nullptr;
    waitUntil(
        [&] {
          CustomAlertDialog* d = topDialog(m);
          const QString text = dialogText(d);
          for (const QString& p : parts)
            if (!text.contains(p)) return false;
          found = d;
          return d != nullptr;
        },
        timeoutMs);
    if (found == nullptr) qWarning() << "top dialog:" << dialogText(topDialog(m));
    return found;
  }

  bool waitFirstImage(SessionPage& page) {
    return waitUntil([&] { return !page.ffi().ffiModel().waitForFirstImage.value(); }, 30000);
  }

 private slots:
  void initTestCase() {
    qputenv("LOCALAPPDATA", appData_.path().toUtf8());
    QVERIFY(core_.load());
    control_ = std::make_unique<SessionControl>(core_.library());
    window_ = makeCoreRemoteWindow(core_, QSize(1300, 800));
    window_->window->show();
    // Closing a connection is the tab controller's; here it is recorded.
    setConnectionCloser(window_->ctx(), std::make_shared<ConnectionCloser>(ConnectionCloser{
                                            .closeBy =
                                                [this](const std::optional<QString>& id) {
                                                  closed_ << id.value_or(QStringLiteral("<tab>"));
                                                },
                                        }));
  }

  void init() {
    control_->pendrell_test_sessions_reset();
    closed_.clear();
  }

  void retryDelayDoublesUpToItsCeiling_data() {
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("next");
    QTest::newRow("first") << 1 << 2;
    QTest::newRow("doubling") << 16 << 32;
    QTest::newRow("just under the ceiling") << 29 << 58;
    QTest::newRow("reaches the ceiling") << 30 << 60;
    QTest::newRow("stays at the ceiling") << 60 << 60;
    QTest::newRow("no overflow") << INT_MAX << 60;
    QTest::newRow("an unset delay starts at 1") << 0 << 1;
  }
  void retryDelayDoublesUpToItsCeiling() {
    QFETCH(int, delay);
    QFETCH(int, next);
    QCOMPARE(nextRetryDelaySeconds(delay), next);
  }

  void relayTipOnlyForResetCodes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("reset");
    QTest::newRow("os error 104") << "Connection reset by peer (os error 104)" << true;
    QTest::newRow("os error 10054") << "An existing connection was closed (os error 10054)" << true;
    QTest::newRow("1045 is another error") << "error 1045" << false;
    QTest::newRow("an address ending in 104") << "Failed to connect to 10.0.0.104" << false;
    QTest::newRow("a port 104 of an address") << "timeout at 192.168.1.2:104" << false;
    QTest::newRow("100543 is another number") << "code 100543" << false;
    QTest::newRow("no number") << "Failed to connect via relay server" << false;
  }
  void relayTipOnlyForResetCodes() {
    QFETCH(QString, text);
    QFETCH(bool, reset);
    QCOMPARE(isConnectionResetText(text), reset);
  }

  void smallRulesOfTheRequestDialogs() {
    // Whole seconds since the epoch, not milliseconds.
    QCOMPARE(screenshotFileName(qint64(1700000123999)),
             QStringLiteral("screenshot_1700000123.png"));
    QCOMPARE(printerListHeight(0), 90);
    QCOMPARE(printerListHeight(5), 150);
    QCOMPARE(printerListHeight(12), 240);
    // The quality dialog's starting values.
    const CustomQualityStart relayed =
        customQualityStart(1500, QStringLiteral("200"), /*relayedPublic=*/true, 1, 1);
    QCOMPARE(relayed.quality, 50);
    QCOMPARE(relayed.fps, 30);
    QVERIFY(relayed.hideFps);
    QVERIFY(relayed.hideMoreQuality);
    const CustomQualityStart direct = customQualityStart(1500, QStringLiteral("60"), false, 1, 1);
    QCOMPARE(direct.quality, 1500);
    QCOMPARE(direct.fps, 60);
    QVERIFY(!direct.hideFps);
    const CustomQualityStart old =
        customQualityStart(std::nullopt, QStringLiteral("x"), false, -1, -1);
    QCOMPARE(old.quality, 50);
    QCOMPARE(old.fps, 30);
    QVERIFY(old.hideFps);
  }

  // Each "msgbox" event to the action it takes, on a connected session.
  void sortsMessageBoxes_data() {
    QTest::addColumn<QJsonObject>("event");
    QTest::addColumn<QString>("shows");       // a text the top dialog shows; empty: none new
    QTest::addColumn<QString>("objectName");  // the name of the dialog content, when it has one
    QTest::addColumn<QString>("tagSuffix");   // the end of the tag; empty: a running number
    QTest::addColumn<QString>("op");          // an operation the core then receives

    QTest::newRow("wrong password")
        << msgbox("re-input-password", "Password Error", "Wrong Password") << "Retry"
        << ""
        << ""
        << "";
    QTest::newRow("two-factor") << msgbox("input-2fa", "t", "") << "Verification code"
                                << "two-factor-dialog"
                                << ""
                                << "";
    // The core's answer to a wrong code: the prompt again, with the reason under the field.
    QTest::newRow("two-factor, wrong code")
        << msgbox("input-2fa", "enter-2fa-title", "Wrong 2FA Code") << "Wrong 2FA Code"
        << "two-factor-dialog"
        << ""
        << "";
    QTest::newRow("password") << msgbox("input-password", "t", "") << "Remember password"
                              << "connect-dialog"
                              << ""
                              << "";
    QTest::newRow("OS login") << msgbox("session-login", "t", "") << "Remember this account"
                              << "connect-dialog"
                              << ""
                              << "";
    QTest::newRow("terminal admin: no remembering")
        << msgbox("terminal-admin-login", "t", "")
        << "Enter the user name and password of the remote computer's administrator."
        << "connect-dialog"
        << ""
        << "";
    QTest::newRow("restarting: reconnect with the loading prompt")
        << msgbox("restarting", "t", "") << "Connecting..."
        << ""
        << ""
        << "session_reconnect";
    QTest::newRow("restarting-show: loading prompt")
        << msgbox("restarting-show", "t", "") << "Connecting..."
        << ""
        << ""
        << "session_reconnect";
    QTest::newRow("wait for accept")
        << msgbox("wait-remote-accept-nook", "Prompt", "waiting") << "waiting"
        << ""
        << ""
        << "";
    QTest::newRow("UAC") << msgbox("on-uac", "Prompt", "uac") << "Request Elevation"
                         << ""
                         << "-on-uac"
                         << "";
    QTest::newRow("wait UAC") << msgbox("wait-uac", "t", "")
                              << "Please wait for the remote user to accept the UAC dialog."
                              << ""
                              << "-wait-uac"
                              << "";
    QTest::newRow("elevation error") << msgbox("elevation-error", "E", "Failed") << "Retry"
                                     << ""
                                     << "-elevation-error"
                                     << "";
    QTest::newRow("relay hint") << msgbox("relay-hint", "Connection Error", "timeout")
                                << "Connect via relay"
                                << ""
                                << "-relay-hint"
                                << "";
    QTest::newRow("waiting for image after the first image: nothing")
        << msgbox("success", "Successful", "Connected, waiting for image...") << ""
        << ""
        << ""
        << "";
    QTest::newRow("generic box") << msgbox("error", "Connection Error", "Some failure")
                                 << "Some failure"
                                 << "msgbox-content"
                                 << "-error-Connection Error-Some failure-"
                                 << "";
  }
  void sortsMessageBoxes() {
    QFETCH(QJsonObject, event);
    QFETCH(QString, shows);
    QFETCH(QString, objectName);
    QFETCH(QString, tagSuffix);
    QFETCH(QString, op);
    // Reconnects take a while, so that what a reconnect shows stays long enough to be seen.
    control_->configure("710000001", R"({"connect_delay_ms": 400})");
    RemotePage* page = openPage(QStringLiteral("710000001"));
    QVERIFY(waitFirstImage(*page));
    FFI& ffi = page->ffi();
    OverlayDialogManager& dm = ffi.dialogManager();
    QVERIFY(waitUntil([&] { return dm.tags().isEmpty(); }));
    const int before = int(control_->entries(ffi.sessionId(), op).size());
    control_->post(ffi.sessionId(), event);
    if (shows.isEmpty()) {
      QTest::qWait(200);
      QVERIFY2(dm.tags().isEmpty(), qPrintable(dm.tags().join(QLatin1Char(','))));
    } else {
      CustomAlertDialog* d = waitDialog(dm, {shows});
      QVERIFY(d);
      if (!objectName.isEmpty())
        QVERIFY(d->findChild<QWidget*>(objectName) || d->content()->objectName() == objectName);
      const QString tag = dm.tags().last();
      if (tagSuffix.isEmpty()) {
        bool number = false;
        tag.toInt(&number);
        QVERIFY2(number, qPrintable(tag));
      } else {
        QCOMPARE(tag, ffi.sessionId().toString(QUuid::WithoutBraces) + tagSuffix);
      }
    }
    if (!op.isEmpty())
      QVERIFY(waitUntil([&] { return control_->entries(ffi.sessionId(), op).size() > before; }));
    closePage(page);
  }

  // A box with retry reconnects after a doubling delay (at most a minute); the "Reconnect"
  // count-down starts at the delay. A peer that was connected and goes offline is retried for
  // 30 s, then shown without retry.
  void retryAndOfflineTiming() {
    RemotePage* page = openPage(QStringLiteral("710000002"));
    QVERIFY(waitFirstImage(*page));
    FFI& ffi = page->ffi();
    FfiModel& model = ffi.ffiModel();
    OverlayDialogManager& dm = ffi.dialogManager();
    auto* clock = new ManualClock;
    window_->ctx().setClock(std::unique_ptr<Clock>(clock));
    const QUuid id = ffi.sessionId();
    const auto reconnects = [&] {
      return control_->entries(id, QStringLiteral("session_reconnect")).size();
    };

    QList<int> countdowns;
    for (int i = 0; i < 8; ++i) {
      control_->post(
          id, msgbox("error", "Connection Error", QStringLiteral("reset %1").arg(i), "true"));
      CustomAlertDialog* d = waitDialog(dm, {QStringLiteral("reset %1").arg(i)});
      QVERIFY(d);
      auto* reconnect = qobject_cast<CountDownButton*>(button(d, QStringLiteral("Reconnect")));
      QVERIFY(reconnect);
      countdowns << reconnect->countdownSeconds();
    }
    QCOMPARE(countdowns, (QList<int>{1, 2, 4, 8, 16, 32, 60, 60}));
    QCOMPARE(model.retryDelaySeconds, 60);
    // Only the last box's timer runs: one reconnect after 60 s.
    const auto before = reconnects();
    clock->advance(std::chrono::seconds(59));
    QCoreApplication::processEvents();
    QCOMPARE(reconnects(), before);
    clock->advance(std::chrono::seconds(1));
    QVERIFY(waitUntil([&] { return reconnects() == before + 1; }));
    // The reconnected session shows its image again before the next box.
    QTest::qWait(500);
    // A box without retry returns to idle.
    control_->post(id, msgbox("error", "Connection Error", "final"));
    QVERIFY(waitDialog(dm, {QStringLiteral("final")}));
    QCOMPARE(model.retryDelaySeconds, 1);

    // The peer goes offline after having been connected: the core's offline boxes are retried
    // after 1, 2, 4, 8 and 16 s; the first one 30 s or more after the first shows without retry.
    control_->peer("710000002", R"({"action": "offline"})");
    QVERIFY(waitDialog(dm, {QStringLiteral("Remote desktop is offline")}));
    QVERIFY(waitUntil([&] { return model.retryDelaySeconds == 2; }));
    for (int wait : {1, 2, 4, 8, 16}) {
      const auto count = reconnects();
      QVERIFY(model.retryTimer.isActive());
      clock->advance(std::chrono::seconds(wait));
      QVERIFY(waitUntil([&] { return reconnects() == count + 1; }));
      // The core answers the reconnect with the next offline box.
      QVERIFY(waitUntil([&] {
        return model.retryDelaySeconds == (wait == 16 ? 1 : std::min(60, wait * 4)) &&
               dm.tags().size() == 1 && dm.tags().first().contains(QStringLiteral("offline"));
      }));
    }
    QVERIFY(!model.retryTimer.isActive());
    QVERIFY(!model.offlineSince.has_value());
    window_->ctx().setClock(std::make_unique<SystemClock>());
    closePage(page);
  }

  // Two "restarting" boxes within 5 s: one reconnect, shown by the loading prompt; without a
  // connection within 5 s another reconnect follows.
  void restartReconnectsOnceThenVisibly() {
    control_->configure("710000003", R"({"connect_delay_ms": 60000})");
    RemotePage* page = openPage(QStringLiteral("710000003"));
    FFI& ffi = page->ffi();
    auto* clock = new ManualClock;
    window_->ctx().setClock(std::unique_ptr<Clock>(clock));
    const QUuid id = ffi.sessionId();
    const auto reconnects = [&] {
      return control_->entries(id, QStringLiteral("session_reconnect")).size();
    };
    control_->post(id, msgbox("restarting", "Restarting remote device", "remote_restarting_tip"));
    QVERIFY(waitUntil([&] { return reconnects() == 1; }));
    QVERIFY(waitDialog(ffi.dialogManager(), {QStringLiteral("Connecting...")}));
    control_->post(id, msgbox("restarting", "Restarting remote device", "remote_restarting_tip"));
    QTest::qWait(100);
    QCOMPARE(reconnects(), 1);
    clock->advance(std::chrono::milliseconds(5000));
    QVERIFY(waitUntil([&] { return reconnects() == 2; }));
    QVERIFY(waitDialog(ffi.dialogManager(), {QStringLiteral("Connecting...")}));
    window_->ctx().setClock(std::make_unique<SystemClock>());
    closePage(page);
  }

  // A prompt the core sends before the page's first turn stays on top: the page's waiting box
  // must not come up over it afterwards.
  void earlyPromptStaysOnTop() {
    control_->configure("710000030", R"({"connect_delay_ms": 60000})");
    RemotePage* page = openPage(QStringLiteral("710000030"));
    FFI& ffi = page->ffi();
    // The prompt and the core's answers it waits for are handled before anything else the page
    // queued for its first turn: only the window's port messages are delivered until it shows.
    control_->post(ffi.sessionId(), msgbox("input-password", "Password Required", ""));
    QElapsedTimer waited;
    waited.start();
    while (
        !dialogText(topDialog(ffi.dialogManager())).contains(QStringLiteral("Remember password")) &&
        waited.elapsed() < 30000) {
      QCoreApplication::sendPostedEvents(&window_->engine->ports(), 0);
      QThread::msleep(1);
    }
    QVERIFY(waitDialog(ffi.dialogManager(), {QStringLiteral("Remember password")}));
    QTest::qWait(50);
    QVERIFY(
        dialogText(topDialog(ffi.dialogManager())).contains(QStringLiteral("Remember password")));
    closePage(page);
  }

  // The password prompt by keyboard: blanks only send nothing; the trimmed password with the
  // remember flag reaches the core, and the session connects.
  void passwordScenario() {
    control_->configure("710000004", R"({"scenario": "password", "password": "pass word"})");
    RemotePage* page = openPage(QStringLiteral("710000004"));
    FFI& ffi = page->ffi();
    OverlayDialogManager& dm = ffi.dialogManager();
    CustomAlertDialog* d = waitDialog(dm, {QStringLiteral("Remember password")});
    QVERIFY(d);
    auto* field =
        d->findChild<QWidget*>(QStringLiteral("connection-password"))->findChild<QLineEdit*>();
    QVERIFY(field);
    QTest::keyClicks(field, QStringLiteral("   "));
    press(d, Qt::Key_Return);
    QTest::qWait(100);
    QCOMPARE(control_->entries(ffi.sessionId(), QStringLiteral("session_login")).size(), 0);
    field->clear();
    QTest::keyClicks(field, QStringLiteral("  pass word "));
    d->findChild<QCheckBox*>(QStringLiteral("remember-password"))->setChecked(true);
    press(d, Qt::Key_Return);
    QVERIFY(waitUntil([&] {
      return !control_->entries(ffi.sessionId(), QStringLiteral("session_login")).isEmpty();
    }));
    const QJsonObject login =
        control_->entries(ffi.sessionId(), QStringLiteral("session_login")).first();
    QCOMPARE(login.value("password_given").toBool(), true);
    QCOMPARE(login.value("remember").toBool(), true);
    QVERIFY(waitFirstImage(*page));
    closePage(page);
    // The core keeps it (sealed, never in a file in the clear) and connects with it next time.
    QVERIFY(!configFilesHold(QStringLiteral("pass word")));
    page = openPage(QStringLiteral("710000004"));
    QVERIFY(waitFirstImage(*page));
    QCOMPARE(control_->entries(page->ffi().sessionId(), QStringLiteral("session_login")).size(), 0);
    QCOMPARE(waitTask(core(window_->ctx()).sessionGetRemember(page->ffi().sessionId())),
             std::optional<bool>(true));
    closePage(page);
  }

  // A wrong password: Retry (Enter) opens the password prompt again; Escape there closes the tab.
  void wrongPasswordScenario() {
    control_->configure("710000005", R"({"scenario": "wrong-password"})");
    RemotePage* page = openPage(QStringLiteral("710000005"));
    OverlayDialogManager& dm = page->ffi().dialogManager();
    CustomAlertDialog* d = waitDialog(dm, {QStringLiteral("Remember password")});
    QVERIFY(d);
    QTest::keyClicks(
        d->findChild<QWidget*>(QStringLiteral("connection-password"))->findChild<QLineEdit*>(),
        QStringLiteral("guess"));
    press(d, Qt::Key_Return);
    d = waitDialog(dm, {QStringLiteral("Retry"), QStringLiteral("Wrong Password")});
    QVERIFY(d);
    press(d, Qt::Key_Return);
    d = waitDialog(dm, {QStringLiteral("Remember password")});
    QVERIFY(d);
    press(d, Qt::Key_Escape);
    QVERIFY(waitUntil([&] { return closed_.size() == 1; }));
    closePage(page);
  }

  // Two-factor: digits only, OK only at six; "Trust this device" only where the peer allows it.
  void twoFactorScenario() {
    control_->configure("710000006", R"({"two_factor": true, "two_factor_code": "123456"})");
    RemotePage* page = openPage(QStringLiteral("710000006"));
    FFI& ffi = page->ffi();
    OverlayDialogManager& dm = ffi.dialogManager();
    CustomAlertDialog* d = waitDialog(dm, {QStringLiteral("Verification code")});
    QVERIFY(d);
    QVERIFY(d->findChild<QCheckBox*>(QStringLiteral("trust-this-device")));
    auto* code =
        d->findChild<QWidget*>(QStringLiteral("two-factor-dialog"))->findChild<QLineEdit*>();
    QTest::keyClicks(code, QStringLiteral("12a345"));
    QCOMPARE(code->text(), QStringLiteral("12345"));
    QVERIFY(!button(d, QStringLiteral("OK"))->isEnabled());
    press(d, Qt::Key_Return);
    QTest::qWait(100);
    QVERIFY(control_->entries(ffi.sessionId(), QStringLiteral("session_send2fa")).isEmpty());
    QTest::keyClicks(code, QStringLiteral("6"));
    QVERIFY(button(d, QStringLiteral("OK"))->isEnabled());
    d->findChild<QCheckBox*>(QStringLiteral("trust-this-device"))->setChecked(true);
    press(d, Qt::Key_Return);
    QVERIFY(waitUntil([&] {
      return !control_->entries(ffi.sessionId(), QStringLiteral("session_send2fa")).isEmpty();
    }));
    QCOMPARE(control_->entries(ffi.sessionId(), QStringLiteral("session_send2fa"))
                 .first()
                 .value("trust_this_device")
                 .toBool(),
             true);
    QVERIFY(waitFirstImage(*page));
    closePage(page);

    control_->configure("710000007", R"({"two_factor": true, "trusted_devices": false})");
    page = openPage(QStringLiteral("710000007"));
    d = waitDialog(page->ffi().dialogManager(), {QStringLiteral("Verification code")});
    QVERIFY(d);
    QVERIFY(!d->findChild<QCheckBox*>(QStringLiteral("trust-this-device")));
    closePage(page);
  }

  // The peer's OS asks for an account: an empty user name is refused under the field (gone with
  // the next change); remembering stores the user name and the password as peer options, which
  // the core keeps (the password sealed) and logs in with on the next connection.
  void osLoginScenario() {
    control_->configure("710000008", R"({"os_login": "login"})");
    RemotePage* page = openPage(QStringLiteral("710000008"));
    FFI& ffi = page->ffi();
    OverlayDialogManager& dm = ffi.dialogManager();
    CustomAlertDialog* d = waitDialog(dm, {QStringLiteral("Remember this account")});
    QVERIFY(d);
    press(d, Qt::Key_Return);
    QVERIFY(dialogText(d).contains(QStringLiteral("Empty Username")));
    auto* name = d->findChild<QWidget*>(QStringLiteral("os-username"))->findChild<QLineEdit*>();
    QTest::keyClicks(name, QStringLiteral(" admin "));
    QVERIFY(!dialogText(d).contains(QStringLiteral("Empty Username")));
    d->findChild<QCheckBox*>(QStringLiteral("remember-account"))->setChecked(true);
    // As a user goes: the name, Tab to the password, the password, Enter in the password field.
    auto* password = d->findChild<QWidget*>(QStringLiteral("os-password"))->findChild<QLineEdit*>();
    name->setFocus();
    QTest::keyClick(name, Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(password));
    QTest::keyClicks(password, QStringLiteral("os-secret"));
    QTest::keyClick(password, Qt::Key_Return);
    QVERIFY(waitFirstImage(*page));
    const QJsonObject login =
        control_->entries(ffi.sessionId(), QStringLiteral("session_login")).first();
    QCOMPARE(login.value("os_username").toString(), QStringLiteral("admin"));
    QCOMPARE(login.value("os_password_given").toBool(), true);
    QCOMPARE(
        waitTask(
            core(window_->ctx()).sessionGetOption(ffi.sessionId(), QStringLiteral("os-username"))),
        std::optional<QString>(QStringLiteral("admin")));
    QCOMPARE(peerOption(ffi, "os-password"), std::optional<QString>(QStringLiteral("os-secret")));
    QVERIFY(!configFilesHold(QStringLiteral("os-secret")));
    closePage(page);
    page = openPage(QStringLiteral("710000008"));
    QVERIFY(waitFirstImage(*page));
    QCOMPARE(control_->entries(page->ffi().sessionId(), QStringLiteral("os_login")).size(), 1);
    QCOMPARE(control_->entries(page->ffi().sessionId(), QStringLiteral("session_login")).size(), 0);
    closePage(page);
  }

  // The OS password dialog over the peer options the core keeps: it shows the kept password and
  // "Auto Login"; with auto login on, the empty password sent once connected has the core type
  // the kept one; clearing the field removes it.
  void osPasswordAndAutoLogin() {
    control_->configure("710000030", "{}");
    RemotePage* page = openPage(QStringLiteral("710000030"));
    QVERIFY(waitFirstImage(*page));
    FFI& ffi = page->ffi();
    OverlayDialogManager& dm = ffi.dialogManager();
    const auto typedKept = [&] {
      const int before = int(
          control_->entries(ffi.sessionId(), QStringLiteral("session_input_os_password")).size());
      ffi.ffiModel().sendOsPasswordAfterConnect(ffi.sessionId());
      std::optional<bool> kept;
      waitUntil([&] {
        const auto sent =
            control_->entries(ffi.sessionId(), QStringLiteral("session_input_os_password"));
        // Only the empty text goes out: what is typed is the core's choice.
        if (sent.size() > before && !sent.last().value("value_given").toBool())
          kept = sent.last().value("kept_password_typed").toBool();
        return kept.has_value();
      });
      return kept;
    };
    const auto dialogField = [&]() -> QLineEdit* {
      CustomAlertDialog* d = waitDialog(dm, {QStringLiteral("Auto Login")});
      return d ? d->findChild<QWidget*>(QStringLiteral("os-password"))->findChild<QLineEdit*>()
               : nullptr;
    };
    QCOMPARE(typedKept(), std::optional<bool>(false));

    // Set with auto login (ticked while the option is unset).
    spawn(showSetOSPassword(ffi.sessionId(), false, dm, std::nullopt, {}), QStringLiteral("t"));
    QLineEdit* field = dialogField();
    QVERIFY(field);
    QCOMPARE(field->text(), QString());
    QVERIFY(topDialog(dm)->findChild<QCheckBox*>(QStringLiteral("auto-login"))->isChecked());
    QTest::keyClicks(field, QStringLiteral(" os-pass "));
    press(topDialog(dm), Qt::Key_Return);
    QVERIFY(waitUntil([&] { return peerOption(ffi, "auto-login") == QStringLiteral("Y"); }));
    QCOMPARE(peerOption(ffi, "os-password"), std::optional<QString>(QStringLiteral("os-pass")));
    QCOMPARE(typedKept(), std::optional<bool>(true));

    // Shown again; auto login off: nothing kept is typed.
    spawn(showSetOSPassword(ffi.sessionId(), false, dm, std::nullopt, {}), QStringLiteral("t"));
    field = dialogField();
    QVERIFY(field);
    QCOMPARE(field->text(), QStringLiteral("os-pass"));
    topDialog(dm)->findChild<QCheckBox*>(QStringLiteral("auto-login"))->setChecked(false);
    press(topDialog(dm), Qt::Key_Return);
    QVERIFY(waitUntil([&] { return peerOption(ffi, "auto-login") == QString(); }));
    QCOMPARE(typedKept(), std::optional<bool>(false));

    // Removed: an empty field forgets the password.
    spawn(showSetOSPassword(ffi.sessionId(), false, dm, std::nullopt, {}), QStringLiteral("t"));
    field = dialogField();
    QVERIFY(field);
    // Unticked stays unticked.
    QVERIFY(!topDialog(dm)->findChild<QCheckBox*>(QStringLiteral("auto-login"))->isChecked());
    field->clear();
    press(topDialog(dm), Qt::Key_Return);
    QVERIFY(
        waitUntil([&] { return peerOption(ffi, "os-password").value_or(QString()).isEmpty(); }));
    closePage(page);
  }

  // What the peer's user copies comes as a "clipboard" event and lands on this computer's
  // clipboard as plain text (the simulated peer copies its Notes text when typing changes it).
  void peerClipboardReachesTheLocalClipboard() {
    control_->configure("710000031", "{}");
    RemotePage* page = openPage(QStringLiteral("710000031"));
    QVERIFY(waitFirstImage(*page));
    const QUuid sid = page->ffi().sessionId();
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("local text"));
    waitTask(core(window_->ctx()).sessionInputString(sid, QStringLiteral("<b>copied</b>")));
    QVERIFY(waitUntil([&] { return clipboard->text() == QStringLiteral("<b>copied</b>"); }));
    QVERIFY(!clipboard->mimeData()->hasHtml());
    waitTask(core(window_->ctx()).sessionInputString(sid, QStringLiteral(" more")));
    QVERIFY(waitUntil([&] { return clipboard->text() == QStringLiteral("<b>copied</b> more"); }));
    closePage(page);
  }

  // Waiting for the remote user: the hourglass box until the user accepts, then the image.
  // Offline: a box without retry for a peer never reached.
  void waitAcceptAndOfflineScenarios() {
    control_->configure("710000009", R"({"scenario": "wait-accept", "accept_delay_ms": 600})");
    RemotePage* page = openPage(QStringLiteral("710000009"));
    QVERIFY(waitDialog(page->ffi().dialogManager(),
                       {QStringLiteral("Cancel"), QStringLiteral("accept")}));
    QVERIFY(waitFirstImage(*page));
    closePage(page);

    control_->configure("710000010", R"({"scenario": "offline"})");
    page = openPage(QStringLiteral("710000010"));
    CustomAlertDialog* d =
        waitDialog(page->ffi().dialogManager(), {QStringLiteral("Remote desktop is offline")});
    QVERIFY(d);
    QVERIFY(!button(d, QStringLiteral("Reconnect")));
    QVERIFY(!page->ffi().ffiModel().retryTimer.isActive());
    closePage(page);
  }

  // A connection error with retry reconnects by itself after 1 s and then connects.
  void connectionErrorRetryScenario() {
    control_->configure("710000011",
                        R"({"scenario": "connection-error", "failures_before_connect": 1})");
    RemotePage* page = openPage(QStringLiteral("710000011"));
    QVERIFY(waitDialog(page->ffi().dialogManager(), {QStringLiteral("Reconnect")}));
    QVERIFY(waitFirstImage(*page));
    QCOMPARE(control_->entries(page->ffi().sessionId(), QStringLiteral("session_reconnect")).size(),
             1);
    closePage(page);
  }

  // A peer restart: reconnected silently, no box; the image comes back.
  void restartScenario() {
    control_->configure("710000012", R"({"restart_delay_ms": 300})");
    RemotePage* page = openPage(QStringLiteral("710000012"));
    QVERIFY(waitFirstImage(*page));
    FFI& ffi = page->ffi();
    control_->peer("710000012", R"({"action": "restart"})");
    QVERIFY(waitUntil([&] {
      return !control_->entries(ffi.sessionId(), QStringLiteral("session_reconnect")).isEmpty();
    }));
    QVERIFY(waitUntil([&] { return !ffi.ffiModel().restartTimer.isActive(); }));
    QCOMPARE(control_->entries(ffi.sessionId(), QStringLiteral("session_reconnect")).size(), 1);
    closePage(page);
  }

  // UAC: Request Elevation (Enter), then ask the remote user (Enter): the core elevates and
  // withdraws the "Wait" prompt; while it waits, another UAC prompt shows nothing. An elevation
  // error offers Retry unless it is "No permission".
  // The peer's UAC prompt is posted once the first image is in: the first image clears every box,
  // and on a loaded machine it can come after a prompt timed from the connection.
  void elevationScenarios() {
    control_->configure("710000013", R"({"elevation_delay_ms": 1500})");
    RemotePage* page = openPage(QStringLiteral("710000013"));
    FFI& ffi = page->ffi();
    OverlayDialogManager& dm = ffi.dialogManager();
    QVERIFY(waitFirstImage(*page));
    control_->post(ffi.sessionId(),
                   msgbox("on-uac", "Prompt", "Please wait for confirmation of UAC..."));
    CustomAlertDialog* d =
        waitDialog(dm, {QStringLiteral("Request Elevation"), QStringLiteral("Wait")});
    QVERIFY(d);
    press(d, Qt::Key_Return);
    d = waitDialog(dm, {QStringLiteral("Ask the remote user for authentication")});
    QVERIFY(d);
    // With an administrator's account: empty fields are refused.
    // The choices are clicked, as a user would, so that the focus is on them.
    QTest::mouseClick(d->findChild<QRadioButton*>(QStringLiteral("elevation-logon")),
                      Qt::LeftButton);
    press(d, Qt::Key_Return);
    QVERIFY(dialogText(d).contains(QStringLiteral("Empty Username")));
    QTest::mouseClick(d->findChild<QRadioButton*>(QStringLiteral("elevation-ask")), Qt::LeftButton);
    press(d, Qt::Key_Return);
    const QString waitTag =
        ffi.sessionId().toString(QUuid::WithoutBraces) + QStringLiteral("-wait-uac");
    QVERIFY(dm.existing(waitTag));
    // Posted while the peer is still elevating, so it reaches the page before the core's
    // withdrawal of the wait, which comes through the same queue.
    control_->post(ffi.sessionId(), msgbox("on-uac", "Prompt", "again"));
    QVERIFY(waitUntil([&] {
      return !control_->entries(ffi.sessionId(), QStringLiteral("session_elevate_direct"))
                  .isEmpty();
    }));
    // The core withdraws the wait once elevated.
    QVERIFY(waitUntil([&] { return !dm.existing(waitTag); }));
    QVERIFY(
        !dm.existing(ffi.sessionId().toString(QUuid::WithoutBraces) + QStringLiteral("-on-uac")));
    closePage(page);

    control_->configure("710000014", R"({"elevation_error": "Failed to elevate"})");
    page = openPage(QStringLiteral("710000014"));
    OverlayDialogManager& dm2 = page->ffi().dialogManager();
    QVERIFY(waitFirstImage(*page));
    control_->post(page->ffi().sessionId(),
                   msgbox("on-uac", "Prompt", "Please wait for confirmation of UAC..."));
    d = waitDialog(dm2, {QStringLiteral("Request Elevation")});
    QVERIFY(d);
    press(d, Qt::Key_Return);
    d = waitDialog(dm2, {QStringLiteral("Ask the remote user for authentication")});
    QVERIFY(d);
    press(d, Qt::Key_Return);
    d = waitDialog(dm2, {QStringLiteral("Failed to elevate"), QStringLiteral("Retry")});
    QVERIFY(d);
    // The wait for the elevation goes with its failure: nothing stale stays under the error.
    QVERIFY(waitUntil([&] {
      return !dm2.existing(page->ffi().sessionId().toString(QUuid::WithoutBraces) +
                           QStringLiteral("-wait-uac"));
    }));
    control_->post(page->ffi().sessionId(), msgbox("elevation-error", "E", "No permission"));
    d = waitDialog(dm2, {QStringLiteral("No permission")});
    QVERIFY(d);
    QVERIFY(!button(d, QStringLiteral("Retry")));
    closePage(page);
  }

  // Several user sessions on a Windows peer, two of one name: each is told apart and can be
  // chosen; Connect sends the chosen sid and the session connects.
  void windowsSessionScenario() {
    control_->configure(
        "710000015",
        R"({"windows_sessions": [{"sid": "1", "name": "Admin"}, {"sid": "2", "name": "demo"}, {"sid": "3", "name": "demo"}]})");
    RemotePage* page = openPage(QStringLiteral("710000015"));
    FFI& ffi = page->ffi();
    CustomAlertDialog* d =
        waitDialog(ffi.dialogManager(), {QStringLiteral("Multiple Windows sessions found")});
    QVERIFY(d);
    auto* combo = d->findChild<QComboBox*>();
    QVERIFY(combo);
    QCOMPARE(combo->count(), 3);
    QVERIFY(combo->itemText(1) != combo->itemText(2));
    combo->setCurrentIndex(2);
    emit combo->activated(2);
    button(d, QStringLiteral("Connect"))->click();
    QVERIFY(waitFirstImage(*page));
    QCOMPARE(control_->entries(ffi.sessionId(), QStringLiteral("session_send_selected_session_id"))
                 .first()
                 .value("sid")
                 .toString(),
             QStringLiteral("3"));
    closePage(page);
  }

  // A ready screenshot: saved through the save dialog as a PNG file; a dialog that goes another
  // way discards it, so the core never keeps it waiting.
  void screenshotScenario() {
    QTemporaryDir folder;
    auto& dialog = saveFileDialog(window_->ctx());
    const auto nativeDialog = dialog.show;
    QString suggested;
    dialog.show = [&](QString, QStringList, QString name) -> QCoro::Task<std::optional<QString>> {
      suggested = name;
      co_return folder.filePath(name);
    };
    control_->configure("710000016", R"({"scenario": "screenshot", "request_delay_ms": 500})");
    RemotePage* page = openPage(QStringLiteral("710000016"));
    FFI& ffi = page->ffi();
    CustomAlertDialog* d = waitDialog(ffi.dialogManager(), {QStringLiteral("Copy to clipboard")});
    QVERIFY(d);
    button(d, QStringLiteral("Save as..."))->click();
    // The core writes the file on its own thread: it is whole once it reads as an image.
    QVERIFY(waitUntil(
        [&] { return !suggested.isEmpty() && !QImage(folder.filePath(suggested)).isNull(); }));
    QVERIFY(suggested.startsWith(QStringLiteral("screenshot_")));
    QCOMPARE(control_->entries(ffi.sessionId(), QStringLiteral("session_handle_screenshot"))
                 .first()
                 .value("action")
                 .toString(),
             QStringLiteral("save"));

    // Shown again and dismissed from outside: discarded.
    control_->post(ffi.sessionId(), QJsonObject{{"name", "screenshot"}, {"msg", ""}});
    QVERIFY(waitDialog(ffi.dialogManager(), {QStringLiteral("Copy to clipboard")}));
    ffi.dialogManager().dismissAll();
    QVERIFY(waitUntil([&] {
      return control_->entries(ffi.sessionId(), QStringLiteral("session_handle_screenshot"))
                 .size() == 2;
    }));
    QCOMPARE(control_->entries(ffi.sessionId(), QStringLiteral("session_handle_screenshot"))
                 .last()
                 .value("action")
                 .toString(),
             QStringLiteral("2"));
    // Escape discards it too, and closes the dialog.
    control_->post(ffi.sessionId(), QJsonObject{{"name", "screenshot"}, {"msg", ""}});
    d = waitDialog(ffi.dialogManager(), {QStringLiteral("Copy to clipboard")});
    QVERIFY(d);
    press(d, Qt::Key_Escape);
    QVERIFY(waitUntil([&] {
      return control_->entries(ffi.sessionId(), QStringLiteral("session_handle_screenshot"))
                 .size() == 3;
    }));
    QCOMPARE(control_->entries(ffi.sessionId(), QStringLiteral("session_handle_screenshot"))
                 .last()
                 .value("action")
                 .toString(),
             QStringLiteral("2"));
    QVERIFY(waitUntil([&] { return ffi.dialogManager().tags().isEmpty(); }));
    // A failed capture: a box with Close only.
    control_->post(ffi.sessionId(), QJsonObject{{"name", "screenshot"}, {"msg", "Capture failed"}});
    d = waitDialog(ffi.dialogManager(),
                   {QStringLiteral("Capture failed"), QStringLiteral("Close")});
    QVERIFY(d);
    QVERIFY(!button(d, QStringLiteral("OK")));
    dialog.show = nativeDialog;
    closePage(page);
  }

  // An incoming print job: the printer list, the selected printer sent with OK and the choice
  // stored; "dont-show-again" with Cancel stores "dismiss"; Cancel, and a dialog dismissed from
  // outside, answer that the job is not printed (an empty path), once.
  void printJobScenario() {
    auto& printers = localPrinters(window_->ctx());
    const auto realPrinters = printers.names;
    printers.names = [] { return QStringList{"Office", "Lab", "Home", "Draft", "Photo"}; };
    control_->configure("710000017", R"({"scenario": "print-request", "request_delay_ms": 500})");
    RemotePage* page = openPage(QStringLiteral("710000017"));
    FFI& ffi = page->ffi();
    Pendrell& core = orvanta::core(window_->ctx());
    CustomAlertDialog* d = waitDialog(ffi.dialogManager(), {QStringLiteral("Incoming Print Job")});
    QVERIFY(d);
    auto* list = d->findChild<QListWidget*>(QStringLiteral("printer-list"));
    QCOMPARE(list->height(), 150);
    d->findChild<QRadioButton*>(QStringLiteral("printer-selected"))->setChecked(true);
    emit list->itemClicked(list->item(1));
    d->findChild<QCheckBox*>(QStringLiteral("printer-save-settings"))->setChecked(true);
    press(d, Qt::Key_Return);
    QVERIFY(waitUntil([&] {
      return !control_->entries(ffi.sessionId(), QStringLiteral("session_printer_response"))
                  .isEmpty();
    }));
    const QJsonObject answer =
        control_->entries(ffi.sessionId(), QStringLiteral("session_printer_response")).first();
    QCOMPARE(answer.value("printer").toString(), QStringLiteral("Lab"));
    QCOMPARE(answer.value("id").toInt(), 1);
    QVERIFY(waitUntil([&] {
      return core.mainGetLocalOption(QStringLiteral("printer-selected-name")) ==
             QLatin1String("Lab");
    }));
    QCOMPARE(core.mainGetLocalOption(QStringLiteral("printer-incomming-job-action")),
             QStringLiteral("selected"));

    control_->post(ffi.sessionId(),
                   QJsonObject{{"name", "printer_request"}, {"id", 2}, {"path", "/tmp/job2"}});
    d = waitDialog(ffi.dialogManager(), {QStringLiteral("Incoming Print Job")});
    d->findChild<QCheckBox*>(QStringLiteral("printer-dont-show-again"))->setChecked(true);
    press(d, Qt::Key_Escape);
    QVERIFY(waitUntil([&] {
      return core.mainGetLocalOption(QStringLiteral("printer-incomming-job-action")) ==
             QLatin1String("dismiss");
    }));
    const auto responses = [&] {
      return control_->entries(ffi.sessionId(), QStringLiteral("session_printer_response"));
    };
    QVERIFY(waitUntil([&] { return responses().size() == 2; }));
    QCOMPARE(responses()[1].value("id").toInt(), 2);
    QCOMPARE(responses()[1].value("path").toString(), QString());
    QCOMPARE(responses()[1].value("printer").toString(), QString());

    control_->post(ffi.sessionId(),
                   QJsonObject{{"name", "printer_request"}, {"id", 3}, {"path", "/tmp/job3"}});
    QVERIFY(waitDialog(ffi.dialogManager(), {QStringLiteral("Incoming Print Job")}));
    ffi.dialogManager().dismissAll();
    QVERIFY(waitUntil([&] { return responses().size() == 3; }));
    QCOMPARE(responses()[2].value("id").toInt(), 3);
    QCOMPARE(responses()[2].value("path").toString(), QString());
    QTest::qWait(100);
    QCOMPARE(responses().size(), 3);
    printers.names = realPrinters;
    closePage(page);
  }

  // The system's printer list loads the toolkit's printing library when it is first asked for:
  // the library is not part of a window's start.
  void systemPrinterListLoadsItsLibrary() {
    const auto printingLoaded = [] {
      void* handle = dlopen("libQt6PrintSupport.so.6", RTLD_NOW | RTLD_NOLOAD);
      if (handle != nullptr) dlclose(handle);
      return handle != nullptr;
    };
    QVERIFY(!printingLoaded());
    QTest::failOnWarning(QRegularExpression(QStringLiteral("printing library")));
    systemPrinters().names();
    QVERIFY(printingLoaded());
  }

  // When the connection-end note is asked for.
  void noteConditions_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("peerSettings");
    QTest::addColumn<QString>("lastNote");
    QTest::addColumn<bool>("ask");
    // The audit server is a closed port of this machine: a query gets no answer.
    const QString server = QStringLiteral("http://127.0.0.1:9/audit");
    const auto with = [&](bool audit, bool guid) {
      QJsonObject o;
      if (audit) o.insert("audit_server", server);
      if (guid) o.insert("audit_guid", "g");
      return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    };
    QTest::newRow("all hold") << "Y" << with(true, true) << "" << true;
    QTest::newRow("option off") << "" << with(true, true) << "" << false;
    QTest::newRow("no audit server") << "Y" << with(false, true) << "" << false;
    QTest::newRow("no audit id") << "Y" << with(true, false) << "" << false;
    QTest::newRow("a note already sent") << "Y" << with(true, true) << "sent" << false;
  }
  void noteConditions() {
    QFETCH(QString, option);
    QFETCH(QString, peerSettings);
    QFETCH(QString, lastNote);
    QFETCH(bool, ask);
    // A peer of its own per row: a peer keeps its settings while a session to it is kept.
    static int row = 0;
    const QByteArray peer = QByteArray::number(710000100 + row++);
    control_->configure(peer.constData(), peerSettings.toUtf8().constData());
    Pendrell& core = orvanta::core(window_->ctx());
    waitTask(core.mainSetLocalOption(QStringLiteral("allow-ask-for-note"), option));
    RemotePage* page = openPage(QString::fromLatin1(peer));
    QVERIFY(waitFirstImage(*page));
    FFI& ffi = page->ffi();
    if (!lastNote.isEmpty()) waitTask(core.sessionSendNote(ffi.sessionId(), lastNote));
    QCOMPARE(allowAskForNoteAtEndOfConnection(&ffi, true), ask);
    closePage(page);
    waitTask(core.mainSetLocalOption(QStringLiteral("allow-ask-for-note"), QString()));
  }

  // The note goes to "/api/audit" with the audit id; Enter in the field is a line break; a slow
  // server holds closing for 6 s at most; the relay form's Retry keeps the session and reconnects.
  void noteDialogSendsTheNote() {
    LoopbackServer server;
    std::atomic<int> status{200};
    std::atomic<bool> slow{false};
    server.Put("/api/audit", [&](const httplib::Request&, httplib::Response& res) {
      while (slow) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      res.status = status;
      res.set_content("{}", "application/json");
    });
    server.start();
    Pendrell& core = orvanta::core(window_->ctx());
    waitTask(core.mainSetOption(QStringLiteral("api-server"), server.url("")));
    waitTask(core.mainSetLocalOption(QStringLiteral("allow-ask-for-note"), QStringLiteral("Y")));
    control_->configure(
        "710000019",
        "{\"audit_server\": \"http://127.0.0.1:9/audit\", \"audit_guid\": \"guid-7\"}");
    RemotePage* page = openPage(QStringLiteral("710000019"));
    QVERIFY(waitFirstImage(*page));
    FFI& ffi = page->ffi();
    LogCapture log;

    // Closing: the note, typed with a line break, then OK.
    auto closing = std::make_shared<std::optional<bool>>();
    spawn([](QPointer<FFI> f, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
      *out = co_await showConnEndAuditDialogCloseCanceled(f.data());
    }(&ffi, closing));
    CustomAlertDialog* d =
        waitDialog(ffi.dialogManager(), {QStringLiteral("Are you sure to close the connection?")});
    QVERIFY(d);
    auto* note = d->findChild<NoteTextField*>();
    QTest::keyClicks(note, QStringLiteral("fixed"));
    QTest::keyClick(note, Qt::Key_Return);
    QTest::keyClicks(note, QStringLiteral("the printer"));
    QVERIFY(closing->has_value() == false);
    // Enter of the dialog (outside the field) runs OK.
    press(d, Qt::Key_Return);
    QVERIFY(waitUntil([&] { return closing->has_value(); }));
    QCOMPARE(**closing, false);
    const Seen put = server.last("/api/audit");
    QCOMPARE(QByteArray::fromStdString(put.body),
             QByteArray("{\"guid\":\"guid-7\",\"note\":\"fixed\\nthe printer\"}"));
    QCOMPARE(QString::fromStdString(put.header("Content-Type")),
             QStringLiteral("application/json"));

    // A server that does not answer: closing goes on after 6 s of the window's clock.
    auto* clock = new ManualClock;
    window_->ctx().setClock(std::unique_ptr<Clock>(clock));
    slow = true;
    closing->reset();
    spawn([](QPointer<FFI> f, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
      *out = co_await showConnEndAuditDialogCloseCanceled(f.data(), QStringLiteral("relay-hint"),
                                                          QStringLiteral("Connection Error"),
                                                          QStringLiteral("timeout"));
    }(&ffi, closing));
    d = waitDialog(ffi.dialogManager(), {QStringLiteral("Retry")});
    QVERIFY(d);
    QVERIFY(!button(d, QStringLiteral("Cancel")));
    QTest::keyClicks(d->findChild<NoteTextField*>(), QStringLiteral("again"));
    const auto reconnects =
        control_->entries(ffi.sessionId(), QStringLiteral("session_reconnect")).size();
    button(d, QStringLiteral("Retry"))->click();
    QVERIFY(waitUntil([&] { return server.seen().size() == 2; }));
    QVERIFY(!closing->has_value());
    clock->advance(std::chrono::milliseconds(6000));
    QVERIFY(waitUntil([&] { return closing->has_value(); }));
    QCOMPARE(**closing, true);
    QVERIFY(log.has(QStringLiteral("updateAuditNoteByGuid timeout after 6s")));
    QVERIFY(waitUntil([&] {
      return control_->entries(ffi.sessionId(), QStringLiteral("session_reconnect")).size() ==
             reconnects + 1;
    }));
    QCOMPARE(control_->entries(ffi.sessionId(), QStringLiteral("session_reconnect"))
                 .last()
                 .value("force_relay")
                 .toBool(),
             false);
    slow = false;
    window_->ctx().setClock(std::make_unique<SystemClock>());

    // An error status is logged, and closing goes on.
    status = 500;
    waitTask(updateAuditNoteByGuid(window_->ctx(), QStringLiteral("g"), QStringLiteral("n")));
    QVERIFY(log.has(QStringLiteral("Failed to update audit note. Status: 500")));
    closePage(page);
    waitTask(core.mainSetLocalOption(QStringLiteral("allow-ask-for-note"), QString()));
    waitTask(core.mainSetOption(QStringLiteral("api-server"), QString()));
  }

  // The audit id: asked again while the server has no record (waits of 1, 1, 2, 2, 3 s), then
  // handed to the core; an error status ends the query at once.
  void auditIdQuery() {
    LoopbackServer server;
    std::atomic<int> answers{0};
    std::atomic<int> failWith{0};
    server.Get("/audit", [&](const httplib::Request&, httplib::Response& res) {
      const int n = ++answers;
      if (failWith != 0) {
        res.status = failWith;
        return;
      }
      res.set_content(n < 6 ? "\"\"" : "\"audit-6\"", "application/json");
    });
    server.start();
    Pendrell& core = orvanta::core(window_->ctx());
    waitTask(core.mainSetLocalOption(QStringLiteral("allow-ask-for-note"), QStringLiteral("Y")));
    const QByteArray settings =
        QStringLiteral(R"({"audit_server": "%1"})").arg(server.url("/audit")).toUtf8();
    control_->configure("710000020", settings.constData());
    auto* clock = new ManualClock;
    window_->ctx().setClock(std::unique_ptr<Clock>(clock));
    LogCapture log;
    const QString next = QStringLiteral("Next audit GUID query in ");
    RemotePage* page = openPage(QStringLiteral("710000020"));
    FFI& ffi = page->ffi();
    QVERIFY(waitUntil([&] { return answers >= 1; }));
    int waits = 0;
    for (int wait : {1, 1, 2, 2, 3}) {
      const int before = answers;
      // The answer reaches the query, which then starts its wait (another timer of the window
      // can fall due at the same moment, so the wait is known by its log line).
      QVERIFY(waitUntil([&] { return log.count(next) == waits + 1; }));
      ++waits;
      QVERIFY(log.lines.contains(next + QString::number(wait) + QStringLiteral(" s")));
      const qint64 due = clock->nowMs() + wait * 1000;
      QVERIFY(clock->hasTimerDueAt(due));
      clock->advance(std::chrono::milliseconds(wait * 1000 - 1));
      QTest::qWait(50);
      QCOMPARE(int(answers), before);
      clock->advance(std::chrono::milliseconds(1));
      QVERIFY(waitUntil([&] { return answers == before + 1; }));
    }
    QVERIFY(waitUntil(
        [&] { return core.sessionGetAuditGuid(ffi.sessionId()) == QLatin1String("audit-6"); }));
    const Seen get = server.last("/audit");
    QCOMPARE(QString::fromStdString(get.header("Content-Type")),
             QStringLiteral("application/json"));
    closePage(page);

    answers = 0;
    failWith = 404;
    control_->configure("710000021", settings.constData());
    page = openPage(QStringLiteral("710000021"));
    QVERIFY(waitUntil([&] { return answers == 1; }));
    clock->advance(std::chrono::seconds(10));
    QTest::qWait(100);
    QCOMPARE(int(answers), 1);
    window_->ctx().setClock(std::make_unique<SystemClock>());
    closePage(page);
    waitTask(core.mainSetLocalOption(QStringLiteral("allow-ask-for-note"), QString()));
  }

  // A toast: red for an error type, 2 s without a duration; empty text shows the spinner.
  void toasts() {
    RemotePage* page = openPage(QStringLiteral("710000022"));
    QVERIFY(waitFirstImage(*page));
    FfiModel& model = page->ffi().ffiModel();
    QWidget* root = window_->ctx().globalKey().currentWidget();
    QVERIFY(root);
    EventMap e = EventMap::object();
    e["type"] = "custom-error";
    e["text"] = "Oops";
    model.handleToast(e);
    model.handleToast(e);
    QVERIFY(waitUntil([&] {
      int live = 0;
      for (Toast* t : root->findChildren<Toast*>(QStringLiteral("error-toast")))
        live += t->isVisible();
      return live == 1;
    }));
    EventMap spin = EventMap::object();
    spin["dur_msec"] = 300;
    model.handleToast(spin);
    QVERIFY(root->findChild<QWidget*>(QStringLiteral("loading-overlay")));
    QVERIFY(
        waitUntil([&] { return !root->findChild<QWidget*>(QStringLiteral("loading-overlay")); }));
    closePage(page);
  }

  // A scripted session of every prompt that takes a secret: none of them appears in a log line,
  // the diagnostic log, a toast, a window title or a file of the config folder; the OS password
  // only in the secure store.
  void secretsStayOutOfLogsAndFiles() {
    const QString password = QStringLiteral("Pw-7Kq2-conn");
    const QString osPassword = QStringLiteral("Os-9Zr4-acct");
    const QString code = QStringLiteral("482913");
    const QString adminPassword = QStringLiteral("Ad-5Mx1-elev");
    LogCapture log;
    control_->configure(
        "710000023",
        R"({"scenario": "password", "password": "Pw-7Kq2-conn", "os_login": "login-password", "two_factor": true, "two_factor_code": "482913"})");
    RemotePage* page = openPage(QStringLiteral("710000023"));
    FFI& ffi = page->ffi();
    OverlayDialogManager& dm = ffi.dialogManager();
    CustomAlertDialog* d = waitDialog(
        dm, {QStringLiteral("Remember password"), QStringLiteral("Remember this account")});
    QVERIFY(d);
    QTest::keyClicks(d->findChild<QWidget*>(QStringLiteral("os-username"))->findChild<QLineEdit*>(),
                     QStringLiteral("admin"));
    QTest::keyClicks(d->findChild<QWidget*>(QStringLiteral("os-password"))->findChild<QLineEdit*>(),
                     osPassword);
    QTest::keyClicks(
        d->findChild<QWidget*>(QStringLiteral("connection-password"))->findChild<QLineEdit*>(),
        password);
    d->findChild<QCheckBox*>(QStringLiteral("remember-account"))->setChecked(true);
    press(d, Qt::Key_Return);
    d = waitDialog(dm, {QStringLiteral("Verification code")});
    QVERIFY(d);
    QTest::keyClicks(
        d->findChild<QWidget*>(QStringLiteral("two-factor-dialog"))->findChild<QLineEdit*>(), code);
    press(d, Qt::Key_Return);
    QVERIFY(waitFirstImage(*page));
    // Elevation with an administrator's account.
    showRequestElevationDialogFor(ffi, adminPassword);
    QVERIFY(waitUntil([&] {
      return !control_->entries(ffi.sessionId(), QStringLiteral("session_elevate_with_logon"))
                  .isEmpty();
    }));
    // The OS password dialog shows the kept one in its (obscured) field.
    waitTask(showSetOSPassword(ffi.sessionId(), false, dm, std::nullopt, {}));
    d = waitDialog(dm, {QStringLiteral("Auto Login")});
    QVERIFY(d);
    QLineEdit* osField =
        d->findChild<QWidget*>(QStringLiteral("os-password"))->findChild<QLineEdit*>();
    QCOMPARE(osField->text(), osPassword);
    QCOMPARE(osField->echoMode(), QLineEdit::Password);
    press(d, Qt::Key_Escape);
    QCOMPARE(peerOption(ffi, "os-password"), std::optional<QString>(osPassword));
    closePage(page);

    QStringList seen = log.lines;
    for (Toast* t : window_->window->findChildren<Toast*>()) seen << t->text();
    seen << window_->window->windowTitle();
    QDirIterator files(core_.configPath(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
      QFile f(files.next());
      if (f.open(QIODevice::ReadOnly)) seen << QString::fromUtf8(f.readAll());
    }
    QDirIterator logs(appData_.path(), QDir::Files, QDirIterator::Subdirectories);
    while (logs.hasNext()) {
      QFile f(logs.next());
      if (f.open(QIODevice::ReadOnly)) seen << QString::fromUtf8(f.readAll());
    }
    QVERIFY(!seen.isEmpty());
    for (const QString& text : seen)
      for (const QString& secret : {password, osPassword, code, adminPassword})
        QVERIFY2(!text.contains(secret),
                 qPrintable(QStringLiteral("a secret in: ") + text.left(200)));
  }

 private:
  void showRequestElevationDialogFor(FFI& ffi, const QString& adminPassword);
};

void TestSessionPrompts::showRequestElevationDialogFor(FFI& ffi, const QString& adminPassword) {
  OverlayDialogManager& dm = ffi.dialogManager();
  control_->post(ffi.sessionId(), msgbox("on-uac", "Prompt", "uac"));
  CustomAlertDialog* d =
      waitDialog(dm, {QStringLiteral("Request Elevation"), QStringLiteral("Wait")});
  QVERIFY(d);
  press(d, Qt::Key_Return);
  d = waitDialog(dm, {QStringLiteral("Transmit the username and password of administrator")});
  QVERIFY(d);
  d->findChild<QRadioButton*>(QStringLiteral("elevation-logon"))->setChecked(true);
  QTest::keyClicks(
      d->findChild<QWidget*>(QStringLiteral("elevation-username"))->findChild<QLineEdit*>(),
      QStringLiteral("root"));
  QTest::keyClicks(
      d->findChild<QWidget*>(QStringLiteral("elevation-password"))->findChild<QLineEdit*>(),
      adminPassword);
  press(d, Qt::Key_Return);
}

QTEST_MAIN(TestSessionPrompts)
#include "test_session_prompts.moc"
