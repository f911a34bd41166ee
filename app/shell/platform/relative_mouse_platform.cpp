#include "remote/model/relative_mouse_platform.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "context/window_context.h"
#include "context/window_controller.h"
#include "engine.h"
#include "shell/frame/global_key.h"

namespace orvanta {

namespace {

// The platform of this build: the window's frame through its controller, its surface from the
// toolkit's window, and on Linux the toolkit's own pointer warp.
class SystemRelativeMousePlatform final : public RelativeMousePlatform {
 public:
  TiedTask<std::optional<QRectF>> windowFrame(Tied<WindowContext> context, int windowId) override;
  std::optional<RenderView> renderView(WindowContext& context) override;
  bool confinesCursor() const override;
  void cursorPositioned(QPoint point) override;
};

TiedTask<std::optional<QRectF>> SystemRelativeMousePlatform::windowFrame(
    Tied<WindowContext> context, int windowId) {
  const QRectF frame = co_await WindowController::fromWindowId(*context, windowId).getFrame();
  co_return frame;
}

std::optional<RenderView> SystemRelativeMousePlatform::renderView(WindowContext& context) {
  QWidget* window = nullptr;
  if (Engine* engine = context.engine()) window = engine->window();
  if (window == nullptr) {
    if (QWidget* w = context.globalKey().currentWidget()) window = w->window();
  }
  if (window == nullptr) return std::nullopt;
  const double dpr = window->devicePixelRatioF();
  return RenderView{dpr, QSize(qRound(window->width() * dpr), qRound(window->height() * dpr))};
}

bool SystemRelativeMousePlatform::confinesCursor() const {
#ifdef Q_OS_WIN
  return true;
#else
  return false;
#endif
}

void SystemRelativeMousePlatform::cursorPositioned(QPoint point) {
#ifdef Q_OS_WIN
  Q_UNUSED(point);
#else
  // Screen pixels of the frame: the toolkit's global position divides by the screen's ratio.
  QScreen* screen = QGuiApplication::screenAt(point);
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  const double ratio = screen ? screen->devicePixelRatio() : 1.0;
  QCursor::setPos(screen, QPoint(qRound(point.x() / ratio), qRound(point.y() / ratio)));
#endif
}

}  // namespace

RelativeMousePlatform& RelativeMousePlatform::system() {
  static SystemRelativeMousePlatform platform;
  return platform;
}

}  // namespace orvanta
