// The option rules as tables (standard and custom builds), the store helpers, and the guard that
// blocks a settings area at its boundaries.
#include <QApplication>
#include <QEnterEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUuid>
#include <QVBoxLayout>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>

#include "base/delay.h"
#include "context/option_helpers.h"
#include "forwarding_bridge.h"
#include "shell/widgets/prevent_mouse_key.h"
#include "shell/widgets/remote_block.h"
#include "shell_fixtures/shell_window.h"

using namespace orvanta;
using namespace orvanta::testing;

// Declared at global scope with the full name because QTest carries table cells in a QVariant:
// addColumn<BoolOption> and QFETCH need the type registered, and the macro does not work inside a
// namespace.
Q_DECLARE_METATYPE(orvanta::BoolOption)

namespace {

// sendEvent delivers the event before it returns, without moving the real pointer. What the
// handler starts as a task may still be running afterwards, so tests poll for the outcome of an
// enter.
void enter(QWidget* widget) {
  QEnterEvent event(QPointF(1, 1), QPointF(1, 1), widget->mapToGlobal(QPointF(1, 1)));
  QApplication::sendEvent(widget, &event);
}

// Delivered synchronously like enter(), which is why tests can check the block directly after it
// without waiting.
void leave(QWidget* widget) {
  QEvent event(QEvent::Leave);
  QApplication::sendEvent(widget, &event);
}

// A bridge of the session option operations alone: each records "operation key [value]" after a
// wait of its own, reading its arguments then, as a scripted bridge may.
class SessionOptionBridge : public ForwardingBridge {
 public:
  // There is no bridge behind this one, so a case may use the operations overridden below and no
  // others.
  SessionOptionBridge() : ForwardingBridge(nullptr) {}
  // Filled when an operation has got past its wait, so the order is that of completion, not of
  // asking.
  QStringList calls;

  // Echoes the key as the value. The id and key are references that record() reads after a
  // suspension, so the helper calling this must keep both alive until the task is done; the text
  // operations below rely on the same rule.
  QCoro::Task<std::optional<QString>> sessionGetOption(const QUuid& id,
                                                       const QString& key) override {
    co_await record("session_get_option", id, key);
    co_return key;
  }
  QCoro::Task<std::optional<QString>> sessionGetUiOption(const QUuid& id,
                                                         const QString& key) override {
    co_await record("session_get_ui_option", id, key);
    co_return key;
  }
  QCoro::Task<QString> sessionGetPeerOption(const QUuid& id, const QString& key) override {
    co_await record("session_get_peer_option", id, key);
    co_return key;
  }
  QCoro::Task<void> sessionPeerOption(const QUuid& id, const QString& key,
                                      const QString& value) override {
    co_await record("session_peer_option", id, key, value);
  }
  QCoro::Task<void> sessionSetUiOption(const QUuid& id, const QString& key,
                                       const QString& value) override {
    co_await record("session_set_ui_option", id, key, value);
  }
  // The synchronous read cannot wait, so it records directly. It answers true for every key, which
  // means a false result from readSessionToggle must come from the helper itself.
  bool sessionGetToggleOptionSync(const QUuid& id, const QString& key) override {
    calls << QStringLiteral("session_get_toggle_option_sync ") + key + idMark(id);
    return true;
  }
  QCoro::Task<std::optional<bool>> sessionGetToggleOption(const QUuid& id,
                                                          const QString& key) override {
    co_await record("session_get_toggle_option", id, key);
    co_return true;
  }
  QCoro::Task<void> sessionToggleOption(const QUuid& id, const QString& key) override {
    co_await record("session_toggle_option", id, key);
  }

