/*
 * Controls a sub-window by its number, sending each operation over the sub-window channel of the
 * engine that the handle was made with. An operation that needs nothing but the target sends the
 * bare number, with getFrame as the exception; the others send a map that starts with the window
 * id and adds their own keys. The typed senders share one coroutine, which fails when the sending
 * engine is gone. A handle holds just the engine and the number, so whether that window exists is
 * not checked here.
 */
#include "window_controller.h"

#include <QVariantMap>
#include <stdexcept>

#include "common/window_context.h"
#include "engine.h"
#include "method_channel.h"
#include "plugin_channels.h"

namespace orvanta {

namespace {

// The calls hold copies of what they send: a handle is often a temporary.
QCoro::Task<QVariant> send(QPointer<Engine> engine, QString method, QVariant arguments) {
  if (!engine) throw std::logic_error("WindowController: the sending window's engine is gone");
  MethodChannel channel(*engine, QString::fromLatin1(plugins::kSubWindowChannel));
  co_return co_await channel.invokeMethod(method, arguments);
}

QCoro::Task<void> sendVoid(QPointer<Engine> engine, QString method, QVariant arguments) {
  co_await send(std::move(engine), std::move(method), std::move(arguments));
}

QCoro::Task<bool> sendBool(QPointer<Engine> engine, QString method, QVariant arguments) {
  const QVariant answer = co_await send(std::move(engine), std::move(method), std::move(arguments));
  // Only a real bool counts; a number or a text gives false instead of being converted.
  co_return answer.metaType().id() == QMetaType::Bool&& answer.toBool();
}

double number(const QVariantMap& map, const char* key) {
  const QVariant v = map.value(QLatin1String(key));
  bool ok = false;
  const double d = v.toDouble(&ok);
  if (!ok || v.metaType().id() == QMetaType::QString || v.metaType().id() == QMetaType::Bool)
    throw std::runtime_error(std::string("getFrame: \"") + key + "\" is not a number");
  return d;
}

QCoro::Task<QRectF> sendGetFrame(QPointer<Engine> engine, QVariant arguments) {
  const QString method = QStringLiteral("getFrame");
  const QVariant answer = co_await send(std::move(engine), method, arguments);
  const QVariantMap frame = answer.toMap();
  const double x = number(frame, "x");
  const double y = number(frame, "y");
  // Built from two corners: x 10, y 20, width 800, height 600 gives (10, 20) and (810, 620), and
  // the rectangle's width() is 800 again.
  co_return QRectF(QPointF(x, y), QPointF(x + number(frame, "width"), y + number(frame, "height")));
}

// The common start of the map arguments; the id has to be in there because the map takes the place
// of the bare number.
QVariantMap withId(int windowId) {
  QVariantMap map;
  map.insert(QStringLiteral("windowId"), windowId);
  return map;
}

}  // namespace

// These names are sent as "resizeEdge" by startResizing, so changing one changes the message and
// not just a label.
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
  // Reached only by a value outside the enumerators, such as a cast integer. With no default in
  // the switch, a compiler can warn when a new edge is left out.
  return {};
}

QString subWindowResizeEdgeText(SubWindowResizeEdge edge) {
  return QStringLiteral("SubWindowResizeEdge.") + subWindowResizeEdgeName(edge);
}

WindowController::WindowController(Engine* engine, int windowId)
    : engine_(engine), windowId_(windowId) {}

// A context without an engine still yields a handle; the failure shows up when an operation is
// awaited.
WindowController WindowController::fromWindowId(WindowContext& context, int windowId) {
  return WindowController(context.engine(), windowId);
}

WindowController WindowController::fromWindowId(Engine& engine, int windowId) {
  return WindowController(&engine, windowId);
}

