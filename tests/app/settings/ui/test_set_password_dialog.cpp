// The permanent-password dialog on real widgets over the stand-in core: OK only with some text,
// the rules and the mismatch keep the dialog open with the error under its field, blanks around
// the password are dropped, a refused store says so, Remove is offered only for a password set
// here and never runs the callback. The password never reaches a log line, and both fields are
// empty once the dialog closes.
#include <QLabel>
#include <QLineEdit>

#include "settings/ui/set_password_dialog.h"
#include "shell/dialogs/dialog_fields.h"
#include "shell/dialogs/rule_chips.h"
#include "shell_fixtures/core_page_window.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// Records what reaches the store, and refuses it while refuse is set.
struct StoreScript {
  QStringList stored;
  bool refuse = false;
};

class RecordingBridge : public ForwardingBridge {
 public:
  RecordingBridge(std::unique_ptr<Pendrell> inner, StoreScript& script)
      : ForwardingBridge(std::move(inner)), script_(script) {}
  QCoro::Task<bool> mainSetPermanentPasswordWithResult(const QString& password) override {
    script_.stored << password;
    if (script_.refuse) return []() -> QCoro::Task<bool> { co_return false; }();
    return inner_->mainSetPermanentPasswordWithResult(password);
  }

 private:
  StoreScript& script_;
};

}  // namespace

class TestSetPasswordDialog : public QObject {
  Q_OBJECT

  StandInCore core_;
  std::unique_ptr<CorePageWindow> w_;
  std::unique_ptr<LogCapture> log_;
  StoreScript script_;
  int called_ = 0;

  void open() {
    setPasswordDialog(w_->ctx(), [this] { ++called_; });
    QVERIFY(w_->waitDialog());
  }
  QLineEdit* field(const char* name) {
    auto* f = w_->dialog()->findChild<DialogTextField*>(QString::fromLatin1(name));
    return f ? f->controller() : nullptr;
  }
  QString error(const char* name) {
    auto* f = w_->dialog()->findChild<DialogTextField*>(QString::fromLatin1(name));
    return f && f->errorText() ? *f->errorText() : QString();
  }
  void type(const char* name, const QString& text) {
    QLineEdit* edit = field(name);
    QVERIFY(edit != nullptr);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }
  void pressEnter() { QTest::keyClick(w_->dialog(), Qt::Key_Return); }

 private slots:
  void initTestCase() {
    QVERIFY(core_.writeSettings("{}"));
    QVERIFY(core_.load());
    log_ = std::make_unique<LogCapture>();
    StoreScript* script = &script_;
    w_ = makeCorePageWindow(
        core_, {.wrap = [script](std::unique_ptr<Pendrell> inner) -> std::unique_ptr<Pendrell> {
          return std::make_unique<RecordingBridge>(std::move(inner), *script);
        }});
  }
  void init() {
    called_ = 0;
    script_ = StoreScript{};
  }
  void cleanup() {
    w_->dismissAll();
    QVERIFY(w_->waitClosed());
  }
  void cleanupTestCase() {
    for (const QString& line : log_->lines)
      for (const char* secret : {"Abcdefg1", "Zyxwvut9", "abcdefg", "Abcdef1"})
        QVERIFY2(!line.contains(QLatin1String(secret)), qPrintable(line));
    log_.reset();
  }

  void okNeedsSomeText() {
    open();
    QLineEdit* password = field("password-field");
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QCOMPARE(password->maxLength(), 128);
    QCOMPARE(field("confirmation-field")->maxLength(), 128);
    QVERIFY(!w_->button(QStringLiteral("OK"))->isEnabled());
    type("password-field", QStringLiteral("   "));
    QVERIFY(!w_->button(QStringLiteral("OK"))->isEnabled());
    pressEnter();
    QTest::qWait(50);
    QVERIFY(script_.stored.isEmpty());
    QVERIFY(w_->dialog() != nullptr);
    // No password set on this computer: neither tip nor Remove.
    QVERIFY(w_->button(QStringLiteral("Remove")) == nullptr);
    QVERIFY(w_->dialog()->findChild<QLabel*>(QStringLiteral("password-tip")) == nullptr);
  }

