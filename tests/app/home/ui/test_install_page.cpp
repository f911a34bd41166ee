// The install form over the stand-in core: the options' start values, the options text and the
// chosen folder, the install request with its answer (success, and a failure that gives the
// form back with the core's error), and whether "Run without install" is offered.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "context/desktop_tab_controller.h"
#include "home/ui/install_page.h"
#include "shell/theme/my_theme.h"
#include "shell_fixtures/contrast.h"
#include "shell_fixtures/core_page_window.h"
#include "stand_in_core.h"

using namespace orvanta;
using namespace orvanta::testing;

// Drives the install form by simulated clicks and keys in one window that the tests share, with a
// controllable core behind it. A test puts its settings into the core, opens a fresh page, acts on
// the body's widgets, then waits for the core's answer to show in the form or in the recorded UI
// actions. cleanup() takes the page, the settings and the record away again, so tests do not see
// each other's changes there. The window and the loaded core stay for the whole run, which is why
// the test that closes the window has to be declared last.
class TestInstallPage : public QObject {
  Q_OBJECT

  StandInCore core_;
  // Declared after core_, so it is destroyed first: the window is gone before the core it was made
  // with.
  std::unique_ptr<CorePageWindow> w_;

  // The body a test takes from this page is a plain reference, and it dangles once cleanup() has
  // deleted the page.
  InstallPage* openPage() { return w_->show(new InstallPage(w_->ctx())); }
  // The UI actions the core recorded, as its text.
  QString uiActions() const {
    // Reading does not empty the record: the install test finds its call in a wait and reads it
    // again afterwards. Clearing is left to cleanup().
    return core_.takeText(CORE_CONTROL(core_, pendrell_test_ui_actions)());
  }

 private slots:
  void initTestCase() {
    // Written before load(). Later tests expect this same path after cleanup() has run, so
    // restoreSettings() has to bring it back.
    core_.writeSettings(R"({"system": {"install_path": "C:\\Program Files\\Orvanta"}})");
    // A failure here returns before the window is made, and Qt Test then skips the test functions,
    // which would use a null w_.
    QVERIFY(core_.load());
    w_ = makeCorePageWindow(core_);
  }
  // Qt Test runs this after each test function and after each data row; one test also calls it by
  // hand between two pages.
  void cleanup() {
    for (auto* page : w_->root()->findChildren<InstallPage*>()) delete page;
    core_.restoreSettings();
    CORE_CONTROL(core_, pendrell_test_clear_ui_actions)();
  }

  // Every chosen word brings its own leading space, so the printer alone gives " printer" and no
  // choice gives an empty text. The words keep one fixed order.
  void optionsText_data() {
    QTest::addColumn<bool>("startmenu");
    QTest::addColumn<bool>("desktopicon");
    QTest::addColumn<bool>("printer");
    QTest::addColumn<QString>("text");
    QTest::newRow("all") << true << true << true << " startmenu desktopicon printer";
    QTest::newRow("printer only") << false << false << true << " printer";
    QTest::newRow("shortcuts") << true << true << false << " startmenu desktopicon";
    QTest::newRow("none") << false << false << false << "";
  }
  void optionsText() {
    QFETCH(bool, startmenu);
    QFETCH(bool, desktopicon);
    QFETCH(bool, printer);
    QFETCH(QString, text);
    QCOMPARE(installOptionsText(startmenu, desktopicon, printer), text);
  }