 private:
  // Empty for the expected session, so the expected strings need only operation, key and value. A
  // helper that passes on a wrong id gets the suffix and fails the comparison.
  static QString idMark(const QUuid& id) {
    return id == kSession ? QString() : QStringLiteral(" (another session)");
  }
  // The default value is a temporary of the caller's co_await expression and lives until that
  // expression ends, so it is still valid after the delay. Storing the task and awaiting it in a
  // later statement would leave the reference dangling. An empty value is left out of the text, so
  // writing an empty string looks the same as an operation without a value.
  QCoro::Task<void> record(const char* op, const QUuid& id, const QString& key,
                           const QString& value = {}) {
    co_await delay(std::chrono::milliseconds(0));
    calls << QString::fromLatin1(op) + QLatin1Char(' ') + key +
                 (value.isEmpty() ? QString() : QLatin1Char(' ') + value) + idMark(id);
  }

 public:
  static inline const QUuid kSession = QUuid::fromString("{6a4c1c1e-1111-4222-8333-944455556666}");
};

}  // namespace

// Each private slot is a test, and a slot ending in _data fills the rows for the slot of the same
// name, which runs once per row. Tests that need a core make their own FakeCore, so stored options
// and recorded calls do not carry over from one to the next.
class TestOptionHelpers : public QObject {
  Q_OBJECT

 private slots:
  // The default decides which single text counts. An option that is on by default is false for
  // exactly "N", so "n" and "maybe" read as true; one that is off by default is true for exactly
  // "Y", so "y" reads as false. Empty text gives the default in both groups.
  void option2boolTable_data() {
    QTest::addColumn<BoolOption>("option");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("expected");
    QTest::newRow("on by default, empty") << kEnableUdpPunch << "" << true;
    QTest::newRow("on by default, N") << kEnableUdpPunch << "N" << false;
    QTest::newRow("on by default, n") << kEnableAudio << "n" << true;
    QTest::newRow("on by default, Y") << kEnableAudio << "Y" << true;
    QTest::newRow("off by default, empty") << kAllowRemoteConfigModification << "" << false;
    QTest::newRow("off by default, Y") << kAllowRemoteConfigModification << "Y" << true;
    QTest::newRow("off by default, y") << kAllowRemoteConfigModification << "y" << false;
    QTest::newRow("stop-service y") << kStopService << "y" << false;
    QTest::newRow("stop-service Y") << kStopService << "Y" << true;
    QTest::newRow("direct-server Y") << kDirectServer << "Y" << true;
    QTest::newRow("direct-server empty") << kDirectServer << "" << false;
    QTest::newRow("yes-no, empty") << kKeepAwakeDuringOutgoingSessions << "" << true;
    QTest::newRow("yes-no, N") << kKeepAwakeDuringOutgoingSessions << "N" << false;
    QTest::newRow("yes-no, anything") << kKeepAwakeDuringOutgoingSessions << "maybe" << true;
    QTest::newRow("yes-no off by default, empty") << kDisableUdp << "" << false;
    QTest::newRow("yes-no off by default, Y") << kDisableUdp << "Y" << true;
    QTest::newRow("built-in, y") << kDisableUnlockPin << "y" << false;
  }

  void option2boolTable() {
    QFETCH(BoolOption, option);
    QFETCH(QString, value);
    QFETCH(bool, expected);
    QCOMPARE(option2bool(option, value), expected);
  }

  // On a standard build most options store their default as empty text, while a custom build
  // spells it out: tabs set to true gives "" against "Y", and stop-service set to false gives ""
  // against "N". The value that differs from the default is the same text in both builds.
  void bool2optionTable_data() {
    QTest::addColumn<BoolOption>("option");
    QTest::addColumn<bool>("value");
    QTest::addColumn<QString>("standard");
    QTest::addColumn<QString>("custom");
    QTest::newRow("on by default, true") << kEnableOpenNewConnectionsInTabs << true << ""
                                         << "Y";
    QTest::newRow("on by default, false") << kEnableOpenNewConnectionsInTabs << false << "N"
                                          << "N";
    // The punch options are spelled out in both builds. This one is on by default, as the reading
    // table shows, yet true is written as "Y" and not as empty text.
    QTest::newRow("udp punch true") << kEnableUdpPunch << true << "Y"
                                    << "Y";
    QTest::newRow("ipv6 punch false") << kEnableIpv6Punch << false << "N"
                                      << "N";
    QTest::newRow("off by default, false") << kAllowRemoteConfigModification << false << ""
                                           << "N";
    QTest::newRow("off by default, true") << kAllowRemoteConfigModification << true << "Y"
                                          << "Y";
    QTest::newRow("stop-service false") << kStopService << false << ""
                                        << "N";
    QTest::newRow("direct-server false") << kDirectServer << false << ""
                                         << "N";
    // The yes-no options also write "Y" or "N" whatever the build or the default: kDisableUdp is
    // off by default and still stores "N" for false.
    QTest::newRow("yes-no false") << kKeepAwakeDuringOutgoingSessions << false << "N"
                                  << "N";
    QTest::newRow("yes-no true") << kKeepAwakeDuringOutgoingSessions << true << "Y"
                                 << "Y";
    QTest::newRow("yes-no off by default, false") << kDisableUdp << false << "N"
                                                  << "N";
  }

