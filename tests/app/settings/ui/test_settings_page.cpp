// The settings page over the stand-in core: which tabs a build offers, the side list, the option
// check box that shows what the store holds (also after a write the store declines), the Security
// tab (lock and unlock, access modes that force what the boxes show without writing, the
// verification radios, Change ID, the whitelist row, the numeric sub-rows) and the Network tab
// with the proxy dialog.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "account/ui/orvanta_conta_page.h"
#include "connection_manager/model/server_model.h"
#include "settings/ui/desktop_setting_page.h"
#include "settings/ui/settings_controls.h"
#include "settings/ui/settings_network_tab.h"
#include "settings/ui/settings_safety_tab.h"
#include "shell/theme/my_theme.h"
#include "shell/widgets/combo_box.h"
#include "shell/widgets/svg_color.h"
#include "shell_fixtures/core_page_window.h"
#include "stand_in_core.h"

using namespace orvanta;
using namespace orvanta::testing;

// QTest::addColumn and QFETCH carry a type through Qt's metatype system, so the option and
// build-flag types used as table columns are declared here. The macro has to stand at global
// scope, outside any namespace or class.
Q_DECLARE_METATYPE(orvanta::BoolOption)

using Keys = QList<SettingsTabKey>;
Q_DECLARE_METATYPE(SettingsBuildFlags)

class TestSettingsPage : public QObject {
  Q_OBJECT

  StandInCore core_;
  // Declared after core_ and so destroyed before it: the window and its pages are gone by the time
  // the core under them goes.
  std::unique_ptr<CorePageWindow> w_;

  // Dereferences w_, so neither this nor the two helpers below may be called before initTestCase
  // has built the window.
  Pendrell& core() { return w_->core(); }
  QString option(const char* key) { return core().mainGetOptionSync(QString::fromLatin1(key)); }
  // Waits for the write to finish, so the line after a call can read the option or build a tab on
  // the new value. The tests pass the empty text to put an option back to "nothing stored".
  void setOption(const char* key, const char* value) {
    waitTask(core().mainSetOption(QString::fromLatin1(key), QString::fromLatin1(value)));
  }

 private slots:
  // The order counts: the settings are written before the core loads them, and the window is built
  // over a core that is already loaded. The refused option is what the "declined" row of the
  // option check box test works with.
  void initTestCase() {
    core_.writeSettings("{\"system\": {\"refused_options\": [\"enable-audio\"]}}");
    QVERIFY(core_.load());
    w_ = makeCorePageWindow(core_);
  }
  // QTest runs this after every test function and after every row of a table. The pages go first,
  // so no tab of the finished test is on show while the settings change back.
  void cleanup() {
    w_->clearPages();
    core_.restoreSettings();
  }

  // -------------------------------------------------------------------------------------------
  void tabList_data() {
    QTest::addColumn<SettingsBuildFlags>("flags");
    QTest::addColumn<Keys>("keys");
    using K = SettingsTabKey;
    // Default flags give seven tabs. The plugin tab is missing because it needs its own switch.
    QTest::newRow("standard") << SettingsBuildFlags{}
                              << Keys{K::general, K::safety,  K::network, K::display,
                                      K::account, K::printer, K::about};
    // The plugin tab goes between Display and Account, not at the end of the list.
    QTest::newRow("plugins") << SettingsBuildFlags{.pluginEnabled = true}
                             << Keys{K::general, K::safety,  K::network, K::display,
                                     K::plugin,  K::account, K::printer, K::about};
    QTest::newRow("outgoing only")
        << SettingsBuildFlags{.outgoingOnly = true}
        << Keys{K::general, K::network, K::display, K::account, K::printer, K::about};
    // Display is dropped, and so is the plugin tab, although pluginEnabled is set: incomingOnly
    // wins over it.
    QTest::newRow("incoming only, plugins")
        << SettingsBuildFlags{.incomingOnly = true, .pluginEnabled = true}
        << Keys{K::general, K::safety, K::network, K::account, K::printer, K::about};
    QTest::newRow("settings disabled")
        << SettingsBuildFlags{.disableSettings = true}
        << Keys{K::general, K::display, K::account, K::printer, K::about};
    // Three hide flags remove three tabs and leave the order of the rest alone.
    QTest::newRow("hidden by built-in options")
        << SettingsBuildFlags{.hideSecurity = true, .hideNetwork = true, .hidePrinter = true}
        << Keys{K::general, K::display, K::account, K::about};
    QTest::newRow("no account") << SettingsBuildFlags{.disableAccount = true}
                                << Keys{K::general, K::safety,  K::network,
                                        K::display, K::printer, K::about};
  }
  void tabList() {
    QFETCH(SettingsBuildFlags, flags);
    QFETCH(Keys, keys);
    // Compares whole lists, so a missing tab, an extra one or a changed order fails the row.
    QCOMPARE(settingsTabKeys(flags), keys);
  }

