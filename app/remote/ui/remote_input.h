// The widgets that hand a session view's input to its input model: RawKeyFocusScope takes the
// keyboard focus and passes every key to the model (no key leaves the view);
// RawPointerMouseRegion passes every press, move, release, hover, wheel step and trackpad gesture
// over the remote image; CameraRawPointerMouseRegion only lets the canvas follow the pointer.
#pragma once

#include <QCursor>
#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "remote/model/input_types.h"

namespace orvanta {

class InputModel;

class RawKeyFocusScope : public QWidget {
  Q_OBJECT
 public:
  using FocusChange = std::function<void(bool focused)>;
  RawKeyFocusScope(InputModel& model, QWidget* child, FocusChange onFocusChange,
                   QWidget* parent = nullptr);

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  // Tab and Backtab are keys for the peer, not focus moves.
  bool focusNextPrevChild(bool next) override;

 private:
  QPointer<InputModel> model_;
  FocusChange onFocusChange_;
};

// The callbacks the session page gives a pointer region.
struct PointerRegionCallbacks {
  std::function<void()> onEnter;
  // With the last position seen in the region, in window coordinates.
  std::function<void(QPointF lastPosition)> onExit;
  std::function<void(const PointerInput&)> onPointerDown;
};

class RawPointerMouseRegion : public QWidget {
  Q_OBJECT
 public:
  RawPointerMouseRegion(InputModel& model, QWidget* child, PointerRegionCallbacks callbacks,
                        std::optional<QCursor> cursor = std::nullopt, QWidget* parent = nullptr);
  ~RawPointerMouseRegion() override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool event(QEvent* event) override;

 private:
  class DirectMoves;

  void pointer(QMouseEvent* event);
  void updateCursor();

  QPointer<InputModel> model_;
  PointerRegionCallbacks callbacks_;
  std::optional<QCursor> cursor_;
  QPointF lastPosition_;
  DirectMoves* direct_ = nullptr;
};

class CameraRawPointerMouseRegion : public QWidget {
  Q_OBJECT
 public:
  CameraRawPointerMouseRegion(InputModel& model, QWidget* child, PointerRegionCallbacks callbacks,
                              QWidget* parent = nullptr);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QPointer<InputModel> model_;
  PointerRegionCallbacks callbacks_;
  QPointF lastPosition_;
};

}  // namespace orvanta
