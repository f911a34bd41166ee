// The rebuildable root: found from below, rebuilds its content anew.
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "shell/frame/refresh_wrapper.h"
#include "shell_fixtures/shell_window.h"

using namespace orvanta;
using namespace orvanta::testing;

class TestRefreshWrapper : public QObject {
  Q_OBJECT

 private slots:
  void rebuildBuildsTheContentAnew() {
    int builds = 0;
    QPointer<QPushButton> button;
    RefreshWrapper wrapper([&] {
      ++builds;
      auto* page = new QWidget;
      auto* layout = new QVBoxLayout(page);
      button = new QPushButton(QStringLiteral("Build %1").arg(builds));
      layout->addWidget(button);
      return page;
    });
    QCOMPARE(builds, 1);
    QPointer<QWidget> first = wrapper.content();
    QCOMPARE(RefreshWrapper::of(button), &wrapper);
    // A rebuild asked from inside the old content.
    QObject::connect(button, &QPushButton::clicked, [&] { RefreshWrapper::of(button)->rebuild(); });
    wrapper.show();
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(builds, 2);
    QVERIFY(wrapper.content() != first);
    QCOMPARE(button->text(), QStringLiteral("Build 2"));
    // The old content goes once the loop gets to it.
    QVERIFY(!first.isNull());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(first.isNull());
  }

  void withoutWrapperSaysSo() {
    LogCapture log;
    QWidget loose;
    auto* child = new QLabel(&loose);
    QCOMPARE(RefreshWrapper::of(child), nullptr);
    QVERIFY(log.lines.contains(QStringLiteral(
        "RefreshWrapperState not exists in this context, perhaps RefreshWrapper is not exists?")));
  }
};

QTEST_MAIN(TestRefreshWrapper)
#include "test_refresh_wrapper.moc"