  void theBuildsSwitchesAreReadOnce() {
    // The last argument is JSON text. An option value is a JSON string and needs its own quotes,
    // while the switch below is a bare JSON true.
    core_.setSetting("builtin", "hide-network-settings", "\"Y\"");
    core_.setSetting("switches", "plugin_feature_is_enabled", "true");
    WindowContext& ctx = w_->ctx();
    // Both settings have to be in place before this call, because its answer is the one the window
    // keeps.
    const Keys first = DesktopSettingPage::tabKeys(ctx);
    QVERIFY(!first.contains(SettingsTabKey::network));
    QVERIFY(first.contains(SettingsTabKey::plugin));
    // A later change of the build's answers leaves the window's list as it was.
    core_.setSetting("builtin", "hide-network-settings", nullptr);
    QCOMPARE(DesktopSettingPage::tabKeys(ctx), first);
    // A tab the window does not offer opens the page on General.
    auto* page = w_->show(new DesktopSettingPage(ctx, SettingsTabKey::network));
    // The network tab was hidden when the list was read, so asking for it falls back to General
    // instead of failing or leaving nothing selected.
    QCOMPARE(page->selectedTab().value(), SettingsTabKey::general);
    QVERIFY(page->sideEntry(SettingsTabKey::network) == nullptr);
    // A click on another entry shows its page; on the selected one nothing changes.
    QTest::mouseClick(page->sideEntry(SettingsTabKey::safety), Qt::LeftButton);
    QCOMPARE(page->selectedTab().value(), SettingsTabKey::safety);
    // A QPointer turns null when its widget is deleted. A plain pointer could match by chance if a
    // rebuilt page landed at the same address, and the last comparison of this test would then
    // prove nothing.
    QPointer<QWidget> safety = page->tabPage(SettingsTabKey::safety);
    QVERIFY(qobject_cast<SafetyTab*>(safety.data()));
    QVERIFY(safety->isVisible());
    QTest::mouseClick(page->sideEntry(SettingsTabKey::safety), Qt::LeftButton);
    QCOMPARE(page->selectedTab().value(), SettingsTabKey::safety);
    // The tab keeps its page while another is shown.
    QTest::mouseClick(page->sideEntry(SettingsTabKey::about), Qt::LeftButton);
    QVERIFY(!safety->isVisible());
    QTest::mouseClick(page->sideEntry(SettingsTabKey::safety), Qt::LeftButton);
    QCOMPARE(page->tabPage(SettingsTabKey::safety), safety.data());
  }

  // Every entry of the side list draws its named icon: a picture (no text glyph), the filled
  // variant in orange while selected and the outlined one in the theme's colour otherwise.
  void sideListDrawsTheNamedIcons() {
    // Counts the pixels that are more than half opaque (alpha above 127). If colour is given, it
    // ends up as the last fully opaque pixel in scan order; translucent edge pixels are left out
    // because their colour is less exact. With no fully opaque pixel, colour stays as it was.
    const auto painted = [](const QPixmap& pixmap, QColor* colour = nullptr) {
      const QImage image = pixmap.toImage();
      int count = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
          if (const QColor c = image.pixelColor(x, y); c.alpha() > 127) {
            ++count;
            if (colour && c.alpha() == 255) *colour = c;
          }
      return count;
    };
    // The two variants of each tab are different pictures that paint a fair part of the box (a
    // missing or broken asset paints nothing).
    for (int k = 0; k <= int(SettingsTabKey::about); ++k) {
      // Walks the enum by number, so it relies on the keys having no gaps and on about being the
      // last one. A key added after about would go unchecked. Unlike the page loop further down,
      // it also covers tabs that this window does not offer.
      const auto key = SettingsTabKey(k);
      QList<QImage> variants;
      for (bool selected : {false, true}) {
        const QString asset = settingsTabIconAsset(key, selected);
        const QPixmap p = svgPicture(asset, QSize(20, 20), QColor(Qt::black), 0, 1);
        // At 20 by 20 there are 400 pixels, so an icon has to paint more than a tenth of its box.
        QVERIFY2(painted(p) > 40, qPrintable(asset));
        variants << p.toImage();
      }
      // QImage compares pixels, so two asset names that lead to the same picture fail here too.
      QVERIFY2(variants[0] != variants[1], qPrintable(settingsTabInfo(key).iconName));
    }
    QCOMPARE(settingsTabIconAsset(SettingsTabKey::about, false),
             QStringLiteral("assets/settings/info_outline.svg"));

    // Built without a tab key, the page starts on General. The loop below counts on that when it
    // expects the accent colour on that one entry.
    auto* page = w_->show(new DesktopSettingPage(w_->ctx()));
    const QColor themeText = MyTheme::currentTheme(page).colorScheme.onSurface;
    for (SettingsTabKey key : DesktopSettingPage::tabKeys(w_->ctx())) {
      QWidget* entry = page->sideEntry(key);
      QVERIFY(entry != nullptr);
      QLabel* icon = entry->findChild<QLabel*>(QStringLiteral("side-icon"));
      QVERIFY(icon != nullptr);
      // An icon font would leave its glyph in the label's text; an empty text shows that the label
      // holds a pixmap.
      QVERIFY(icon->text().isEmpty());
      QColor colour;
      // One call does two jobs: it proves that something is painted and fetches the colour for the
      // comparison below.
      QVERIFY(painted(icon->pixmap(), &colour) > 0);
      const QColor want = key == SettingsTabKey::general ? kavroAccentText(w_->ctx()) : themeText;
      // rgb() leaves the alpha out, so the two colours are compared by red, green and blue alone.
      QCOMPARE(colour.rgb(), want.rgb());
    }
    // Selecting another entry swaps the variants.
    QLabel* general =
        page->sideEntry(SettingsTabKey::general)->findChild<QLabel*>(QStringLiteral("side-icon"));
    // Taken before the click as an image of its own, so it still holds the selected variant after
    // the label gets a new pixmap.
    const QImage before = general->pixmap().toImage();
    QTest::mouseClick(page->sideEntry(SettingsTabKey::about), Qt::LeftButton);
    QVERIFY(general->pixmap().toImage() != before);
  }

