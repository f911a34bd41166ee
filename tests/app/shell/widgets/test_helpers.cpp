// Translation, versions and names; the ID formatter and str2color tables; the custom scale; the
// periodic timer; icons and small views.
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSvgRenderer>
#include <QTest>
#include <QTimer>

#include "base/assets.h"
#include "base/delay.h"
#include "base/simple_wrapper.h"
#include "context/translation.h"
#include "remote/model/custom_scale.h"
#include "session/id_formatter.h"
#include "shell/theme/my_theme.h"
#include "shell/widgets/custom_app_bar.h"
#include "shell/widgets/future_builder.h"
#include "shell/widgets/id_field.h"
#include "shell/widgets/unread_message_count.h"
#include "shell/widgets/view_helpers.h"
#include "shell_fixtures/shell_window.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// The 10 ms wait makes the task finish only after its caller has gone on, so a test can look at
// the state before the result. The exception is thrown after the wait too, so a failure arrives
// through the task and not from the call itself.
QCoro::Task<std::optional<int>> later(std::optional<int> value, bool fail = false) {
  co_await delay(std::chrono::milliseconds(10));
  if (fail) throw std::runtime_error("lookup failed");
  co_return value;
}

}  // namespace

// Each slot without the _data ending is a test, and Qt Test runs it once per row when a slot of
// the same name plus _data fills a table. The class has no data members: a test that needs the
// core builds its own FakeCore and shell window, and fetches its row with QFETCH by the column
// names, which must match those in the table.
class TestHelpers : public QObject {
  Q_OBJECT

