// The wheel, the trackpad's pan and pinch, and the fling that goes on after the fingers leave.
#include <cmath>
#include <nlohmann/json.hpp>

#include "base/spawn.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"
#include "remote/model/canvas_model.h"
#include "remote/model/input_model.h"
#include "session/ffi.h"
#include "session/ffi_model.h"

namespace orvanta {

namespace {

// One step of the fling lasts this long; the next step is scheduled only after the current one has
// run, so at most one timer is pending.
constexpr std::chrono::milliseconds kFlingStep(30);
// Applied once per step: after 23 steps, about 0.7 seconds, half the speed is left.
constexpr double kFlingDecay = 0.97;
// A Linux peer scrolls by far more per unit: its steps are scaled down.
constexpr double kLinuxFactor = 0.06;

// Step 1: a delta that leans clearly toward one axis keeps only that axis.
QPointF filterTrackpadDeltaAxis(QPointF delta) {
  const double ax = std::abs(delta.x());
  const double ay = std::abs(delta.y());
  // Tiny deltas keep both axes, since their direction says little. Above that, (3, 5) becomes (0,
  // 5) because 5 >= 4.8, while (4, 5) stays diagonal because 5 < 6.4.
  if (ax < 0.2 && ay < 0.2) return delta;
  if (ay >= 1.6 * ax) return {0, delta.y()};
  if (ax >= 1.6 * ay) return {delta.x(), 0};
  return delta;
}

// Only the sign of value counts, and it is turned round: a scroll down of 100 with step 1 gives
// -1. Zero stays zero.
qint64 wheelStep(qint64 value, qint64 step) {
  if (value > 0) return -step;
  if (value < 0) return step;
  return 0;
}

// {"k": "touch", "v": {"t": type, "v": value}} with the modifiers at the top level.
std::string touchMessage(const std::string& type, const nlohmann::ordered_json& value,
                         const InputModel& model) {
  // The ordered type keeps the members as inserted, so "k" and "v" come before the modifiers. A
  // modifier that is not held is left out rather than sent as "false".
  nlohmann::ordered_json message;
  message["k"] = "touch";
  message["v"] = nlohmann::ordered_json{{"t", type}, {"v", value}};
  if (model.ctrl) message["ctrl"] = "true";
  if (model.shift) message["shift"] = "true";
  if (model.alt) message["alt"] = "true";
  if (model.command) message["command"] = "true";
  return message.dump();
}

}  // namespace

void InputModel::onPointerSignalImage(QPointF scrollDelta) {
  if (isViewOnly() || isViewCamera()) return;
  const double dx = scrollDelta.x();
  const double dy = scrollDelta.y();
  const double ax = std::abs(dx);
  const double ay = std::abs(dy);
  const double dominant = std::max(ax, ay);
  Clock* c = clock();
  const qint64 now = c ? c->nowMs() * 1000 : 0;
  // Zero marks the first wheel event since the pointer entered or left; it has no interval to
  // measure, so it keeps the single step.
  const qint64 elapsed = lastWheelTime == 0 ? 0 : now - lastWheelTime;
  lastWheelTime = now;
  // For a notch of 100 on a Mac OS peer: 30,000 µs since the last event gives 100 / 30,000 =
  // 0.0033 and step 3; 45,000 µs gives 0.0022 and step 2; 60,000 µs gives 0.0017, below the
  // threshold, and step 1.
  qint64 step = 1;
  // A fast wheel on a Mac peer scrolls two or three lines per notch.
  if (dominant >= 1 && elapsed > 0 && elapsed <= 80'000 &&
      peerPlatform() == QStringLiteral("Mac OS") && dominant / double(elapsed) >= 0.002)
    step = elapsed < 40'000 ? 3 : 2;
  qint64 horizontal = 0;
  qint64 vertical = 0;
  // Just one axis scrolls per event, and a tie goes to the vertical one.
  if (ax > ay) {
    horizontal = truncateCoordinate(dx);
  } else {
    vertical = truncateCoordinate(dy);
  }
  sendMouseText(wheelMessage(QLatin1StringView("wheel"), wheelStep(horizontal, step),
                             wheelStep(vertical, step)));
}

void InputModel::onPointerPanZoomStart(const PanZoomInput& event) {
  lastScale = 1.0;
  // Set before the view-only check, so a fling still running ends at its next step whatever the
  // session allows now.
  stopFling = true;
  if (isViewOnly() || isViewCamera()) return;
  if (peerPlatform() == QStringLiteral("Android"))
    handlePointerEvent(QStringLiteral("pan_start"), event.position);
}

void InputModel::onPointerPanZoomUpdate(const PanZoomInput& event) {
  if (isViewOnly() || isViewCamera()) return;
  const std::optional<QString> platform = peerPlatform();
  const bool android = platform == QStringLiteral("Android");
  if (!android) {
    // The scale counts from the start of the gesture, so the difference to the last event is sent,
    // in thousandths: 1.0 to 1.05 gives 50. An event that sends a pinch step does not pan as well.
    const qint64 change = truncateCoordinate((event.scale - lastScale) * 1000);
    lastScale = event.scale;
    if (change != 0) {
      sendPointerText(touchMessageScale(change));
      return;
    }
  }
  const QPointF filtered = filterTrackpadDeltaAxis(event.panDelta * trackpadSpeedRatio);
  // Kept even when this event sends nothing: the end of the pan takes it as the fling's starting
  // speed.
  trackpadLastDelta = filtered;
  qint64 x = 0;
  qint64 y = 0;
  if (platform == QStringLiteral("Linux")) {
    // The fraction is carried to the next event, or slow pans would be lost to the small factor.
    // Two deltas of 10 add 0.6 each: the first sends 0, the second reaches 1.2, sends 1 and leaves
    // 0.2.
    trackpadRemainder += filtered * kLinuxFactor;
    x = truncateCoordinate(trackpadRemainder.x());
    y = truncateCoordinate(trackpadRemainder.y());
    trackpadRemainder -= QPointF(double(x), double(y));
  } else {
    x = truncateCoordinate(filtered.x());
    y = truncateCoordinate(filtered.y());
    if (x == 0 && y == 0) {
      // A slow pan still moves: the larger axis gives one step once it passes 0.1.
      const auto unit = [](double v) -> qint64 { return v > 0.1 ? 1 : (v < -0.1 ? -1 : 0); };
      if (std::abs(filtered.x()) > std::abs(filtered.y())) {
        x = unit(filtered.x());
      } else {
        y = unit(filtered.y());
      }
    }
  }
  if (x == 0 && y == 0) return;
  if (android) {
    // For pan_update the point carries the step itself, not a position; handlePointerEvent
    // therefore does not map it to the peer's screen.
    handlePointerEvent(QStringLiteral("pan_update"), QPointF(double(x), double(y)));
  } else {
    sendTrackpadStep(x, y);
  }
}

void InputModel::onPointerPanZoomEnd(const PanZoomInput& event) {
  if (isViewCamera()) return;
  if (peerPlatform() == QStringLiteral("Android")) {
    handlePointerEvent(QStringLiteral("pan_end"), event.position);
    return;
  }
  // Updates skip a change of 0, so this value is sent only here, when the gesture ends.
  sendPointerText(touchMessageScale(0));
  // Must come before stopFling is cleared: with an old fling running it sets stopFling again, and
  // the new fling would then not start.
  waitLastFlingDone();
  stopFling = false;
  // The last delta already includes the speed ratio, so the limit is scaled too: a speed of 200
  // gives 4, the same finger movement as 2 at speed 100.
  const double limit = 2 * trackpadSpeedRatio;
  if (std::abs(trackpadLastDelta.x()) > limit || std::abs(trackpadLastDelta.y()) > limit) {
    fling = true;
    scheduleFling(trackpadLastDelta.x(), trackpadLastDelta.y());
  }
  // Otherwise a later gesture without any pan would start a fling from this old delta.
  trackpadLastDelta = QPointF();
}

// The values keep their sign here, unlike wheel steps, which wheelStep turns round.
void InputModel::sendTrackpadStep(qint64 x, qint64 y) {
  if (isViewCamera()) return;
  sendMouseText(wheelMessage(QLatin1StringView("trackpad"), x, y));
}

void InputModel::scheduleFling(double vx, double vy) {
  if (isViewCamera()) return;
  Clock* c = clock();
  if ((vx != 0 || vy != 0) && !stopFling && c != nullptr) {
    // The speed travels in the callback, not in a field. Keeping the newest timer in flingTimer
    // lets a cancel stop the whole chain.
    flingTimer = c->singleShot(kFlingStep, [this, vx, vy] { flingStep(vx, vy); });
  } else {
    fling = false;
  }
}

void InputModel::flingStep(double vx, double vy) {
  if (stopFling) {
    fling = false;
    return;
  }
  vx *= kFlingDecay;
  vy *= kFlingDecay;
  const bool linux = peerPlatform() == QStringLiteral("Linux");
  // The fling ends once both axes truncate to 0. A speed of 10 sends 75 steps and stops at the
  // 76th, where 0.99 is left. For Linux no fraction is carried, so a decayed speed under about
  // 16.7 ends it.
  const qint64 x = truncateCoordinate(linux ? vx * kLinuxFactor : vx);
  const qint64 y = truncateCoordinate(linux ? vy * kLinuxFactor : vy);
  if (x != 0 || y != 0) {
    sendTrackpadStep(x, y);
    scheduleFling(vx, vy);
  } else {
    fling = false;
  }
}

void InputModel::waitLastFlingDone() {
  // The old fling ends here and now: its timer is cancelled, so no step of it runs after this
  // and nothing needs to wait on the UI thread.
  if (fling) stopFling = true;
  flingTimer.cancel();
  fling = false;
}

TiedTask<void> InputModel::scroll(int y) {
  if (isViewCamera()) co_return;
  FFI* ffi = parentFFI();
  nlohmann::ordered_json message;
  message["id"] = ffi ? ffi->id().toStdString() : std::string();
  message["type"] = "wheel";
  // Sent as text and with the caller's sign. The message is built here because wheelMessage has no
  // room for the session id or the modifiers.
  message["y"] = std::to_string(y);
  if (ctrl) message["ctrl"] = "true";
  if (shift) message["shift"] = "true";
  if (alt) message["alt"] = "true";
  if (command) message["command"] = "true";
  if (!keyboardPerm()) co_return;
  Pendrell* c = core();
  if (c != nullptr)
    co_await c->sessionSendMouse(sessionId(), QString::fromStdString(message.dump()));
}

void InputModel::handlePointerEvent(QString type, QPointF position) {
  if (checkPeerControlProtected(position.x(), position.y())) return;
  qint64 x = 0;
  double y = 0;
  if (type == QLatin1String("pan_update")) {
    x = truncateCoordinate(position.x());
    y = position.y();
  } else {
    const bool move = type == QLatin1String("pan_start") || type == QLatin1String("pan_end");
    const auto point =
        handlePointerDevicePos(PointerKind::touch, move, type, position.x(), position.y());
    // A start or end that falls outside the peer's screen is dropped.
    if (!point) return;
    x = truncateCoordinate(point->x());
    y = point->y();
  }
  if (isViewCamera()) return;
  sendPointerText(QString::fromStdString(touchMessage(
      type.toStdString(), nlohmann::ordered_json{{"x", x}, {"y", truncateCoordinate(y)}}, *this)));
}

QString InputModel::touchMessageScale(qint64 change) const {
  nlohmann::ordered_json message;
  message["k"] = "touch";
  // The change stays a JSON number, and held modifiers are not added, unlike in touchMessage.
  message["v"] = nlohmann::ordered_json{{"t", "scale"}, {"v", change}};
  return QString::fromStdString(message.dump());
}

void InputModel::sendPointerText(const QString& text) {
  if (!keyboardPerm()) return;
  if (Pendrell* c = core())
    spawnCall([&] { return c->sessionSendPointer(sessionId(), text); },
              QStringLiteral("session_send_pointer"));
}

TiedTask<void> InputModel::updateTrackpadSpeed() {
  Pendrell* c = core();
  if (c == nullptr) co_return;
  const std::optional<int> stored = co_await c->sessionGetTrackpadSpeed(sessionId());
  int speed = stored.value_or(100);
  // A missing or out-of-range value falls back to 100 rather than to the nearest limit: 250 gives
  // ratio 2.5, but 5 gives 1.0.
  if (speed < 10 || speed > 1000) speed = 100;
  trackpadSpeed = speed;
  trackpadSpeedRatio = speed / 100.0;
}

}  // namespace orvanta