  // The Account entry shows the edition's account page (the sign-in while nobody is signed in).
  void accountTabShowsTheAccountPage() {
    WindowContext& ctx = w_->ctx();
    QVERIFY(DesktopSettingPage::tabKeys(ctx).contains(SettingsTabKey::account));
    auto* page = w_->show(new DesktopSettingPage(ctx));
    QTest::mouseClick(page->sideEntry(SettingsTabKey::account), Qt::LeftButton);
    QCOMPARE(page->selectedTab().value(), SettingsTabKey::account);
    auto* account = qobject_cast<OrvantaContaPage*>(page->tabPage(SettingsTabKey::account));
    QVERIFY(account != nullptr);
    QVERIFY(account->isVisible());
    // The page loads first, and authPage() is looked at once carregando() has turned false.
    // Checking earlier would race with the loading.
    QVERIFY(waitUntil([&] { return !account->carregando(); }));
    QVERIFY(account->authPage() != nullptr);
  }

  // -------------------------------------------------------------------------------------------
  void optionCheckBoxShowsWhatTheStoreHolds_data() {
    // Each row describes one click on a box that starts with nothing stored. shownBefore and
    // shownAfter are the state of the tick, and stored is the option's text afterwards. With
    // reverse set, tick and option point in opposite directions.
    QTest::addColumn<BoolOption>("option");
    QTest::addColumn<bool>("reverse");
    QTest::addColumn<bool>("shownBefore");
    QTest::addColumn<bool>("shownAfter");
    QTest::addColumn<QString>("stored");
    // With nothing stored this option counts as on, so the box starts ticked and one click writes
    // "N".
    QTest::newRow("written") << kEnableClipboard << false << true << false << "N";
    // The store declines: the box keeps showing the stored value.
    QTest::newRow("declined") << kEnableAudio << false << true << true << "";
    // Deny LAN discovery: ticked while discovery is off; ticking turns it off.
    QTest::newRow("reversed") << kEnableLanDiscovery << true << false << true << "N";
    // The opposite default: nothing stored means off, so the first click ticks the box and writes
    // "Y".
    QTest::newRow("off by default") << kAllowAutoDisconnect << false << false << true << "Y";
  }
  void optionCheckBoxShowsWhatTheStoreHolds() {
    QFETCH(BoolOption, option);
    const QString key = option.keyText();
    QFETCH(bool, reverse);
    QFETCH(bool, shownBefore);
    QFETCH(bool, shownAfter);
    QFETCH(QString, stored);
    // Clears the option so that the box starts from its default, whatever an earlier test or row
    // left behind.
    waitTask(core().mainSetOption(key, QString()));
    // Collects the values the callback gets. The exact list is compared at the end, so a second
    // call would fail too. In the "reversed" row the box ends up ticked with reverse set, so the
    // list has to be a single false, in line with the stored "N".
    QList<bool> updates;
    auto* box = w_->show(new OptionCheckBox(
        w_->ctx(), OptionCheckBox::Options{.label = key,
                                           .option = option,
                                           .reverse = reverse,
                                           .update = [&updates](bool v) { updates << v; }}));
    QCOMPARE(box->box()->isChecked(), shownBefore);
    // The click goes to the row, not to the box inside it, so this also shows that the whole row
    // reacts.
    QTest::mouseClick(box->row(), Qt::LeftButton);
    // Waits for the callback and not for a new option value: in the "declined" row the stored
    // value does not change, and such a wait would run out.
    QVERIFY(waitUntil([&] { return !updates.isEmpty(); }));
    QCOMPARE(box->box()->isChecked(), shownAfter);
    QCOMPARE(core().mainGetOptionSync(key), stored);
    // update gets the stored value, not the shown one.
    QCOMPARE(updates, QList<bool>{shownAfter != reverse});
    waitTask(core().mainSetOption(key, QString()));
  }

