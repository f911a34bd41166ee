// The popup menu and the menu entries: placement (pushed inside, no margin, the nearer
// sub-screen, right-to-left), items that close the menu without a value, button entries that
// close first or stay open, disabled entries, switches that show what the option reads back,
// dividers.
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "base/spawn.h"
#include "shell/menu/menu_button.h"
#include "shell/menu/menu_entries.h"
#include "shell/menu/popup_menu.h"

using namespace orvanta;

namespace {

template <class F>
bool waitUntil(F&& done, int ms = 3000) {
  return QTest::qWaitFor(std::forward<F>(done), ms);
}

// An option behind a switch: reads answer after a signal, a setter that may refuse.
class FakeOption : public QObject {
  Q_OBJECT
 public:
  bool stored = false;
  bool refuse = false;
  bool holdReads = false;
  int reads = 0;

  QCoro::Task<bool> get() {
    ++reads;
    if (holdReads) co_await qCoro(this, &FakeOption::released);
    co_return stored;
  }
  QCoro::Task<void> set(bool value) {
    if (!refuse) stored = value;
    co_return;
  }
  void release() { emit released(); }

 signals:
  void released();
};

QCoro::Task<void> showAndMark(QWidget* window, QWidget* item, bool* done) {
  QList<QWidget*> items;
  items << item;
  co_await showMenu(window, items, QRectF(10, 10, 1, 1));
  *done = true;
}

}  // namespace

class TestPopupMenu : public QObject {
  Q_OBJECT

  std::unique_ptr<QWidget> window_;

 private slots:
  void init() {
    window_ = std::make_unique<QWidget>();
    window_->resize(800, 600);
    window_->show();
  }
  void cleanup() { window_.reset(); }

  void placement_data() {
    QTest::addColumn<QSizeF>("overlay");
    QTest::addColumn<QRectF>("anchor");
    QTest::addColumn<QSizeF>("menu");
    QTest::addColumn<bool>("rtl");
    QTest::addColumn<QList<QRectF>>("avoid");
    QTest::addColumn<QPointF>("expected");
    const QSizeF overlay(800, 600);
    QTest::newRow("at the anchor's top-left")
        << overlay << QRectF(100, 50, 30, 20) << QSizeF(200, 100) << false << QList<QRectF>{}
        << QPointF(100, 50);
    // No margin: the right side touches the edge.
    QTest::newRow("right edge") << overlay << QRectF(750, 50, 30, 20) << QSizeF(200, 100) << false
                                << QList<QRectF>{} << QPointF(600, 50);
    QTest::newRow("above the top") << overlay << QRectF(100, -40, 30, 20) << QSizeF(200, 100)
                                   << false << QList<QRectF>{} << QPointF(100, 0);
    QTest::newRow("below the bottom") << overlay << QRectF(100, 580, 30, 20) << QSizeF(200, 100)
                                      << false << QList<QRectF>{} << QPointF(100, 500);
    // Right to left: the menu ends at the anchor's right edge.
    QTest::newRow("right to left") << overlay << QRectF(300, 50, 30, 20) << QSizeF(200, 100) << true
                                   << QList<QRectF>{} << QPointF(130, 50);
    QTest::newRow("right to left at the left edge")
        << overlay << QRectF(10, 50, 30, 20) << QSizeF(200, 100) << true << QList<QRectF>{}
        << QPointF(0, 50);
    // A hinge in the middle: the anchor in the hinge is as far from both halves; the first
    // (left) half wins and the menu is pushed into it.
    QTest::newRow("equal sub-screens: the first")
        << overlay << QRectF(390, 100, 20, 20) << QSizeF(100, 50) << false
        << QList<QRectF>{QRectF(380, 0, 40, 600)} << QPointF(280, 100);
    QTest::newRow("nearer sub-screen")
        << overlay << QRectF(500, 100, 20, 20) << QSizeF(100, 50) << false
        << QList<QRectF>{QRectF(380, 0, 40, 600)} << QPointF(500, 100);
  }
  void placement() {
    QFETCH(QSizeF, overlay);
    QFETCH(QRectF, anchor);
    QFETCH(QSizeF, menu);
    QFETCH(bool, rtl);
    QFETCH(QList<QRectF>, avoid);
    QFETCH(QPointF, expected);
    QCOMPARE(popupMenuPosition(overlay, anchor, menu, rtl ? Qt::RightToLeft : Qt::LeftToRight, {},
                               avoid),
             expected);
  }

