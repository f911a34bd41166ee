/*
 * Sends window commands and queries to the sub-window host, addressed by a window id and carried
 * over the sending window's engine. A method pairs the id with the call's arguments through
 * onWindow and hands the result to ask, which checks the engine and awaits the host's answer. No
 * window state is cached here, so a query such as isMaximized goes to the host again at every
 * call. The resize edge names at the top feed startResizing.
 */
#include "context/window_controller.h"

#include <QVariantMap>
#include <stdexcept>

#include "context/window_context.h"
#include "engine.h"
#include "method_channel.h"
#include "plugin_calls.h"

namespace orvanta {

namespace {

namespace sw = plugins::sub_windows;

// Asks the sub-window host. The calls hold copies of what they send: a handle is often a
// temporary.
template <class Call>
QCoro::Task<typename Call::Answer> ask(QPointer<Engine> engine, typename Call::Request request) {
  // The QPointer turns null when the engine is destroyed, so this must run before the dereference
  // below. Inside a coroutine the exception is kept in the task and reaches the caller where the
  // task is awaited, not at the call itself.
  if (!engine) throw std::logic_error("WindowController: the sending window's engine is gone");
  co_return co_await plugins::callChannel<Call>(*engine, request);
}

// Body is deduced when a value is passed; calls without arguments of their own name the type and
// get a default-made body.
template <class Body>
sw::OnWindow<Body> onWindow(int windowId, Body body = {}) {
  return {windowId, std::move(body)};
}

}  // namespace

QString subWindowResizeEdgeName(SubWindowResizeEdge edge) {
  switch (edge) {
    case SubWindowResizeEdge::top:
      return QStringLiteral("top");
    case SubWindowResizeEdge::topLeft:
      return QStringLiteral("topLeft");
    case SubWindowResizeEdge::topRight:
      return QStringLiteral("topRight");
    case SubWindowResizeEdge::bottom:
      return QStringLiteral("bottom");
    case SubWindowResizeEdge::bottomLeft:
      return QStringLiteral("bottomLeft");
    case SubWindowResizeEdge::bottomRight:
      return QStringLiteral("bottomRight");
    case SubWindowResizeEdge::left:
      return QStringLiteral("left");
    case SubWindowResizeEdge::right:
      return QStringLiteral("right");
  }
  // Reached only by a value outside the enumerators, which yields a null string.
  return {};
}

// Prefixes the bare name: topLeft gives "SubWindowResizeEdge.topLeft".
QString subWindowResizeEdgeText(SubWindowResizeEdge edge) {
  return QStringLiteral("SubWindowResizeEdge.") + subWindowResizeEdgeName(edge);
}

WindowController::WindowController(Engine* engine, int windowId)
    : engine_(engine), windowId_(windowId) {}

// The context's engine is null during teardown. The handle can still be made then, but its calls
// fail in ask.
WindowController WindowController::fromWindowId(WindowContext& context, int windowId) {
  return WindowController(context.engine(), windowId);
}

WindowController WindowController::fromWindowId(Engine& engine, int windowId) {
  return WindowController(&engine, windowId);
}

// Not a coroutine itself: it copies the engine pointer and id into ask's frame and returns that
// task, so the task never needs this handle again. Adding a co_await here would tie it to the
// handle's lifetime.
QCoro::Task<void> WindowController::show() const {
  return ask<sw::Show>(engine_, onWindow<plugins::NoArgs>(windowId_));
}
QCoro::Task<void> WindowController::hide() const {
  return ask<sw::Hide>(engine_, onWindow<plugins::NoArgs>(windowId_));
}
QCoro::Task<void> WindowController::close() const {
  return ask<sw::Close>(engine_, onWindow<plugins::NoArgs>(windowId_));
}
QCoro::Task<void> WindowController::focus() const {
  return ask<sw::Focus>(engine_, onWindow<plugins::NoArgs>(windowId_));
}
QCoro::Task<void> WindowController::center() const {
  return ask<sw::Center>(engine_, onWindow<plugins::NoArgs>(windowId_));
}
QCoro::Task<void> WindowController::minimize() const {
  return ask<sw::Minimize>(engine_, onWindow<plugins::NoArgs>(windowId_));
}
QCoro::Task<void> WindowController::maximize() const {
  return ask<sw::Maximize>(engine_, onWindow<plugins::NoArgs>(windowId_));
}
QCoro::Task<void> WindowController::unmaximize() const {
  return ask<sw::Unmaximize>(engine_, onWindow<plugins::NoArgs>(windowId_));
}
QCoro::Task<void> WindowController::startDragging() const {
  return ask<sw::StartDragging>(engine_, onWindow<plugins::NoArgs>(windowId_));
}
QCoro::Task<bool> WindowController::isMaximized() const {
  return ask<sw::IsMaximized>(engine_, onWindow<plugins::NoArgs>(windowId_));
}
QCoro::Task<bool> WindowController::isMinimized() const {
  return ask<sw::IsMinimized>(engine_, onWindow<plugins::NoArgs>(windowId_));
}
QCoro::Task<bool> WindowController::isHidden() const {
  return ask<sw::IsHidden>(engine_, onWindow<plugins::NoArgs>(windowId_));
}

// Sends position and size, not two corners: QRectF(10, 20, 300, 200) goes out as 10, 20, 300, 200.
QCoro::Task<void> WindowController::setFrame(QRectF frame) const {
  return ask<sw::SetFrame>(engine_, onWindow(windowId_, sw::Frame{frame.left(), frame.top(),
                                                                  frame.width(), frame.height()}));
}

QCoro::Task<QRectF> WindowController::getFrame() const {
  return ask<sw::GetFrame>(engine_, onWindow<sw::IdInMap>(windowId_));
}

QCoro::Task<void> WindowController::setTitle(QString title) const {
  return ask<sw::SetTitle>(engine_, onWindow(windowId_, sw::TitleText{std::move(title)}));
}

QCoro::Task<void> WindowController::setFullscreen(bool fullscreen) const {
  return ask<sw::SetFullscreen>(engine_,
                                onWindow(windowId_, sw::KeyedFlag<sw::kFullscreen>{{fullscreen}}));
}

QCoro::Task<void> WindowController::setPreventClose(bool preventClose) const {
  return ask<sw::SetPreventClose>(
      engine_, onWindow(windowId_, sw::KeyedFlag<sw::kSetPreventClose>{{preventClose}}));
}

QCoro::Task<void> WindowController::showTitleBar(bool show) const {
  return ask<sw::ShowTitleBar>(engine_, onWindow(windowId_, sw::KeyedFlag<sw::kShow>{{show}}));
}

// Alpha goes first, each component from 0 to 255: opaque red is sent as 255, 255, 0, 0.
QCoro::Task<void> WindowController::setInitBackgroundColor(QColor color) const {
  return ask<sw::SetInitBackgroundColor>(
      engine_,
      onWindow(windowId_, sw::Color{color.alpha(), color.red(), color.green(), color.blue()}));
}

QCoro::Task<bool> WindowController::startResizing(SubWindowResizeEdge edge) const {
  using E = SubWindowResizeEdge;
  // The edge travels both as a name and as four flags, which must agree. A side sets one flag and
  // a corner two: topLeft sets top and left, leaving bottom and right false.
  const sw::Edges edges{
      .resizeEdge = subWindowResizeEdgeName(edge),
      .top = edge == E::top || edge == E::topLeft || edge == E::topRight,
      .bottom = edge == E::bottom || edge == E::bottomLeft || edge == E::bottomRight,
      .right = edge == E::right || edge == E::topRight || edge == E::bottomRight,
      .left = edge == E::left || edge == E::topLeft || edge == E::bottomLeft,
  };
  return ask<sw::StartResizing>(engine_, onWindow(windowId_, edges));
}

}  // namespace orvanta