  void fixedAndFakeBoxesIgnoreClicks() {
    // A fixed value overrides the user's choice. "N" has to give a box that is unticked and
    // disabled as well.
    core_.setSetting("fixed", "enable-camera", "\"N\"");
    auto* fixed = w_->show(new OptionCheckBox(
        w_->ctx(), {.label = QStringLiteral("Enable camera"), .option = kEnableCamera}));
    QVERIFY(fixed->fixed());
    QVERIFY(!fixed->box()->isChecked());
    QVERIFY(!fixed->box()->isEnabled());
    QTest::mouseClick(fixed->row(), Qt::LeftButton);
    // Nothing is expected to happen, so there is no condition to wait for. The short pause gives
    // an unwanted change time to show up.
    QTest::qWait(50);
    QVERIFY(!fixed->box()->isChecked());
    // fakeValue sets what the box shows without touching the option. The empty option at the end
    // proves that neither building the box nor clicking it wrote anything.
    auto* fake = w_->show(new OptionCheckBox(w_->ctx(), {.label = QStringLiteral("Enable terminal"),
                                                         .option = kEnableTerminal,
                                                         .fakeValue = false}));
    QVERIFY(!fake->box()->isChecked());
    QTest::mouseClick(fake->row(), Qt::LeftButton);
    QTest::qWait(50);
    QCOMPARE(option("enable-terminal"), QString());
  }

  // -------------------------------------------------------------------------------------------
  void lockedTabUnlocksByAdministrator() {
    // An installed program run without administrator rights is the combination that starts the tab
    // locked.
    core_.setSetting("system", "installed", "true");
    core_.setSetting("system", "super_user", "false");
    auto* tab = w_->show(new SafetyTab(w_->ctx()));
    QVERIFY(tab->locked());
    auto* unlock = newestChild<QPushButton>(tab, QStringLiteral("unlock-button"));
    QVERIFY(unlock != nullptr);
    // Locked: every control is disabled.
    QVERIFY(
        !newestChild<OptionCheckBox>(tab, QStringLiteral("enable-keyboard"))->box()->isEnabled());
    QTest::mouseClick(unlock, Qt::LeftButton);
    QTest::qWait(100);
    QVERIFY(tab->locked());
    core_.setSetting("system", "super_user", "true");
    QTest::mouseClick(unlock, Qt::LeftButton);
    QVERIFY(waitUntil([&] { return !tab->locked(); }));
    // The old button may live on hidden for a while after the tab has rebuilt, so both "gone" and
    // "not visible" count as done.
    QVERIFY(waitUntil([&] {
      return newestChild<QPushButton>(tab, QStringLiteral("unlock-button")) == nullptr ||
             !newestChild<QPushButton>(tab, QStringLiteral("unlock-button"))->isVisible();
    }));
    // Looked up anew and not kept from before the unlock, because the rebuilt tab may hold a new
    // check box.
    QVERIFY(
        newestChild<OptionCheckBox>(tab, QStringLiteral("enable-keyboard"))->box()->isEnabled());
    // Installed: the sharing, connection-window and PIN rows are there.
    for (const char* name : {"share-rdp", "allow-only-conn-window-open", "unlock-pin"})
      QVERIFY2(newestChild(tab, QString::fromLatin1(name)) != nullptr, name);
  }

  // Counterpart of the test above: without the installed setting there is no lock to open, and the
  // three rows that depend on an installation are not built at all.
  void notInstalledHasNoLockAndNoInstalledRows() {
    auto* tab = w_->show(new SafetyTab(w_->ctx()));
    QVERIFY(!tab->locked());
    QVERIFY(newestChild(tab, QStringLiteral("unlock-button")) == nullptr);
    for (const char* name : {"share-rdp", "allow-only-conn-window-open", "unlock-pin"})
      QVERIFY2(newestChild(tab, QString::fromLatin1(name)) == nullptr, name);
  }