  void bool2optionTable() {
    QFETCH(BoolOption, option);
    QFETCH(bool, value);
    QFETCH(QString, standard);
    QFETCH(QString, custom);
    QCOMPARE(bool2option(option, value, false), standard);
    QCOMPARE(bool2option(option, value, true), custom);
    // What is written reads back as what was meant.
    QCOMPARE(option2bool(option, bool2option(option, value, false)), value);
    // The round trip ties the two tables together. For kAllowRemoteConfigModification, false
    // becomes "" on a standard build and "N" on a custom one, and option2bool must read both as
    // false.
    QCOMPARE(option2bool(option, bool2option(option, value, true)), value);
  }

  void buildDefaultsTable() {
    const BuildDefaults standard = buildDefaults(false);
    // On a standard build every default is empty text, so a default value cannot be told from an
    // option that was not set.
    for (const QString& v :
         {standard.optionYes, standard.optionNo, standard.optionLang, standard.optionTheme,
          standard.optionWhitelist, standard.optionApproveMode, standard.optionAccessMode})
      QVERIFY(v.isEmpty());
    const BuildDefaults custom = buildDefaults(true);
    QCOMPARE(custom.optionYes, QStringLiteral("Y"));
    QCOMPARE(custom.optionNo, QStringLiteral("N"));
    QCOMPARE(custom.optionLang, QStringLiteral("default"));
    QCOMPARE(custom.optionTheme, QStringLiteral("system"));
    // A lone comma is the custom build's way to spell an empty whitelist; whitelistNotEmpty
    // returns false for it, as builtInSwitchesAndWhitelist checks.
    QCOMPARE(custom.optionWhitelist, QStringLiteral(","));
    QCOMPARE(custom.optionApproveMode, QStringLiteral("password-click"));
    QCOMPARE(custom.optionAccessMode, QStringLiteral("custom"));
  }

