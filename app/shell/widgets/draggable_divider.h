// A thin vertical line that reports horizontal drags: the file list's header puts one between
// two columns and moves the border between them by each reported distance.
#pragma once

#include <QColor>
#include <QMargins>
#include <QWidget>
#include <functional>

namespace orvanta {

class DraggableDivider : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    Qt::Orientation axis = Qt::Vertical;
    int thickness = 1;
    QColor color = QColor::fromRgba(0xC8B1AFAF);
    // Gets the signed horizontal distance of one pointer move, in logical pixels.
    std::function<void(double dx)> onPointerMove;
    QMargins padding;
  };
  explicit DraggableDivider(Options options, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  Options options_;
  bool dragging_ = false;
  double lastX_ = 0;
};

}  // namespace orvanta
