// The pages that the shell shows but a feature makes: each sub-window kind's tab page, the
// settings page and the account page. Each feature registers its own when the module loads (a
// constant of its page's file initialised with the registration, as the features' session parts
// are registered); the shell asks here, so that it needs no feature's header.
//   [[maybe_unused]] const bool kRegistered =
//       registerSubWindowPageFactory(WindowType::Terminal, &makeTerminalTabPage);
#pragma once

#include <QVariantMap>

#include "context/window_kinds.h"

class QWidget;

namespace orvanta {

class SubWindowTabPage;
class WindowContext;

// The settings page's tabs, in the side list's order.
enum class SettingsTabKey { general, safety, network, display, plugin, account, printer, about };

// A new, unstarted tab page of a kind for the window's start parameters.
using SubWindowPageFactory = SubWindowTabPage* (*)(WindowContext& context, QVariantMap params);
// The settings page, opened on initialPage.
using SettingsPageFactory = QWidget* (*)(WindowContext& context, SettingsTabKey initialPage);
// The account page.
using AccountPageFactory = QWidget* (*)(WindowContext& context);

// Registering again replaces the factory; Main and Unknown take none. Each answers true.
bool registerSubWindowPageFactory(WindowType type, SubWindowPageFactory factory);
// The page factory of a sub-window kind; null for Main, Unknown and a kind not registered.
SubWindowPageFactory subWindowPageFactory(WindowType type);

bool registerSettingsPageFactory(SettingsPageFactory factory);
bool registerAccountPageFactory(AccountPageFactory factory);
// The pages, or null when their feature has not registered them (logged).
QWidget* makeSettingsPage(WindowContext& context, SettingsTabKey initialPage);
QWidget* makeAccountPage(WindowContext& context);

}  // namespace orvanta