  void storeHelpersWriteAndRead() {
    for (const bool custom : {false, true}) {
      FakeCore core;
      // Set before the window is made, because the window asks for the build switch once and a
      // later change would not reach it.
      core.customClient = custom;
      auto w = makeShellWindow(core);
      WindowContext& ctx = w->ctx();
      waitTask(writeOption(ctx, kEnableAbr, true));
      waitTask(writeOption(ctx, kAllowRemoteConfigModification, false));
      waitTask(writeOption(ctx, kKeepAwakeDuringOutgoingSessions, false));
      waitTask(writeOption(ctx, kTheme, QStringLiteral("dark")));
      waitTask(writeOption(ctx, kWhitelist, QStringLiteral("10.0.0.1")));
      // Each goes to the store its declaration names.
      QCOMPARE(core.localOptions.value("theme"), QStringLiteral("dark"));
      QCOMPARE(core.options.value("whitelist"), QStringLiteral("10.0.0.1"));
      // Checks the store that must stay untouched: enable-abr belongs to the main options and
      // keep-awake to the local ones. The values in the right stores are compared further down.
      QVERIFY(!core.localOptions.contains("enable-abr"));
      QVERIFY(!core.options.contains("keep-awake-during-outgoing-sessions"));
      QCOMPARE(readOption(ctx, kTheme), QStringLiteral("dark"));
      QCOMPARE(waitTask(loadOption(ctx, kWhitelist)), QStringLiteral("10.0.0.1"));
      QCOMPARE(waitTask(loadOption(ctx, kTheme)), QStringLiteral("dark"));
      // value() gives a null string for a missing key, and that compares equal to an empty one.
      // The standard build therefore passes whether the default was stored as "" or the key is
      // absent.
      QCOMPARE(core.options.value("enable-abr"), custom ? QStringLiteral("Y") : QString());
      QCOMPARE(core.options.value("allow-remote-config-modification"),
               custom ? QStringLiteral("N") : QString());
      QCOMPARE(core.localOptions.value("keep-awake-during-outgoing-sessions"), QStringLiteral("N"));
      QVERIFY(waitTask(loadOption(ctx, kEnableAbr)));
      QVERIFY(!readOption(ctx, kAllowRemoteConfigModification));
      QVERIFY(!readOption(ctx, kKeepAwakeDuringOutgoingSessions));
      core.peerOptions.insert("123/allow-wayland-keyboard", "Y");
      // Peer options are kept under "peer id/key", so the value set for 123 must not show up for
      // 456, which falls back to off.
      QVERIFY(readPeerOption(ctx, "123", kAllowWaylandKeyboard));
      QVERIFY(!readPeerOption(ctx, "456", kAllowWaylandKeyboard));
      // A built-in option is read from the build and never written.
      core.buildin.insert("hide-stop-service", "Y");
      QVERIFY(readOption(ctx, kHideStopService));
      waitTask(writeOption(ctx, kHideStopService, false));
      QCOMPARE(core.buildin.value("hide-stop-service"), QStringLiteral("Y"));
      QVERIFY(!core.options.contains("hide-stop-service"));
      QVERIFY(!core.localOptions.contains("hide-stop-service"));
      // The build switch is read once per window.
      QCOMPARE(core.customClientReads, 1);
      QCOMPARE(defaultOptionTheme(ctx), custom ? QStringLiteral("system") : QString());
    }
  }

