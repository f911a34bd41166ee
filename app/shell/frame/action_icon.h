// The square icon buttons of the title bar: ActionIcon (the window buttons, the drop-down of
// hidden tabs, the settings icon, the add buttons) and AddButton, which brings the main window
// to the front for a new connection.
#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "shell/frame/tabbar_glyphs.h"

namespace orvanta {

class WindowContext;

class ActionIcon : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    // Tooltip, a translation key; none: no tooltip text.
    std::optional<QString> message;
    TabbarGlyph icon = TabbarGlyph::close;
    // Without it the button is a static grey glyph.
    std::function<void()> onTap;
    std::function<void(QPoint globalPosition)> onTapDown;
    bool isClose = false;
    double iconSize = 12;
    double boxSize = 27;
  };

  explicit ActionIcon(Options options, QWidget* parent = nullptr);

  const Options& options() const { return options_; }
  bool hovered() const { return hover_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  Options options_;
  bool hover_ = false;
  bool pressed_ = false;
};

// "New Connection": asks the main window to come to the front.
ActionIcon* makeAddButton(WindowContext& context, QWidget* parent = nullptr);

}  // namespace orvanta