  void accessModeForcesWithoutWriting() {
    // A stored "N" makes the three modes tell apart: Screen Share disables the box, Full Access
    // has to show it ticked against the store, and Custom has to bring the unticked state back.
    setOption("enable-keyboard", "N");
    setOption("access-mode", "view");
    auto* tab = w_->show(new SafetyTab(w_->ctx()));
    auto* combo = newestChild<ComboBox>(tab, QStringLiteral("access-mode"));
    // The store holds short codes while the combo shows texts: "view" appears as Screen Share, and
    // "full" further down is Full Access.
    QCOMPARE(combo->shownValue().value(), QStringLiteral("Screen Share"));
    int rows = 0;
    // Picks out the boxes the access mode governs, by object name. Boxes directly inside the
    // password card are skipped, as are LAN discovery and trusted devices, which share the prefix
    // but are not forced.
    for (auto* box : tab->content()->findChildren<OptionCheckBox*>()) {
      if (!box->objectName().startsWith(QLatin1String("enable-")) &&
          box->objectName() != QLatin1String("allow-remote-config-modification"))
        continue;
      if (box->parentWidget()->objectName() == QLatin1String("password-card")) continue;
      if (box->objectName() == QLatin1String("enable-lan-discovery") ||
          box->objectName() == QLatin1String("enable-trusted-devices"))
        continue;
      // The count is compared with a fixed number after the loop. Without it, a filter that
      // matched nothing would pass, since the checks inside would not run. A new permission row
      // changes that number.
      ++rows;
      QVERIFY(!box->box()->isChecked());
      QVERIFY(!box->box()->isEnabled());
    }
    // The privacy-mode row is there: the stand-in has implementations.
    QCOMPARE(rows, 13);
    combo->pick(1);  // Full Access
    QVERIFY(waitUntil([&] { return option("access-mode") == QLatin1String("full"); }));
    // Changing the mode may replace the boxes, so the newest one is fetched on each poll, and it
    // has to be visible before its tick counts.
    QVERIFY(waitUntil([&] {
      auto* b = newestChild<OptionCheckBox>(tab, QStringLiteral("enable-keyboard"));
      return b->isVisible() && b->box()->isChecked();
    }));
    // The combo is fetched again for the same reason; the pointer from above may belong to the
    // content that was replaced.
    newestChild<ComboBox>(tab, QStringLiteral("access-mode"))->pick(0);  // Custom
    // Custom is stored as the empty text and not as a code of its own.
    QVERIFY(waitUntil([&] { return option("access-mode").isEmpty(); }));
    QVERIFY(waitUntil([&] {
      auto* b = newestChild<OptionCheckBox>(tab, QStringLiteral("enable-keyboard"));
      return b->isVisible() && !b->box()->isChecked() && b->box()->isEnabled();
    }));
    // The forced values were never stored.
    QCOMPARE(option("enable-keyboard"), QStringLiteral("N"));
    // This box was forced off and then on, yet its option is still empty, so the forcing went to
    // the display alone.
    QCOMPARE(option("enable-clipboard"), QString());
    setOption("enable-keyboard", "");
  }

  void verificationRadiosAreKeyedByTheirText() {
    QCOMPARE(verificationKeyForText(w_->ctx(), QStringLiteral("Use both passwords")),
             QStringLiteral("use-both-passwords"));
    // The lookup goes from text to key. A key passed in as if it were a text is unknown and gives
    // an empty string.
    QCOMPARE(verificationKeyForText(w_->ctx(), QStringLiteral("use-both-passwords")), QString());
    auto* tab = w_->show(new SafetyTab(w_->ctx()));
    ServerModel& model = w_->ctx().globalFFI()->model<ServerModel>();
    // Refreshes the model now, so the radios reflect the settings before the first click and not
    // at some later poll.
    waitTask(model.updatePasswordModel());
    auto* otp = newestChild<SettingRadio>(tab, QStringLiteral("radio:Use one-time password"));
    QVERIFY(otp != nullptr);
    QTest::mouseClick(otp, Qt::LeftButton);
    QVERIFY(waitUntil(
        [&] { return option("verification-method") == QLatin1String("use-temporary-password"); }));
    // With one-time passwords alone in use, the button for the permanent password stays visible
    // but is disabled. The null check covers the moment in which the card is being rebuilt.
    QVERIFY(waitUntil([&] {
      auto* b = newestChild<QPushButton>(tab, QStringLiteral("set-permanent-password"));
      return b && b->isVisible() && !b->isEnabled();
    }));
    // No permanent password: choosing it opens the dialog; cancelling keeps the method.
    QTest::mouseClick(
        newestChild<SettingRadio>(tab, QStringLiteral("radio:Use permanent password")),
        Qt::LeftButton);
    QVERIFY(w_->waitDialog());
    QTest::mouseClick(w_->button(QStringLiteral("Cancel")), Qt::LeftButton);
    QVERIFY(w_->waitClosed());
    // The dialog opened before anything was written, so cancelling leaves the method chosen
    // earlier in place.
    QCOMPARE(option("verification-method"), QStringLiteral("use-temporary-password"));
    setOption("verification-method", "");
  }

