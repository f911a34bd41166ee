// The settings page: a side list of the tabs this window offers and one page per tab, created
// when first shown and kept while the page lives. Its content blocks itself while a remote
// controller is moving this machine's mouse (unless the settings may not be blocked).
//
// The tab list is computed once per window from the build's switches and built-in options; the
// Account tab shows the edition's account page (sign-in, or the signed-in user). A rebuild of the
// window (a language change) keeps the page and its tab, and shows every text again in the new
// language.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "base/observable.h"
#include "shell/frame/page_factories.h"
#include "shell/frame/refresh_wrapper.h"

class QLabel;
class QStackedWidget;

namespace orvanta {

class RemoteBlock;
class WindowContext;

// The tabs of the settings page, in list order.

// What decides which tabs a build offers.
struct SettingsBuildFlags {
  bool outgoingOnly = false;
  bool incomingOnly = false;
  bool disableSettings = false;
  bool disableAccount = false;
  bool pluginEnabled = false;
  bool hideSecurity = false;  // built-in "hide-security-settings" is "Y"
  bool hideNetwork = false;
  bool hidePrinter = false;
  static SettingsBuildFlags read(WindowContext& context);
};

// The offered tabs in list order: general first and about last, always.
QList<SettingsTabKey> settingsTabKeys(const SettingsBuildFlags& flags);

// One side-list entry: its label (shown through translate) and its page.
struct SettingsTabInfo {
  SettingsTabKey key;
  QString label;
  QString iconName;  // the Material icon's name
};
const SettingsTabInfo& settingsTabInfo(SettingsTabKey key);
// The side list's icon of a tab ("assets/settings/<name>.svg" filled while selected, the
// outlined variant otherwise), drawn in one colour.
QString settingsTabIconAsset(SettingsTabKey key, bool selected);

// The page of one tab.
QWidget* tabPageFactory(WindowContext& context, SettingsTabKey key);

class DesktopSettingPage : public QWidget, public Rebuildable {
  Q_OBJECT
 public:
  explicit DesktopSettingPage(WindowContext& context,
                              SettingsTabKey initialPage = SettingsTabKey::general,
                              QWidget* parent = nullptr);
  ~DesktopSettingPage() override;

  // The tabs this window offers; computed on the first use in the window, never again.
  static const QList<SettingsTabKey>& tabKeys(WindowContext& context);

  SettingsTabKey initialPage() const { return initialPage_; }
  const Observable<SettingsTabKey>& selectedTab() const { return selectedTab_; }
  Observable<bool>& remoteBlock() { return remoteBlock_; }
  // What a click on the tab's side-list entry does; false when the window does not offer it.
  bool select(SettingsTabKey key);
  // The side-list entry of a tab (null when not offered).
  QWidget* sideEntry(SettingsTabKey key) const;
  // The page of a tab, made when first shown (null until then).
  QWidget* tabPage(SettingsTabKey key) const;
  RemoteBlock* block() const { return block_; }
  // The side list's labels again; the tab pages that rebuild themselves do so on their own.
  void rebuild() override;

 private:
  void showIndex(int index);
  void restyleEntries();

  QPointer<WindowContext> context_;
  SettingsTabKey initialPage_;
  QList<SettingsTabKey> keys_;
  Observable<SettingsTabKey> selectedTab_;
  Observable<bool> remoteBlock_{false};
  QStackedWidget* pages_ = nullptr;
  QList<QWidget*> entries_;
  QList<QPointer<QWidget>> made_;
  RemoteBlock* block_ = nullptr;
};

}  // namespace orvanta
