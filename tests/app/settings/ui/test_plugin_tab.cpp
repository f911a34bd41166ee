// The settings page's Plugin tab over the stand-in core's plugin catalogue: an empty page that
// fills when the core's list arrives, installed plugins first; a card's buttons by state; install,
// enable, the "Options" controls with their option read from the core, a checkbox click sending
// exactly the plugin's message and showing the state the core reports back, and an uninstall that
// ends with "finished" showing the plugin as not installed.
#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "settings/model/plugin_events.h"
#include "settings/model/plugin_manager.h"
#include "settings/model/plugin_ui_models.h"
#include "settings/ui/desktop_settings_card.h"
#include "settings/ui/settings_plugin_tab.h"
#include "shell_fixtures/core_page_window.h"
#include "stand_in_core.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

const char kSettings[] = R"({
  "switches": {"plugin_feature_is_enabled": true},
  "plugins": [
    {"source": {"name": "s"},
     "meta": {"id": "fresh", "name": "Fresh", "version": "1.0", "author": "A", "description": "D"},
     "installed_version": ""},
    {"source": {"name": "s"},
     "meta": {"id": "screen", "name": "Écran", "version": "2.0", "author": "B"},
     "installed_version": "1.0",
     "ui": {"host|main|settings|plugin": [
       {"t": "Checkbox", "c": {"key": "blank", "text": "Blank"}},
       {"t": "Button", "c": {"key": "try", "text": "Try"}}]},
     "options": {"blank": "1"}}
  ]})";

}  // namespace

class TestPluginTab : public QObject {
  Q_OBJECT
  StandInCore core_;
  std::unique_ptr<CorePageWindow> w_;

  template <class T = QWidget>
  static T* shown(QWidget* in, const QString& name) {
    for (T* w : in->findChildren<T*>(name))
      if (w->isVisibleTo(in)) return w;
    return nullptr;
  }
  QList<DesktopSettingsCard*> cards(QWidget* tab) {
    QList<DesktopSettingsCard*> out;
    for (auto* c : tab->findChildren<DesktopSettingsCard*>())
      if (c->isVisible()) out << c;
    return out;
  }
  DesktopSettingsCard* card(QWidget* tab, const QString& id) {
    for (auto* c : cards(tab))
      if (c->plugin()->meta.id == id) return c;
    return nullptr;
  }
  // None while the card is not shown (a list being rebuilt shows its new cards a turn later).
  QStringList buttons(DesktopSettingsCard* c) {
    QStringList out;
    if (c == nullptr) return out;
    for (auto* b : c->findChildren<QPushButton*>())
      if (b->objectName().startsWith(QLatin1String("PluginAction:")) && b->isVisibleTo(c))
        out << b->objectName().mid(13);
    return out;
  }
  bool press(const QString& id, const QString& action) {
    DesktopSettingsCard* c = card(tab_, id);
    if (c == nullptr) return false;
    auto* b = shown<QPushButton>(c, QStringLiteral("PluginAction:") + action);
    if (b == nullptr) return false;
    QTest::mouseClick(b, Qt::LeftButton);
    return true;
  }
  QJsonArray actions(const char* op) { return core_.actionsOf(QLatin1String(op)); }

  PluginTab* tab_ = nullptr;

 private slots:
  void initTestCase() {
    core_.writeSettings(kSettings);
    QVERIFY(core_.load());
    w_ = makeCorePageWindow(core_);
    // As the window's start does.
    registerPluginEventHandlers(w_->ctx());
  }
  void cleanupTestCase() {
    delete tab_;
    w_.reset();
    settle();
  }

