// The hover icon button of the desktop widgets: a rounded box (radius 8) in color, hoverColor
// while hovered, around an icon, with a tooltip shown after 300 ms.
#pragma once

#include <QColor>
#include <QMargins>
#include <QWidget>
#include <functional>

namespace orvanta {

class MenuButton : public QWidget {
  Q_OBJECT
 public:
  MenuButton(std::function<void()> onPressed, QColor color, QColor hoverColor, QWidget* icon,
             QString tooltip, QMargins padding = {}, QWidget* parent = nullptr);

  bool hover() const { return hover_; }
  QColor currentColor() const { return hover_ ? hoverColor_ : color_; }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<void()> onPressed_;
  QColor color_;
  QColor hoverColor_;
  QMargins padding_;
  bool hover_ = false;
};

}  // namespace orvanta