  void rulesNameWhatFails_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected");
    QTest::newRow("lower case, short") << "abcdefg"
                                       << "Prompt: Digit, Uppercase, Length ≥ 8";
    QTest::newRow("only short") << "Abcdef1"
                                << "Prompt: Length ≥ 8";
    // The blanks do not count towards the length.
    QTest::newRow("short inside blanks") << "  Abcdef1  "
                                         << "Prompt: Length ≥ 8";
  }
  void rulesNameWhatFails() {
    QFETCH(QString, password);
    QFETCH(QString, expected);
    open();
    type("password-field", password);
    type("confirmation-field", password);
    // The chips follow the typed password: the failing rules are pink.
    int failing = 0;
    for (const auto& chip : w_->dialog()->findChild<RuleChips*>()->chips()) failing += !chip.second;
    QCOMPARE(failing, expected.count(QLatin1Char(',')) + 1);
    pressEnter();
    QTRY_COMPARE(error("password-field"), expected);
    QVERIFY(script_.stored.isEmpty());
    // Typing clears the error.
    QTest::keyClick(field("password-field"), Qt::Key_A);
    QCOMPARE(error("password-field"), QString());
  }

  void mismatchKeepsTheDialogOpen() {
    open();
    type("password-field", QStringLiteral("Abcdefg1"));
    type("confirmation-field", QStringLiteral("Abcdefg2"));
    QTest::mouseClick(w_->button(QStringLiteral("OK")), Qt::LeftButton);
    QCOMPARE(error("confirmation-field"),
             QStringLiteral("Prompt: The confirmation is not identical."));
    QVERIFY(script_.stored.isEmpty());
    // Only the confirmation filled: the mismatch, never an empty password stored.
    type("password-field", QString());
    field("password-field")->clear();
    QVERIFY(w_->button(QStringLiteral("OK"))->isEnabled());
    pressEnter();
    QCOMPARE(error("confirmation-field"),
             QStringLiteral("Prompt: The confirmation is not identical."));
    QVERIFY(script_.stored.isEmpty());
  }

  void storesTheTrimmedPasswordThenRunsTheCallback() {
    open();
    QPointer<QLineEdit> password = field("password-field");
    QPointer<QLineEdit> confirmation = field("confirmation-field");
    type("password-field", QStringLiteral("  Abcdefg1 "));
    type("confirmation-field", QStringLiteral("Abcdefg1"));
    pressEnter();
    QVERIFY(w_->waitClosed());
    QCOMPARE(script_.stored, QStringList{QStringLiteral("Abcdefg1")});
    QCOMPARE(called_, 1);
    // The fields were emptied when the dialog closed.
    if (password) QCOMPARE(password->text(), QString());
    if (confirmation) QCOMPARE(confirmation->text(), QString());
    QCOMPARE(waitTask(w_->core().mainGetCommon(QStringLiteral("local-permanent-password-set"))),
             QStringLiteral("true"));
  }

  void aRefusedStoreSaysFailed() {
    script_.refuse = true;
    open();
    type("password-field", QStringLiteral("Zyxwvut9"));
    type("confirmation-field", QStringLiteral("Zyxwvut9"));
    pressEnter();
    QTRY_COMPARE(error("password-field"), QStringLiteral("Prompt: Failed"));
    QVERIFY(w_->dialog() != nullptr);
    QCOMPARE(called_, 0);
  }

  void removeIsOfferedForALocalPasswordAndSkipsTheCallback() {
    // A password set here (by the test before, or now).
    QVERIFY(waitTask(w_->core().mainSetPermanentPasswordWithResult(QStringLiteral("Abcdefg1"))));
    script_.stored.clear();
    open();
    QVERIFY(w_->dialog()->findChild<QLabel*>(QStringLiteral("password-tip")) != nullptr);
    QVERIFY(w_->button(QStringLiteral("Remove")) != nullptr);
    QTest::mouseClick(w_->button(QStringLiteral("Remove")), Qt::LeftButton);
    QVERIFY(w_->waitClosed());
    QCOMPARE(script_.stored, QStringList{QString()});
    QCOMPARE(called_, 0);
    QCOMPARE(waitTask(w_->core().mainGetCommon(QStringLiteral("permanent-password-set"))),
             QStringLiteral("false"));
  }

  void cancelAndEscapeStoreNothing() {
    open();
    type("password-field", QStringLiteral("Abcdefg1"));
    QTest::keyClick(w_->dialog(), Qt::Key_Escape);
    QVERIFY(w_->waitClosed());
    open();
    QCOMPARE(field("password-field")->text(), QString());
    QTest::mouseClick(w_->button(QStringLiteral("Cancel")), Qt::LeftButton);
    QVERIFY(w_->waitClosed());
    QVERIFY(script_.stored.isEmpty());
    QCOMPARE(called_, 0);
  }
};

QTEST_MAIN(TestSetPasswordDialog)
#include "test_set_password_dialog.moc"