  void tabFillsAndCardsFollowTheCore() {
    tab_ = new PluginTab(w_->ctx());
    w_->show(tab_);
    // Nothing known yet: an empty page, filled by the core's answer; installed first.
    QVERIFY(cards(tab_).isEmpty());
    QVERIFY(waitUntil([&] { return cards(tab_).size() == 2; }));
    QCOMPARE(cards(tab_)[0]->plugin()->meta.id, QStringLiteral("screen"));
    QCOMPARE(buttons(card(tab_, "fresh")), QStringList{"Install"});
    QVERIFY(!shown(card(tab_, "fresh"), QStringLiteral("PluginOptions")));
    // Installed, with a newer listed version, disabled.
    QCOMPARE(buttons(card(tab_, "screen")), (QStringList{"Update", "Uninstall", "Enable"}));
    QVERIFY(!shown(card(tab_, "screen"), QStringLiteral("PluginOptions")));

    // Install: the card changes when the core's "finished" arrives; the plugin moves forward.
    QVERIFY(press("fresh", "Install"));
    QVERIFY(waitUntil([&] { return buttons(card(tab_, "fresh")).contains("Uninstall"); }));
    QCOMPARE(actions("plugin_install").size(), 1);

    // Enable: the core places the plugin's controls; the card shows them from its next build.
    QVERIFY(press("screen", "Enable"));
    QVERIFY(waitUntil([&] {
      return w_->ctx().pluginUiModels().getPluginModel(QStringLiteral("screen")) != nullptr;
    }));
    card(tab_, "screen")->rebuild();
    DesktopSettingsCard* screen = card(tab_, "screen");
    QVERIFY(waitUntil([&] {
      return buttons(screen) == QStringList{"Update", "Uninstall", "Disable"};
    }));
    auto* options = shown(screen, QStringLiteral("PluginOptions"));
    QVERIFY(options);
    QTest::mouseClick(options->findChild<QToolButton*>(), Qt::LeftButton);

    // The checkbox shows the core's "1" checked; a click on its row asks for "0", in the exact
    // message text, and shows the state the core reports back.
    auto checkbox = [&]() -> QCheckBox* {
      DesktopSettingsCard* c = card(tab_, "screen");
      auto* holder = c ? shown(c, QStringLiteral("PluginCheckbox:blank")) : nullptr;
      return holder ? shown<QCheckBox>(holder, QString()) : nullptr;
    };
    QVERIFY(waitUntil([&] { return checkbox() != nullptr; }));
    QVERIFY(checkbox()->isChecked());
    CORE_CONTROL(core_, pendrell_test_clear_ui_actions)();
    QTest::mouseClick(checkbox()->parentWidget(), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return actions("plugin_event").size() == 1; }));
    const QJsonObject sent = actions("plugin_event")[0].toObject();
    QCOMPARE(sent.value("id").toString(), QStringLiteral("screen"));
    QCOMPARE(sent.value("peer").toString(), QString());
    QCOMPARE(sent.value("event").toString(),
             QStringLiteral(R"({"id":"screen","name":"Écran","location":"host|main|settings|)"
                            R"(plugin","key":"blank","value":"0","action":""})"));
    QVERIFY(waitUntil([&] { return checkbox() && !checkbox()->isChecked(); }));
    // The button sends an empty value.
    QTest::mouseClick(shown<QPushButton>(card(tab_, "screen"), QStringLiteral("PluginButton:try")),
                      Qt::LeftButton);
    QVERIFY(waitUntil([&] { return actions("plugin_event").size() == 2; }));
    QVERIFY(actions("plugin_event")[1].toObject().value("event").toString().contains(
        QStringLiteral(R"("key":"try","value":"")")));

    // Uninstall ends with "finished": the plugin shows as not installed, after the installed one.
    QVERIFY(press("screen", "Uninstall"));
    QVERIFY(waitUntil([&] { return buttons(card(tab_, "screen")) == QStringList{"Install"}; }));
    QCOMPARE(w_->ctx().pluginManager().plugins().last()->meta.id, QStringLiteral("screen"));
  }
};

QTEST_MAIN(TestPluginTab)
#include "test_plugin_tab.moc"
