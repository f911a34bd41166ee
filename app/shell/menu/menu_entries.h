// Menu entries: a description of a menu (buttons, checkboxes, dividers) that builds the popup
// menu's items in one dense look. Callers make the entry list anew each time a menu opens and
// turn it into items by concatenating the entries' builds in order (buildMenuItems).
#pragma once

#include <qcoro/qcorotask.h>
#include <QColor>
#include <QFont>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/observable.h"
#include "base/tied_task.h"

namespace orvanta {

// The style every entry's build gets.
struct MenuConfig {
  double height = 20;  // carried; rows are a fixed 20 px
  double dividerHeight = 12;
  std::optional<double> boxWidth;
  QColor commonColor = QColor::fromRgba(0xFF2C8CFF);
};

// A label's look: size, weight and colour (none: the theme's).
struct MenuTextStyle {
  double size = 14;
  int weight = 400;
  std::optional<QColor> color;
  bool operator==(const MenuTextStyle&) const = default;
  void applyTo(QWidget* label) const;
};

class MenuEntryBase : public QObject {
  Q_OBJECT
 public:
  explicit MenuEntryBase(QObject* parent = nullptr) : QObject(parent) {}

  bool dismissOnClicked = false;
  std::function<void()> dismissCallback;
  // Absent: enabled.
  std::shared_ptr<Observable<bool>> enabled;

  // The menu items that show this entry; context is a widget of the window the menu opens in.
  virtual QList<QWidget*> build(QWidget* context, const MenuConfig& config) = 0;
  // 14 px, weight 400, the theme's text colour.
  static MenuTextStyle enabledStyle(const QWidget* context);
  // Grey, 14 px, weight 400.
  static MenuTextStyle disabledStyle();
};

using MenuEntries = std::vector<std::shared_ptr<MenuEntryBase>>;

// The items of all entries, in order.
QList<QWidget*> buildMenuItems(const MenuEntries& entries, QWidget* context,
                               const MenuConfig& config);
// Opens the entries as a menu at anchor (window coordinates of context's window); the menu
// keeps the entries alive while it is open.
class PopupMenuRoute;
PopupMenuRoute* showEntriesMenu(QWidget* context, const QRectF& anchor, MenuEntries entries,
                                const MenuConfig& config = {});

class MenuEntryButton : public MenuEntryBase {
  Q_OBJECT
 public:
  using ChildBuilder = std::function<QWidget*(const MenuTextStyle&)>;
  MenuEntryButton(ChildBuilder childBuilder, std::function<void()> proc,
                  std::optional<QMargins> padding = std::nullopt, bool dismissOnClicked = false,
                  std::function<void()> dismissCallback = {},
                  std::shared_ptr<Observable<bool>> enabled = nullptr);
  // A button whose child is a text label.
  static std::shared_ptr<MenuEntryButton> text(const QString& text, std::function<void()> proc,
                                               bool dismissOnClicked = true);

  QList<QWidget*> build(QWidget* context, const MenuConfig& config) override;

  ChildBuilder childBuilder;
  std::function<void()> proc;
  std::optional<QMargins> padding;
};

enum class SwitchType { sswitch, scheckbox };

class MenuEntrySwitchBase : public MenuEntryBase {
  Q_OBJECT
 public:
  MenuEntrySwitchBase(QString text, std::optional<QMargins> padding, bool dismissOnClicked,
                      std::shared_ptr<Observable<bool>> enabled);

  SwitchType switchType = SwitchType::scheckbox;
  QString text;
  std::optional<QMargins> padding;
  std::shared_ptr<Observable<MenuTextStyle>> textStyle;

  virtual Observable<bool>& curOption() = 0;
  virtual QCoro::Task<void> setOption(std::optional<bool> value) = 0;
  bool isEnabled() const;
  // Closes the menu (when dismissOnClicked), then runs dismissCallback.
  void tryPop(QWidget* context);
  QList<QWidget*> build(QWidget* context, const MenuConfig& config) override;
};

class MenuEntrySwitch : public MenuEntrySwitchBase {
  Q_OBJECT
 public:
  using Getter = std::function<QCoro::Task<bool>()>;
  using Setter = std::function<QCoro::Task<void>(bool)>;
  // Starts reading getter at once; the box shows false until the answer.
  MenuEntrySwitch(Getter getter, Setter setter, QString text, bool dismissOnClicked = false,
                  std::shared_ptr<Observable<bool>> enabled = nullptr,
                  std::optional<QMargins> padding = std::nullopt);

  Observable<bool>& curOption() override { return curOption_; }
  // Stores value through the setter, then shows what the getter reads back.
  QCoro::Task<void> setOption(std::optional<bool> value) override;

 private:
  TiedTask<void> readOption();
  TiedTask<void> writeOption(bool value);
  Getter getter_;
  Setter setter_;
  Observable<bool> curOption_{false};
};

class MenuEntryDivider : public MenuEntryBase {
  Q_OBJECT
 public:
  using MenuEntryBase::MenuEntryBase;
  QList<QWidget*> build(QWidget* context, const MenuConfig& config) override;
};

}  // namespace orvanta
