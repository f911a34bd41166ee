#include "page_factories.h"

#include <array>

#include "base/debug_print.h"

namespace orvanta {

namespace {

// Filled once at start-up on the UI thread, read by every window of the process.
struct PageFactories {
  std::array<SubWindowPageFactory, kWindowKindCount> subWindow{};
  SettingsPageFactory settings = nullptr;
  AccountPageFactory account = nullptr;
};

PageFactories& pageFactoryTable() {
  static PageFactories table;
  return table;
}

}  // namespace

void registerSubWindowPageFactory(WindowType type, SubWindowPageFactory factory) {
  if (windowKind(type) == nullptr) return;
  pageFactoryTable().subWindow[size_t(windowTypeIndex(type) - 1)] = factory;
}

SubWindowPageFactory subWindowPageFactory(WindowType type) {
  if (windowKind(type) == nullptr) return nullptr;
  return pageFactoryTable().subWindow[size_t(windowTypeIndex(type) - 1)];
}

void registerSettingsPageFactory(SettingsPageFactory factory) {
  pageFactoryTable().settings = factory;
}

void registerAccountPageFactory(AccountPageFactory factory) {
  pageFactoryTable().account = factory;
}

QWidget* makeSettingsPage(WindowContext& context, SettingsTabKey initialPage) {
  if (pageFactoryTable().settings == nullptr) {
    debugPrint(QStringLiteral("no settings page registered"));
    return nullptr;
  }
  return pageFactoryTable().settings(context, initialPage);
}

QWidget* makeAccountPage(WindowContext& context) {
  if (pageFactoryTable().account == nullptr) {
    debugPrint(QStringLiteral("no account page registered"));
    return nullptr;
  }
  return pageFactoryTable().account(context);
}

}  // namespace orvanta
