// The security dialogs on real widgets in a shown window over the stand-in core: the PIN is set
// from fields that start with the current PIN, and checked against the PIN the core answers; the
// whitelist is stored as entries; the ID changes and its polling ends at the deadline or with
// the dialog; two-factor set-up with its QR code and six-digit check; the bot token; trusted
// devices. No secret reaches a log line, and the fields are empty once a dialog closes.
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>

#include "bridge/core_library.h"
#include "bridge/pendrell_impl.h"
#include "forwarding_bridge.h"
#include "pendrell_test_control.h"
#include "session/ffi.h"
#include "settings/model/trusted_device.h"
#include "settings/ui/security_dialogs.h"
#include "settings/ui/two_factor_dialogs.h"
#include "shell/dialogs/custom_alert_dialog.h"
#include "shell/dialogs/dialog_button.h"
#include "shell/dialogs/dialog_fields.h"
#include "shell/dialogs/overlay_dialog_manager.h"
#include "shell/dialogs/qr_code_view.h"
#include "shell/dialogs/rule_chips.h"
#include "shell_fixtures/core_page_window.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// One test writes this and one ScriptedIdBridge reads it. While status is unset, the bridge passes
// the calls to the core and neither polls nor changes moves; once it is set, even to a blank, the
// calls are answered here and recorded.
struct IdScript {
  std::optional<QString> status;  // answered instead of the core's while set
  int polls = 0;
  QStringList changes;
};

// The stand-in core, except the ID change's status while a test scripts it.
class ScriptedIdBridge : public ForwardingBridge {
 public:
  ScriptedIdBridge(std::unique_ptr<Pendrell> inner, IdScript& script)
      : ForwardingBridge(std::move(inner)), script_(script) {}
  // The scripted branch records the requested ID and returns a task that completes without
  // touching the core, so the core's own ID stays as it was.
  QCoro::Task<void> mainChangeId(const QString& newId) override {
    if (!script_.status) return inner_->mainChangeId(newId);
    script_.changes << newId;
    return []() -> QCoro::Task<void> { co_return; }();
  }
  QCoro::Task<QString> mainGetAsyncStatus() override {
    if (!script_.status) return inner_->mainGetAsyncStatus();
    ++script_.polls;
    // The status goes in as a by-value parameter, which the coroutine frame owns. A capture would
    // live in the lambda object, which is gone after this statement, while the returned task may
    // still be held by the dialog.
    return [](QString s) -> QCoro::Task<QString> { co_return s; }(*script_.status);
  }

 private:
  // Held by reference, so the script must outlive the window that owns this bridge.
  IdScript& script_;
};