  // Each session helper asks its operation with its declaration's key (or the run-time key of a
  // session store); an option of another store is logged and never reaches the core.
  void sessionHelpersAskTheirOperation() {
    using Ask = std::function<QCoro::Task<void>(Pendrell&, QUuid)>;
    const auto ask = [](auto call) -> Ask {
      // Awaiting and dropping the result lets helpers with different return types share the one
      // Ask type. The coroutine reads call from the closure and core through a reference, so both
      // must outlive the task; they do, since the closure sits in cases and the loop waits for
      // each run before the bridge goes out of scope.
      return [call](Pendrell& core, QUuid id) -> QCoro::Task<void> { co_await call(core, id); };
    };
    struct Case {
      const char* name;
      Ask run;
      QString call;  // empty: none, and a log line
    };
    // The rows with a call show which operation a store maps to; the rows with an empty call name
    // an option whose store does not fit the helper.
    const std::vector<Case> cases = {
        {"peer option",
         ask([](Pendrell& c, QUuid id) { return loadSessionOption(c, id, kSessionOsPassword); }),
         "session_get_option os-password"},
        {"UI option",
         ask([](Pendrell& c, QUuid id) { return loadSessionOption(c, id, kSessionCanvas); }),
         "session_get_ui_option canvas"},
        {"run-time key", ask([](Pendrell& c, QUuid id) {
           // With a run-time key the store field alone picks the operation: Session goes to
           // session_get_option here, and SessionUi goes to session_set_ui_option in the write
           // case below.
           return loadSessionOption(c, id, RuntimeOption{OptionStore::Session, "dock-x"});
         }),
         "session_get_option dock-x"},
        {"peer's stored text",
         ask([](Pendrell& c, QUuid id) { return loadSessionPeerOption(c, id, kSessionLocalDir); }),
         "session_get_peer_option local_dir"},
        {"write peer option", ask([](Pendrell& c, QUuid id) {
           return writeSessionOption(c, id, kSessionAutoLogin, "Y");
         }),
         "session_peer_option auto-login Y"},
        {"write UI option", ask([](Pendrell& c, QUuid id) {
           return writeSessionOption(c, id, kSessionCustomScalePercent, "150");
         }),
         "session_set_ui_option custom_scale_percent 150"},
        {"write run-time key", ask([](Pendrell& c, QUuid id) {
           return writeSessionOption(c, id, RuntimeOption{OptionStore::SessionUi, "k"}, "v");
         }),
         "session_set_ui_option k v"},
        {"load switch",
         ask([](Pendrell& c, QUuid id) { return loadSessionToggle(c, id, kToggleShowMyCursor); }),
         "session_get_toggle_option show-my-cursor"},
        {"flip switch",
         ask([](Pendrell& c, QUuid id) { return flipSessionToggle(c, id, kToggleBlockInput); }),
         "session_toggle_option block-input"},
        {"main store read",
         ask([](Pendrell& c, QUuid id) { return loadSessionOption(c, id, kTheme); }), ""},
        {"switch as text", ask([](Pendrell& c, QUuid id) {
           // Being a session store is not enough: a switch has no text form, so the text helper
           // refuses it and the switch helpers must be used.
           return loadSessionOption(c, id, RuntimeOption{OptionStore::SessionToggle, "view-only"});
         }),
         ""},
        {"text as peer's stored text",
         ask([](Pendrell& c, QUuid id) { return loadSessionPeerOption(c, id, kSessionCanvas); }),
         ""},
        {"write a local option",
         ask([](Pendrell& c, QUuid id) { return writeSessionOption(c, id, kLang, "de"); }), ""},
        {"flip a default switch",
         ask([](Pendrell& c, QUuid id) { return flipSessionToggle(c, id, kViewOnly); }), ""},
        {"load a default switch",
         ask([](Pendrell& c, QUuid id) { return loadSessionToggle(c, id, kCollapseToolbar); }), ""},
    };
    // A fresh bridge and log capture per case keep one case's call or log line from satisfying the
    // next.
    for (const Case& c : cases) {
      SessionOptionBridge bridge;
      LogCapture log;
      waitTask(c.run(bridge, SessionOptionBridge::kSession));
      // Comparing the whole list also catches a second, unwanted call and a wrong session id.
      QCOMPARE(bridge.calls, c.call.isEmpty() ? QStringList() : QStringList{c.call});
      // Checks both directions: a refused option must log, and an accepted one must not. The case
      // name is printed because the rows share this line.
      QVERIFY2(c.call.isEmpty() == log.has("Option not in that store: "), c.name);
    }
    SessionOptionBridge bridge;
    QVERIFY(readSessionToggle(bridge, SessionOptionBridge::kSession, kToggleViewOnly));
    QVERIFY(!readSessionToggle(bridge, SessionOptionBridge::kSession, kViewOnly));
    // One entry for two reads: kViewOnly was turned down before the bridge was asked, although its
    // counterpart kToggleViewOnly went through.
    QCOMPARE(bridge.calls, QStringList{"session_get_toggle_option_sync view-only"});
  }

  // The stored option is the inverse of the argument. Starting writes stop-service as false, which
  // is empty text on this standard build, and stopping writes "Y".
  void startServiceWritesStopService() {
    FakeCore core;
    auto w = makeShellWindow(core);
    waitTask(start_service(w->ctx(), true));
    // Polling keeps the test independent of whether the write reaches the core before or after the
    // awaited task ends. The count must be exactly one, so a doubled write fails too.
    QVERIFY(waitUntil([&] { return core.callsOf("main_set_option").size() == 1; }));
    QCOMPARE(core.callsOf("main_set_option"), QStringList{"main_set_option(stop-service, )"});
    waitTask(start_service(w->ctx(), false));
    QVERIFY(waitUntil([&] { return core.options.value("stop-service") == "Y"; }));
  }

