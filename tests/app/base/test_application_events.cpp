// Process-wide event watchers: one filter on the application for all of them, each watcher
// called with its kinds of events only, newest first, and none after its watch ended.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "base/application_events.h"
#include "base/platform/platform_brightness.h"

using namespace orvanta;

namespace {

QKeyEvent keyPress() {
  return QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
}

int applicationFilters() {
  return int(qApp->findChildren<QObject*>(QStringLiteral("orvanta-application-events"),
                                          Qt::FindDirectChildrenOnly)
                 .size());
}

// A widget that counts the key presses it is given.
class KeyCounter : public QWidget {
 public:
  int presses = 0;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    ++presses;
    event->accept();
  }
};

}  // namespace

class TestApplicationEvents : public QObject {
  Q_OBJECT

 private slots:
  void watcherSeesItsKindsOnly_data() {
    QTest::addColumn<int>("sent");
    QTest::addColumn<bool>("seen");
    QTest::newRow("watched key press") << int(QEvent::KeyPress) << true;
    QTest::newRow("watched polish") << int(QEvent::Polish) << true;
    QTest::newRow("pointer move") << int(QEvent::MouseMove) << false;
    QTest::newRow("key release") << int(QEvent::KeyRelease) << false;
  }
  void watcherSeesItsKindsOnly() {
    QFETCH(int, sent);
    QFETCH(bool, seen);
    QObject receiver;
    std::vector<QEvent::Type> heard;
    const ApplicationEventWatch watch =
        watchApplicationEvents({QEvent::KeyPress, QEvent::Polish}, [&](QObject* to, QEvent* e) {
          if (to == &receiver) heard.push_back(e->type());
          return false;
        });
    std::unique_ptr<QEvent> event;
    switch (QEvent::Type(sent)) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        event = std::make_unique<QKeyEvent>(QEvent::Type(sent), Qt::Key_A, Qt::NoModifier);
        break;
      case QEvent::MouseMove:
        event = std::make_unique<QMouseEvent>(QEvent::MouseMove, QPointF(1, 1), QPointF(1, 1),
                                              Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        break;
      default:
        event = std::make_unique<QEvent>(QEvent::Type(sent));
    }
    QCoreApplication::sendEvent(&receiver, event.get());
    QCOMPARE(heard.size(), size_t(seen ? 1 : 0));
  }

  // Many watches of many kinds, from several owners, share the application's one filter.
  void watchesShareOneFilter() {
    std::vector<ApplicationEventWatch> watches;
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::Wheel, QEvent::Polish, QEvent::Show})
      watches.push_back(watchApplicationEvents({type}, [](QObject*, QEvent*) { return false; }));
    QCOMPARE(applicationFilters(), 1);
  }

  // Newest first, as the application calls its filters; a watcher that takes the event keeps it
  // from the older watchers and from the receiver.
  void newestFirstAndTakenEventsStop() {
    KeyCounter widget;
    std::vector<int> order;
    bool take = false;
    const ApplicationEventWatch older =
        watchApplicationEvents({QEvent::KeyPress}, [&](QObject* to, QEvent*) {
          if (to == &widget) order.push_back(1);
          return false;
        });
    const ApplicationEventWatch newer =
        watchApplicationEvents({QEvent::KeyPress}, [&](QObject* to, QEvent*) {
          if (to != &widget) return false;
          order.push_back(2);
          return take;
        });
    QKeyEvent first = keyPress();
    QCoreApplication::sendEvent(&widget, &first);
    QCOMPARE(order, (std::vector<int>{2, 1}));
    QCOMPARE(widget.presses, 1);

    order.clear();
    take = true;
    QKeyEvent second = keyPress();
    QCoreApplication::sendEvent(&widget, &second);
    QCOMPARE(order, std::vector<int>{2});
    QCOMPARE(widget.presses, 1);
  }

  // A watch ended by a watcher called before it in the same round (its owner deleted, say) is
  // not called for that event; a watch moved to another handle lives on, and ends with it.
  void endedWatchesAreNotCalled() {
    QObject receiver;
    int olderCalls = 0, newerCalls = 0;
    std::optional<ApplicationEventWatch> older =
        watchApplicationEvents({QEvent::KeyPress}, [&](QObject* to, QEvent*) {
          if (to == &receiver) ++olderCalls;
          return false;
        });
    const ApplicationEventWatch newer =
        watchApplicationEvents({QEvent::KeyPress}, [&](QObject* to, QEvent*) {
          if (to != &receiver) return false;
          ++newerCalls;
          older.reset();
          return false;
        });
    QKeyEvent first = keyPress();
    QCoreApplication::sendEvent(&receiver, &first);
    QCOMPARE(newerCalls, 1);
    QCOMPARE(olderCalls, 0);

    int movedCalls = 0;
    ApplicationEventWatch moved;
    {
      ApplicationEventWatch made =
          watchApplicationEvents({QEvent::KeyRelease}, [&](QObject* to, QEvent*) {
            if (to == &receiver) ++movedCalls;
            return false;
          });
      moved = std::move(made);
    }
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier);
    QCoreApplication::sendEvent(&receiver, &release);
    QCOMPARE(movedCalls, 1);
    moved.reset();
    QVERIFY(!moved.active());
    QCoreApplication::sendEvent(&receiver, &release);
    QCOMPARE(movedCalls, 1);
  }

  // The platform's brightness follows the application's palette (as the platform theme sets it),
  // each watcher of it told once per change; a palette set on a widget is no change of it.
  void brightnessFollowsTheApplicationPalette() {
    const QPalette before = QApplication::palette();
    const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
    QPalette light = before;
    light.setColor(QPalette::Window, Qt::white);
    QApplication::setPalette(light);
    PlatformBrightness first, second;
    QSignalSpy firstChanged(&first, &PlatformBrightness::changed);
    QSignalSpy secondChanged(&second, &PlatformBrightness::changed);
    QVERIFY(!first.isDark());

    QWidget widget;
    QPalette dark = light;
    dark.setColor(QPalette::Window, Qt::black);
    widget.setPalette(dark);
    QCOMPARE(firstChanged.size(), 0);

    QApplication::setPalette(dark);
    QVERIFY(first.isDark() && second.isDark());
    QCOMPARE(firstChanged.size(), 1);
    QCOMPARE(secondChanged.size(), 1);
    QApplication::setPalette(light);
    QVERIFY(!second.isDark());
    QCOMPARE(secondChanged.size(), 2);
  }
};

QTEST_MAIN(TestApplicationEvents)
#include "test_application_events.moc"