// A shown window over the stand-in core whose ID change answers from script while it is set.
std::unique_ptr<CorePageWindow> makeDialogWindow(const StandInCore& core, IdScript& script,
                                                 bool manualClock) {
  // The wrapper captures the script's address, so a status set by a test after the window was made
  // takes effect at the next call of the bridge.
  return makeCorePageWindow(
      core, {.size = QSize(900, 700),
             .wrap = [s = &script](std::unique_ptr<Pendrell> inner) -> std::unique_ptr<Pendrell> {
               return std::make_unique<ScriptedIdBridge>(std::move(inner), *s);
             },
             .manualClock = manualClock});
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, with init and cleanup around each
// test and each data row. The core and both windows are made once and shared, so what one test
// stores is still there for the next; tests that need an unset option clear it first.
class TestSecurityDialogs : public QObject {
  Q_OBJECT

  StandInCore core_;
  // The scripts are declared before the windows, whose bridges refer to them. Members are
  // destroyed in reverse order, so the windows go first; keep this order. Each window has its own
  // script, so a scripted status in the manual one leaves w_ with the real core's answers.
  IdScript script_;
  IdScript manualScript_;
  std::unique_ptr<CorePageWindow> w_;       // real time
  std::unique_ptr<CorePageWindow> manual_;  // a manual clock, for the ID change's deadline
  std::unique_ptr<LogCapture> log_;
  int called_ = 0;
  std::function<void()> callback() {
    return [this] { ++called_; };
  }

  // Asks the core for the code that belongs to a provisioning text. The temporary UTF-8 buffer
  // lives until the end of the full expression, so its pointer is valid during the call.
  QString twoFactorCode(const QString& provisioning) const {
    return core_.takeText(
        CORE_CONTROL(core_, pendrell_test_two_factor_code)(provisioning.toUtf8().constData()));
  }
  // Sends real key events, so the dialog reacts as it does to a user. The text is added to what
  // the field already holds, so callers clear it first when they want a replacement. A failed
  // QVERIFY here returns from this helper only, not from the test that called it.
  void type(QLineEdit* edit, const QString& text) {
    QVERIFY(edit != nullptr);
    edit->setFocus();
    QTest::keyClicks(edit, text);
  }

 private slots:
  // The settings are written before the core is loaded, and the log capture exists before both, so
  // that lines logged during loading and window set-up are also searched in cleanupTestCase. The
  // manual window stays hidden until changeIdDeadlineAndClose shows it.
  void initTestCase() {
    QVERIFY(core_.writeSettings(R"({"system": {"change_id_ms": 50}})"));
    log_ = std::make_unique<LogCapture>();
    QVERIFY(core_.load());
    w_ = makeDialogWindow(core_, script_, false);
    manual_ = makeDialogWindow(core_, manualScript_, true);
    manual_->root()->hide();
  }
  void init() { called_ = 0; }
  // Runs after a failed test too. A dialog left open would otherwise be the one the next test
  // finds and types into. Only w_ is handled here; the test on the manual window closes its own
  // dialog.
  void cleanup() {
    // Whatever a failed test left open.
    if (FFI* ffi = w_->ctx().globalFFI()) ffi->dialogManager().dismissAll();
    QVERIFY(w_->waitClosed());
  }
  void cleanupTestCase() {
    // No secret of these tests reached a log line.
    for (const QString& line : log_->lines) {
      // Substrings of what the tests type: PINs right and wrong, and the repeated part of the bot
      // token. A match anywhere in a line fails, so "2468" also catches "24680". A new test with
      // another secret needs its text added here.
      for (const char* secret : {"2468", "1357", "9999", "ABCDEFGHIJ"})
        QVERIFY2(!line.contains(QLatin1String(secret)), qPrintable(line));
    }
    log_.reset();
  }

  void setPin() {
    CorePageWindow& w = *w_;
    QCOMPARE(w.core().mainSetUnlockPin(QStringLiteral("1357")), QString());
    QCOMPARE(currentUnlockPin(w.ctx()), QStringLiteral("1357"));

    changeUnlockPinDialog(w.ctx(), currentUnlockPin(w.ctx()), callback());
    QVERIFY(w.waitDialog());
    QList<QLineEdit*> fields = w.edits();
    QCOMPARE(fields.size(), 2);
    // Both start with the current PIN, obscured, limited to the core's length.
    for (QLineEdit* f : fields) {
      QCOMPARE(f->text(), QStringLiteral("1357"));
      QCOMPARE(f->echoMode(), QLineEdit::Password);
      QCOMPARE(f->maxLength(), 128);
    }
    // OK at once keeps the PIN as it is.
    w.press(QStringLiteral("OK"));
    // Checked without waiting: the callback has already run when the press returns. The whitelist
    // and bot tests need waitUntil at this point because their result comes later.
    QCOMPARE(called_, 1);
    QVERIFY(w.waitClosed());
    QCOMPARE(w.core().mainGetUnlockPin(), QStringLiteral("1357"));

    changeUnlockPinDialog(w.ctx(), currentUnlockPin(w.ctx()), callback());
    QVERIFY(w.waitDialog());
    fields = w.edits();
    for (QLineEdit* f : fields) f->clear();
    // The two entries differ in the last digit only. The mismatch must leave the dialog open and
    // the stored PIN at 1357, which is why the same field pointers can be used again below.
    type(fields[0], QStringLiteral("2468"));
    type(fields[1], QStringLiteral("2469"));
    w.press(QStringLiteral("OK"));
    QCOMPARE(w.errors(), QStringList{QStringLiteral("The confirmation is not identical.")});
    QCOMPARE(w.core().mainGetUnlockPin(), QStringLiteral("1357"));
    fields[1]->clear();
    type(fields[1], QStringLiteral(" 2468 "));
    // Closing may delete the field at once or later. The QPointer turns null in the first case,
    // and in the second the text can still be read and must be empty.
    QPointer<QLineEdit> first(fields[0]);
    w.press(QStringLiteral("OK"));
    QCOMPARE(called_, 2);
    QVERIFY(w.waitClosed());
    // The field was emptied when the dialog closed; the core keeps the trimmed PIN.
    QVERIFY(!first || first->text().isEmpty());
    QCOMPARE(w.core().mainGetUnlockPin(), QStringLiteral("2468"));

    // Cancel leaves the PIN as it is and runs no callback.
    changeUnlockPinDialog(w.ctx(), currentUnlockPin(w.ctx()), callback());
    QVERIFY(w.waitDialog());
    QTest::keyClick(w.dialog(), Qt::Key_Escape);
    QVERIFY(w.waitClosed());
    QCOMPARE(called_, 2);

    // Two empty fields clear the PIN.
    changeUnlockPinDialog(w.ctx(), currentUnlockPin(w.ctx()), callback());
    QVERIFY(w.waitDialog());
    for (QLineEdit* f : w.edits()) f->clear();
    w.press(QStringLiteral("OK"));
    QVERIFY(w.waitClosed());
    QCOMPARE(w.core().mainGetUnlockPin(), QString());
  }

  void unlockWithPin_data() {
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("attempts");  // the last one is the only one that may match
    QTest::addColumn<bool>("unlocks");
    // Wrong PINs are refused as often as they are typed; the input is trimmed.
    QTest::newRow("after many wrong")
        << "2468" << QStringList{"9999", "2467", "24680", "", "0000", "9999", " 2468 "} << true;
    // The expected PIN is compared unchanged: one with surrounding blanks never matches.
    QTest::newRow("blanks in the expected PIN") << " 2468" << QStringList{"2468", " 2468"} << false;
  }
  // Each row opens one dialog and types its attempts into the same field. In the second row the
  // input " 2468" is trimmed to "2468", which differs from the expected " 2468", so even the
  // identical text is refused and the dialog has to be cancelled.
  void unlockWithPin() {
    QFETCH(QString, expected);
    QFETCH(QStringList, attempts);
    QFETCH(bool, unlocks);
    CorePageWindow& w = *w_;
    checkUnlockPinDialog(w.ctx(), expected, callback());
    QVERIFY(w.waitDialog());
    QLineEdit* field = w.edits().value(0);
    QVERIFY(field != nullptr);
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    QCOMPARE(field->text(), QString());
    QPointer<QLineEdit> guard(field);
    for (qsizetype i = 0; i < attempts.size(); ++i) {
      field->clear();
      type(field, attempts[i]);
      QTest::keyClick(field, Qt::Key_Return);
      // The matching attempt leaves the loop before the error check, since it closes the dialog
      // and the field may be gone. With seven attempts this happens at i = 6; a row that never
      // unlocks checks every attempt.
      if (unlocks && i + 1 == attempts.size()) break;
      QCOMPARE(w.errors(), QStringList{QStringLiteral("Wrong PIN")});
      QCOMPARE(called_, 0);
    }
    if (unlocks) {
      QCOMPARE(called_, 1);
      QVERIFY(w.waitClosed());
      QVERIFY(!guard || guard->text().isEmpty());
    } else {
      w.press(QStringLiteral("Cancel"));
      QVERIFY(w.waitClosed());
      QCOMPARE(called_, 0);
    }
  }

  void whitelist() {
    CorePageWindow& w = *w_;
    // Clears what an earlier run or test may have stored, so that the editor is known to start
    // empty.
    waitTask(w.core().mainSetOption(QStringLiteral("whitelist"), QString()));
    changeWhiteList(w.ctx(), callback());
    QVERIFY(w.waitDialog());
    auto* editor = w.find<QPlainTextEdit>(QStringLiteral("whitelist-editor"));
    QVERIFY(editor != nullptr);
    QCOMPARE(editor->toPlainText(), QString());
    QVERIFY(w.button(QStringLiteral("Clear")) != nullptr);
    // Mixes comma, semicolon and line break as separators. An IPv4 prefix ends at 32, so /33 is
    // refused, and one bad entry blocks the whole list: the option stays empty although the first
    // three entries are valid.
    editor->setPlainText(QStringLiteral("10.0.0.1, 10.0.0.0/8;fe80::1\n10.0.0.0/33"));
    w.press(QStringLiteral("OK"));
    QVERIFY(waitUntil([&] { return !w.errors().isEmpty(); }));
    QCOMPARE(w.errors(), QStringList{QStringLiteral("Invalid IP 10.0.0.0/33")});
    QCOMPARE(waitTask(w.core().mainGetOption(QStringLiteral("whitelist"))), QString());
    QCOMPARE(called_, 0);
    editor->setPlainText(QStringLiteral("10.0.0.1, 10.0.0.0/8;fe80::1"));
    w.press(QStringLiteral("OK"));
    QVERIFY(waitUntil([&] { return called_ == 1; }));
    QVERIFY(w.waitClosed());
    QCOMPARE(waitTask(w.core().mainGetOption(QStringLiteral("whitelist"))),
             QStringLiteral("10.0.0.1,10.0.0.0/8,fe80::1"));

    // Reopened: one entry a line. Clear stores the empty text at once.
    changeWhiteList(w.ctx(), callback());
    QVERIFY(w.waitDialog());
    editor = w.find<QPlainTextEdit>(QStringLiteral("whitelist-editor"));
    QCOMPARE(editor->toPlainText(), QStringLiteral("10.0.0.1\n10.0.0.0/8\nfe80::1"));
    w.press(QStringLiteral("Clear"));
    QVERIFY(waitUntil([&] { return called_ == 2; }));
    QVERIFY(w.waitClosed());
    QCOMPARE(waitTask(w.core().mainGetOption(QStringLiteral("whitelist"))), QString());
  }

  void changeId() {
    CorePageWindow& w = *w_;
    changeIdDialog(w.ctx());
    QVERIFY(w.waitDialog());
    QLineEdit* field = w.edits().value(0);
    QCOMPARE(field->maxLength(), 16);
    auto* chips = w.find<RuleChips>();
    auto* counter = w.find<QLabel>(QStringLiteral("id-counter"));
    QVERIFY(chips && counter);
    // Trimmed, this is "1ab": three characters, a digit first, all of them allowed. So the first
    // two rules fail and the third holds, and the error after OK names just the two that failed.
    type(field, QStringLiteral("  1ab"));
    // The counter and the chips follow the trimmed text.
    QCOMPARE(counter->text(), QStringLiteral("3/16"));
    QCOMPARE(chips->chips(),
             (QList<RuleChips::Chip>{{QStringLiteral("Starts with a letter"), false},
                                     {QStringLiteral("Length 6 to 16"), false},
                                     {QStringLiteral("Allowed characters"), true}}));
    w.press(QStringLiteral("OK"));
    QCOMPARE(w.errors(),
             QStringList{QStringLiteral("Prompt:  Starts with a letter, Length 6 to 16")});
    field->clear();
    // Nine characters with a letter first and an underscore inside, so all three rules hold.
    // Typing alone must already remove the old error, before OK is pressed.
    type(field, QStringLiteral("orvanta_9"));
    QVERIFY(w.errors().isEmpty());
    w.press(QStringLiteral("OK"));
    QVERIFY(w.waitClosed());
    QCOMPARE(waitTask(w.core().mainGetMyId()), QStringLiteral("orvanta_9"));
  }

  // Runs on the manual window, where time passes only through advance, so the 30 s deadline costs
  // no real waiting. The blank status keeps the dialog polling, as it reports neither success nor
  // an error.
  void changeIdDeadlineAndClose() {
    CorePageWindow& w = *manual_;
    IdScript& script = manualScript_;
    w.root()->show();
    script.status = QStringLiteral(" ");
    changeIdDialog(w.ctx());
    QVERIFY(w.waitDialog());
    type(w.edits().value(0), QStringLiteral("abcdef"));
    w.press(QStringLiteral("OK"));
    // The first poll comes without any advance of the clock; the later ones need it.
    QVERIFY(waitUntil([&] { return script.polls == 1; }));
    QCOMPARE(script.changes, QStringList{QStringLiteral("abcdef")});
    auto* progress = w.find<QProgressBar>(QStringLiteral("dialog-progress"));
    QVERIFY(progress->isVisible());
    // Every 100 ms until 30 s have passed; then it gives up and says so.
    w.clock->advance(std::chrono::milliseconds(29900));
    QCoreApplication::processEvents();
    // 29.9 s at one poll each 100 ms gives about 299 polls. The lower bound of 250 leaves room for
    // timer ticks that are merged, while still proving that the polling went on.
    QVERIFY(script.polls >= 250);
    QVERIFY(progress->isVisible());
    // Brings the total to 30.1 s, just past the deadline.
    w.clock->advance(std::chrono::milliseconds(200));
    QVERIFY(waitUntil([&] { return !progress->isVisible(); }));
    QCOMPARE(w.errors(), QStringList{QStringLiteral(
                             "Prompt: The ID change did not finish in time; please try again.")});
    // The count is frozen here; another 5 s, enough for about 50 polls, must add none.
    const int polls = script.polls;
    w.clock->advance(std::chrono::milliseconds(5000));
    QCoreApplication::processEvents();
    QCOMPARE(script.polls, polls);

    // Closing the dialog ends the polling.
    w.press(QStringLiteral("OK"));
    // The dialog is still open with the same ID, so OK starts a new round whose first poll comes
    // at once. That makes polls + 1 the count that must still stand after the dialog is closed and
    // the clock moves on.
    QVERIFY(waitUntil([&] { return script.polls == polls + 1; }));
    QTest::keyClick(w.dialog(), Qt::Key_Escape);
    QVERIFY(w.waitClosed());
    w.clock->advance(std::chrono::milliseconds(5000));
    QCoreApplication::processEvents();
    QCOMPARE(script.polls, polls + 1);
    // Hands the ID calls back to the core and hides the window again, as initTestCase left it.
    script.status.reset();
    w.root()->hide();
  }

  void twoFactor() {
    CorePageWindow& w = *w_;
    Pendrell& core = w.core();
    // change2fa takes its path from the stored state: with nothing set it opens the set-up dialog,
    // and with a valid set-up it switches it off. The option is cleared so that the first call
    // takes the set-up path.
    waitTask(core.mainSetOption(QStringLiteral("2fa"), QString()));
    QVERIFY(!core.mainHasValid2FaSync());
    change2fa(w.ctx(), callback());
    QVERIFY(w.waitDialog());
    auto* secret = w.find<QLabel>(QStringLiteral("2fa-secret"));
    auto* qr = w.find<QrCodeView>();
    QVERIFY(secret && qr);
    QVERIFY(!secret->text().isEmpty());
    QCOMPARE(qr->size(), QSize(160, 160));
    QVERIFY(!qr->modules().isEmpty());
    QPointer<QLabel> secretGuard(secret);
    QPointer<QrCodeView> qrGuard(qr);
    DialogButton* ok = w.button(QStringLiteral("OK"));
    QVERIFY(!ok->isEnabled());
    QLineEdit* code = w.edits().value(0);
    // A wrong code is checked as soon as the sixth digit is typed.
    const QString right = twoFactorCode(QStringLiteral("x?secret=") + secret->text());
    // The fixed guess is swapped when it happens to be the right code, so the wrong code is wrong
    // in every run.
    const QString wrong =
        right == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
    type(code, wrong);
    QVERIFY(waitUntil([&] { return !w.errors().isEmpty(); }));
    QCOMPARE(w.errors(), QStringList{QStringLiteral("The code is wrong or has expired.")});
    QVERIFY(ok->isEnabled());
    // A seventh digit: the field's own message, OK disabled, the dialog's error gone.
    type(code, QStringLiteral("1"));
    QVERIFY(!ok->isEnabled());
    QCOMPARE(w.errors(), QStringList{QStringLiteral("2FA code must be 6 digits.")});
    code->clear();
    // No press of OK follows: the sixth digit alone submits the code, and a right one closes the
    // dialog.
    type(code, right);
    QVERIFY(waitUntil([&] { return called_ == 1; }));
    QVERIFY(w.waitClosed());
    QVERIFY(core.mainHasValid2FaSync());
    // What the dialog showed of the secret is gone with it.
    QVERIFY(!secretGuard || secretGuard->text().isEmpty());
    QVERIFY(!qrGuard || qrGuard->modules().isEmpty());

    // On: turning it off asks nothing and removes the trusted devices.
    CORE_CONTROL(core_, pendrell_test_add_trusted_device)
    (R"({"hwid":[9],"time":1,"id":"1","name":"n","platform":"Linux"})");
    change2fa(w.ctx(), callback());
    QVERIFY(waitUntil([&] { return called_ == 2; }));
    QVERIFY(w.dialog() == nullptr);
    QVERIFY(!core.mainHasValid2FaSync());
    QCOMPARE(waitTask(core.mainGetTrustedDevices()), QString());
  }

  void bot() {
    CorePageWindow& w = *w_;
    Pendrell& core = w.core();
    waitTask(core.mainSetOption(QStringLiteral("bot"), QString()));
    changeBot(w.ctx(), callback());
    QVERIFY(w.waitDialog());
    QLineEdit* token = w.edits().value(0);
    // An empty token does nothing.
    w.press(QStringLiteral("OK"));
    // Lets queued work run first, so that an error arriving late would be seen by the next check.
    QCoreApplication::processEvents();
    QVERIFY(w.errors().isEmpty());
    type(token, QStringLiteral("12345:short"));
    w.press(QStringLiteral("OK"));
    QVERIFY(waitUntil([&] { return !w.errors().isEmpty(); }));
    QCOMPARE(w.errors(), QStringList{QStringLiteral("The bot token is not valid")});
    QCOMPARE(called_, 0);
    token->clear();
    // The blanks around the token must not make it invalid.
    type(token, QStringLiteral(" 123456:ABCDEFGHIJABCDEFGHIJABCDEFGHIJ_- "));
    w.press(QStringLiteral("OK"));
    QVERIFY(waitUntil([&] { return called_ == 1; }));
    QVERIFY(w.waitClosed());
    QVERIFY(core.mainHasValidBotSync());
    // With a valid bot stored, the same call removes it and runs the callback without OK being
    // pressed.
    changeBot(w.ctx(), callback());
    QVERIFY(waitUntil([&] { return called_ == 2; }));
    QVERIFY(!core.mainHasValidBotSync());
  }

  void trustedDevices() {
    CorePageWindow& w = *w_;
    waitTask(w.core().mainClearTrustedDevices());
    const qint64 day = 24LL * 3600 * 1000;
    const qint64 now = w.ctx().nowMs();
    // Each tuple is the hardware ID, the age in days and the device ID. The extra 60000 ms puts
    // every age one minute past a whole day, so the time the test itself takes does not shift the
    // day count. The expected days left are 90 less the age: 89 for one day, 80 for ten, and 0,
    // not -10, for a hundred.
    for (const auto& [hwid, age, id] :
         {std::tuple{1, 10, "111"}, std::tuple{2, 1, "222"}, std::tuple{3, 100, "333"}}) {
      const QByteArray device =
          QStringLiteral(R"({"hwid":[%1],"time":%2,"id":"%3","name":"u","platform":"Linux"})")
              .arg(hwid)
              .arg(now - age * day - 60000)
              .arg(QString::fromLatin1(id))
              .toUtf8();
      CORE_CONTROL(core_, pendrell_test_add_trusted_device)(device.constData());
    }
    manageTrustedDeviceDialog(w.ctx());
    QVERIFY(w.waitDialog());
    // Reads the table afresh at each call, since it changes after a deletion. Reading starts at
    // row 1 and column 1, so only the four text cells of each device are joined. A QGridLayout
    // keeps its row count when items are removed, so rows without cells are skipped.
    const auto rows = [&] {
      QStringList out;
      auto* table = w.find<QWidget>(QStringLiteral("trusted-devices-table"));
      auto* grid = qobject_cast<QGridLayout*>(table->layout());
      for (int r = 1; r < grid->rowCount(); ++r) {
        QStringList cells;
        for (int c = 1; c < 5; ++c)
          if (auto* item = grid->itemAtPosition(r, c))
            cells << qobject_cast<QLabel*>(item->widget())->text();
        if (!cells.isEmpty()) out << cells.join(QLatin1Char(' '));
      }
      return out;
    };
    // Newest first, with the whole days left.
    QCOMPARE(rows(),
             (QStringList{QStringLiteral("Linux 222 u 89"), QStringLiteral("Linux 111 u 80"),
                          QStringLiteral("Linux 333 u 0")}));
    QVERIFY(!w.button(QStringLiteral("Delete"))->isEnabled());
    // Searches the dialog on top, so it finds the device rows only while no confirmation covers
    // them.
    const auto boxes = [&] {
      return w.dialog()->findChildren<QCheckBox*>(QStringLiteral("device-row"));
    };
    // The second box belongs to device 111, the one missing from the list below. The click goes
    // near the left edge because a check box reacts only on its indicator and text, and the centre
    // of a stretched one can lie outside both.
    QTest::mouseClick(boxes().value(1), Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(waitUntil([&] { return w.button(QStringLiteral("Delete"))->isEnabled(); }));
    w.press(QStringLiteral("Delete"));
    // The confirmation on top.
    QVERIFY(
        waitUntil([&] { return w.dialog()->findChild<QLabel*>(QStringLiteral("confirm-text")); }));
    QCOMPARE(w.dialog()->findChild<QLabel*>(QStringLiteral("confirm-text"))->text(),
             QStringLiteral("Confirm Delete?"));
    w.press(QStringLiteral("OK"));
    QVERIFY(waitUntil([&] { return rows().size() == 2; }));
    QCOMPARE(rows(),
             (QStringList{QStringLiteral("Linux 222 u 89"), QStringLiteral("Linux 333 u 0")}));
    // Asks the core as well, so that a row removed only from the view would not pass.
    QCOMPARE(TrustedDevice::parseList(waitTask(w.core().mainGetTrustedDevices())).size(), 2);
    // Select all, delete: the core removes them all.
    auto* all = w.dialog()->findChild<QCheckBox*>(QStringLiteral("select-all"));
    QTest::mouseClick(all, Qt::LeftButton, {}, QPoint(5, 5));
    // Both boxes must follow before Delete is pressed, as the deletion works on the selected rows.
    QVERIFY(waitUntil([&] {
      const auto b = boxes();
      return b.size() == 2 && b[0]->isChecked() && b[1]->isChecked();
    }));
    w.press(QStringLiteral("Delete"));
    // OK appears with the confirmation, so waiting for it keeps the next press from coming too
    // early.
    QVERIFY(waitUntil([&] { return w.button(QStringLiteral("OK")) != nullptr; }));
    w.press(QStringLiteral("OK"));
    QVERIFY(waitUntil([&] { return rows().isEmpty(); }));
    QCOMPARE(waitTask(w.core().mainGetTrustedDevices()), QString());
    // With no rows left, the selection must be reset too: Delete is disabled again and
    // "select-all" no longer checked.
    QVERIFY(!w.button(QStringLiteral("Delete"))->isEnabled());
    QVERIFY(!w.dialog()->findChild<QCheckBox*>(QStringLiteral("select-all"))->isChecked());
    w.press(QStringLiteral("Close"));
  }

  // Return accepts and runs the callback; Cancel closes without it, so the count stays at 1 after
  // the second dialog.
  void confirm() {
    CorePageWindow& w = *w_;
    CommonConfirmDialog(w.ctx().globalFFI()->dialogManager(), QStringLiteral("Sure?"), callback());
    QVERIFY(w.waitDialog());
    QTest::keyClick(w.dialog(), Qt::Key_Return);
    QVERIFY(w.waitClosed());
    QCOMPARE(called_, 1);
    CommonConfirmDialog(w.ctx().globalFFI()->dialogManager(), QStringLiteral("Sure?"), callback());
    QVERIFY(w.waitDialog());
    w.press(QStringLiteral("Cancel"));
    QVERIFY(w.waitClosed());
    QCOMPARE(called_, 1);
  }
};

QTEST_MAIN(TestSecurityDialogs)
#include "test_security_dialogs.moc"