  void builtInSwitchesAndWhitelist() {
    FakeCore core;
    auto w = makeShellWindow(core);
    WindowContext& ctx = w->ctx();
    core.buildin.insert("disable-unlock-pin", "Y");
    core.buildin.insert("disable-change-id", "y");
    QVERIFY(isUnlockPinDisabled(ctx));
    // Built-in switches follow the exact "Y" rule as well: the lower-case "y" set above leaves
    // this one off, and the permanent password switch, which has no entry, is off too.
    QVERIFY(!isChangeIdDisabled(ctx));
    QVERIFY(!isChangePermanentPasswordDisabled(ctx));
    core.fixedOptions.insert("access-mode");
    QVERIFY(isOptionFixed(ctx, kAccessMode));
    QVERIFY(!isOptionFixed(ctx, kWhitelist));
    // The text is compared as it stands, not split into addresses. Just "" and "," count as empty
    // here, so ",," and a single space are both reported as a filled list.
    const QList<std::pair<QString, bool>> whitelists = {
        {"", false}, {",", false}, {",,", true}, {"10.0.0.1", true}, {" ", true}};
    for (const auto& [list, notEmpty] : whitelists) {
      core.options.insert("whitelist", list);
      QCOMPARE(whitelistNotEmpty(ctx), notEmpty);
    }
    core.superUser = false;
    QVERIFY(!waitTask(callMainCheckSuperUserPermission(ctx)));
  }

  // The control permission is decisive when it is "true" (not blocked) or "false" (blocked), and
  // then no option is read. Otherwise the access mode decides: "view" blocks even with "Y", "full"
  // does not block even without it, and custom or unset blocks unless remote modification is
  // allowed.
  void canBeBlockedTable_data() {
    QTest::addColumn<QString>("common");
    QTest::addColumn<QString>("accessMode");
    QTest::addColumn<QString>("allow");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<bool>("readsOptions");
    QTest::newRow("permissions true, view") << "true"
                                            << "view"
                                            << "" << false << false;
    QTest::newRow("permissions false, full") << "false"
                                             << "full"
                                             << "Y" << true << false;
    QTest::newRow("view, allowed") << ""
                                   << "view"
                                   << "Y" << true << true;
    QTest::newRow("full, not allowed") << ""
                                       << "full"
                                       << "" << false << true;
    QTest::newRow("custom, allowed") << ""
                                     << "custom"
                                     << "Y" << false << true;
    QTest::newRow("custom, not allowed") << ""
                                         << "custom"
                                         << "" << true << true;
    QTest::newRow("unset, allowed") << ""
                                    << ""
                                    << "Y" << false << true;
    // "yes" is neither "true" nor "false", so it is treated like no answer and the access mode
    // "full" settles the result.
    QTest::newRow("odd common") << "yes"
                                << "full"
                                << "" << false << true;
  }

  void canBeBlockedTable() {
    QFETCH(QString, common);
    QFETCH(QString, accessMode);
    QFETCH(QString, allow);
    QFETCH(bool, expected);
    QFETCH(bool, readsOptions);
    FakeCore core;
    auto w = makeShellWindow(core);
    core.common.insert("is-remote-modify-enabled-by-control-permissions", common);
    core.options.insert("access-mode", accessMode);
    core.options.insert("allow-remote-config-modification", allow);
    QCOMPARE(waitTask(canBeBlocked(w->ctx())), expected);
    // The recorded calls include those from making the window, so a main_get_option call added
    // there would fail the two permission rows.
    QCOMPARE(!core.callsOf("main_get_option").isEmpty(), readsOptions);
  }

