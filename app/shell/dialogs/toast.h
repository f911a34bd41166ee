// A short text over the window for 3 seconds, on the overlay of the window's root (its navigator
// key); it lets the pointer through. Nothing is shown in a window without that overlay.
#pragma once

#include <QLabel>
#include <QPointF>
#include <QString>
#include <chrono>

#include "context/window_ui.h"

namespace orvanta {

class WindowContext;

class Toast : public QLabel {
  Q_OBJECT
 public:
  Toast(const QString& text, QPointF alignment, QWidget* overlay, bool error = false);

  QPointF alignment() const { return alignment_; }
  bool isError() const { return error_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void place();
  QPointF alignment_;
  bool error_ = false;
};

// Shows text (already translated) as a toast; the toast, or null when the window has no overlay.
Toast* showToast(WindowContext& context, const QString& text,
                 QPointF alignment = kToastDefaultAlignment);
Toast* showToast(WindowContext& context, const QString& text, QPointF alignment,
                 ToastOptions options);
// A spinner over the window for duration; it lets the pointer through.
QWidget* showLoadingOverlay(WindowContext& context, std::chrono::milliseconds duration);

}  // namespace orvanta