  void changeIdNeedsAConnection() {
    CORE_CONTROL(core_, pendrell_test_set_connect_status)(0);
    auto* tab = w_->show(new SafetyTab(w_->ctx()));
    ServerModel& model = w_->ctx().globalFFI()->model<ServerModel>();
    // Runs the model's poll by hand, so the new status arrives without waiting for the timer.
    waitTask(model.timerCallback());
    // Kept across the status change: the same button has to become enabled in place, without a
    // rebuild of the row.
    QPushButton* button = settingButtonOf(newestChild(tab, QStringLiteral("change-id")));
    QVERIFY(!button->isEnabled());
    CORE_CONTROL(core_, pendrell_test_set_connect_status)(1);
    waitTask(model.timerCallback());
    QVERIFY(waitUntil([&] { return button->isEnabled(); }));
  }

  void whitelistRowAndWarning_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("ticked");
    QTest::newRow("empty") << "" << false;
    // A lone comma holds no entry, so it has to count as an empty list even though the stored text
    // is not empty.
    QTest::newRow("comma") << "," << false;
    QTest::newRow("an entry") << "10.0.0.1" << true;
  }
  void whitelistRowAndWarning() {
    QFETCH(QString, stored);
    QFETCH(bool, ticked);
    waitTask(core().mainSetOption(QStringLiteral("whitelist"), stored));
    auto* tab = w_->show(new SafetyTab(w_->ctx()));
    auto* row = newestChild<SettingCheckRow>(tab, QStringLiteral("whitelist"));
    QCOMPARE(row->box()->isChecked(), ticked);
    // The warning icon comes and goes with the tick: it exists for the row with an entry and is
    // null for the other two.
    QCOMPARE(row->warningIcon() != nullptr, ticked);
    setOption("whitelist", "");
  }

  void numericSubRows() {
    setOption("direct-server", "");
    auto* tab = w_->show(new SafetyTab(w_->ctx()));
    // While direct access is off, the port row does not exist. The click below adds it, so the
    // test polls for it.
    QVERIFY(newestChild(tab, QStringLiteral("direct-access-port")) == nullptr);
    QTest::mouseClick(newestChild<OptionCheckBox>(tab, QStringLiteral("direct-server"))->row(),
                      Qt::LeftButton);
    QVERIFY(waitUntil([&] {
      auto* r = newestChild(tab, QStringLiteral("direct-access-port"));
      return r && r->isVisible();
    }));
    auto* port = newestChild<NumericSubRow>(tab, QStringLiteral("direct-access-port"));
    QCOMPARE(port->field()->text(), QString());
    // The default port is shown as a placeholder only; the field's own text stays empty, which
    // tells "not set" from "set to 21118".
    QCOMPARE(port->field()->placeholderText(), QStringLiteral("21118"));
    // Nothing has been edited yet, so there is nothing to apply.
    QVERIFY(!port->applyButton()->isEnabled());
    // Out of range, leading zero, a letter, and port 0: the field empties.
    for (const char* bad : {"65536", "01", "8a", "0"}) {
      port->field()->clear();
      QTest::keyClicks(port->field(), QString::fromLatin1(bad));
      // keyClicks types one character at a time, so a bad text can be stopped halfway. The check
      // accepts both outcomes, a field shorter than what was typed or an empty one, and the two
      // checks below rule out a leading zero and the bad text itself.
      QVERIFY2(port->field()->text().size() < int(qstrlen(bad)) || port->field()->text().isEmpty(),
               bad);
      QVERIFY2(!port->field()->text().startsWith(QLatin1Char('0')), bad);
      QVERIFY2(port->field()->text() != QLatin1String(bad), bad);
    }
    port->field()->clear();
    // The largest port accepted; one more, 65536, is among the bad texts above.
    QTest::keyClicks(port->field(), QStringLiteral("65535"));
    QCOMPARE(port->field()->text(), QStringLiteral("65535"));
    QVERIFY(port->applyButton()->isEnabled());
    QTest::mouseClick(port->applyButton(), Qt::LeftButton);
    // Checked straight after the click without a wait: the button goes off at once, while the
    // store is polled for on the next line.
    QVERIFY(!port->applyButton()->isEnabled());
    QVERIFY(waitUntil([&] { return option("direct-access-port") == QLatin1String("65535"); }));
    // An emptied field is applied as the empty text.
    QTest::keyClick(port->field(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(port->field(), Qt::Key_Backspace);
    // The empty text differs from the applied "65535", so it counts as a change that can be
    // applied.
    QVERIFY(port->applyButton()->isEnabled());
    QTest::mouseClick(port->applyButton(), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return option("direct-access-port").isEmpty(); }));
    // The timeout accepts 0.
    QVERIFY(isNumericSubRowText(QStringLiteral("0")));
    // Ports need a stricter check than the other numeric rows: 0 is a valid timeout but not a
    // valid port, and 1 is the lowest port accepted.
    QVERIFY(!isPortText(QStringLiteral("0")));
    QVERIFY(isPortText(QStringLiteral("1")));
    // A pattern that ends in a dollar sign can match just before a final newline; this case makes
    // sure the whole text is checked.
    QVERIFY(!isPortText(QStringLiteral("80\n")));
    setOption("direct-server", "");
  }

  // -------------------------------------------------------------------------------------------
  void networkRowsByOptionsAndServer_data() {
    QTest::addColumn<bool>("hideServer");
    QTest::addColumn<bool>("hideProxy");
    QTest::addColumn<bool>("hideWebsocket");
    QTest::addColumn<bool>("publicServer");
    QTest::addColumn<bool>("outgoingOnly");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("dividers");
    // On a public server the TLS fallback and UDP rows are left out. In all five cases the
    // dividers number one less than the rows, and none when there are no rows.
    QTest::newRow("public") << false << false << false << true << false
                            << QStringList{"server", "proxy", "allow-websocket"} << 2;
    QTest::newRow("own server") << false << false << false << false << false
                                << QStringList{"server", "proxy", "allow-websocket",
                                               "allow-insecure-tls-fallback", "disable-udp"}
                                << 4;
    // An outgoing-only build drops the UDP row but keeps the TLS fallback.
    QTest::newRow("own server, outgoing only")
        << false << false << false << false << true
        << QStringList{"server", "proxy", "allow-websocket", "allow-insecure-tls-fallback"} << 3;
    QTest::newRow("websocket only")
        << true << true << false << true << false << QStringList{"allow-websocket"} << 0;
    // The server is the user's own here, yet the TLS fallback and UDP rows are missing too, so
    // hiding the first three rows empties the tab.
    QTest::newRow("all hidden") << true << true << true << false << false << QStringList{} << 0;
  }
  void networkRowsByOptionsAndServer() {
    QFETCH(bool, hideServer);
    QFETCH(bool, hideProxy);
    QFETCH(bool, hideWebsocket);
    QFETCH(bool, publicServer);
    QFETCH(bool, outgoingOnly);
    QFETCH(QStringList, rows);
    QFETCH(int, dividers);
    // Gives the option as a JSON string: "Y" for hidden and an empty string, not a missing value,
    // for shown.
    const auto yes = [](bool on) { return on ? "\"Y\"" : "\"\""; };
    core_.setSetting("builtin", "hide-server-settings", yes(hideServer));
    core_.setSetting("builtin", "hide-proxy-settings", yes(hideProxy));
    core_.setSetting("builtin", "hide-websocket-settings", yes(hideWebsocket));
    core_.setSetting("system", "using_public_server", publicServer ? "true" : "false");
    core_.setSetting("switches", "is_outgoing_only", outgoingOnly ? "true" : "false");
    auto* tab = w_->show(new NetworkTab(w_->ctx()));
    // A fixed pause, because on a public server the dependent rows have to stay away and there is
    // no visible sign to wait for.
    QTest::qWait(150);  // the public-server answer
    QStringList shown;
    // Lists names in the order of this loop, so the comparison proves which rows exist and not how
    // they are arranged.
    for (const char* name :
         {"server", "proxy", "allow-websocket", "allow-insecure-tls-fallback", "disable-udp"})
      if (tab->content()->findChild<QWidget*>(QString::fromLatin1(name))) shown << name;
    QCOMPARE(shown, rows);
    QCOMPARE(tab->content()->findChildren<QWidget*>(QStringLiteral("network-divider")).size(),
             dividers);
    // With no rows the card itself is left out, so the tab does not show an empty frame.
    QCOMPARE(tab->content()->findChild<QWidget*>(QStringLiteral("network-card")) != nullptr,
             !rows.isEmpty());
  }

  void networkSwitchesWrite() {
    core_.setSetting("system", "using_public_server", "false");
    auto* tab = w_->show(new NetworkTab(w_->ctx()));
    QVERIFY(waitUntil([&] { return tab->content()->findChild<QWidget*>("disable-udp"); }));
    // Looks the switch up on each call, because a write may rebuild the rows. The row has to exist
    // when this is called; the callers wait for it first.
    auto sw = [&](const char* row) {
      return tab->content()
          ->findChild<QWidget*>(QString::fromLatin1(row))
          ->findChild<QCheckBox*>(QStringLiteral("network-switch"));
    };
    QVERIFY(waitUntil([&] { return sw("disable-udp")->isVisible(); }));
    sw("disable-udp")->click();
    QVERIFY(waitUntil([&] { return option("disable-udp") == QLatin1String("Y"); }));
    // The second click has to wait until the switch shows the stored "Y". A click on a switch that
    // still looked off would ask for "Y" again.
    QVERIFY(waitUntil([&] {
      return tab->content()->findChild<QWidget*>("disable-udp") && sw("disable-udp")->isChecked();
    }));
    QVERIFY(waitUntil([&] { return sw("disable-udp")->isVisible(); }));
    sw("disable-udp")->click();
    // Switching off writes an explicit "N" and does not clear the option.
    QVERIFY(waitUntil([&] { return option("disable-udp") == QLatin1String("N"); }));
    QVERIFY(waitUntil(
        [&] { return tab->content()->findChild<QWidget*>("allow-websocket") != nullptr; }));
    QVERIFY(waitUntil([&] { return sw("allow-websocket")->isVisible(); }));
    sw("allow-websocket")->click();
    QVERIFY(waitUntil([&] { return option("allow-websocket") == QLatin1String("Y"); }));
    setOption("allow-websocket", "");
    setOption("disable-udp", "");
  }

  // -------------------------------------------------------------------------------------------
  void proxyTestAddress_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("tested");
    QTest::newRow("no scheme") << "proxy.example:1080"
                               << "proxy.example:1080";
    QTest::newRow("scheme") << "socks5://proxy.example:1080"
                            << "proxy.example:1080";
    // The part after the first "://" is taken and cut at the next one: the text splits into
    // "http", "a.example" and "b", and the middle part is the result.
    QTest::newRow("two schemes") << "http://a.example://b"
                                 << "a.example";
  }
  void proxyTestAddress() {
    QFETCH(QString, address);
    QFETCH(QString, tested);
    // The qualified name is needed: inside the class, proxyTestAddress means this test method,
    // which hides the free function.
    QCOMPARE(orvanta::proxyTestAddress(address), tested);
  }

  void proxyDialogTestsThenStores() {
    // Starts from an empty proxy, so the check after the rejected address can tell that nothing
    // was stored.
    waitTask(core().mainSetSocks(QString(), QString(), QString()));
    changeSocks5Proxy(w_->ctx());
    QVERIFY(w_->waitDialog());
    auto* address = w_->dialog()->findChild<QLineEdit*>(QStringLiteral("proxy-address"));
    auto* user = w_->dialog()->findChild<QLineEdit*>(QStringLiteral("proxy-username"));
    auto* password = w_->dialog()->findChild<QLineEdit*>(QStringLiteral("proxy-password"));
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QCOMPARE(password->maxLength(), 128);
    // The eye shows the password and hides it again.
    auto* eye = password->findChild<QAction*>(QStringLiteral("proxy-eye"));
    eye->trigger();
    QCOMPARE(password->echoMode(), QLineEdit::Normal);
    eye->trigger();
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    // The blank inside the host name makes the address invalid. Blanks around it are a different
    // matter and are trimmed, as the second attempt shows.
    address->setText(QStringLiteral("socks5://bad host:1080"));
    QTest::mouseClick(w_->button(QStringLiteral("OK")), Qt::LeftButton);
    // The answer to the test comes later, so the visible labels are polled for the error text. The
    // dialog stays open and is used again below.
    QVERIFY(waitUntil([&] {
      for (auto* l : w_->dialog()->findChildren<QLabel*>())
        if (l->isVisible() && l->text() == QLatin1String("The server address is not valid"))
          return true;
      return false;
    }));
    QCOMPARE(waitTask(core().mainGetSocks()), (QStringList{"", "", ""}));
    // Address and user name are typed with blanks around them and have to be stored without them.
    address->setText(QStringLiteral(" socks5://proxy.example:1080 "));
    user->setText(QStringLiteral(" me "));
    password->setText(QStringLiteral("pw"));
    // Return has to do the same as the OK button: test the address, store the values and close the
    // dialog.
    QTest::keyClick(w_->dialog(), Qt::Key_Return);
    QVERIFY(w_->waitClosed());
    QCOMPARE(waitTask(core().mainGetSocks()),
             (QStringList{"socks5://proxy.example:1080", "me", "pw"}));
    // Opened again, the fields show what is stored.
    changeSocks5Proxy(w_->ctx());
    QVERIFY(w_->waitDialog());
    QCOMPARE(w_->dialog()->findChild<QLineEdit*>(QStringLiteral("proxy-address"))->text(),
             QStringLiteral("socks5://proxy.example:1080"));
    // Closes the dialog without OK, so that it does not stay open over the next test.
    w_->dismissAll();
    QVERIFY(w_->waitClosed());
    waitTask(core().mainSetSocks(QString(), QString(), QString()));
  }

  void fixedProxyIsReadOnly() {
    core_.setSetting("fixed", "proxy-url", "\"socks5://fixed.example:1080\"");
    changeSocks5Proxy(w_->ctx());
    QVERIFY(w_->waitDialog());
    // Without an OK button nothing can be stored; the dialog can just be looked at and cancelled.
    QVERIFY(w_->button(QStringLiteral("OK")) == nullptr);
    QVERIFY(w_->button(QStringLiteral("Cancel")) != nullptr);
    QVERIFY(!w_->dialog()->findChild<QLineEdit*>(QStringLiteral("proxy-address"))->isEnabled());
  }
};

// Provides main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestSettingsPage)
#include "test_settings_page.moc"