 private slots:
  void translateSplitsComposedErrors_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "Connect"
                           << "<Connect>";
    // A colon and blank alone do not split: this key reaches the core whole, while the keys below
    // that start with "Failed to" are cut at them.
    QTest::newRow("plain with colon") << "Note: this"
                                      << "<Note: this>";
    QTest::newRow("failed, one part") << "Failed to connect"
                                      << "<Failed to connect>";
    QTest::newRow("failed, two parts") << "Failed to connect: Connection refused"
                                       << "<Failed to connect>: <Connection refused>";
    // Every part is translated by itself and joined again with ": ", so two separators give three
    // bracketed pieces.
    QTest::newRow("failed, three parts") << "Failed to open: file: gone"
                                         << "<Failed to open>: <file>: <gone>";
    // The separator is a colon followed by a blank; without the blank the text stays one key.
    QTest::newRow("colon without blank") << "Failed to x:y"
                                         << "<Failed to x:y>";
  }

  void translateSplitsComposedErrors() {
    QFETCH(QString, key);
    QFETCH(QString, expected);
    FakeCore core;
    auto w = makeShellWindow(core);
    QCOMPARE(translate(w->ctx(), key), expected);
    // Every piece goes to the core with the system's locale.
    for (const QString& call : core.callsOf("translate"))
      QVERIFY(call.endsWith(", " + w->ctx().localeName() + ")"));
  }

  void versionsAndAppName() {
    FakeCore core;
    auto w = makeShellWindow(core);
    // The parts compare as numbers: 2 is less than 10, although as text "1.2.3" would sort after
    // "1.10.0".
    QVERIFY(versionCmp(w->ctx(), "1.2.3", "1.10.0") < 0);
    QCOMPARE(versionCmp(w->ctx(), "1.2.3", "1.2.3"), 0);
    // An earlier part outweighs all later ones, so 2.0.0 is above 1.99.99.
    QVERIFY(versionCmp(w->ctx(), "2.0.0", "1.99.99") > 0);
    // An empty name is asked again; a name is kept.
    core.appNames = {QString(), QStringLiteral("Orvanta"), QStringLiteral("Other")};
    QCOMPARE(appName(w->ctx()), QString());
    QCOMPARE(appName(w->ctx()), QStringLiteral("Orvanta"));
    QCOMPARE(appName(w->ctx()), QStringLiteral("Orvanta"));
    // The first read gave the empty name and the second "Orvanta". The third call was answered
    // without a read, so "Other" was never taken from the list.
    QCOMPARE(core.appNameReads, 2);
  }

  // Digits are grouped in threes from the right, so a short group can only stand first. Text that
  // does not read as a whole number comes back unchanged.
  void formatIdTable_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nine digits") << "123456789"
                                 << "123 456 789";
    QTest::newRow("ten digits") << "1234567890"
                                << "1 234 567 890";
    QTest::newRow("eleven digits") << "12345678901"
                                   << "12 345 678 901";
    // Blanks go before the grouping: "12 34" becomes "1234" and then "1 234".
    QTest::newRow("blank inside") << "12 34"
                                  << "1 234";
    QTest::newRow("three digits") << "123"
                                  << "123";
    QTest::newRow("two digits") << "12"
                                << "12";
    QTest::newRow("empty") << ""
                           << "";
    // The blank survives here, because text that is no number is returned as given, not in its
    // stripped form.
    QTest::newRow("letters") << "ab c12"
                             << "ab c12";
    // The suffix is set aside, the rest is grouped, and the suffix is put back; otherwise the
    // slash would make the whole text no number.
    QTest::newRow("slash r suffix") << "123456789/r"
                                    << "123 456 789/r";
    QTest::newRow("backslash r suffix") << "123456789\\r"
                                        << "123 456 789\\r";
    QTest::newRow("suffix only") << "/r"
                                 << "/r";
    QTest::newRow("regrouped") << "1 2345 6789"
                               << "123 456 789";
    QTest::newRow("sign") << "-12345"
                          << "-12 345";
    // The prefix stays outside the grouping: 1f2e is split from the right into "1" and "f2e".
    QTest::newRow("hex") << "0x1f2e"
                         << "0x1 f2e";
    QTest::newRow("too big") << "99999999999999999999"
                             << "99999999999999999999";
    // The largest value that still counts as a number; one more, in the next row, no longer fits
    // in 64 signed bits and is left ungrouped.
    QTest::newRow("int64 max") << "9223372036854775807"
                               << "9 223 372 036 854 775 807";
    QTest::newRow("int64 max + 1") << "9223372036854775808"
                                   << "9223372036854775808";
    QTest::newRow("bare 0x") << "0x"
                             << "0x";
    QTest::newRow("plus only") << "+"
                               << "+";
  }

  void formatIdTable() {
    QFETCH(QString, id);
    QFETCH(QString, expected);
    QCOMPARE(formatID(id), expected);
  }

  void idController() {
    QLineEdit field;
    IDTextEditingController controller;
    controller.setId(QStringLiteral("123456789"));
    QCOMPARE(controller.text(), QStringLiteral("123 456 789"));
    attachIdField(controller, &field);
    QCOMPARE(field.text(), QStringLiteral("123 456 789"));
    field.setText(QStringLiteral(" 98 76 "));
    QCOMPARE(controller.id(), QStringLiteral("9876"));
    // The controller's later changes reach the field, and the field's edits the controller.
    controller.setId(QStringLiteral("1234"));
    QCOMPARE(field.text(), QStringLiteral("1 234"));
    // Typing does not regroup. The cursor stands at the end after the text was set, so "1 234"
    // plus "5" reads "1 2345" in both the field and the controller.
    QTest::keyClicks(&field, QStringLiteral("5"));
    QCOMPARE(controller.text(), QStringLiteral("1 2345"));
    // Without its field the controller keeps its own text.
    {
      // The inner scope destroys this second field before the next setId, which must then reach
      // the first field without touching the dead one.
      QLineEdit gone;
      attachIdField(controller, &gone);
      QCOMPARE(gone.text(), QStringLiteral("1 2345"));
    }
    controller.setId(QStringLiteral("42"));
    QCOMPARE(controller.text(), QStringLiteral("42"));
    QCOMPARE(field.text(), QStringLiteral("42"));
    QCOMPARE(trimID(QStringLiteral(" a b ")), QStringLiteral("ab"));
  }

  void str2colorTable_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("alpha");
    QTest::addColumn<quint32>("argb");
    // Worked by hand: 97 * 31 + 98 = 3105, then 3105 * 31 + 99 = 96354 = 0x017862. Bit 15 is
    // already clear, so the mask changes nothing, and alpha 255 gives the leading FF.
    QTest::newRow("abc") << "abc" << 255 << 0xFF017862u;
    QTest::newRow("empty") << "" << 255 << 0xFF000000u;
    QTest::newRow("a") << "a" << 255 << 0xFF000061u;
    QTest::newRow("abc half") << "abc" << 128 << 0x80017862u;
    // 0: worked out below. A long text wraps the hash around 64 bits.
    QTest::newRow("long") << QString(40, QChar(u'z')) << 255 << 0u;
    // The hash runs over UTF-16 units: 0x4F60 * 31 + 0x597D = 0x09F61D, and clearing bit 15 leaves
    // 0x09761D.
    QTest::newRow("non-latin") << QStringLiteral("\u4f60\u597d") << 255 << 0u;
  }

  void str2colorTable() {
    QFETCH(QString, text);
    QFETCH(int, alpha);
    QFETCH(quint32, argb);
    // The hash, worked out independently with wrap-around.
    quint64 h = 0;
    for (const QChar c : text) h = h * 31u + c.unicode();
    // An argb of 0 marks a row whose colour is computed here. That branch fixes the alpha at 0xFF,
    // so such a row must use alpha 255.
    const quint32 expected = argb != 0 ? argb : (0xFF000000u | quint32(h & 0xFF7FFFu));
    QCOMPARE(str2argb(text, alpha), expected);
    QCOMPARE(str2color(text, alpha).rgba(), expected);
    // The mask 0xFF7FFF drops bit 15, the top bit of green, so green never exceeds 127.
    QCOMPARE(str2argb(text, alpha) & 0x8000u, 0u);
  }

  // Whole numbers are clamped to 5 through 1000, while a missing or unreadable value falls back to
  // 100.
  void customScale_data() {
    QTest::addColumn<QString>("text");  // "<absent>" for none
    QTest::addColumn<int>("percent");
    QTest::newRow("absent") << "<absent>" << 100;
    QTest::newRow("empty") << "" << 100;
    QTest::newRow("3") << "3" << 5;
    QTest::newRow("5") << "5" << 5;
    QTest::newRow("150") << "150" << 150;
    QTest::newRow("1000") << "1000" << 1000;
    QTest::newRow("2000") << "2000" << 1000;
    QTest::newRow("negative") << "-50" << 5;
    QTest::newRow("not a number") << "1.5" << 100;
    QTest::newRow("letters") << "abc" << 100;
    // Too large for an integer, so it counts as unreadable and gives 100, unlike 2000, which is
    // read and clamped to 1000.
    QTest::newRow("huge") << "99999999999999999999" << 100;
  }

  void customScale() {
    QFETCH(QString, text);
    QFETCH(int, percent);
    // A QString column cannot hold "no value", so the marker text stands for it. The empty string
    // stays a stored value and is tested apart from the absent one.
    const std::optional<QString> stored =
        text == "<absent>" ? std::nullopt : std::optional<QString>(text);
    QCOMPARE(parseCustomScalePercent(stored), percent);
    FakeCore core;
    auto w = makeShellWindow(core);
    const QUuid session = QUuid::createUuid();
    // The option is keyed by the session's UUID without braces; with another spelling the getters
    // below would not find the row's value.
    core.sessionUiOptions.insert(session.toString(QUuid::WithoutBraces) + "/custom_scale_percent",
                                 stored);
    QCOMPARE(waitTask(getSessionCustomScalePercent(w->ctx(), session)), percent);
    QCOMPARE(waitTask(getSessionCustomScale(w->ctx(), session)), percent / 100.0);
    // Every expected percent already lies within the limits, so clamping it again must change
    // nothing.
    QCOMPARE(clampCustomScalePercent(percent), percent);
  }

  void periodicImmediate() {
    QObject owner;
    // The first turn does not wait for the period.
    int first = 0;
    // With a period of one hour, only the immediate turn can raise the counter within the wait.
    QTimer* hourly = periodic_immediate(
        std::chrono::hours(1),
        [&first]() -> QCoro::Task<void> {
          ++first;
          co_return;
        },
        &owner);
    // The first turn comes through the event loop, so the caller can still store, stop or delete
    // the timer before anything runs.
    QCOMPARE(first, 0);  // not inside the call
    QVERIFY(waitUntil([&] { return first == 1; }));
    hourly->stop();
    int runs = 0;
    QTimer* timer = periodic_immediate(
        std::chrono::milliseconds(100),
        [&runs]() -> QCoro::Task<void> {
          ++runs;
          co_return;
        },
        &owner);
    QVERIFY(waitUntil([&] { return runs == 3; }));
    timer->stop();
    const int stopped = runs;
    // Longer than two periods of 100 ms, so a timer still running would have raised the count.
    QTest::qWait(250);
    QCOMPARE(runs, stopped);
    // Deleted before its first turn: it never runs.
    int never = 0;
    delete periodic_immediate(
        std::chrono::milliseconds(10),
        [&never]() -> QCoro::Task<void> {
          ++never;
          co_return;
        },
        &owner);
    QTest::qWait(50);
    QCOMPARE(never, 0);
  }

  void periodicRunsOverlap() {
    QObject owner;
    int started = 0, finished = 0;
    bool release = false;
    // Each run lasts until the test releases it, however slowly the turns come.
    QTimer* timer = periodic_immediate(
        std::chrono::milliseconds(30),
        [&]() -> QCoro::Task<void> {
          ++started;
          while (!release) co_await delay(std::chrono::milliseconds(10));
          ++finished;
        },
        &owner);
    // Three runs have started while none has finished, which shows that a turn does not wait for
    // the run before it.
    QVERIFY(waitUntil([&] { return started >= 3; }));
    QCOMPARE(finished, 0);
    // Stopping first keeps started from growing, so finished can catch up. All runs must end
    // before the test returns, since they refer to its local variables.
    timer->stop();
    release = true;
    QVERIFY(waitUntil([&] { return finished == started; }));
  }

  void programIcon() {
    const QPixmap icon = loadIcon(48);
    QVERIFY(!icon.isNull());
    QCOMPARE(icon.size(), QSize(48, 48));
    // A point close to the left edge at half height: the picture must reach that far out and not
    // sit small in the middle.
    QVERIFY(qAlpha(icon.toImage().pixel(4, 24)) > 0);
    // The vector icon behind it, for when the bitmap cannot be loaded.
    QVERIFY(QSvgRenderer(assetPath(QStringLiteral("assets/icon.svg"))).isValid());
  }

  void unreadBadge() {
    // Declared before the tab so that it outlives the badge, which is the tab's child and was
    // given a pointer to it.
    Observable<int> count(0);
    QWidget tab;
    auto& badge = *new UnreadMessageCount(&count, 16, 10, &tab);
    // A child of a hidden widget is never visible, so without this the check below would pass
    // whatever the count.
    tab.show();
    QVERIFY(!badge.isVisible());
    QCOMPARE(badge.text(), QString());
    count.setValue(3);
    QVERIFY(badge.isVisible());
    QCOMPARE(badge.text(), QStringLiteral("3"));
    QCOMPARE(badge.size(), QSize(16, 16));
    const QImage image = badge.grab().toImage();
    // The middle of the top edge, above the digit, so the colour read is the badge's red ground
    // and not its text.
    const QColor edge = image.pixelColor(8, 1);
    QVERIFY(edge.red() > 200 && edge.green() < 60);
    count.setValue(0);
    QVERIFY(!badge.isVisible());
    // A null count is accepted and leaves the text empty.
    UnreadMessageCount absent(nullptr, 20, 12);
    QCOMPARE(absent.text(), QString());
  }

  void appBarHandsDragsOver() {
    QList<QPointF> moves;
    auto* label = new QWidget;
    CustomAppBar bar([&moves](QPointF d) { moves << d; }, label);
    QCOMPARE(bar.sizeHint().height(), 56);
    bar.resize(200, 56);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QTest::mousePress(label, Qt::LeftButton, {}, QPoint(10, 10));
    // Built by hand to say that the left button is held during the move: a move has no button that
    // caused it, hence NoButton, and the held ones go in the next argument.
    QMouseEvent move(QEvent::MouseMove, QPointF(25, 14), label->mapToGlobal(QPointF(25, 14)),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(label, &move);
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(25, 14));
    QCOMPARE(moves.size(), 1);
    // The distance from the press, (25 - 10, 14 - 10). The count of one above shows that press and
    // release report no move themselves.
    QCOMPARE(moves.first(), QPointF(15, 4));
  }

  void futureBuilderShowsValueOnly() {
    LogCapture log;
    auto* withValue = futureBuilder<int>(
        later(7), [](const int& v) { return new QLineEdit(QString::number(v)); });
    auto* withNothing =
        futureBuilder<int>(later(std::nullopt), [](const int&) { return new QWidget; });
    auto* failing = futureBuilder<int>(later(1, true), [](const int&) { return new QWidget; });
    // The task is still in its 10 ms wait, so nothing can have been built yet.
    QVERIFY(withValue->builtChild() == nullptr);
    QVERIFY(waitUntil([&] { return withValue->builtChild() != nullptr; }));
    QCOMPARE(qobject_cast<QLineEdit*>(withValue->builtChild())->text(), QStringLiteral("7"));
    // The exception ends up in the log and does not reach the caller; the view simply stays
    // without a child.
    QVERIFY(waitUntil([&] { return log.has("futureBuilder: lookup failed"); }));
    QVERIFY(withNothing->builtChild() == nullptr);
    QVERIFY(failing->builtChild() == nullptr);
    // A view that goes before its task completes is left alone.
    delete futureBuilder<int>(later(3), [](const int&) { return new QWidget; });
    // Outlasts the task's 10 ms, so the task completes while its view is already gone.
    QTest::qWait(30);
    delete withValue;
    delete withNothing;
    delete failing;
  }

  void disabledText() {
    FakeCore core;
    auto w = makeShellWindow(core);
    // Enabled text gets no colour of its own, so callers must check for a value before using it.
    QVERIFY(!disabledTextColor(w->window.get(), true).has_value());
    w->ctx().theme().setThemeMode(ThemeMode::light);
    // Alpha 0x99 is 153 of 255, or 60 percent: black on the light theme and white on the dark one.
    QCOMPARE(disabledTextColor(w->window.get(), false)->rgba(), 0x99000000u);
    w->ctx().theme().setThemeMode(ThemeMode::dark);
    QCOMPARE(disabledTextColor(w->window.get(), false)->rgba(), 0x99FFFFFFu);
    SimpleWrapper<QString> shared(QStringLiteral("a"));
    shared.value += QStringLiteral("b");
    QCOMPARE(shared.value, QStringLiteral("ab"));
  }
};

QTEST_MAIN(TestHelpers)
#include "test_helpers.moc"
