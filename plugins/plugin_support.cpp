/*
 * Reads call arguments by their stored type, without converting between types, adapts plain
 * functions to the coroutine-based messenger, and gives windows their event names and placement. A
 * value of another type is treated like a missing one. keepInWorkArea builds on workAreaOf, which
 * picks the screen, and then shrinks and shifts the window to fit there. The functions keep no
 * state of their own; a window's state is read afresh from the widget on every call.
 */
#include "plugin_support.h"

#include <qcoro/qcorotask.h>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindowStateChangeEvent>

namespace orvanta::plugins {

QVariantMap argumentMap(const MethodCall& call) {
  return call.arguments.metaType().id() == QMetaType::QVariantMap ? call.arguments.toMap()
                                                                  : QVariantMap();
}

std::optional<qint64> integerValue(const QVariant& value) {
  switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
      return value.toLongLong();
    // Values above the qint64 maximum are refused, since converting them would wrap:
    // 9223372036854775808 gives nullopt instead of a negative number.
    case QMetaType::ULongLong:
      if (value.toULongLong() > static_cast<quint64>(std::numeric_limits<qint64>::max()))
        return std::nullopt;
      return value.toLongLong();
    default:
      return std::nullopt;
  }
}

// A missing key yields an invalid QVariant, which integerValue rejects just like a wrong type, so
// both end in the fallback. The text "5" also gives the fallback, not 5.
qint64 intArg(const QVariantMap& map, const char* key, qint64 fallback) {
  return integerValue(map.value(QLatin1String(key))).value_or(fallback);
}

double numberArg(const QVariantMap& map, const char* key, double fallback) {
  const QVariant v = map.value(QLatin1String(key));
  if (v.metaType().id() == QMetaType::Double) return v.toDouble();
  // Whole numbers may arrive as integers, so they count as numbers too. Beyond 2^53 the conversion
  // can round.
  if (auto i = integerValue(v)) return static_cast<double>(*i);
  return fallback;
}

bool boolArg(const QVariantMap& map, const char* key, bool fallback) {
  const QVariant v = map.value(QLatin1String(key));
  return v.metaType().id() == QMetaType::Bool ? v.toBool() : fallback;
}

// There is no fallback here: a missing key, a value that is not text and an empty text all look
// empty to the caller.
QString textArg(const QVariantMap& map, const char* key) {
  const QVariant v = map.value(QLatin1String(key));
  return v.metaType().id() == QMetaType::QString ? v.toString() : QString();
}

void notImplemented(const QString& channel, const MethodCall& call) {
  throw MissingPluginError(channel, call.method);
}

void setSyncHandler(BinaryMessenger& messenger, const QString& channel, SyncHandler handler) {
  messenger.setHandler(channel, ChannelSide::Platform,
                       [handler = std::move(handler)](MethodCall call) -> QCoro::Task<QVariant> {
                         // The handler runs inside the coroutine, so what it throws is stored in
                         // the task and reaches whoever awaits it, instead of escaping from the
                         // messenger's call.
                         co_return handler(call);
                       });
}

namespace {
// Taking the task by value keeps it in this coroutine's own frame, so it outlives the caller's
// statement. Catching everything here is what drops the errors.
QCoro::Task<void> sendQuietly(QCoro::Task<QVariant> task) {
  try {
    co_await std::move(task);
  } catch (...) {
  }
}
}  // namespace

void sendToUi(BinaryMessenger& messenger, const QString& channel, const QString& method,
              const QVariant& arguments) {
  // A dropped QCoro task keeps running until it finishes.
  sendQuietly(messenger.send(channel, ChannelSide::Platform, MethodCall{method, arguments}));
}

