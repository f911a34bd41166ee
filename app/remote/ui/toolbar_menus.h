// The remote toolbar's Control, Display and Keyboard menus: each turns the menu model's records
// into toolbar entries when its button opens it. Sections that wait for the core show once their
// answer is there.
#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>

#include "session/peer_info.h"
#include "shell/menu/menu_entries.h"

namespace orvanta {

class FFI;

// An entry whose entries come later: it shows nothing until make's answer is there, then those
// entries in its place (the open menu grows to fit).
class AsyncEntries : public MenuEntryBase {
  Q_OBJECT
 public:
  // make gets the widget the menu opens from (its toolbar button).
  explicit AsyncEntries(std::function<QCoro::Task<MenuEntries>(QWidget*)> make)
      : make_(std::move(make)) {}
  QList<QWidget*> build(QWidget* context, const MenuConfig& config) override;

 private:
  std::function<QCoro::Task<MenuEntries>(QWidget*)> make_;
};

MenuEntries controlMenuEntries(FFI& ffi);
MenuEntries displayMenuEntries(FFI& ffi);
MenuEntries keyboardMenuEntries(FFI& ffi);

// --- Resolutions -----------------------------------------------------------------------------

// A custom width or height: 1 to 9999 (four digits; 0 is no size).
inline constexpr int kMaxCustomResolution = 9999;
// The size a choice asks for: "WxH", or "custom" with the two typed fields; none when it does
// not parse or a side is out of range.
std::optional<Resolution> resolutionOfChoice(const QString& choice, const QString& customWidth,
                                             const QString& customHeight);
// The display rectangle scaled down by the display's scale (above 1).
std::optional<QRectF> scaledDisplayRect(const std::optional<EdgeRect>& rect, double scale);
// The local resolution that fits: itself for a virtual display, else the supported one of the same
// size.
std::optional<Resolution> bestFitResolution(const std::optional<Resolution>& local, bool isVirtual,
                                            const QList<Resolution>& supported);

}  // namespace orvanta
