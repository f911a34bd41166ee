/*
 * Keeps one table of window roles and answers lookups into it by tab type, by engine role or by
 * window context. The process windows' rows are constants, and the rest are made from
 * windowKinds() when the table is first asked for. Lookups hand out references and pointers into
 * that single vector, which stay valid because nothing here changes it once built.
 */
#include "context/window_roles.h"

#include <vector>

#include "context/window_context.h"

namespace orvanta {

namespace {

constexpr WindowRole kMainRole{.tabType = DesktopTabType::main,
                               .desktopType = DesktopType::main,
                               .name = "main",
                               .processWindow = true,
                               .homeStrip = true,
                               .darkTitleBar = true,
                               .translatesTabLabels = true,
                               .hidesLoneTab = true,
                               .keepsMainFrame = true,
                               .leadsThemeAndLanguage = true,
                               .listensForKeys = true};
constexpr WindowRole kCmRole{.tabType = DesktopTabType::cm,
                             .desktopType = DesktopType::cm,
                             .name = "cm",
                             .processWindow = true,
                             .offersDropDown = true,
                             .managesConnections = true};
constexpr WindowRole kInstallRole{.tabType = DesktopTabType::install,
                                  .desktopType = std::nullopt,
                                  .name = "install",
                                  .processWindow = true,
                                  .homeStrip = true,
                                  .hidesItsTabs = true};

// A kind's role: its types and what its row says of its strip; the rest is the process
// windows' alone.
WindowRole kindRole(const WindowKind& kind) {
  // The row points at the kind itself, so the kinds must outlive the table. Flags not named here
  // keep their false defaults.
  return WindowRole{.tabType = kind.tabType,
                    .desktopType = kind.desktopType,
                    .name = kind.name,
                    .kind = &kind,
                    .offersDropDown = kind.offersDropDown};
}

const std::vector<WindowRole>& roleTable() {
  static const std::vector<WindowRole> roles = [] {
    // The main row has to come first: roleOf(DesktopTabType) falls back to front().
    std::vector<WindowRole> rows{kMainRole, kCmRole, kInstallRole};
    for (const WindowKind& kind : windowKinds()) rows.push_back(kindRole(kind));
    return rows;
  }();
  return roles;
}

}  // namespace

std::span<const WindowRole> windowRoles() {
  return roleTable();
}

const WindowRole& roleOf(DesktopTabType tabType) {
  for (const WindowRole& role : roleTable())
    if (role.tabType == tabType) return role;
  // Every tab type has its row (the table test holds it); the main row is the fallback.
  return roleTable().front();
}

const WindowRole* roleOf(std::optional<DesktopType> desktopType) {
  // Two empty optionals compare equal, so without this test an empty desktopType would match the
  // install row instead of giving null.
  if (!desktopType) return nullptr;
  for (const WindowRole& role : roleTable())
    if (role.desktopType == desktopType) return &role;
  return nullptr;
}

const WindowRole* roleOf(const WindowContext& context) {
  return roleOf(context.currentDesktopType());
}

}  // namespace orvanta