std::vector<const char*> windowEventNames(const QWidget& window, const QEvent& event) {
  switch (event.type()) {
    case QEvent::WindowActivate:
      return {"focus"};
    case QEvent::WindowDeactivate:
      return {"blur"};
    case QEvent::Resize:
      return {"resize", "resized"};
    case QEvent::Move:
      return {"move", "moved"};
    case QEvent::WindowStateChange: {
      // The event carries only the old state, so it is compared bit by bit with the window's
      // present one. Going from maximized to full screen only gives "enter-full-screen" and then
      // "unmaximize".
      const auto before = static_cast<const QWindowStateChangeEvent&>(event).oldState();
      const auto now = window.windowState();
      const auto changed = [&](Qt::WindowState s) { return (before & s) != (now & s); };
      std::vector<const char*> names;
      if (changed(Qt::WindowFullScreen))
        names.push_back(now & Qt::WindowFullScreen ? "enter-full-screen" : "leave-full-screen");
      if (changed(Qt::WindowMaximized))
        names.push_back(now & Qt::WindowMaximized ? "maximize" : "unmaximize");
      if (changed(Qt::WindowMinimized))
        names.push_back(now & Qt::WindowMinimized ? "minimize" : "restore");
      return names;
    }
    default:
      return {};
  }
}

void applyWindowFlag(QWidget& window, Qt::WindowType flag, bool on) {
  if (window.windowFlags().testFlag(flag) == on) return;
  // Read before the flag changes, because afterwards the window is hidden and would look as if it
  // had never been shown.
  const bool visible = window.isVisible();
  window.setWindowFlag(flag, on);
  if (visible) window.show();
}

QRect workAreaOf(const QWidget& window) {
  const QRect frame = window.frameGeometry();
  QScreen* best = nullptr;
  qint64 bestArea = 0;
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRect common = screen->availableGeometry().intersected(frame);
    // A frame that misses the screen gives an invalid intersection, counted as 0. The strict
    // comparison below then leaves best null for the fallbacks, and on a tie the earlier screen
    // wins.
    const qint64 area = common.isValid() ? qint64(common.width()) * common.height() : 0;
    if (area > bestArea) best = screen, bestArea = area;
  }
  if (best == nullptr) best = window.screen();
  if (best == nullptr) best = QGuiApplication::primaryScreen();
  return best ? best->availableGeometry() : QRect();
}

void keepInWorkArea(QWidget& window) {
  if (window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
    return;
  const QRect area = workAreaOf(window);
  if (area.isEmpty()) return;
  const QSize margins = window.frameGeometry().size() - window.size();
  // The largest content size whose frame still fits: a 1920x1040 work area with margins of 2x30
  // leaves 1918x1010. The floor of 1x1 covers margins larger than the area.
  const QSize most = (area.size() - margins).expandedTo(QSize(1, 1));
  const bool fixed = window.minimumSize() == window.maximumSize();
  const QSize least = window.minimumSize().boundedTo(most);
  const QSize size = window.size().boundedTo(most);
  if (fixed && size != window.size()) {
    // A fixed-size window has equal limits that would undo a plain resize, so both limits move
    // together and it stays fixed.
    window.setFixedSize(size);
  } else {
    // The minimum has to come down first, or it would hold the following resize at the old size.
    if (least != window.minimumSize()) window.setMinimumSize(least);
    if (size != window.size()) window.resize(size);
  }
  QRect frame(window.frameGeometry().topLeft(), size + margins);
  // Right and bottom are corrected before left and top, so a frame that still does not fit keeps
  // its top-left corner in view. With an area from x 0 to 1919, a 400 wide frame at 1800 moves to
  // 1520.
  if (frame.right() > area.right()) frame.moveRight(area.right());
  if (frame.bottom() > area.bottom()) frame.moveBottom(area.bottom());
  if (frame.left() < area.left()) frame.moveLeft(area.left());
  if (frame.top() < area.top()) frame.moveTop(area.top());
  if (frame.topLeft() != window.frameGeometry().topLeft()) window.move(frame.topLeft());
}

void moveAndResize(QWidget& window, const QVariantMap& arguments, const char* xKey,
                   const char* yKey) {
  // Fractions are cut toward zero, so 99.7 becomes 99.
  window.move(int(numberArg(arguments, xKey, window.x())),
              int(numberArg(arguments, yKey, window.y())));
  window.resize(int(numberArg(arguments, "width", window.width())),
                int(numberArg(arguments, "height", window.height())));
}

}  // namespace orvanta::plugins