  // Blocked means that less than 120 ms have passed since the last mouse time. 119.9 still blocks,
  // so the difference must not be rounded to whole milliseconds. A mouse time in the future gives
  // -10, which is below 120 and blocks; with NaN the comparison is false, so nothing is blocked.
  void shouldBeBlockedAtItsBoundary_data() {
    QTest::addColumn<double>("sinceMouse");  // t minus the core's last mouse time, in ms
    QTest::addColumn<bool>("blocked");
    QTest::newRow("just now") << 0.0 << true;
    QTest::newRow("119 ms") << 119.0 << true;
    QTest::newRow("119.9 ms") << 119.9 << true;
    QTest::newRow("120 ms") << 120.0 << false;
    QTest::newRow("long ago") << 5000.0 << false;
    QTest::newRow("in the future") << -10.0 << true;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << false;
  }

  void shouldBeBlockedAtItsBoundary() {
    QFETCH(double, sinceMouse);
    QFETCH(bool, blocked);
    FakeCore core;
    auto w = makeShellWindow(core);
    const qint64 t = 1'700'000'000'000;
    // A clock that stands still makes the difference exact. With a running one, the time the test
    // itself takes could push 119.9 past the limit.
    w->ctx().setClock(std::make_unique<ManualClock>(t));
    // A double near 1.7e12 still resolves steps of about 0.0002 ms, so subtracting 119.9 keeps the
    // fraction that the boundary rows depend on.
    core.mouseTime = std::isnan(sinceMouse) ? sinceMouse : double(t) - sinceMouse;
    // Starts at the opposite of the expected value, so a check that leaves the block untouched
    // fails in every row.
    Observable<bool> block(!blocked);
    waitTask(shouldBeBlocked(w->ctx(), &block));
    QCOMPARE(block.value(), blocked);
    // The order matters: the core is told to check the mouse before its time is fetched. Looking
    // at the last two calls leaves out whatever making the window recorded.
    QCOMPARE(core.calls.mid(core.calls.size() - 2),
             (QStringList{"main_check_mouse_time()", "main_get_mouse_time()"}));
  }

  void shouldBeBlockedAsksUseFirst() {
    FakeCore core;
    auto w = makeShellWindow(core);
    // The mouse time is the window's present moment, so the mouse check would block if it were
    // reached. The second call below also needs this time to be less than 120 ms old by the
    // window's clock.
    core.mouseTime = double(w->ctx().nowMs());
    core.common.insert("is-remote-modify-enabled-by-control-permissions", "true");
    Observable<bool> block(true);
    WindowContext* ctx = &w->ctx();
    // The callback is asked before the mouse. Permission "true" makes canBeBlocked return false,
    // which clears the block, and the core gets no mouse call at all.
    waitTask(shouldBeBlocked(ctx, &block, [ctx] { return canBeBlocked(*ctx); }));
    QVERIFY(!block.value());
    QVERIFY(core.callsOf("main_check_mouse_time").isEmpty());
    core.common.insert("is-remote-modify-enabled-by-control-permissions", "false");
    // With the permission at "false" the area can be blocked, so the check goes on to the mouse
    // time, and its recent value sets the block.
    waitTask(shouldBeBlocked(ctx, &block, [ctx] { return canBeBlocked(*ctx); }));
    QVERIFY(block.value());
  }

