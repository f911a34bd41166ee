// The remote toolbar's buttons: square icon buttons that act at once (IconMenuButton) or open a
// submenu (IconSubmenuButton), the submenu's entries (text, check, radio, nested submenu, any
// widget), the toolbar's colours, and the two helpers that put the remote pointer back under
// the local one around a menu action.
#pragma once

#include <QColor>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "shell/menu/menu_entries.h"
#include "shell/menu/popup_menu.h"

namespace orvanta {

class FFI;

namespace toolbar_theme {
inline const QColor kBlue = QColor::fromRgba(0xFF2C8CFF);
inline const QColor kHoverBlue = QColor::fromRgba(0xFF0071FF);
inline const QColor kInactive = QColor::fromRgba(0xFF424242);
inline const QColor kHoverInactive = QColor::fromRgba(0xFF303030);
inline const QColor kRed = QColor::fromRgba(0xFFFF5252);
inline const QColor kHoverRed = QColor::fromRgba(0xFFF44336);
inline constexpr QMargins kMenuPadding{4, 12, 4, 12};
inline constexpr double kMenuBorderRadius = 5;
inline constexpr double kDividerSpaceToAction = 8;
}  // namespace toolbar_theme

// An SVG asset ("assets/x.svg") at size, every painted pixel in color; empty when unreadable.
QPixmap svgIcon(const QString& asset, QSize size, const QColor& color, qreal devicePixelRatio = 1);

// Resends the last pointer position to the peer (a "mousemove" with no buttons).
void menuDismissCallback(FFI* ffi);
// Every pointer movement over widget stores its position as the session's last pointer position.
void trackPointer(QWidget* widget, FFI* ffi);

class IconMenuButton : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    QString assetName;
    std::function<QWidget*()> icon;
    QString tooltip;  // already translated; empty: none
    QColor color = toolbar_theme::kBlue;
    QColor hoverColor = toolbar_theme::kHoverBlue;
    std::function<void()> onPressed;
    double hMargin = 2;
    double vMargin = 6;
    bool topLevel = true;
    double width = 32;
    // The face's height; a button turned onto a side edge is higher than wide.
    double height = 32;
  };
  explicit IconMenuButton(Options options, QWidget* parent = nullptr);

  const Options& options() const { return options_; }
  bool hover() const { return hover_; }
  QColor currentColor() const { return hover_ ? options_.hoverColor : options_.color; }
  QRect face() const;
  QSize sizeHint() const override;
  void setFaceSize(double width, double height);
  virtual void press();

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  Options options_;
  QWidget* iconWidget_ = nullptr;
  bool hover_ = false;
  // The left button went down on this button: only then does its release press it.
  bool pressed_ = false;
};

class IconSubmenuButton : public IconMenuButton {
  Q_OBJECT
 public:
  using ChildrenGetter = std::function<MenuEntries(IconSubmenuButton&)>;
  IconSubmenuButton(FFI* ffi, ChildrenGetter menuChildrenGetter, QString tooltip, QString svg,
                    std::function<QWidget*()> icon = {}, double width = 32,
                    QMargins menuPadding = toolbar_theme::kMenuPadding, QWidget* parent = nullptr);

  // Opens the submenu next to the button (below it on the top edge, beside it on the side
  // edges); the open menu, or null.
  PopupMenuRoute* openSubmenu();
  // A press opens the submenu, or closes it when open.
  void press() override { openSubmenu(); }
  PopupMenuRoute* submenu() const { return submenu_; }
  // Builds the open submenu again (an entry changed what it shows).
  void rebuildSubmenu();

 private:
  FFI* ffi_;
  ChildrenGetter menuChildrenGetter_;
  QMargins menuPadding_;
  QPointer<PopupMenuRoute> submenu_;
};

namespace toolbar {

// A text entry; without onPressed it is disabled. Activating it resends the pointer position,
// then runs onPressed, and closes the menu.
class MenuButton : public MenuEntryBase {
  Q_OBJECT
 public:
  MenuButton(QString child, std::function<void()> onPressed, FFI* ffi,
             std::function<QWidget*()> trailingIcon = {});
  QList<QWidget*> build(QWidget* context, const MenuConfig& config) override;
  QString child;
  std::function<void()> onPressed;
  std::function<QWidget*()> trailingIcon;

 private:
  FFI* ffi_;
};

// A check entry showing value; without onChanged it is disabled.
class CkbMenuButton : public MenuEntryBase {
  Q_OBJECT
 public:
  CkbMenuButton(QString child, bool value, std::function<void(bool)> onChanged, FFI* ffi);
  QList<QWidget*> build(QWidget* context, const MenuConfig& config) override;
  QString child;
  bool value;
  std::function<void(bool)> onChanged;

 private:
  FFI* ffi_;
};

// A radio entry, chosen when value equals groupValue; without onChanged it is disabled. Only an
// entry that closes the menu resends the pointer position.
class RdoMenuButton : public MenuEntryBase {
  Q_OBJECT
 public:
  RdoMenuButton(QString child, QString value, QString groupValue,
                std::function<void(QString)> onChanged, FFI* ffi, bool closeOnActivate = true);
  QList<QWidget*> build(QWidget* context, const MenuConfig& config) override;
  QString child;
  QString value;
  QString groupValue;
  std::function<void(QString)> onChanged;
  bool closeOnActivate;

 private:
  FFI* ffi_;
};

// A text entry that opens menuChildren beside itself.
class SubmenuButton : public MenuEntryBase {
  Q_OBJECT
 public:
  SubmenuButton(QString child, MenuEntries menuChildren, FFI* ffi);
  QList<QWidget*> build(QWidget* context, const MenuConfig& config) override;
  QString child;
  MenuEntries menuChildren;

 private:
  FFI* ffi_;
};

// Any widget as an entry (the monitor buttons' row).
class WidgetEntry : public MenuEntryBase {
  Q_OBJECT
 public:
  explicit WidgetEntry(std::function<QWidget*()> make) : make_(std::move(make)) {}
  QList<QWidget*> build(QWidget* context, const MenuConfig& config) override;

 private:
  std::function<QWidget*()> make_;
};

}  // namespace toolbar

}  // namespace orvanta
