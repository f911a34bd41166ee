/*
 * Keeps one process-wide table of function pointers through which the shell makes pages whose
 * classes it never sees. Features write their entries while the module loads; windows later look
 * up a sub-window factory here, or have the settings and account pages made directly. Nothing
 * locks the table, so registration has to be over before windows read it.
 */
#include "page_factories.h"

#include <array>

#include "base/debug_print.h"

namespace orvanta {

namespace {

// Filled while the module loads (before any window), read by every window of the process; made
// on first use, whichever feature's file registers first.
struct PageFactories {
  // The slot is the type's index minus one, so index 1 lands in slot 0. The empty braces leave
  // unregistered slots null.
  std::array<SubWindowPageFactory, kWindowKindCount> subWindow{};
  SettingsPageFactory settings = nullptr;
  AccountPageFactory account = nullptr;
};

PageFactories& pageFactoryTable() {
  static PageFactories table;
  return table;
}

}  // namespace

bool registerSubWindowPageFactory(WindowType type, SubWindowPageFactory factory) {
  // A type without a window kind is ignored, yet the answer is still true. The check also keeps
  // such a type's index out of the subtraction below.
  if (windowKind(type) != nullptr)
    pageFactoryTable().subWindow[size_t(windowTypeIndex(type) - 1)] = factory;
  return true;
}

SubWindowPageFactory subWindowPageFactory(WindowType type) {
  if (windowKind(type) == nullptr) return nullptr;
  return pageFactoryTable().subWindow[size_t(windowTypeIndex(type) - 1)];
}

bool registerSettingsPageFactory(SettingsPageFactory factory) {
  pageFactoryTable().settings = factory;
  return true;
}

bool registerAccountPageFactory(AccountPageFactory factory) {
  pageFactoryTable().account = factory;
  return true;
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
