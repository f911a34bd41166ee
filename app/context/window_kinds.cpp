/*
 * Builds the table of sub-window kinds as constant data and answers lookups in it by type, role,
 * tab type or link word. The rows come from the same macro list as the enumerations, so a kind's
 * type value is its row position plus one. Direct lookup and the index conversions rest on that
 * order, while the other lookups walk the rows. Compile-time checks guard the row count and the
 * flag columns.
 */
#include "context/window_kinds.h"

#include <array>

namespace orvanta {

namespace {

// The parameters' names differ from the members': a designator is not expanded.
#define ORVANTA_KIND_ROW(type, role, tab, app, title, method, screen, icon, close, dropDown,    \
                         addButton, dark, errorCloses, optional, selfShown, lastFrame, connect, \
                         start, word)                                                           \
  WindowKind{.windowType = WindowType::type,                                                    \
             .desktopType = DesktopType::role,                                                  \
             .tabType = DesktopTabType::tab,                                                    \
             .name = #type,                                                                     \
             .appType = app,                                                                    \
             .titleWord = title,                                                                \
             .newSessionMethod = method,                                                        \
             .showsScreen = screen,                                                             \
             .tabIcon = KindTabIcon::icon,                                                      \
             .tabClose = KindTabClose::close,                                                   \
             .offersDropDown = dropDown,                                                        \
             .hasAddButton = addButton,                                                         \
             .darkPages = dark,                                                                 \
             .closesOnError = errorCloses,                                                      \
             .tabsOptional = optional,                                                          \
             .showsItself = selfShown,                                                          \
             .keepsLastFrameOnly = lastFrame,                                                   \
             .connectFlag = ORVANTA_KIND_FLAG_NAME_##connect,                                   \
             .startFlag = ORVANTA_KIND_FLAG_NAME_##start,                                       \
             .linkWord = word},
// Each row expands to one WindowKind with a trailing comma, and the array takes its length from
// them. A flag column is pasted onto a macro name, so flag(isTerminal) becomes the text
// "isTerminal" and noFlag becomes null.
constexpr std::array kKinds{ORVANTA_WINDOW_KINDS(ORVANTA_KIND_ROW)};
#undef ORVANTA_KIND_ROW

constexpr int kKindCount = int(kKinds.size());
// The header counts the rows on its own, and the two counts must agree.
static_assert(kKindCount == kWindowKindCount);

// One kind, and only one, is asked for without a flag, in connect requests and at the core alike.
constexpr bool oneDefaultKind() {
  int connectless = 0;
  for (const WindowKind& kind : kKinds) {
    // A row must have both flags or neither; a mixed row fails the check.
    if ((kind.connectFlag == nullptr) != (kind.startFlag == nullptr)) return false;
    connectless += kind.connectFlag == nullptr ? 1 : 0;
  }
  return connectless == 1;
}
// Giving a second row noFlag, or taking it from the only one, stops the build here.
// defaultWindowKind relies on this.
static_assert(oneDefaultKind());

}  // namespace

std::span<const WindowKind> windowKinds() {
  return kKinds;
}

const WindowKind* windowKind(WindowType type) {
  const int index = static_cast<int>(type);
  // RemoteDesktop is 1 and reads row 0, Terminal is 5 and reads row 4. Main at 0 and Unknown at 6
  // fall outside and give null, so callers must test the result.
  if (index < 1 || index > kKindCount) return nullptr;
  return &kKinds[size_t(index - 1)];
}

const WindowKind* windowKindOfRole(std::optional<DesktopType> role) {
  if (!role) return nullptr;
  // The roles are distinct enumerators, so at most one row matches.
  for (const WindowKind& kind : kKinds)
    if (kind.desktopType == *role) return &kind;
  return nullptr;
}

const WindowKind* windowKindOfTabs(DesktopTabType tabType) {
  for (const WindowKind& kind : kKinds)
    if (kind.tabType == tabType) return &kind;
  return nullptr;
}

QString newSessionMethod(WindowType type) {
  const WindowKind* kind = windowKind(type);
  // Terminal has a row but an empty method, so it also gives an empty string.
  return kind != nullptr ? QString::fromLatin1(kind->newSessionMethod) : QString();
}

WindowType defaultWindowKind() {
  for (const WindowKind& kind : kKinds)
    if (kind.connectFlag == nullptr) return kind.windowType;
  // Not reached with a table that passes the check above; it completes the function for the
  // compiler.
  return WindowType::Unknown;
}

const WindowKind* windowKindOfLinkArgument(const QString& argument) {
  if (!argument.startsWith(QLatin1String("--"))) return nullptr;
  // A view into the argument, without a copy. The whole word must match, case included:
  // "--terminal" finds Terminal, "--terminal-admin" finds nothing.
  const QStringView word = QStringView(argument).mid(2);
  for (const WindowKind& kind : kKinds)
    if (word == QLatin1String(kind.linkWord)) return &kind;
  return nullptr;
}

WindowType windowTypeFromIndex(int index) {
  if (index < 0 || index > kKindCount) return WindowType::Unknown;
  // The enumerators run without gaps from Main at 0, so the cast gives a named value for each
  // index let through.
  return static_cast<WindowType>(index);
}

int windowTypeIndex(WindowType type) {
  // Unknown gives the number after the last kind, which windowTypeFromIndex turns back into
  // Unknown.
  return static_cast<int>(type);
}

QString windowTypeName(WindowType type) {
  // Main has no row, so its name is written here. The names end up in stored frame keys, and
  // renaming one orphans the frames saved under it.
  if (type == WindowType::Main) return QStringLiteral("Main");
  const WindowKind* kind = windowKind(type);
  return kind != nullptr ? QString::fromLatin1(kind->name) : QStringLiteral("Unknown");
}

QString windowTypeText(WindowType type) {
  return QStringLiteral("WindowType.") + windowTypeName(type);
}

}  // namespace orvanta
