/*
 * Lays a thin line over the top edge of a window's content on Windows 10, and passes the resizable
 * flag on to the main window's control. The line listens to the full-screen and maximized flags of
 * StateGlobal itself, while the wrapper around the content gives it its place and width.
 */
#include "shell/frame/window_border.h"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include "base/spawn.h"
#include "context/main_window_control.h"
#include "context/state_global.h"
#include "context/window_context.h"
#include "shell/theme/my_theme.h"

namespace orvanta {

namespace {

// The line across the top of a window's content on Windows 10, hidden while the window is full
// screen or maximized.
class WindowBorderLine : public QWidget {
 public:
  WindowBorderLine(WindowContext& context, QWidget* parent) : QWidget(parent), context_(&context) {
    // The line lies over the content and would otherwise take the clicks meant for the pixels
    // beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    StateGlobal& state = context.stateGlobal();
    connect(&state.fullscreen(), &ObservableBase::changed, this, &WindowBorderLine::refresh);
    connect(&state.isMaximized(), &ObservableBase::changed, this, &WindowBorderLine::refresh);
    refresh();
  }

  void refresh() {
    if (!context_) return;
    StateGlobal& state = context_->stateGlobal();
    setVisible(!state.fullscreen().value() && !state.isMaximized().value());
    raise();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!context_) return;
    const bool dark = context_->theme().isDark();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Both values are below one pixel, so antialiasing draws a fainter line at a scale of 1: 0.6
    // covers the top row by 60 percent, on top of the colour's own alpha of 0.87.
    const double thickness = dark ? 0.2 : 0.6;
    const QColor color = dark ? QColor(Qt::gray) : QColor::fromRgbF(0, 0, 0, 0.87);
    painter.fillRect(QRectF(0, 0, width(), thickness), color);
  }

 private:
  QPointer<WindowContext> context_;
};

class BorderedContent : public QWidget {
 public:
  BorderedContent(WindowContext& context, QWidget* content) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    line_ = new WindowBorderLine(context, this);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // The line is not in the layout, so each resize must place it by hand.
    line_->setGeometry(0, 0, width(), 1);
    line_->refresh();
  }

 private:
  WindowBorderLine* line_;
};

}  // namespace

QWidget* workaroundWindowBorder(WindowContext& context, QWidget* content) {
  if (!context.isWin10()) return content;
  return new BorderedContent(context, content);
}

void setResizable(WindowContext& context, bool resizable) {
  // Not awaited: the caller can't count on the new state when this returns.
  spawn(MainWindowControl::setResizable(context, resizable), QStringLiteral("setResizable"));
}

}  // namespace orvanta
