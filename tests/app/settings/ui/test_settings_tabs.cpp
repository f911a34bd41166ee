// The General, Display, Printer and About tabs over the stand-in core, the setting controls that
// the session dialogs share (normalising, More, the one-second debounce, the stored real-number
// text), the printer options' repair, the keyboard layout chooser, and a language or theme change
// reaching three open windows without any of their timers running.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "account/model/user_model.h"
#include "base/clock.h"
#include "context/multi_window_helpers.h"
#include "context/option_helpers.h"
#include "context/translation.h"
#include "remote/ui/kb_layout_type_chooser.h"
#include "session/ffi.h"
#include "settings/model/printer_model.h"
#include "settings/ui/desktop_setting_page.h"
#include "settings/ui/settings_controls.h"
#include "settings/ui/settings_display_tab.h"
#include "settings/ui/settings_general_tab.h"
#include "settings/ui/settings_printer_tab.h"
#include "settings/ui/settings_tab_base.h"
#include "shell/dialogs/overlay_dialog_manager.h"
#include "shell/frame/refresh_wrapper.h"
#include "shell/theme/my_theme.h"
#include "shell/widgets/combo_box.h"
#include "shell/widgets/setting_widgets.h"
#include "shell_fixtures/contrast.h"
#include "shell_fixtures/core_page_window.h"
#include "stand_in_core.h"

using namespace orvanta;
using namespace orvanta::testing;

Q_DECLARE_METATYPE(orvanta::BoolOption)

namespace {

// The service card's button now shown (a replaced one waits for its deletion, hidden).
QPushButton* serviceButton(QWidget* tab) {
  QWidget* card = newestChild(tab, QStringLiteral("service-card"));
  QPushButton* shown = nullptr;
  if (card != nullptr)
    for (auto* b : card->findChildren<QPushButton*>(QStringLiteral("setting-button")))
      if (!b->isHidden()) shown = b;
  return shown;
}

// Runs the event loop one batch of events at a time, waiting for the next event (no timer of its
// own), until pred holds: the number of turns it took, or -1.
int turnsUntil(const std::function<bool()>& pred, int maxTurns) {
  // Only wakes a loop that nothing else would wake; the turn counts like any other.
  QTimer wake;
  wake.start(200);
  for (int turn = 0; turn <= maxTurns; ++turn) {
    if (pred()) return turn;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return -1;
}

// Whether w is hidden within root: it or a widget between them was hidden (a card replaced waits
// hidden for its deletion).
bool hiddenWithin(QWidget* w, QWidget* root) {
  for (; w != nullptr && w != root; w = w->parentWidget())
    if (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide)) return true;
  return false;
}

// What root shows: the texts, tool tips and list entries of the widgets not hidden within it, in
// no fixed order (a card built again stands last among the children).
QStringList textsShown(QWidget* root) {
  QStringList texts;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (hiddenWithin(w, root)) continue;
    if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty())
      texts << QStringLiteral("text: ") + label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().isEmpty())
      texts << QStringLiteral("button: ") + button->text();
    if (!w->toolTip().isEmpty()) texts << QStringLiteral("tip: ") + w->toolTip();
    if (auto* box = qobject_cast<QComboBox*>(w))
      for (int i = 0; i < box->count(); ++i) texts << QStringLiteral("entry: ") + box->itemText(i);
  }
  texts.sort();
  return texts;
}

// The texts that only one of two lists holds, for a failure's message.
QString textsDiffering(const QStringList& a, const QStringList& b) {
  QStringList differ;
  for (const QString& t : a)
    if (!b.contains(t)) differ << QStringLiteral("first only: ") + t;
  for (const QString& t : b)
    if (!a.contains(t)) differ << QStringLiteral("second only: ") + t;
  return differ.join(QStringLiteral(" | "));
}

}  // namespace

class TestSettingsTabs : public QObject {
  Q_OBJECT

  StandInCore core_;
  std::unique_ptr<CorePageWindow> w_;
  ManualClock* clock_ = nullptr;

  Pendrell& core() { return w_->core(); }
  WindowContext& ctx() { return w_->ctx(); }
  // The settings page shown in a window of the given height, its General tab built up to its
  // language box, with no language chosen: the tab, or null when it never came.
  GeneralTab* showGeneralTab(int height) {
    setLocal(QStringLiteral("lang"), QString());
    w_->root()->resize(900, height);
    auto* page = w_->show(new DesktopSettingPage(ctx()));
    auto* general = qobject_cast<GeneralTab*>(page->tabPage(SettingsTabKey::general));
    w_->root()->show();
    if (general == nullptr || !QTest::qWaitForWindowExposed(w_->root()) || !waitUntil([&] {
          return newestChild<ComboBox>(general, QStringLiteral("lang")) != nullptr;
        }))
      return nullptr;
    return general;
  }
  // The settings page shown in the window the way the main window shows it: inside a wrapper
  // that builds it anew on a rebuild, as the window's current page.
  DesktopSettingPage* showRebuildableSettingPage() {
    auto* wrapper = new RefreshWrapper([this]() -> QWidget* {
      auto* page = new DesktopSettingPage(ctx());
      ctx().globalKey().setCurrentWidget(page);
      return page;
    });
    w_->show(wrapper);
    return qobject_cast<DesktopSettingPage*>(wrapper->content());
  }
  // The keys asked for in lang (a table's code) that its table has no text for, since the last
  // clear.
  QStringList untranslated(const QString& lang) const {
    QStringList keys;
    for (const QJsonValue& v : core_.list("pendrell_test_untranslated_keys"))
      if (v[QLatin1String("lang")].toString() == lang) keys << v[QLatin1String("key")].toString();
    return keys;
  }
  QString userDefault(const QString& key) { return core().mainGetUserDefaultOption(key); }
  void setUserDefault(const QString& key, const QString& value) {
    waitTask(core().mainSetUserDefaultOption(key, value));
  }
  void setLocal(const QString& key, const QString& value) {
    waitTask(core().mainSetLocalOption(key, value));
  }
  // A manual clock for the window; the controls made afterwards run their waits on it.
  ManualClock& manualClock() {
    auto clock = std::make_unique<ManualClock>();
    clock_ = clock.get();
    ctx().setClock(std::move(clock));
    return *clock_;
  }

 private slots:
  void initTestCase() {
    core_.writeSettings("{}");
    QVERIFY(core_.load());
    w_ = makeCorePageWindow(core_);
  }
  void cleanup() {
    w_->clearPages();
    core_.restoreSettings();
    if (clock_) {
      ctx().setClock(std::make_unique<SystemClock>());
      clock_ = nullptr;
    }
    QCoreApplication::processEvents();
  }