  void folderJoin_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("path");
    QTest::newRow("windows") << "D:\\Apps"
                             << "D:\\Apps\\Orvanta";
    QTest::newRow("trailing separator") << "D:\\Apps\\"
                                        << "D:\\Apps\\Orvanta";
    // The root already ends in a separator, so the name follows it without a second one.
    QTest::newRow("drive root") << "C:\\"
                                << "C:\\Orvanta";
    QTest::newRow("unix") << "/opt/apps/"
                          << "/opt/apps/Orvanta";
    QTest::newRow("name already there") << "D:\\Apps\\Orvanta"
                                        << "D:\\Apps\\Orvanta";
    // The last part is matched without regard to case and keeps its own spelling; just the
    // trailing separator goes.
    QTest::newRow("name already there, separator") << "/opt/orvanta/"
                                                   << "/opt/orvanta";
    // The whole last part has to match: "Orvanta2" merely starts with the name, so the name is
    // still appended.
    QTest::newRow("name as a prefix only") << "/opt/Orvanta2"
                                           << "/opt/Orvanta2/Orvanta";
  }
  void folderJoin() {
    QFETCH(QString, folder);
    QFETCH(QString, path);
    QCOMPARE(installFolderFor(folder, QStringLiteral("Orvanta")), path);
  }

  void startValuesFromTheCoreOptions_data() {
    QTest::addColumn<QByteArray>("options");
    QTest::addColumn<bool>("startmenu");
    QTest::addColumn<bool>("desktopicon");
    QTest::addColumn<bool>("printer");
    QTest::newRow("start menu off, printer on")
        << QByteArray(R"({"STARTMENUSHORTCUTS": "0", "PRINTER": "1"})") << false << true << true;
    // Missing keys keep the defaults: both shortcuts on, the printer off.
    QTest::newRow("empty") << QByteArray("{}") << true << true << false;
    // Only the text "1" turns the printer on; only the text "0" turns a shortcut off.
    QTest::newRow("not texts") << QByteArray(R"({"DESKTOPSHORTCUTS": 0, "PRINTER": 1})") << true
                               << true << false;
    QTest::newRow("printer yes") << QByteArray(R"({"PRINTER": "Y"})") << true << true << false;
  }
  void startValuesFromTheCoreOptions() {
    QFETCH(QByteArray, options);
    QFETCH(bool, startmenu);
    QFETCH(bool, desktopicon);
    QFETCH(bool, printer);
    // The core answers the options as a text holding a JSON object.
    core_.setSetting("system", "install_options", options.constData());
    InstallPageBody& body = openPage()->body();
    QCOMPARE(body.startmenuBox()->isChecked(), startmenu);
    QCOMPARE(body.desktopiconBox()->isChecked(), desktopicon);
    QCOMPARE(body.printerBox()->isChecked(), printer);
    QCOMPARE(body.pathField()->text(), QStringLiteral("C:\\Program Files\\Orvanta"));
    QVERIFY(body.pathField()->isReadOnly());
    QVERIFY(!body.progressBar()->isVisible());
    // Text that is not JSON is no error for the parser; the printer keeps its default, off.
    QCOMPARE(InstallFlags::fromOptions(QStringLiteral("not json")).printer, false);
  }

  void runWithoutInstallIsOfferedWhenTheCoreSaysSo() {
    core_.setSetting("system", "show_run_without_install", "false");
    // When not offered, the button is not built at all, so callers have to expect null rather than
    // a hidden button.
    QVERIFY(openPage()->body().runWithoutInstallButton() == nullptr);
    // Removes the first page before the second opens. It also restores the settings, so the next
    // setting has to come after it.
    cleanup();
    core_.setSetting("system", "show_run_without_install", "true");
    InstallPageBody& body = openPage()->body();
    QVERIFY(body.runWithoutInstallButton() != nullptr);
    QTest::mouseClick(body.runWithoutInstallButton(), Qt::LeftButton);
    QVERIFY(waitUntil(
        [&] { return uiActions().contains(QLatin1String("install_run_without_install")); }));
  }

  void theSingleTabShowsNoTabItems() {
    InstallPage* page = openPage();
    // Checked before first() is used below, which needs a list that is not empty.
    QCOMPARE(page->tabController().length(), 1);
    QCOMPARE(page->tabController().tabs().first().key, QStringLiteral("install"));
    QVERIFY(!page->tabController().tabs().first().closable);
  }

  void changePathJoinsTheAppName() {
    InstallPageBody& body = openPage()->body();
    std::optional<QString> answer = QStringLiteral("D:\\Apps");
    // The picker refers to the local variable, so resetting that variable later turns the same
    // picker into a cancelled dialog. No click may reach the picker after this test returns.
    body.setFolderPicker([&answer]() -> QCoro::Task<std::optional<QString>> { co_return answer; });
    QTest::mouseClick(body.changePathButton(), Qt::LeftButton);
    QVERIFY(
        waitUntil([&] { return body.pathField()->text() == QLatin1String("D:\\Apps\\Orvanta"); }));
    // A cancelled dialog leaves the path.
    answer.reset();
    QTest::mouseClick(body.changePathButton(), Qt::LeftButton);
    // A path that stays the same gives nothing to wait for, so the test allows a fixed time in
    // which a wrong change could show.
    QTest::qWait(50);
    QCOMPARE(body.pathField()->text(), QStringLiteral("D:\\Apps\\Orvanta"));
  }

  void installSendsTheOptionsAndFollowsTheAnswer() {
    // The delay holds the core's answer back long enough for the checks of the running state, up
    // to the Escape key, to happen before it.
    core_.setSetting("system", "install_delay_ms", "300");
    InstallPageBody& body = openPage()->body();
    // Untick the start menu by a click on its line, not on the box.
    QWidget* line = body.startmenuBox()->parentWidget();
    QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(line->width() - 5, line->height() / 2));
    QVERIFY(!body.startmenuBox()->isChecked());
    // The printer starts unticked. With the start menu now off and the desktop icon untouched, the
    // request should carry " desktopicon printer".
    QTest::mouseClick(body.printerBox(), Qt::LeftButton);
    QVERIFY(body.printerBox()->isChecked());

    QTest::mouseClick(body.installButton(), Qt::LeftButton);
    // Installing: everything inert, the bar running, the link still live.
    QVERIFY(!body.btnEnabled());
    QVERIFY(body.progressBar()->isVisible());
    for (QPushButton* b : {body.installButton(), body.cancelButton(), body.changePathButton()})
      QVERIFY(!b->isEnabled());
    // The line takes clicks of its own, so it is tried separately from the disabled buttons; a
    // click that got through would tick the box again.
    QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(line->width() - 5, line->height() / 2));
    QVERIFY(!body.startmenuBox()->isChecked());
    QVERIFY(body.licenceLink()->isEnabled());
    QVERIFY(waitUntil([&] { return uiActions().contains(QLatin1String("install_install_me")); }));
    const QString actions = uiActions();
    // The quotes around the value make this a match of the whole text, so a leftover " startmenu"
    // in front would fail it.
    QVERIFY2(actions.contains(QLatin1String(R"("options":" desktopicon printer")")),
             qPrintable(actions));
    // The record is JSON, where a backslash is written twice; the raw string therefore has two
    // where the path has one.
    QVERIFY2(actions.contains(QLatin1String(R"("path":"C:\\Program Files\\Orvanta")")),
             qPrintable(actions));
    // Escape while the core installs closes nothing.
    QSignalSpy closes(body.cancelButton(), &QPushButton::clicked);
    QTest::keyClick(&body, Qt::Key_Escape);
    QCOMPARE(closes.count(), 0);
    // Success: the bar stops and the form stays as sent; the page says what was done and the
    // window can be closed, by its button or by Escape.
    QVERIFY(waitUntil([&] { return !body.progressBar()->isVisible(); }));
    // Success leaves the form off, while a failure turns it on again; this tells the two endings
    // apart once the bar has gone.
    QVERIFY(!body.btnEnabled());
    QVERIFY(!body.errorLabel()->isVisible());
    QVERIFY(!body.installButton()->isEnabled());
    QVERIFY(body.outcomeLabel()->isVisible());
    QVERIFY2(body.outcomeLabel()->text().contains(QLatin1String("C:\\Program Files\\Orvanta")),
             qPrintable(body.outcomeLabel()->text()));
    // Plain text shows the folder's name as it is, even if it holds characters that rich text
    // would read as markup.
    QCOMPARE(body.outcomeLabel()->textFormat(), Qt::PlainText);
    QVERIFY(body.cancelButton()->isEnabled());
    QVERIFY(body.cancelButton()->text().contains(QLatin1String("Close")));
  }

  void aFailedInstallGivesTheFormBack() {
    core_.setSetting("system", "install_delay_ms", "100");
    core_.setSetting("system", "install_error", R"("disk full")");
    InstallPageBody& body = openPage()->body();
    QTest::mouseClick(body.installButton(), Qt::LeftButton);
    QVERIFY(body.progressBar()->isVisible());
    // Waits for the form rather than the bar, since the bar also disappears after a success.
    QVERIFY(waitUntil([&] { return body.btnEnabled(); }));
    QVERIFY(!body.progressBar()->isVisible());
    QVERIFY(body.errorLabel()->isVisible());
    QVERIFY2(body.errorLabel()->text().contains(QLatin1String("disk full")),
             qPrintable(body.errorLabel()->text()));
    QVERIFY(body.installButton()->isEnabled());
    QVERIFY(body.printerBox()->isEnabled());
    // A second try clears the error and installs again.
    core_.setSetting("system", "install_error", nullptr);
    QTest::mouseClick(body.installButton(), Qt::LeftButton);
    // Checked right after the click, without a wait: the old error goes when the new try starts,
    // not when its answer comes.
    QVERIFY(!body.errorLabel()->isVisible());
    QVERIFY(waitUntil([&] { return !body.progressBar()->isVisible(); }));
    QVERIFY(!body.btnEnabled());
  }

  // Every text of the form reads on the window's ground in the theme it opens in and after each
  // switch, both ways: the agreement under its bordered box, its link, the outlined "Cancel".
  void theFormReadsInBothThemes() {
    MyTheme& theme = w_->ctx().theme();
    theme.setThemeMode(ThemeMode::dark);
    InstallPageBody& body = openPage()->body();
    theme.attachWindow(w_->root());
    w_->root()->resize(800, 600);
    w_->root()->show();
    QVERIFY(QTest::qWaitForWindowExposed(w_->root()));
    QList<QWidget*> texts{body.licenceLink(), body.cancelButton(), body.changePathButton()};
    // The link is already in the list and may be found among these labels too, so it is left out
    // here to avoid measuring it twice.
    for (QLabel* label : body.findChild<QWidget*>("install-agreement")->findChildren<QLabel*>())
      if (!label->text().isEmpty() && label != body.licenceLink()) texts << label;
    // Three named widgets and one agreement label. The fixed count keeps the loop below from
    // passing because a text was not found.
    QCOMPARE(texts.size(), 4);
    // The first round measures the theme the page was built in, the next two a switch in either
    // direction.
    for (const ThemeMode mode : {ThemeMode::dark, ThemeMode::light, ThemeMode::dark}) {
      theme.setThemeMode(mode);
      // Lets the events posted by the switch run, so that the picture is taken after the widgets
      // have taken on the new colours.
      QCoreApplication::processEvents();
      const QImage shown = w_->root()->grab().toImage();
      const QColor ground = theme.current().scaffoldBackground;
      for (QWidget* text : texts) {
        // Inside the button's outline: its text, not its border.
        const QRect area(text->mapTo(w_->root(), QPoint(3, 3)), text->size() - QSize(6, 6));
        const double seen = strongestContrast(shown, area, ground);
        QVERIFY2(seen >= 4.5, qPrintable(QStringLiteral("%1 in %2: %3")
                                             .arg(text->objectName(), toShortString(mode))
                                             .arg(seen)));
      }
    }
    // The theme belongs to the shared window and cleanup() does not reset it, so it is set to
    // light for the test that follows.
    theme.setThemeMode(ThemeMode::light);
  }

  // Last: it closes the window. Once installed, Escape does what "Close" does.
  void escapeClosesOnceInstalled() {
    InstallPageBody& body = openPage()->body();
    QTest::mouseClick(body.installButton(), Qt::LeftButton);
    // The outcome text marks a finished install; before that, Escape is ignored, as the install
    // test shows.
    QVERIFY(waitUntil([&] { return body.outcomeLabel()->isVisible(); }));
    QSignalSpy closes(body.cancelButton(), &QPushButton::clicked);
    QTest::keyClick(&body, Qt::Key_Escape);
    // Exactly one click: Escape goes through the button itself, and a second click would mean the
    // key was handled twice.
    QCOMPARE(closes.count(), 1);
  }
};

QTEST_MAIN(TestInstallPage)
#include "test_install_page.moc"
