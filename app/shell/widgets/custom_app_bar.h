// A bar that hands drag movements over its child to a callback (the floating chat window is
// dragged by it). Preferred height 56, any width.
#pragma once

#include <QPointF>
#include <QWidget>
#include <functional>

namespace orvanta {

class CustomAppBar : public QWidget {
  Q_OBJECT
 public:
  using PanUpdate = std::function<void(QPointF delta)>;
  CustomAppBar(PanUpdate onPanUpdate, QWidget* child, QWidget* parent = nullptr);

  QSize sizeHint() const override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void handlePointer(QEvent* event);

  PanUpdate onPanUpdate_;
  bool dragging_ = false;
  QPointF last_;
};

}  // namespace orvanta