  void blockedAreaSwallowsInput() {
    FakeCore core;
    auto w = makeShellWindow(core);
    Observable<bool> block(false);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* button = new QPushButton(QStringLiteral("Apply"));
    auto* field = new QLineEdit;
    layout->addWidget(button);
    layout->addWidget(field);
    int clicks = 0;
    connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
    RemoteBlock* area = buildRemoteBlock(block, content, /*mask=*/true);
    (new QVBoxLayout(w->window.get()))->addWidget(area);
    w->window->resize(300, 200);
    w->window->show();
    QVERIFY(QTest::qWaitForWindowExposed(w->window.get()));

    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicks, 1);
    QVERIFY(!area->cover()->isVisible());
    // Observers run inside setValue, so the cover is up by the next line without a pass of the
    // event loop.
    block.setValue(true);
    QVERIFY(area->cover()->isVisible());
    // A click where the button is lands on the guard; the field cannot take the focus.
    QWidget* hit = w->window->childAt(button->mapTo(w->window.get(), button->rect().center()));
    QVERIFY(hit != button);
    // The click goes to the widget found at the button's position, as a real one would.
    // QTest::mouseClick delivers to the widget it is given, so aiming at the button would bypass
    // whatever lies on top.
    QTest::mouseClick(hit, Qt::LeftButton);
    QCOMPARE(clicks, 1);
    // Focus given by code does not stay, and keys do not arrive meanwhile.
    field->setFocus();
    // The keys are sent straight to the field, so the empty text shows that the guard stops them
    // on the way, even if the field still holds the focus at this moment.
    QTest::keyClicks(field, QStringLiteral("abc"));
    QCOMPARE(field->text(), QString());
    // Focus may be taken back a little later, hence the polling and not a direct check.
    QVERIFY(waitUntil([&] { return !field->hasFocus(); }));
    // Leaving clears the block at once.
    leave(area);
    QVERIFY(!block.value());
    QVERIFY(!area->cover()->isVisible());
    // The hit test finds the button again, so nothing invisible is left lying over it. The cast
    // gives both sides of QCOMPARE the same type.
    QCOMPARE(w->window->childAt(button->mapTo(w->window.get(), button->rect().center())),
             static_cast<QWidget*>(button));
    // Shows that the field accepts focus again as soon as the block is cleared, and gives the
    // following enter a focus to take away.
    field->setFocus();
    QVERIFY(field->hasFocus());
    // Entering re-evaluates: the core saw mouse input just now.
    core.mouseTime = double(w->ctx().nowMs());
    enter(area);
    QVERIFY(waitUntil([&] { return block.value(); }));
    QVERIFY(waitUntil([&] { return !field->hasFocus(); }));
    // And with no recent mouse input it does not block: a block that is on goes off once the
    // check has run to its end (so that no check is left waiting when the window goes).
    leave(area);
    core.mouseTime = 0;
    block.setValue(true);
    enter(area);
    QVERIFY(waitUntil([&] { return !block.value(); }));
  }

  void areaWithoutMaskStillBlocks() {
    Observable<bool> block(false);
    auto* button = new QPushButton(QStringLiteral("Apply"));
    // The area has no parent, so the unique_ptr owns it. It is declared after block and therefore
    // destroyed first, while the observable it was built on still exists.
    std::unique_ptr<RemoteBlock> area(buildRemoteBlock(block, button, /*mask=*/false));
    area->resize(200, 50);
    area->show();
    QVERIFY(QTest::qWaitForWindowExposed(area.get()));
    QVERIFY(area->cover() == nullptr);
    block.setValue(true);
    // Without a mask there is no cover widget, so the guard around the content has to do the
    // blocking by itself.
    QVERIFY(area->content()->isBlocked());
    // geometry() is relative to the button's parent, so this point is right as long as that
    // parent's origin coincides with the area's.
    QVERIFY(area->childAt(button->geometry().center()) != button);
    // Outside any window there is no context: entering does nothing, leaving still clears.
    enter(area.get());
    leave(area.get());
    QVERIFY(!block.value());
    QVERIFY(!area->content()->isBlocked());
  }

  // The initial state has to take effect in the builder itself: the focus policy is already
  // NoFocus before any call to setBlocked.
  void preventMouseKeyBuilderStartsBlocked() {
    auto* field = new QLineEdit;
    std::unique_ptr<PreventMouseKey> guard(preventMouseKeyBuilder(true, field));
    QCOMPARE(field->focusPolicy(), Qt::NoFocus);
    // Unblocking must bring back StrongFocus, the usual policy of a QLineEdit; otherwise the field
    // could not be reached by Tab or click after a block.
    guard->setBlocked(false);
    QCOMPARE(field->focusPolicy(), Qt::StrongFocus);
  }
};

// The widgets need a QApplication, which QTEST_MAIN creates in a widgets build before running the
// slots. The moc include has to follow the class because Q_OBJECT is used in a source file.
QTEST_MAIN(TestOptionHelpers)
#include "test_option_helpers.moc"
