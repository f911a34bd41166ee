// The rebuildable root: found from below, rebuilds its content anew; after a language change the
// views it keeps show their fixed texts, and its open dialogs, in the new language.
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "base/spawn.h"

#include "context/translation.h"
#include "shell/dialogs/overlay_dialog_manager.h"
#include "shell/frame/global_key.h"
#include "shell/frame/refresh_wrapper.h"
#include "shell/widgets/plain_text.h"
#include "shell/widgets/translated_text.h"
#include "shell_fixtures/shell_window.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// A page that keeps its widgets when its window rebuilds, as a window's tab page does.
class KeptPage : public QWidget, public Rebuildable {
 public:
  void rebuild() override { ++rebuilds; }
  int rebuilds = 0;
};

}  // namespace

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

  void aLanguageChangeReachesKeptPagesAndOpenDialogs_data() {
    QTest::addColumn<bool>("keptPage");
    QTest::newRow("a page that keeps its widgets") << true;
    QTest::newRow("content built anew") << false;
  }
  void aLanguageChangeReachesKeptPagesAndOpenDialogs() {
    QFETCH(bool, keptPage);
    FakeCore core;
    auto w = makeShellWindow(core);
    WindowContext& ctx = w->ctx();
    QPointer<QLabel> title;
    QPointer<QPushButton> add;
    QPointer<QWidget> overlay;
    int builds = 0;
    auto* wrapper = new RefreshWrapper([&]() -> QWidget* {
      ++builds;
      QWidget* page = keptPage ? new KeptPage : new QWidget;
      auto* layout = new QVBoxLayout(page);
      title = translatedLabel(ctx, QStringLiteral("Local Port"));
      layout->addWidget(title);
      add = new QPushButton;
      setTranslatedText(ctx, add, QStringLiteral("Add"));
      layout->addWidget(add);
      overlay = page;
      ctx.globalKey().setCurrentWidget(page);
      return page;
    });
    auto* layout = new QVBoxLayout(w->window.get());
    layout->addWidget(wrapper);
    w->window->resize(400, 300);
    w->window->show();
    OverlayDialogManager dialogs(ctx);
    QPointer<QLabel> dialogText;
    spawn(dialogs.show([&](DialogHandle& dialog) -> QWidget* {
      dialogText = plainLabel(translate(dialog.context(), QStringLiteral("Connect")));
      return dialogText;
    }),
          QStringLiteral("dialog"));
    QVERIFY(waitUntil([&] { return dialogText != nullptr; }));
    QCOMPARE(title->text(), QStringLiteral("<Local Port>"));
    QCOMPARE(dialogText->text(), QStringLiteral("<Connect>"));

    core.localOptions.insert(QStringLiteral("lang"), QStringLiteral("pt_PT"));
    wrapper->rebuild();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A page that keeps its widgets keeps them, in the new language; other content is new.
    QCOMPARE(builds, keptPage ? 1 : 2);
    QVERIFY(title != nullptr && add != nullptr);
    QCOMPARE(title->text(), QStringLiteral("<pt_PT:Local Port>"));
    QCOMPARE(add->text(), QStringLiteral("<pt_PT:Add>"));
    if (keptPage) {
      QCOMPARE(static_cast<KeptPage*>(overlay.data())->rebuilds, 1);
      // The open dialog, built anew over the kept page.
      QVERIFY(dialogText != nullptr);
      QCOMPARE(dialogText->text(), QStringLiteral("<pt_PT:Connect>"));
    }
    dialogs.dismissAll();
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