// The number converts to a QVariant by itself. The sender copies the engine pointer and the number
// into its frame, so the handle may be a temporary that is gone before the answer comes.
QCoro::Task<void> WindowController::show() const {
  return sendVoid(engine_, QStringLiteral("show"), windowId_);
}
QCoro::Task<void> WindowController::hide() const {
  return sendVoid(engine_, QStringLiteral("hide"), windowId_);
}
QCoro::Task<void> WindowController::close() const {
  return sendVoid(engine_, QStringLiteral("close"), windowId_);
}
QCoro::Task<void> WindowController::focus() const {
  return sendVoid(engine_, QStringLiteral("focus"), windowId_);
}
QCoro::Task<void> WindowController::center() const {
  return sendVoid(engine_, QStringLiteral("center"), windowId_);
}
QCoro::Task<void> WindowController::minimize() const {
  return sendVoid(engine_, QStringLiteral("minimize"), windowId_);
}
QCoro::Task<void> WindowController::maximize() const {
  return sendVoid(engine_, QStringLiteral("maximize"), windowId_);
}
QCoro::Task<void> WindowController::unmaximize() const {
  return sendVoid(engine_, QStringLiteral("unmaximize"), windowId_);
}
QCoro::Task<void> WindowController::startDragging() const {
  return sendVoid(engine_, QStringLiteral("startDragging"), windowId_);
}
// False also covers an answer that is not a bool, so it does not prove that the window reported
// its state.
QCoro::Task<bool> WindowController::isMaximized() const {
  return sendBool(engine_, QStringLiteral("isMaximized"), windowId_);
}
QCoro::Task<bool> WindowController::isMinimized() const {
  return sendBool(engine_, QStringLiteral("isMinimized"), windowId_);
}
QCoro::Task<bool> WindowController::isHidden() const {
  return sendBool(engine_, QStringLiteral("isHidden"), windowId_);
}

// The position goes out as "left" and "top", although getFrame reads it back as "x" and "y"; the
// two maps are not interchangeable.
QCoro::Task<void> WindowController::setFrame(QRectF frame) const {
  QVariantMap a = withId(windowId_);
  a.insert(QStringLiteral("left"), frame.left());
  a.insert(QStringLiteral("top"), frame.top());
  a.insert(QStringLiteral("width"), frame.width());
  a.insert(QStringLiteral("height"), frame.height());
  return sendVoid(engine_, QStringLiteral("setFrame"), a);
}

QCoro::Task<QRectF> WindowController::getFrame() const {
  return sendGetFrame(engine_, withId(windowId_));
}

QCoro::Task<void> WindowController::setTitle(QString title) const {
  QVariantMap a = withId(windowId_);
  a.insert(QStringLiteral("title"), title);
  return sendVoid(engine_, QStringLiteral("setTitle"), a);
}

QCoro::Task<void> WindowController::setFullscreen(bool fullscreen) const {
  QVariantMap a = withId(windowId_);
  a.insert(QStringLiteral("fullscreen"), fullscreen);
  return sendVoid(engine_, QStringLiteral("setFullscreen"), a);
}

QCoro::Task<void> WindowController::setPreventClose(bool preventClose) const {
  QVariantMap a = withId(windowId_);
  // On this channel the key repeats the method name, where the main window's control sends
  // "isPreventClose".
  a.insert(QStringLiteral("setPreventClose"), preventClose);
  return sendVoid(engine_, QStringLiteral("setPreventClose"), a);
}

QCoro::Task<void> WindowController::showTitleBar(bool show) const {
  QVariantMap a = withId(windowId_);
  a.insert(QStringLiteral("show"), show);
  return sendVoid(engine_, QStringLiteral("showTitleBar"), a);
}

// The channels are sent as separate integers from 0 to 255: a half-transparent red, QColor(255, 0,
// 0, 128), becomes a 128, r 255, g 0, b 0.
QCoro::Task<void> WindowController::setInitBackgroundColor(QColor color) const {
  QVariantMap a = withId(windowId_);
  a.insert(QStringLiteral("a"), color.alpha());
  a.insert(QStringLiteral("r"), color.red());
  a.insert(QStringLiteral("g"), color.green());
  a.insert(QStringLiteral("b"), color.blue());
  return sendVoid(engine_, QStringLiteral("setInitBackgroundColor"), a);
}

// Describes the edge twice, by name and by four flags. A side sets one flag and a corner two:
// topLeft sends top and left as true, bottom and right as false. A new edge therefore needs both a
// name and its place in these tests.
QCoro::Task<bool> WindowController::startResizing(SubWindowResizeEdge edge) const {
  using E = SubWindowResizeEdge;
  QVariantMap a = withId(windowId_);
  a.insert(QStringLiteral("resizeEdge"), subWindowResizeEdgeName(edge));
  a.insert(QStringLiteral("top"), edge == E::top || edge == E::topLeft || edge == E::topRight);
  a.insert(QStringLiteral("bottom"),
           edge == E::bottom || edge == E::bottomLeft || edge == E::bottomRight);
  a.insert(QStringLiteral("right"),
           edge == E::right || edge == E::topRight || edge == E::bottomRight);
  a.insert(QStringLiteral("left"), edge == E::left || edge == E::topLeft || edge == E::bottomLeft);
  return sendBool(engine_, QStringLiteral("startResizing"), a);
}

}  // namespace orvanta
