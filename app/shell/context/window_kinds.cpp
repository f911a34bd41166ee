/*
 * Keeps a compile-time table with one row per window kind and answers lookups by type or by index
 * from it. A type's numeric value is its row number plus one, so the list behind the table must
 * stay in the order of the enum values.
 */
#include "shell/context/window_kinds.h"

#include <array>

#include "shell/context/window_calls.h"

namespace orvanta {

namespace {

#define ORVANTA_KIND_ROW(type, role, tab, appType, titleWord, method, showsScreen, factory) \
  WindowKind{WindowType::type, DesktopType::role, DesktopTabType::tab,  #type,              \
             appType,          titleWord,         calls::method::kName, showsScreen},
constexpr std::array kKinds{ORVANTA_WINDOW_KINDS(ORVANTA_KIND_ROW)};
#undef ORVANTA_KIND_ROW

constexpr int kKindCount = int(kKinds.size());
static_assert(kKindCount == kWindowKindCount);

}  // namespace

std::span<const WindowKind> windowKinds() {
  return kKinds;
}

const WindowKind* windowKind(WindowType type) {
  // Value 1 maps to row 0; a type outside 1 to kKindCount has no row and gives null.
  const int index = static_cast<int>(type);
  if (index < 1 || index > kKindCount) return nullptr;
  return &kKinds[size_t(index - 1)];
}

QString newSessionMethod(WindowType type) {
  const WindowKind* kind = windowKind(type);
  return kind != nullptr ? QString::fromLatin1(kind->newSessionMethod) : QString();
}

WindowType windowTypeFromIndex(int index) {
  // Index 0 passes here although it has no row in the table.
  if (index < 0 || index > kKindCount) return WindowType::Unknown;
  return static_cast<WindowType>(index);
}

int windowTypeIndex(WindowType type) {
  return static_cast<int>(type);
}

QString windowTypeName(WindowType type) {
  // Main is named here, ahead of the table lookup.
  if (type == WindowType::Main) return QStringLiteral("Main");
  const WindowKind* kind = windowKind(type);
  return kind != nullptr ? QString::fromLatin1(kind->name) : QStringLiteral("Unknown");
}

QString windowTypeText(WindowType type) {
  return QStringLiteral("WindowType.") + windowTypeName(type);
}

}  // namespace orvanta