  // Shared controls ---------------------------------------------------------------------------
  void realNumberTexts_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 60.0 << "60.0";
    QTest::newRow("large whole") << 1280.0 << "1280.0";
    QTest::newRow("half") << 0.5 << "0.5";
    QTest::newRow("third") << 1.0 / 3 << "0.3333333333333333";
    QTest::newRow("step") << 152.5 << "152.5";
  }
  void realNumberTexts() {
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(realNumberText(value), text);
    QCOMPARE(text.toDouble(), value);
  }

  void startingValuesAreNormalised_data() {
    QTest::addColumn<double>("quality");
    QTest::addColumn<double>("fps");
    QTest::addColumn<bool>("allowMore");
    QTest::addColumn<double>("startQuality");
    QTest::addColumn<double>("startFps");
    QTest::addColumn<bool>("more");
    QTest::newRow("150 without More") << 150.0 << 30.0 << false << 50.0 << 30.0 << false;
    QTest::newRow("150 with More") << 150.0 << 60.0 << true << 150.0 << 60.0 << true;
    QTest::newRow("too low, fps 0") << 5.0 << 0.0 << true << 50.0 << 30.0 << false;
    QTest::newRow("too high, fps 200") << 2500.0 << 200.0 << true << 50.0 << 30.0 << false;
  }
  void startingValuesAreNormalised() {
    QFETCH(double, quality);
    QFETCH(double, fps);
    QFETCH(bool, allowMore);
    QFETCH(double, startQuality);
    QFETCH(double, startFps);
    QFETCH(bool, more);
    auto* w = w_->show(new CustomImageQualityWidget(ctx(), {.qualityValue = quality,
                                                            .fpsValue = fps,
                                                            .onQuality = [](double) {},
                                                            .onFps = [](double) {},
                                                            .includeFps = true,
                                                            .allowMore = allowMore}));
    QCOMPARE(w->quality(), startQuality);
    QCOMPARE(w->fps(), startFps);
    QCOMPARE(w->more(), more);
    QCOMPARE(w->moreBox() != nullptr, allowMore);
    if (w->moreBox()) QCOMPARE(w->moreBox()->isChecked(), more);
    QCOMPARE(w->qualityText()->text(), QString::number(int(startQuality)) + QLatin1Char('%'));
  }

  void untickingMoreLowersTheQualityOnceRested() {
    ManualClock& clock = manualClock();
    QList<double> reported;
    auto* w = w_->show(new CustomImageQualityWidget(
        ctx(), {.qualityValue = 800, .onQuality = [&](double v) { reported << v; }}));
    QVERIFY(w->more());
    QCOMPARE(w->qualitySlider()->maximum(), 199);
    w->moreBox()->click();
    QCOMPARE(w->quality(), 100.0);
    QCOMPARE(w->qualitySlider()->maximum(), 18);
    clock.advance(std::chrono::milliseconds(999));
    QVERIFY(reported.isEmpty());
    clock.advance(std::chrono::milliseconds(1));
    QCOMPARE(reported, QList<double>{100.0});
    clock.advance(std::chrono::seconds(5));
    QCOMPARE(reported.size(), 1);
    // At 60 unticking changes nothing and reports nothing new.
    reported.clear();
    auto* low = w_->show(new CustomImageQualityWidget(
        ctx(), {.qualityValue = 60, .onQuality = [&](double v) { reported << v; }}));
    low->moreBox()->click();  // tick
    low->moreBox()->click();  // untick
    QCOMPARE(low->quality(), 60.0);
    clock.advance(std::chrono::seconds(2));
    QVERIFY(reported.isEmpty());
  }

  void slidersReportOnlyWhereTheyRested() {
    ManualClock& clock = manualClock();
    QList<double> quality, fps;
    auto* w =
        w_->show(new CustomImageQualityWidget(ctx(), {.qualityValue = 50,
                                                      .fpsValue = 30,
                                                      .onQuality = [&](double v) { quality << v; },
                                                      .onFps = [&](double v) { fps << v; }}));
    for (int index : {10, 12, 14}) {
      w->qualitySlider()->setValue(index);
      clock.advance(std::chrono::milliseconds(500));
    }
    QVERIFY(quality.isEmpty());
    clock.advance(std::chrono::milliseconds(500));
    QCOMPARE(quality, QList<double>{80.0});  // 10 + 14 × 5
    QCOMPARE(w->qualityText()->text(), QStringLiteral("80%"));
    w->fpsSlider()->setValue(11);  // 5 + 11 × 5
    clock.advance(std::chrono::seconds(1));
    QCOMPARE(fps, QList<double>{60.0});
    // Without a callback a slider is read-only.
    auto* readOnly = w_->show(new CustomImageQualityWidget(ctx(), {.onQuality = [](double) {}}));
    QVERIFY(readOnly->qualitySlider()->isEnabled());
    QVERIFY(!readOnly->fpsSlider()->isEnabled());
  }

  void trackpadSpeedIsClampedAndDebounced() {
    ManualClock& clock = manualClock();
    auto holder = std::make_shared<SimpleWrapper<int>>(100);
    QList<int> reported;
    auto* w = w_->show(new TrackpadSpeedWidget(ctx(), holder, [&](int v) { reported << v; }));
    QCOMPARE(w->field()->text(), QStringLiteral("100"));
    // A quick drag from 100 to 300: one report, one second after the last step.
    for (int index = 10; index <= 29; ++index) {
      w->slider()->setValue(index);
      clock.advance(std::chrono::milliseconds(50));
    }
    QCOMPARE(holder->value, 300);
    QVERIFY(reported.isEmpty());
    clock.advance(std::chrono::milliseconds(1000));
    QCOMPARE(reported, QList<int>{300});
    // A typed 5000 becomes 1000; a text that is no whole number changes nothing.
    w->field()->setText(QStringLiteral("5000"));
    QTest::keyClick(w->field(), Qt::Key_Return);
    QCOMPARE(holder->value, 1000);
    QCOMPARE(w->field()->text(), QStringLiteral("1000"));
    w->field()->setText(QStringLiteral("12.5x"));
    QTest::keyClick(w->field(), Qt::Key_Return);
    QCOMPARE(holder->value, 1000);
    QCOMPARE(w->field()->text(), QStringLiteral("12.5x"));
    clock.advance(std::chrono::seconds(1));
    QCOMPARE(reported, (QList<int>{300, 1000}));
  }

  void customQualitySettingStoresRealNumberTexts() {
    ManualClock& clock = manualClock();
    setUserDefault(QStringLiteral("custom_image_quality"), QStringLiteral("800"));
    setUserDefault(QStringLiteral("custom-fps"), QStringLiteral("x"));
    core_.setSetting("fixed", "custom-fps", "\"25\"");
    CustomImageQualityWidget* w = w_->show(customImageQualitySetting(ctx()));
    QCOMPARE(w->quality(), 800.0);
    QVERIFY(w->more());
    QCOMPARE(w->fps(), 25.0);
    // The fixed frame rate is shown but does not move.
    QVERIFY(!w->fpsSlider()->isEnabled());
    w->moreBox()->click();
    clock.advance(std::chrono::seconds(1));
    QVERIFY(
        waitUntil([&] { return userDefault(QStringLiteral("custom_image_quality")) == "100.0"; }));
    w->qualitySlider()->setValue(10);  // 60
    clock.advance(std::chrono::seconds(1));
    QVERIFY(
        waitUntil([&] { return userDefault(QStringLiteral("custom_image_quality")) == "60.0"; }));
  }

  void otherDefaultSettingsTable() {
    const auto table = otherDefaultSettings();
    QCOMPARE(table.size(), 19);
    QCOMPARE(table.first().first, QStringLiteral("View Mode"));
    QCOMPARE(table.first().second.keyText(), QStringLiteral("view_only"));
    QCOMPARE(table.last().second.keyText(), QStringLiteral("terminal-persistent"));
    // Every one of them is a user default that reads as off until "Y" is stored.
    for (const auto& [label, option] : table) {
      QCOMPARE(option.store, OptionStore::UserDefault);
      QVERIFY(!option.defaultValue);
    }
  }

  // Display tab ---------------------------------------------------------------------------------
  void boolOptionsReadBackAsWritten_data() {
    QTest::addColumn<BoolOption>("option");
    QTest::addColumn<bool>("custom");
    for (bool custom : {false, true})
      for (const BoolOption& option : {kEnableAbr, kAllowAutoUpdate, kStopService, kDirectServer,
                                       kViewOnly, kEnableFileCopyPaste})
        QTest::newRow(qPrintable(
            QStringLiteral("%1 %2").arg(option.keyText(), custom ? "custom" : "standard")))
            << option << custom;
  }
  void boolOptionsReadBackAsWritten() {
    QFETCH(BoolOption, option);
    QFETCH(bool, custom);
    for (bool value : {false, true})
      QCOMPARE(option2bool(option, bool2option(option, value, custom)), value);
  }

  void otherDefaultsWriteRules_data() {
    QTest::addColumn<bool>("custom");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("cleared");
    QTest::newRow("mute, standard") << false << "disable_audio"
                                    << "";
    QTest::newRow("mute, custom") << true << "disable_audio"
                                  << "N";
    QTest::newRow("copy and paste, standard") << false << "enable-file-copy-paste"
                                              << "N";
    QTest::newRow("copy and paste, custom") << true << "enable-file-copy-paste"
                                            << "N";
  }
  void otherDefaultsWriteRules() {
    QFETCH(bool, custom);
    QFETCH(QString, key);
    QFETCH(QString, cleared);
    const auto table = otherDefaultSettings();
    const auto declared = std::find_if(table.begin(), table.end(), [&](const auto& entry) {
      return entry.second.keyText() == key;
    });
    QVERIFY(declared != table.end());
    QCOMPARE(bool2option(declared->second, false, custom), cleared);
    if (custom) return;  // the window's build is read once; the standard one is driven below
    setUserDefault(key, QString());
    auto* tab = w_->show(new DisplayTab(ctx()));
    auto* row = newestChild<SettingCheckRow>(tab, key);
    QVERIFY(!row->value());
    QTest::mouseClick(row, Qt::LeftButton);
    QVERIFY(waitUntil([&] { return userDefault(key) == QLatin1String("Y"); }));
    QVERIFY(waitUntil([&] { return newestChild<SettingCheckRow>(tab, key)->value(); }));
    QTest::mouseClick(newestChild<SettingCheckRow>(tab, key)->box(), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return userDefault(key) == cleared; }));
    QVERIFY(waitUntil([&] { return !newestChild<SettingCheckRow>(tab, key)->value(); }));
  }

  void hwDecodings_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("h264");
    QTest::addColumn<bool>("h265");
    QTest::addColumn<bool>("error");
    QTest::newRow("h265 only") << R"({"h265": true})" << false << true << false;
    QTest::newRow("both") << R"({"h264": true, "h265": true})" << true << true << false;
    QTest::newRow("not a map") << "[]" << false << false << true;
    QTest::newRow("bad h265 keeps h264")
        << R"({"h264": true, "h265": "yes"})" << true << false << true;
  }
  void hwDecodings() {
    QFETCH(QString, text);
    QFETCH(bool, h264);
    QFETCH(bool, h265);
    QFETCH(bool, error);
    const HwDecodings hw = HwDecodings::parse(text);
    QCOMPARE(hw.h264, h264);
    QCOMPARE(hw.h265, h265);
    QCOMPARE(!hw.error.isEmpty(), error);
  }

  // The page's scroll bar at the top of a long tab: its thumb, at the top, stands out from the
  // page and the track below it does not (a light thumb on a grey track read as a bar that moves
  // against the page).
  void scrollBarThumbStandsOut() {
    auto* tab = w_->show(new GeneralTab(ctx()));
    w_->root()->resize(900, 400);
    auto* scroll = tab->findChild<QScrollArea*>();
    QVERIFY(scroll);
    QScrollBar* bar = scroll->verticalScrollBar();
    QTRY_VERIFY(bar->isVisible() && bar->maximum() > bar->pageStep());
    bar->setValue(0);
    // As shown: the bar over the page behind it.
    const QImage image = tab->grab().toImage();
    const QRect at(bar->mapTo(tab, QPoint(0, 0)), bar->size());
    const QColor page = kavroBgColor(ctx());
    const auto apart = [&](int y) {
      const QColor c = image.pixelColor(at.center().x(), at.top() + y);
      return std::abs(qGray(c.rgb()) - qGray(page.rgb()));
    };
    const int thumb = apart(at.height() / 10);
    const int track = apart(at.height() * 9 / 10);
    QVERIFY2(thumb >= 60 && track < thumb / 3,
             qPrintable(QStringLiteral("thumb %1, track %2").arg(thumb).arg(track)));
  }

  void displayRadioCards() {
    core_.setSetting("system", "hwdecodings", R"({"h265": true})");
    core_.setSetting("system", "privacy_mode_impls", R"([["only", "only_tip"]])");
    setUserDefault(QStringLiteral("view_style"), QString());
    setUserDefault(QStringLiteral("scroll_style"), QStringLiteral("scrollauto"));
    setUserDefault(QStringLiteral("edge-scroll-edge-thickness"), QString());
    setUserDefault(QStringLiteral("image_quality"), QStringLiteral("balanced"));
    auto* tab = w_->show(new DisplayTab(ctx()));
    // No stored view style or codec: the core's defaults, which a session uses, are selected.
    QWidget* view = newestChild(tab, QStringLiteral("view_style"));
    QStringList checked;
    for (const char* key : {"view_style", "codec-preference"})
      for (auto* r : newestChild(tab, QString::fromLatin1(key))->findChildren<SettingRadio*>())
        if (r->radio()->isChecked()) checked << r->value();
    QCOMPARE(checked, (QStringList{"adaptive", "auto"}));
    QVERIFY(view);
    QStringList codecs;
    for (auto* r :
         newestChild(tab, QStringLiteral("codec-preference"))->findChildren<SettingRadio*>())
      codecs << r->value();
    QCOMPARE(codecs, (QStringList{"auto", "vp8", "vp9", "av1", "h265"}));
    // A single privacy-mode implementation: no card.
    QVERIFY(newestChild(tab, QStringLiteral("privacy-mode-card")) == nullptr);
    QVERIFY(newestChild(tab, QStringLiteral("edge-thickness")) == nullptr);
    QVERIFY(newestChild(tab, QStringLiteral("custom-image-quality")) == nullptr);
    // ScrollEdge shows the thickness slider at 100; Scrollbar hides it again.
    newestChild<SettingRadio>(newestChild(tab, QStringLiteral("scroll_style")),
                              QStringLiteral("radio:scrolledge"))
        ->choose();
    QVERIFY(waitUntil([&] {
      auto* s = newestChild<QSlider>(tab, QStringLiteral("edge-thickness-slider"));
      return s && s->isVisible() && s->value() == 100;
    }));
    newestChild<QSlider>(tab, QStringLiteral("edge-thickness-slider"))->setValue(120);
    QVERIFY(waitUntil(
        [&] { return userDefault(QStringLiteral("edge-scroll-edge-thickness")) == "120"; }));
    QVERIFY(waitUntil([&] {
      auto* r = newestChild<SettingRadio>(newestChild(tab, QStringLiteral("scroll_style")),
                                          QStringLiteral("radio:scrollbar"));
      return r && r->isVisible();
    }));
    newestChild<SettingRadio>(newestChild(tab, QStringLiteral("scroll_style")),
                              QStringLiteral("radio:scrollbar"))
        ->choose();
    QVERIFY(waitUntil([&] { return userDefault(QStringLiteral("scroll_style")) == "scrollbar"; }));
    QVERIFY(waitUntil([&] {
      auto* s = newestChild<QSlider>(tab, QStringLiteral("edge-thickness-slider"));
      return s == nullptr || !s->isVisible();
    }));
    QCOMPARE(userDefault(QStringLiteral("edge-scroll-edge-thickness")), QStringLiteral("120"));
    // Custom quality shows the sliders.
    newestChild<SettingRadio>(newestChild(tab, QStringLiteral("image_quality")),
                              QStringLiteral("radio:custom"))
        ->choose();
    QVERIFY(waitUntil([&] {
      auto* c = newestChild(tab, QStringLiteral("custom-image-quality"));
      return c && c->isVisible();
    }));
  }

  void fixedRadioCardIsDisabled() {
    core_.setSetting("fixed", "view_style", "\"adaptive\"");
    auto* tab = w_->show(new DisplayTab(ctx()));
    auto* adaptive = newestChild<SettingRadio>(newestChild(tab, QStringLiteral("view_style")),
                                               QStringLiteral("radio:adaptive"));
    QVERIFY(adaptive->radio()->isChecked());
    QVERIFY(!adaptive->radio()->isEnabled());
  }

  // General tab ---------------------------------------------------------------------------------
  void languageChoices() {
    const QString core = QStringLiteral(R"([["en","English"],["fr","Francais"],["de","Deutsch"]])");
    const LanguageChoices c = LanguageChoices::of(core, QString());
    QCOMPARE(c.keys, (QStringList{"", "en", "fr"}));
    QCOMPARE(c.names, (QStringList{"Padrão do sistema", "English", "Français"}));
    QCOMPARE(c.selected(QStringLiteral("pt_PT")), QString());
    QCOMPARE(c.selected(QStringLiteral("fr")), QStringLiteral("fr"));
    QString error;
    const LanguageChoices bad =
        LanguageChoices::of(QStringLiteral("{"), QStringLiteral("default"), &error);
    QCOMPARE(bad.keys, QStringList{"default"});
    QVERIFY(!error.isEmpty());
  }

  void languageCardOffersTheCoresLanguages() {
    setLocal(QStringLiteral("lang"), QStringLiteral("fr"));
    auto* tab = w_->show(new GeneralTab(ctx()));
    QVERIFY(
        waitUntil([&] { return newestChild<ComboBox>(tab, QStringLiteral("lang")) != nullptr; }));
    auto* combo = newestChild<ComboBox>(tab, QStringLiteral("lang"));
    QCOMPARE(combo->dropDown()->count(), 5);
    QCOMPARE(combo->shownValue().value(), QStringLiteral("Français"));
    setLocal(QStringLiteral("lang"), QString());
  }

  void countDownButton() {
    ManualClock& clock = manualClock();
    int presses = 0;
    auto* button = w_->show(new SettingsCountDownButton(
        ctx(), QStringLiteral("Test"), [&] { ++presses; }, 5));
    QCOMPARE(button->text(), QStringLiteral("Test"));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(presses, 1);
    QCOMPARE(button->text(), QStringLiteral("5 s"));
    // A press while counting is ignored.
    button->click();
    QCOMPARE(presses, 1);
    for (const char* shown : {"4 s", "3 s", "2 s", "1 s", "0 s"}) {
      QVERIFY(clock.hasTimerDueAt(clock.nowMs() + 1000));
      clock.advance(std::chrono::seconds(1));
      QCOMPARE(button->text(), QString::fromLatin1(shown));
    }
    clock.advance(std::chrono::seconds(1));
    QCOMPARE(button->text(), QStringLiteral("Test"));
    QVERIFY(button->isEnabled());
    QCOMPARE(clock.pendingTimers(), 0);
  }

  void serviceButtonRestsForASecond() {
    ManualClock& clock = manualClock();
    waitTask(core().mainSetOption(QStringLiteral("stop-service"), QStringLiteral("Y")));
    auto* tab = w_->show(new GeneralTab(ctx()));
    QVERIFY(tab->serviceStopped().value());
    QPushButton* start = serviceButton(tab);
    QCOMPARE(start->text(), translate(ctx(), QStringLiteral("Start")));
    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY(!tab->serviceButtonEnabled().value());
    QVERIFY(waitUntil([&] {
      return core().mainGetOptionSync(QStringLiteral("stop-service")).isEmpty() &&
             clock.pendingTimers() > 0;
    }));
    QVERIFY(!serviceButton(tab)->isEnabled());
    clock.advance(std::chrono::seconds(1));
    QVERIFY(tab->serviceButtonEnabled().value());
    // The label follows the home page's flag.
    tab->serviceStopped() = false;
    QVERIFY(waitUntil([&] {
      QPushButton* b = serviceButton(tab);
      return b && b->isVisible() && b->text() == translate(ctx(), QStringLiteral("Stop"));
    }));
  }

  void stopHiddenByTheBuild() {
    core_.setSetting("builtin", "hide-stop-service", "\"Y\"");
    waitTask(core().mainSetOption(QStringLiteral("stop-service"), QString()));
    auto* tab = w_->show(new GeneralTab(ctx()));
    QVERIFY(serviceButton(tab) == nullptr);
    tab->serviceStopped() = true;
    QVERIFY(waitUntil([&] {
      QPushButton* b = serviceButton(tab);
      return b && b->text() == translate(ctx(), QStringLiteral("Start"));
    }));
  }

  void monitorSwitchRows() {
    setLocal(QStringLiteral("allow-monitor-switch-main-toolbar"), QStringLiteral("Y"));
    setLocal(QStringLiteral("allow-monitor-switch-min-toolbar"), QStringLiteral("Y"));
    auto* tab = w_->show(new GeneralTab(ctx()));
    QVERIFY(newestChild(tab, QStringLiteral("allow-monitor-switch-min-toolbar")) != nullptr);
    QTest::mouseClick(
        newestChild<OptionCheckBox>(tab, QStringLiteral("allow-monitor-switch-main-toolbar"))
            ->row(),
        Qt::LeftButton);
    // Clearing it clears and hides "Show on the minimized toolbar".
    QVERIFY(waitUntil([&] {
      auto* min = newestChild(tab, QStringLiteral("allow-monitor-switch-min-toolbar"));
      return (min == nullptr || !min->isVisible()) &&
             !readOption(ctx(), kAllowMonitorSwitchMinToolbar);
    }));
    QVERIFY(!readOption(ctx(), kAllowMonitorSwitchMainToolbar));
  }

  void recordingFolders() {
    QTemporaryDir folder;
    setLocal(QStringLiteral("video-save-directory"), QStringLiteral("/no/such/folder"));
    auto* tab = w_->show(new GeneralTab(ctx()));
    tab->services().chooseFolder = [&](QWidget*) { return folder.path(); };
    QVERIFY(
        waitUntil([&] { return newestChild(tab, QStringLiteral("recording-card")) != nullptr; }));
    // Not installed: one "Directory" row, the missing folder as plain text.
    QVERIFY(newestChild(tab, QStringLiteral("incoming-folder")) == nullptr);
    auto* user = newestChild<QLabel>(tab, QStringLiteral("outgoing-folder"));
    QVERIFY(!user->property("exists").toBool());
    QCOMPARE(user->text(), QStringLiteral("/no/such/folder"));
    QCOMPARE(newestChild<QLabel>(newestChild(tab, QStringLiteral("outgoing-folder-row")),
                                 QStringLiteral("folder-caption"))
                 ->text(),
             translate(ctx(), QStringLiteral("Directory")) + QLatin1Char(':'));
    QTest::mouseClick(newestChild<QPushButton>(tab, QStringLiteral("change-folder")),
                      Qt::LeftButton);
    QVERIFY(waitUntil([&] {
      auto* l = newestChild<QLabel>(tab, QStringLiteral("outgoing-folder"));
      return l && l->isVisible() && l->property("exists").toBool();
    }));
    QCOMPARE(core().mainGetLocalOption(QStringLiteral("video-save-directory")), folder.path());
    // Installed: an "Incoming" row for the service's folder too.
    core_.setSetting("system", "installed", "true");
    tab->rebuild();
    QVERIFY(waitUntil([&] {
      auto* l = newestChild(tab, QStringLiteral("incoming-folder"));
      return l && l->isVisible();
    }));
    setLocal(QStringLiteral("video-save-directory"), QString());
  }

  // With the program's own services the row asks the window's account: nobody signed in opens
  // the account login dialog, and closing it leaves the row clear; a signed-in user ticks it at
  // once; clearing never asks.
  void noteAsksTheWindowsAccount() {
    FFI* global = ctx().globalFFI();
    QVERIFY(global != nullptr);
    OverlayDialogManager& dialogs = global->dialogManager();
    const QString key = QStringLiteral("allow-ask-for-note");
    auto* tab = w_->show(new GeneralTab(ctx()));
    auto* note = newestChild<OptionCheckBox>(tab, key);
    QVERIFY(note != nullptr);
    QVERIFY(!note->box()->isChecked());
    QTest::mouseClick(note->row(), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return !dialogs.tags().isEmpty(); }));
    dialogs.dismissAll();
    QVERIFY(waitUntil([&] { return dialogs.tags().isEmpty() && !note->box()->isChecked(); }));
    QVERIFY(!readOption(ctx(), kAllowAskForNote));

    global->model<UserModel>().userName.setValue(QStringLiteral("alice"));
    QTest::mouseClick(note->row(), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return note->box()->isChecked(); }));
    QVERIFY(readOption(ctx(), kAllowAskForNote));
    QVERIFY(dialogs.tags().isEmpty());

    global->model<UserModel>().userName.setValue(QString());
    QTest::mouseClick(note->row(), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return !note->box()->isChecked(); }));
    QVERIFY(!readOption(ctx(), kAllowAskForNote));
    QVERIFY(dialogs.tags().isEmpty());
  }

  void noteNeedsAnAccount() {
    bool asked = false;
    auto* tab = w_->show(new GeneralTab(ctx()));
    tab->services().loginDialog = [&]() -> QCoro::Task<bool> {
      asked = true;
      co_return false;
    };
    auto* note = newestChild<OptionCheckBox>(tab, QStringLiteral("allow-ask-for-note"));
    QTest::mouseClick(note->row(), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return asked; }));
    QTest::qWait(20);
    QVERIFY(!note->box()->isChecked());
    QVERIFY(!readOption(ctx(), kAllowAskForNote));
  }

  // Printer and About ---------------------------------------------------------------------------
  void printerNames() {
    QString error;
    QCOMPARE(printerNamesFrom(QStringLiteral(R"(["Office", "Orvanta Printer", 7])"),
                              QStringLiteral("Orvanta"), &error),
             (QStringList{"Office", "7"}));
    QVERIFY(error.isEmpty());
    QVERIFY(printerNamesFrom(QStringLiteral("{"), QStringLiteral("Orvanta"), &error).isEmpty());
    QVERIFY(!error.isEmpty());
    QVERIFY(printerNamesFrom(QString(), QStringLiteral("Orvanta")).isEmpty());
  }

  void printerOptionsRepairAVanishedPrinter_data() {
    QTest::addColumn<QString>("printers");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("loadedAction");
    QTest::addColumn<QString>("loadedName");
    QTest::addColumn<bool>("rewritten");
    QTest::newRow("listed") << R"(["A","B"])"
                            << "selected"
                            << "B"
                            << "selected"
                            << "B" << false;
    QTest::newRow("vanished") << R"(["A","B"])"
                              << "selected"
                              << "Gone"
                              << ""
                              << "A" << true;
    QTest::newRow("vanished, no printers") << "[]"
                                           << "selected"
                                           << "Gone"
                                           << ""
                                           << "" << true;
    QTest::newRow("vanished, not selected") << R"(["A"])"
                                            << "dismiss"
                                            << "Gone"
                                            << "dismiss"
                                            << "Gone" << false;
    QTest::newRow("unknown action") << R"(["A"])"
                                    << "later"
                                    << "A"
                                    << ""
                                    << "A" << false;
  }
  void printerOptionsRepairAVanishedPrinter() {
    QFETCH(QString, printers);
    QFETCH(QString, action);
    QFETCH(QString, selected);
    QFETCH(QString, loadedAction);
    QFETCH(QString, loadedName);
    QFETCH(bool, rewritten);
    core_.setSetting("system", "printers", printers.toUtf8().constData());
    setLocal(QStringLiteral("printer-incomming-job-action"), action);
    setLocal(QStringLiteral("printer-selected-name"), selected);
    const PrinterOptions o = PrinterOptions::load(ctx());
    QCOMPARE(o.action, loadedAction);
    QCOMPARE(o.printerName, loadedName);
    const QString storedAction = rewritten ? QString() : action;
    const QString storedName = rewritten ? loadedName : selected;
    QVERIFY(waitUntil([&] {
      return core().mainGetLocalOption(QStringLiteral("printer-incomming-job-action")) ==
                 storedAction &&
             core().mainGetLocalOption(QStringLiteral("printer-selected-name")) == storedName;
    }));
  }

  void incomingPrintJobsCard() {
    setLocal(QStringLiteral("printer-incomming-job-action"), QStringLiteral("dismiss"));
    setLocal(QStringLiteral("printer-selected-name"), QStringLiteral("Office LaserJet"));
    auto* tab = w_->show(new PrinterTab(ctx()));
    auto* combo = newestChild<ComboBox>(tab, QStringLiteral("printer-combo"));
    // The program's own printer is never listed.
    QCOMPARE(combo->dropDown()->count(), 1);
    QVERIFY(!combo->dropDown()->isEnabled() || !combo->isEnabled());
    QVERIFY(!newestChild<OptionCheckBox>(tab, QStringLiteral("allow-printer-auto-print"))
                 ->box()
                 ->isEnabled());
    newestChild<SettingRadio>(tab, QStringLiteral("radio:selected"))->choose();
    QVERIFY(waitUntil([&] {
      auto* c = newestChild<ComboBox>(tab, QStringLiteral("printer-combo"));
      return c && c->isVisible() && c->dropDown()->isEnabled() &&
             newestChild<OptionCheckBox>(tab, QStringLiteral("allow-printer-auto-print"))
                 ->box()
                 ->isEnabled();
    }));
    // Not installed: the requires-installed text, no install button.
    QVERIFY(newestChild(tab, QStringLiteral("printer-requires-installed")) != nullptr);
    QVERIFY(newestChild(tab, QStringLiteral("printer-install")) == nullptr);
  }

  void printerInstallAnswersWithItsEvent() {
    core_.setSetting("system", "installed", "true");
    core_.setSetting("system", "printer_install_error", "\"driver refused\"");
    auto* tab = w_->show(new PrinterTab(ctx()));
    auto* text = newestChild<QLabel>(tab, QStringLiteral("printer-install-text"));
    QVERIFY(text != nullptr);
    QPushButton* install = settingButtonOf(newestChild(tab, QStringLiteral("printer-install")));
    QTest::mouseClick(install, Qt::LeftButton);
    QVERIFY(waitUntil([&] { return text->text() == QLatin1String("driver refused"); }));
    // A retry clears the error; a success turns the block into the ready text.
    core_.setSetting("system", "printer_install_error", nullptr);
    QTest::mouseClick(install, Qt::LeftButton);
    QVERIFY(waitUntil([&] {
      auto* ready = newestChild(tab, QStringLiteral("printer-ready"));
      return ready && ready->isVisible();
    }));
  }

  void aboutShowsTheProgramsFacts() {
    auto* tab = w_->show(new AboutTab(ctx()));
    QVERIFY(waitUntil([&] { return newestChild(tab, QStringLiteral("about-card")) != nullptr; }));
    QVERIFY(newestChild<QLabel>(tab, QStringLiteral("about-version"))
                ->text()
                .endsWith(QStringLiteral("1.0.5")));
    QVERIFY(!newestChild<QLabel>(tab, QStringLiteral("about-fingerprint"))
                 ->text()
                 .endsWith(QStringLiteral(": ")));
    QCOMPARE(newestChild(tab, QStringLiteral("about-privacy"))->property("url").toString(),
             QStringLiteral("https://orvanta.tarnwick.example/privacidade/"));
    QCOMPARE(newestChild(tab, QStringLiteral("about-terms"))->property("url").toString(),
             QStringLiteral("https://orvanta.tarnwick.example/termos/"));
    const QString year =
        QString::number(QDateTime::fromMSecsSinceEpoch(ctx().nowMs()).date().year());
    QVERIFY(newestChild<QLabel>(tab, QStringLiteral("about-footer"))->text().contains(year));
  }

  // Keyboard layout chooser ---------------------------------------------------------------------
  void layoutQuestionOnlyForAMacWithoutAnswer_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("reads");
    QTest::addColumn<bool>("asks");
    QTest::newRow("Windows") << "Windows"
                             << "" << false << false;
    QTest::newRow("Linux") << "Linux"
                           << "" << false << false;
    QTest::newRow("unknown") << ""
                             << "" << false << false;
    QTest::newRow("Mac, stored") << "Mac OS"
                                 << "Not ISO" << true << false;
    QTest::newRow("Mac, nothing stored") << "Mac OS"
                                         << "" << true << true;
    QTest::newRow("Mac, other text") << "Mac OS"
                                     << "iso" << true << true;
  }
  void layoutQuestionOnlyForAMacWithoutAnswer() {
    QFETCH(QString, platform);
    QFETCH(QString, stored);
    QFETCH(bool, reads);
    QFETCH(bool, asks);
    waitTask(core().setLocalKbLayoutType(stored));
    kbLayoutType(ctx()) = QStringLiteral("unread");
    OverlayDialogManager& manager = ctx().globalFFI()->dialogManager();
    waitTask(showKBLayoutTypeChooserIfNeeded(platform, &manager));
    QCOMPARE(kbLayoutType(ctx()).value(), reads ? stored : QStringLiteral("unread"));
    QTest::qWait(0);
    QCOMPARE(w_->dialog() != nullptr, asks);
    if (!asks) return;
    QCOMPARE(w_->dialog()->findChild<QLabel*>(QStringLiteral("kb-layout-title"))->text(),
             translate(ctx(), QStringLiteral("Select local keyboard type")) +
                 QStringLiteral(" (Windows)"));
    auto* chooser = w_->dialog()->findChild<KBLayoutTypeChooser*>();
    QVERIFY(!chooser->radio(QStringLiteral("ISO"))->isChecked());
    QVERIFY(!chooser->radio(QStringLiteral("Not ISO"))->isChecked());
    QTest::mouseClick(chooser->picture(QStringLiteral("ISO")), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return chooser->radio(QStringLiteral("ISO"))->isChecked(); }));
    QCOMPARE(core().getLocalKbLayoutType(), QStringLiteral("ISO"));
    QCOMPARE(kbLayoutType(ctx()).value(), QStringLiteral("ISO"));
    // The dialog stays until Close.
    QVERIFY(w_->dialog() != nullptr);
    w_->button(translate(ctx(), QStringLiteral("Close")))->click();
    QVERIFY(w_->waitClosed());
  }

  // Every window follows ------------------------------------------------------------------------

  // The page follows each switch of the theme, both ways: its grounds take the theme's colours,
  // the side list's labels stay readable on the side's ground, and the cards and their check
  // boxes are drawn anew.
  void settingsPageFollowsTheThemeBothWays() {
    MyTheme& theme = ctx().theme();
    theme.setThemeMode(ThemeMode::light);
    theme.attachWindow(w_->root());
    w_->root()->resize(1000, 700);
    auto* page = w_->show(new DesktopSettingPage(ctx()));
    auto* general = qobject_cast<GeneralTab*>(page->tabPage(SettingsTabKey::general));
    QVERIFY(general != nullptr);
    QVERIFY(
        waitUntil([&] { return newestChild(general, QStringLiteral("other-card")) != nullptr; }));
    QWidget* side = page->findChild<QWidget*>(QStringLiteral("settings-side"));
    QVERIFY(side != nullptr);
    for (ThemeMode mode : {ThemeMode::dark, ThemeMode::light, ThemeMode::dark}) {
      theme.setThemeMode(mode);
      const bool dark = mode == ThemeMode::dark;
      const QString when = dark ? QStringLiteral("dark") : QStringLiteral("light");
      QCOMPARE(page->palette().color(QPalette::Window), kavroBgColor(ctx()));
      QCOMPARE(side->palette().color(QPalette::Window), kavroSidebarColor(ctx()));
      QCOMPARE(kavroBgColor(ctx()).lightness() < 128, dark);
      // What the user sees: the side list's ground and its labels, as drawn.
      const QImage sidePicture = side->grab().toImage();
      const QColor sideGround = sidePicture.pixelColor(side->width() - 3, side->height() - 3);
      QCOMPARE(sideGround, kavroSidebarColor(ctx()));
      for (SettingsTabKey key : DesktopSettingPage::tabKeys(ctx())) {
        auto* label = page->sideEntry(key)->findChildren<QLabel*>().last();
        const double ratio = contrast(label->palette().color(QPalette::WindowText), sideGround);
        QVERIFY2(ratio >= 4.5, qPrintable(when + QStringLiteral(": side label ") + label->text() +
                                          QStringLiteral(" at ") + QString::number(ratio)));
      }
      // The page's ground around the cards (left of them, at the bottom of the tab).
      const QImage pagePicture = page->grab().toImage();
      QCOMPARE(pagePicture.pixelColor(side->width() + 8, page->height() - 3), kavroBgColor(ctx()));
      // An unticked check box of the Other card, on the card's ground.
      QWidget* card = newestChild(general, QStringLiteral("other-card"))
                          ->findChild<QWidget*>(QStringLiteral("settings-card"));
      QCheckBox* box = nullptr;
      for (auto* b : card->findChildren<QCheckBox*>())
        if (!b->isChecked() && b->isEnabled()) box = b;
      QVERIFY(box != nullptr);
      const QImage cardPicture = card->grab().toImage();
      const QColor cardGround = cardPicture.pixelColor(card->width() / 2, 3);
      QCOMPARE(cardGround, kavroCardColor(ctx()));
      const QRect boxArea(box->mapTo(card, QPoint(0, 0)), box->size());
      const double outline = strongestContrast(cardPicture, boxArea, cardGround);
      QVERIFY2(outline >= 3, qPrintable(when + QStringLiteral(": check box outline at ") +
                                        QString::number(outline)));
    }
    theme.setThemeMode(ThemeMode::system);
  }

  // The About card's links read on the card in both themes, also after a switch.
  void aboutLinksReadInBothThemes() {
    MyTheme& theme = ctx().theme();
    theme.setThemeMode(ThemeMode::light);
    theme.attachWindow(w_->root());
    w_->root()->resize(1000, 800);
    auto* tab = w_->show(new AboutTab(ctx()));
    QVERIFY(waitUntil([&] { return newestChild(tab, QStringLiteral("about-card")) != nullptr; }));
    for (ThemeMode mode : {ThemeMode::dark, ThemeMode::light, ThemeMode::dark}) {
      theme.setThemeMode(mode);
      QWidget* card = newestChild(tab, QStringLiteral("about-card"))
                          ->findChild<QWidget*>(QStringLiteral("settings-card"));
      QVERIFY(card != nullptr);
      const QImage picture = card->grab().toImage();
      for (const char* name : {"about-privacy", "about-terms", "about-company"}) {
        auto* label = newestChild<QLabel>(card, QString::fromLatin1(name));
        QVERIFY2(label != nullptr, name);
        const QRect area(label->mapTo(card, QPoint(0, 0)), label->size());
        const double ratio = strongestContrast(picture, area, kavroCardColor(ctx()));
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 in %2: %3")
                                              .arg(name, theme.isDark() ? "dark" : "light")
                                              .arg(ratio)));
      }
    }
    theme.setThemeMode(ThemeMode::system);
  }

  // A wheel notch over a combo box without focus scrolls the page and leaves the box (and the
  // stored language) alone; with the focus, the box takes it.
  void wheelOverAComboBoxScrollsThePage() {
    GeneralTab* general = showGeneralTab(400);
    QVERIFY(general != nullptr);
    QComboBox* box = newestChild<ComboBox>(general, QStringLiteral("lang"))->dropDown();
    QVERIFY(waitUntil([&] { return box->isVisible(); }));
    QScrollArea* scroll = general->findChild<QScrollArea*>();
    QVERIFY(scroll != nullptr);
    QScrollBar* bar = scroll->verticalScrollBar();
    QVERIFY(waitUntil([&] { return bar->maximum() > 0; }));
    scroll->ensureWidgetVisible(box);
    const int index = box->currentIndex();
    const int position = bar->value();
    QVERIFY(!box->hasFocus());
    const auto notch = [box](int delta) {
      const QPointF at = QRectF(box->rect()).center();
      QWheelEvent wheel(at, box->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(box, &wheel);
    };
    notch(bar->value() > 0 ? 120 : -120);
    QCOMPARE(box->currentIndex(), index);
    QVERIFY(bar->value() != position);
    QCOMPARE(core().mainGetLocalOption(QStringLiteral("lang")), QString());
    // A wheel-given focus is not taken either.
    QCOMPARE(box->focusPolicy(), Qt::StrongFocus);
    // The focused box takes the wheel as usual.
    w_->root()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w_->root()));
    box->setFocus();
    QVERIFY(waitUntil([&] { return box->hasFocus(); }));
    notch(index > 0 ? 120 : -120);
    QVERIFY(box->currentIndex() != index);
    setLocal(QStringLiteral("lang"), QString());
  }

  // The tab rebuilds once a choice on it is written; a drop-down of it opened meanwhile
  // keeps its list, and the row picked from it is the language chosen.
  void aDropDownOpenDuringARebuildKeepsItsChoice() {
    GeneralTab* general = showGeneralTab(600);
    QVERIFY(general != nullptr);
    QComboBox* box = newestChild<ComboBox>(general, QStringLiteral("lang"))->dropDown();
    QVERIFY(waitUntil([&] { return box->isVisible(); }));
    box->showPopup();
    QVERIFY(QTest::qWaitForWindowExposed(box->view()->window()));
    general->rebuild();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(box->view()->isVisible());
    // A language other than the one shown (the system's default).
    QVERIFY(box->count() >= 2);
    const int row = box->currentIndex() == 0 ? 1 : 0;
    const QRect item = box->view()->visualRect(box->model()->index(row, 0));
    QTest::mouseClick(box->view()->viewport(), Qt::LeftButton, {}, item.center());
    QVERIFY(
        waitUntil([&] { return !core().mainGetLocalOption(QStringLiteral("lang")).isEmpty(); }));
    // The tab is built again once the list has closed.
    QVERIFY(waitUntil([&] {
      const ComboBox* now = newestChild<ComboBox>(general, QStringLiteral("lang"));
      return now != nullptr && now->dropDown() != box;
    }));
    setLocal(QStringLiteral("lang"), QString());
  }

  // A language picked with the mouse from the tab's drop-down right after a theme was picked on
  // the tab, as a user picks it: a click opens the list, and a click on another row at once
  // chooses that row, even when the row lies within a few pixels of where the list was opened.
  void aLanguagePickedRightAfterAThemeIsTaken() {
    GeneralTab* general = showGeneralTab(700);
    QVERIFY(general != nullptr);
    const bool wasDark = ctx().theme().isDark();
    for (const bool dark : {!wasDark, wasDark}) {
      // The tab as it reads with no language chosen (the one picked last was taken back).
      general->rebuild();
      const ComboBox* before = nullptr;
      QVERIFY(waitUntil(
          [&] { return (before = newestChild<ComboBox>(general, QStringLiteral("lang"))); }));
      auto* radio = newestChild<SettingRadio>(
          newestChild(general, QStringLiteral("theme-card")),
          dark ? QStringLiteral("radio:dark") : QStringLiteral("radio:light"));
      QVERIFY(radio != nullptr);
      QTest::mouseClick(radio->radio(), Qt::LeftButton);
      QVERIFY(waitUntil([&] { return ctx().theme().isDark() == dark; }));
      // The card shows the theme's choice once it is written.
      QVERIFY(waitUntil([&] { return radio->radio()->isChecked(); }));
      QCOMPARE(newestChild<ComboBox>(general, QStringLiteral("lang")), before);
      QComboBox* box = newestChild<ComboBox>(general, QStringLiteral("lang"))->dropDown();
      const QString shown = box->currentText();
      QTest::mouseClick(box, Qt::LeftButton);
      QVERIFY(waitUntil([&] { return box->view()->isVisible(); }));
      QVERIFY(QTest::qWaitForWindowExposed(box->view()->window()));
      // The row next to the one shown: a short move away from the click that opened the list.
      const int row = box->currentIndex() == 0 ? 1 : box->currentIndex() - 1;
      const QString wanted = box->itemText(row);
      QWidget* viewport = box->view()->viewport();
      const QPoint at = box->view()->visualRect(box->model()->index(row, 0)).center();
      QTest::mouseMove(viewport, at);
      QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
      QVERIFY2(
          waitUntil([&] { return !box->view()->isVisible(); }),
          qPrintable(
              QStringLiteral("the list stays open over %1 after a pick of %2").arg(shown, wanted)));
      QVERIFY(
          waitUntil([&] { return !core().mainGetLocalOption(QStringLiteral("lang")).isEmpty(); }));
      setLocal(QStringLiteral("lang"), QString());
    }
    setLocal(QStringLiteral("theme"), QString());
  }

  // A rebuild of the tab (as after a language change) shows the Language card within the
  // rebuild, with no wait for the core's list of languages, which it asked for once.
  void rebuiltTabShowsItsLanguageCardAtOnce() {
    GeneralTab* general = showGeneralTab(700);
    QVERIFY(general != nullptr);
    general->rebuild();
    auto* combo = newestChild<ComboBox>(general->content(), QStringLiteral("lang"));
    QVERIFY(combo != nullptr);
    QVERIFY(combo->dropDown()->findText(QStringLiteral("Português")) >= 0);
    QCOMPARE(combo->dropDown()->currentIndex(), 0);
  }

  // A theme picked on the General tab shows on its card once the core holds it, without the
  // tab's other cards being built again (they follow the theme by themselves).
  void aThemeChoiceShowsOnItsCardAlone() {
    GeneralTab* general = showGeneralTab(700);
    QVERIFY(general != nullptr);
    QWidget* content = general->content();
    QWidget* card = newestChild(general, QStringLiteral("theme-card"));
    QVERIFY(card != nullptr);
    const bool wasDark = ctx().theme().isDark();
    for (const bool dark : {!wasDark, wasDark}) {
      const QString value = dark ? QStringLiteral("dark") : QStringLiteral("light");
      // Guarded: a tab built anew would take it away.
      QPointer<SettingRadio> radio =
          newestChild<SettingRadio>(card, QStringLiteral("radio:") + value);
      QVERIFY(radio != nullptr);
      QTest::mouseClick(radio->radio(), Qt::LeftButton);
      QVERIFY(waitUntil([&] { return radio && radio->radio()->isChecked(); }));
      QCOMPARE(core().mainGetLocalOption(QStringLiteral("theme")), value);
      QCOMPARE(ctx().theme().isDark(), dark);
      for (SettingRadio* other : card->findChildren<SettingRadio*>())
        QCOMPARE(other->radio()->isChecked(), other == radio);
      QCOMPARE(general->content(), content);
    }
    setLocal(QStringLiteral("theme"), QString());
  }

  // Every tab of the page, in English and in Portuguese, asks only for texts its language has
  // (keys put together at run time included, which no scan of the sources finds).
  void everyTabHasItsTexts_data() {
    QTest::addColumn<QString>("lang");
    QTest::newRow("English") << "en";
    QTest::newRow("Portuguese") << "pt_PT";
  }
  void everyTabHasItsTexts() {
    QFETCH(QString, lang);
    setLocal(QStringLiteral("lang"), lang);
    CORE_CONTROL(core_, pendrell_test_clear_untranslated_keys)();
    auto* page = w_->show(new DesktopSettingPage(ctx()));
    for (SettingsTabKey key : DesktopSettingPage::tabKeys(ctx())) {
      QVERIFY(page->select(key));
      QVERIFY(waitUntil([&] { return page->tabPage(key) != nullptr; }));
      auto* tab = qobject_cast<SettingsTabBase*>(page->tabPage(key));
      if (tab != nullptr) QVERIFY(waitUntil([&] { return tab->content() != nullptr; }));
    }
    // The cards that wait for the core's answers.
    QTest::qWait(300);
    const QStringList missing = untranslated(lang);
    setLocal(QStringLiteral("lang"), QString());
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("no text in %1 for: ").arg(lang) +
                                           missing.join(QStringLiteral(" | "))));
  }

  // A language picked on the General tab translates the tab's cards where they stand: every
  // text, tool tip and list entry then reads as in a tab built anew in that language (the
  // cards that wait for the core's answers included), and no card was built again but the one
  // whose list names the system's sound in the language.
  void aLanguagePickTranslatesTheGeneralTabInPlace() {
    core_.setSetting("system", "installed", "true");
    core_.setSetting("system", "audio_loopback", "true");
    core_.setSetting("system", "support_remove_wallpaper", "true");
    waitTask(writeOption(ctx(), kAllowRemoveWallpaper, true));
    setLocal(QStringLiteral("lang"), QStringLiteral("en"));
    auto* page = showRebuildableSettingPage();
    auto* general = qobject_cast<GeneralTab*>(page->tabPage(SettingsTabKey::general));
    QVERIFY(general != nullptr);
    const auto settled = [](QWidget* root) {
      return newestChild<ComboBox>(root, QStringLiteral("lang")) != nullptr &&
             newestChild(root, QStringLiteral("recording-card")) != nullptr &&
             newestChild<ComboBox>(root, QStringLiteral("audio-input")) != nullptr &&
             newestChild(root, QStringLiteral("wallpaper-row")) != nullptr;
    };
    QVERIFY(waitUntil([&] { return settled(general); }));
    QPointer<QWidget> content = general->content();
    QPointer<QWidget> themeCard = newestChild(general, QStringLiteral("theme-card"));
    const QStringList english = textsShown(content);
    QVERIFY(english.contains(QStringLiteral("entry: System Sound")));
    QVERIFY(english.contains(QStringLiteral("button: Test")));

    auto* combo = newestChild<ComboBox>(general, QStringLiteral("lang"));
    combo->pick(int(combo->dropDown()->findText(QStringLiteral("Português"))));
    QVERIFY(waitUntil([&] {
      auto* title = themeCard ? themeCard->findChild<QLabel*>(QStringLiteral("settings-card-title"))
                              : nullptr;
      return title != nullptr && title->text() == QLatin1String("Tema");
    }));
    QCOMPARE(general->content(), content.data());
    QVERIFY(themeCard != nullptr);

    auto* fresh = w_->show(new GeneralTab(ctx()));
    QVERIFY(waitUntil([&] { return settled(fresh) && settled(general); }));
    const QStringList portuguese = textsShown(fresh->content());
    QVERIFY(portuguese != english);
    QVERIFY2(waitUntil([&] { return textsShown(content) == portuguese; }),
             qPrintable(textsDiffering(textsShown(content), portuguese)));

    waitTask(writeOption(ctx(), kAllowRemoveWallpaper, false));
    setLocal(QStringLiteral("lang"), QString());
  }

  // A language change leaves a tab that its page hides as it was, and builds it in the new
  // language once it shows.
  void aHiddenTabIsBuiltInTheLanguageWhenShown() {
    setLocal(QStringLiteral("lang"), QStringLiteral("en"));
    auto* page = showRebuildableSettingPage();
    w_->root()->show();
    QVERIFY(QTest::qWaitForWindowExposed(w_->root()));
    QVERIFY(page->select(SettingsTabKey::display));
    SettingsTabBase* display = nullptr;
    QVERIFY(waitUntil([&] {
      display = qobject_cast<SettingsTabBase*>(page->tabPage(SettingsTabKey::display));
      return display != nullptr && display->content() != nullptr;
    }));
    QVERIFY(page->select(SettingsTabKey::general));
    auto* general = qobject_cast<GeneralTab*>(page->tabPage(SettingsTabKey::general));
    QVERIFY(waitUntil(
        [&] { return newestChild<ComboBox>(general, QStringLiteral("lang")) != nullptr; }));
    QPointer<QWidget> before = display->content();
    const QStringList english = textsShown(before);

    auto* combo = newestChild<ComboBox>(general, QStringLiteral("lang"));
    combo->pick(int(combo->dropDown()->findText(QStringLiteral("Português"))));
    QVERIFY(waitUntil([&] { return readOption(ctx(), kLang) == QLatin1String("pt_PT"); }));
    QVERIFY(waitUntil([&] {
      auto* card = newestChild(general, QStringLiteral("theme-card"));
      auto* title =
          card ? card->findChild<QLabel*>(QStringLiteral("settings-card-title")) : nullptr;
      return title != nullptr && title->text() == QLatin1String("Tema");
    }));
    QCOMPARE(display->content(), before.data());

    QVERIFY(page->select(SettingsTabKey::display));
    QVERIFY(display->content() != before.data());
    auto* fresh = w_->show(new DisplayTab(ctx()));
    QVERIFY(waitUntil([&] { return fresh->content() != nullptr; }));
    const auto shownAgain = [&] { return textsShown(display->content()); };
    QVERIFY2(waitUntil([&] { return shownAgain() == textsShown(fresh->content()); }),
             qPrintable(textsDiffering(shownAgain(), textsShown(fresh->content()))));
    QVERIFY(shownAgain() != english);
    setLocal(QStringLiteral("lang"), QString());
  }

  void languageAndThemeReachThreeWindowsAtOnce() {
    // The main window with the settings page, and two other windows that rebuild on "language"
    // and switch on "theme", as their start-up has them do. No window's timer runs meanwhile.
    struct Other {
      std::unique_ptr<ShellWindow> window;
    };
    setLocal(QStringLiteral("lang"), QStringLiteral("en"));
    auto* mainWrapper = new RefreshWrapper([this]() -> QWidget* {
      auto* page = new DesktopSettingPage(ctx());
      ctx().globalKey().setCurrentWidget(page);
      return page;
    });
    w_->show(mainWrapper);
    ctx().theme().attachWindow(w_->root());
    auto* page = qobject_cast<DesktopSettingPage*>(mainWrapper->content());
    auto* general = qobject_cast<GeneralTab*>(page->tabPage(SettingsTabKey::general));
    QVERIFY(general != nullptr);
    std::vector<Other> others;
    for (int i = 0; i < 2; ++i) {
      Other o;
      o.window = makeCoreRemoteWindow(core_);
      WindowContext* c = &o.window->ctx();
      QPointer<WindowContext> guarded(c);
      c->platformFFI().registerEventHandler("language", "language",
                                            [guarded](QJsonObject) -> QCoro::Task<void> {
                                              if (guarded) reloadCurrentWindow(*guarded);
                                              co_return;
                                            });
      c->platformFFI().registerEventHandler("theme", "theme",
                                            [guarded](QJsonObject e) -> QCoro::Task<void> {
                                              if (guarded)
                                                co_await guarded->theme().onThemeEvent(e);
                                            });
      auto* wrapper = new RefreshWrapper([c]() -> QWidget* {
        auto* l = new QLabel(translate(*c, QStringLiteral("Close")));
        l->setObjectName(QStringLiteral("close-text"));
        c->globalKey().setCurrentWidget(l);
        return l;
      });
      auto* layout = new QVBoxLayout(o.window->window.get());
      layout->addWidget(wrapper);
      c->theme().attachWindow(o.window->window.get());
      o.window->window->show();
      others.push_back(std::move(o));
    }
    QVERIFY(QTest::qWaitForWindowExposed(others.back().window->window.get()));
    const auto closeText = [](const Other& o) {
      return o.window->window->findChild<QLabel*>(QStringLiteral("close-text"))->text();
    };
    for (const Other& o : others) QCOMPARE(closeText(o), QStringLiteral("Close"));
    const auto themeCardTitle = [&] {
      QWidget* card = newestChild(page, QStringLiteral("theme-card"));
      auto* title =
          card ? card->findChild<QLabel*>(QStringLiteral("settings-card-title")) : nullptr;
      return title ? title->text() : QString();
    };
    QCOMPARE(themeCardTitle(), QStringLiteral("Theme"));
    QVERIFY(waitUntil(
        [&] { return newestChild<ComboBox>(general, QStringLiteral("lang")) != nullptr; }));
    // No time passes from here on in any of the three windows.
    for (WindowContext* c : {&ctx(), &others[0].window->ctx(), &others[1].window->ctx()})
      c->setClock(std::make_unique<ManualClock>());

    // The language: the core's tables for Portuguese.
    auto* combo = newestChild<ComboBox>(general, QStringLiteral("lang"));
    combo->pick(int(combo->dropDown()->findText(QStringLiteral("Português"))));
    const int turns = turnsUntil(
        [&] {
          return themeCardTitle() == QLatin1String("Tema") &&
                 closeText(others[0]) == QLatin1String("Fechar") &&
                 closeText(others[1]) == QLatin1String("Fechar");
        },
        30);
    QVERIFY2(turns >= 0, "a window did not follow the language");
    // The settings page stayed where it was, with its tab.
    QCOMPARE(page->selectedTab().value(), SettingsTabKey::general);
    QCOMPARE(qobject_cast<DesktopSettingPage*>(mainWrapper->content()), page);

    // The theme: the main window switches within the click, the others in a few turns.
    auto* themeCard = newestChild(page, QStringLiteral("theme-card"));
    auto* dark = newestChild<SettingRadio>(themeCard, QStringLiteral("radio:dark"));
    const bool wasDark = ctx().theme().isDark();
    const QColor before = w_->root()->palette().color(QPalette::Window);
    auto* target =
        wasDark ? newestChild<SettingRadio>(themeCard, QStringLiteral("radio:light")) : dark;
    target->choose();
    // Within the click, before any event is handled.
    QCOMPARE(ctx().theme().isDark(), !wasDark);
    const QColor after = w_->root()->palette().color(QPalette::Window);
    QVERIFY(after != before);
    const int themeTurns = turnsUntil(
        [&] {
          return others[0].window->ctx().theme().isDark() == !wasDark &&
                 others[1].window->ctx().theme().isDark() == !wasDark;
        },
        30);
    QVERIFY2(themeTurns >= 0, "a window did not follow the theme");
    for (const Other& o : others)
      QCOMPARE(o.window->window->palette().color(QPalette::Window), after);

    waitTask(core().mainSetLocalOption(QStringLiteral("lang"), QString()));
    waitTask(core().mainSetLocalOption(QStringLiteral("theme"), QString()));
    for (WindowContext* c : {&others[0].window->ctx(), &others[1].window->ctx()})
      c->setClock(std::make_unique<SystemClock>());
    clock_ = nullptr;
    ctx().setClock(std::make_unique<SystemClock>());
  }
};

QTEST_MAIN(TestSettingsTabs)
#include "test_settings_tabs.moc"