  void subScreensAroundAHinge() {
    const QList<QRectF> parts =
        subScreensInBounds(QRectF(0, 0, 800, 600), {QRectF(380, 0, 40, 600)});
    QCOMPARE(parts, (QList<QRectF>{QRectF(0, 0, 380, 600), QRectF(420, 0, 380, 600)}));
  }

  // Any item closes the menu without a value; showMenu's task completes.
  void itemClosesMenu() {
    bool tapped = false;
    bool done = false;
    auto* label = new QLabel(QStringLiteral("Item"));
    auto* item = new PopupMenuItem(label, [&] { tapped = true; });
    spawn(showAndMark(window_.get(), item, &done));
    auto* route = window_->findChild<PopupMenuRoute*>();
    QVERIFY(route);
    QVERIFY(route->isVisible());
    QTest::mouseClick(item, Qt::LeftButton);
    QVERIFY(tapped);
    QVERIFY(route->popped());
    QVERIFY(waitUntil([&] { return done; }));
  }

  void pressOutsideCloses() {
    PopupMenuRoute* route = showEntriesMenu(window_.get(), QRectF(10, 10, 1, 1),
                                            {MenuEntryButton::text(QStringLiteral("A"), [] {})});
    QVERIFY(route);
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(700, 500));
    QVERIFY(route->popped());
  }

  // Without dismissOnClicked the action runs and the menu stays; with it the menu closes
  // first, then the callback, then the action.
  void buttonEntryDismissOrder() {
    for (const bool dismiss : {false, true}) {
      QStringList order;
      auto entry = std::make_shared<MenuEntryButton>(
          [](const MenuTextStyle& style) {
            auto* l = new QLabel(QStringLiteral("Go"));
            style.applyTo(l);
            return l;
          },
          [&] { order << QStringLiteral("action"); }, std::nullopt, dismiss,
          [&] { order << QStringLiteral("callback"); });
      QPointer<PopupMenuRoute> route =
          showEntriesMenu(window_.get(), QRectF(10, 10, 1, 1), {entry});
      connect(route.data(), &PopupMenuRoute::closed, this,
              [&] { order << QStringLiteral("closed"); });
      auto* row = route->findChild<QPushButton*>(QStringLiteral("menu-entry-row"));
      QVERIFY(row);
      QTest::mouseClick(row, Qt::LeftButton);
      if (dismiss) {
        QCOMPARE(order, (QStringList{QStringLiteral("closed"), QStringLiteral("callback"),
                                     QStringLiteral("action")}));
      } else {
        QCOMPARE(order, QStringList{QStringLiteral("action")});
        QVERIFY(!route->popped());
        route->pop();
      }
      QVERIFY(waitUntil([&] { return route.isNull(); }));
    }
  }

  void disabledButtonEntry() {
    int runs = 0;
    auto enabled = std::make_shared<Observable<bool>>(false);
    auto entry = std::make_shared<MenuEntryButton>(
        [](const MenuTextStyle& style) {
          auto* l = new QLabel(QStringLiteral("Go"));
          l->setObjectName(QStringLiteral("go"));
          style.applyTo(l);
          return l;
        },
        [&] { ++runs; }, std::nullopt, true, nullptr, enabled);
    PopupMenuRoute* route = showEntriesMenu(window_.get(), QRectF(10, 10, 1, 1), {entry});
    auto* label = route->findChild<QLabel*>(QStringLiteral("go"));
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0xFF9E9E9E));
    QCOMPARE(label->font().pixelSize(), 14);
    QTest::mouseClick(route->findChild<QPushButton*>(QStringLiteral("menu-entry-row")),
                      Qt::LeftButton);
    QCOMPARE(runs, 0);
    QVERIFY(!route->popped());
    // Enabled again, the open menu's row works without a new build.
    enabled->setValue(true);
    label = route->findChild<QLabel*>(QStringLiteral("go"));
    QVERIFY(label->palette().color(QPalette::WindowText) != QColor(0xFF9E9E9E));
    QTest::mouseClick(route->findChild<QPushButton*>(QStringLiteral("menu-entry-row")),
                      Qt::LeftButton);
    QCOMPARE(runs, 1);
    QVERIFY(route->popped());
  }

  // The box shows false until the first read, then the option's value; a setter that refuses
  // leaves the read-back value showing.
  void switchShowsReadBack() {
    FakeOption option;
    option.stored = true;
    option.holdReads = true;
    auto entry = std::make_shared<MenuEntrySwitch>([&] { return option.get(); },
                                                   [&](bool v) { return option.set(v); },
                                                   QStringLiteral("Switch"));
    PopupMenuRoute* route = showEntriesMenu(window_.get(), QRectF(10, 10, 1, 1), {entry});
    auto* box = route->findChild<QCheckBox*>(QStringLiteral("menu-entry-checkbox"));
    QVERIFY(!box->isChecked());
    option.release();
    QVERIFY(waitUntil([&] { return box->isChecked(); }));
    option.holdReads = false;

    option.refuse = true;
    QTest::mouseClick(route->findChild<QPushButton*>(QStringLiteral("menu-entry-row")),
                      Qt::LeftButton);
    QVERIFY(waitUntil([&] { return option.reads == 2; }));
    QCoreApplication::processEvents();
    QVERIFY(box->isChecked());
    QVERIFY(option.stored);
    // The menu stays open (dismissOnClicked false); an accepted change shows at once.
    QVERIFY(!route->popped());
    option.refuse = false;
    QTest::mouseClick(box, Qt::LeftButton);
    QVERIFY(waitUntil([&] { return !box->isChecked() && option.reads == 3; }));
    QVERIFY(!option.stored);
    route->pop();
  }

  void dividerHeight() {
    auto divider = std::make_shared<MenuEntryDivider>();
    MenuConfig config;
    config.dividerHeight = 12;
    const QList<QWidget*> items = divider->build(window_.get(), config);
    QCOMPARE(items.size(), 1);
    auto* line = qobject_cast<PopupMenuDivider*>(items.first());
    QVERIFY(line);
    QCOMPARE(line->height(), 12);
    qDeleteAll(items);
  }

  // With a box width every row has it.
  void boxWidth() {
    MenuConfig config;
    config.boxWidth = 150;
    PopupMenuRoute* route =
        showEntriesMenu(window_.get(), QRectF(10, 10, 1, 1),
                        {MenuEntryButton::text(QStringLiteral("A"), [] {}),
                         MenuEntryButton::text(QStringLiteral("A much longer label"), [] {})},
                        config);
    const auto rows = route->findChildren<QPushButton*>(QStringLiteral("menu-entry-row"));
    QCOMPARE(rows.size(), 2);
    for (QPushButton* row : rows) QCOMPARE(row->width(), 150);
    route->pop();
  }

  void hoverButton() {
    MenuButton button([] {}, QColor(Qt::blue), QColor(Qt::red), nullptr, QStringLiteral("tip"));
    QCOMPARE(button.currentColor(), QColor(Qt::blue));
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(&button, &enter);
    QCOMPARE(button.currentColor(), QColor(Qt::red));
  }
};

QTEST_MAIN(TestPopupMenu)
#include "test_popup_menu.moc"
