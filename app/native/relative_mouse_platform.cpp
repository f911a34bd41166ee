/*
 * Supplies the default platform behaviour through virtual methods: frame lookup, surface size, and
 * cursor handling that is chosen at build time. system() hands out one shared instance.
 */
#include "relative_mouse_platform.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "common/global_key.h"
#include "common/window_context.h"
#include "engine.h"
#include "utils/window_controller.h"

namespace orvanta {

QCoro::Task<std::optional<QRectF>> RelativeMousePlatform::windowFrame(WindowContext& context,
                                                                      int windowId) {
  const QRectF frame = co_await WindowController::fromWindowId(context, windowId).getFrame();
  co_return frame;
}

std::optional<RenderView> RelativeMousePlatform::renderView(WindowContext& context) {
  QWidget* window = nullptr;
  if (Engine* engine = context.engine()) window = engine->window();
  // Without an engine window, the top-level window of the context's current widget is used.
  if (window == nullptr) {
    if (QWidget* w = context.globalKey().currentWidget()) window = w->window();
  }
  if (window == nullptr) return std::nullopt;
  const double dpr = window->devicePixelRatioF();
  // The toolkit's sizes are logical, so each side is scaled and rounded: 801 at a ratio of 1.25
  // gives 1001.
  return RenderView{dpr, QSize(qRound(window->width() * dpr), qRound(window->height() * dpr))};
}

bool RelativeMousePlatform::confinesCursor() const {
#ifdef Q_OS_WIN
  return true;
#else
  return false;
#endif
}

void RelativeMousePlatform::cursorPositioned(QPoint point) {
#ifdef Q_OS_WIN
  Q_UNUSED(point);
#else
  // Screen pixels of the frame: the toolkit's global position divides by the screen's ratio.
  QScreen* screen = QGuiApplication::screenAt(point);
  // A point outside every screen falls back to the primary screen, whose ratio then applies.
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  const double ratio = screen ? screen->devicePixelRatio() : 1.0;
  QCursor::setPos(screen, QPoint(qRound(point.x() / ratio), qRound(point.y() / ratio)));
#endif
}

RelativeMousePlatform& RelativeMousePlatform::system() {
  // Built on the first call and kept until the program ends, so the returned reference can be
  // held.
  static RelativeMousePlatform platform;
  return platform;
}

}  // namespace orvanta
