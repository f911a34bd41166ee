/*
 * Gathers the local screens and converts them between plugin maps, JSON text and rectangles.
 * windowSizeScreenList asks the window-size plugin directly or calls window 0, depending on the
 * window's role. getScreenRectList reads the core's display text, except on Wayland, where it
 * takes the frames from windowSizeScreenList or window 0. Answers that cannot be parsed are logged
 * instead of raised, so callers must cope with an empty or shortened list.
 */
#include "context/screen_list.h"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "base/debug_print.h"
#include "context/desktop_multi_window.h"
#include "context/error_hooks.h"
#include "context/platform_ffi.h"
#include "context/window_calls.h"
#include "context/window_context.h"
#include "context/window_roles.h"
#include "engine.h"
#include "method_channel.h"
#include "plugin_channels.h"

namespace orvanta {

namespace {

using Json = nlohmann::ordered_json;

double jsonNumber(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number())
    throw std::runtime_error(std::string("\"") + key + "\" is not a number");
  return it->get<double>();
}

// The JSON list of a text.
Json jsonList(const QString& text) {
  // Parse errors are rethrown as std::runtime_error, so a caller meets the same type for broken
  // text and for text that is not a list.
  Json json;
  try {
    json = Json::parse(text.toStdString());
  } catch (const Json::exception& e) {
    throw std::runtime_error(std::string("FormatException: ") + e.what());
  }
  if (!json.is_array()) throw std::runtime_error("the answer is not a JSON list");
  return json;
}

// Missing or non-numeric entries read as 0 here, unlike jsonNumber, which raises.
QRectF whFrame(const QVariantMap& map) {
  const double left = map.value(QStringLiteral("left")).toDouble();
  const double top = map.value(QStringLiteral("top")).toDouble();
  return QRectF(left, top, map.value(QStringLiteral("width")).toDouble(),
                map.value(QStringLiteral("height")).toDouble());
}

}  // namespace

TiedTask<QList<ScreenInfo>> windowSizeScreenList(Tied<WindowContext> ctx) {
  QList<ScreenInfo> screens;
  if (ctx->engine() == nullptr) co_return screens;
  // The install window has no engine role, and reads them itself too.
  const WindowRole* role = roleOf(*ctx);
  const bool ownQuery = role == nullptr || role->processWindow;
  try {
    if (ownQuery) {
      const QString method = QStringLiteral("getScreenList");
      const QVariant answer =
          co_await MethodChannel(*ctx->engine(), QString::fromLatin1(plugins::kWindowSizeChannel))
              .invokeMethod(method);
      for (const QVariant& item : answer.toList()) {
        const QVariantMap screen = item.toMap();
        // The default of 1.0 applies only when the key is absent; a value that is present but not
        // a number reads as 0.
        screens << ScreenInfo{whFrame(screen.value(QStringLiteral("frame")).toMap()),
                              whFrame(screen.value(QStringLiteral("visibleFrame")).toMap()),
                              screen.value(QStringLiteral("scaleFactor"), 1.0).toDouble()};
      }
    } else {
      screens = co_await callWindow<calls::GetScreenList>(*ctx, 0);
    }
  } catch (const OwnerGone&) {
    // Must stand before the catch-all, which would otherwise turn OwnerGone into an ordinary empty
    // list and let the caller carry on.
    throw;
  } catch (...) {
    debugPrint(QStringLiteral("Failed to get the screen list: ") +
               exceptionText(std::current_exception()));
    screens.clear();
  }
  co_return screens;
}

TiedTask<QList<QRectF>> getScreenRectList(Tied<WindowContext> ctx) {
  QList<QRectF> rects;
  if (core(*ctx).mainCurrentIsWayland()) {
    if (const WindowRole* role = roleOf(*ctx); role != nullptr && role->processWindow) {
      // A failed plugin query has already become an empty list inside windowSizeScreenList,
      // whereas the call to window 0 below can still raise.
      const QList<ScreenInfo> screens = co_await windowSizeScreenList(*ctx);
      for (const ScreenInfo& s : screens) rects << s.frame;
      co_return rects;
    }
    // A failed call fails the caller; an answer that cannot be read gives no screens.
    try {
      for (const ScreenInfo& screen : co_await callWindow<calls::GetScreenList>(*ctx, 0))
        rects << screen.frame;
    } catch (const calls::CallAnswerError&) {
      debugPrint(QStringLiteral("Failed to parse screenList: ") +
                 exceptionText(std::current_exception()));
    }
    co_return rects;
  }
  const QString displays = core(*ctx).mainGetDisplays();
  // Empty text means no displays; passed on to jsonList, it would be logged as a parse failure.
  if (displays.isEmpty()) co_return rects;
  try {
    for (const Json& d : jsonList(displays)) {
      if (!d.is_object()) throw std::runtime_error("a display is not a JSON object");
      const double x = jsonNumber(d, "x");
      const double y = jsonNumber(d, "y");
      // Built from two corners, so the size is added to the origin: x 1920, y 0, w 1280, h 720
      // gives the corners (1920, 0) and (3200, 720).
      rects << QRectF(QPointF(x, y), QPointF(x + jsonNumber(d, "w"), y + jsonNumber(d, "h")));
    }
  } catch (...) {
    // Rectangles added before the bad entry stay: if the second of three displays is malformed,
    // the caller gets one.
    debugPrint(QStringLiteral("Failed to parse displays: ") +
               exceptionText(std::current_exception()));
  }
  co_return rects;
}

std::optional<QRectF> parseParamScreenRect(const QVariantMap& params) {
  const auto it = params.constFind(QStringLiteral("screen_rect"));
  if (it == params.constEnd() || it->isNull()) return std::nullopt;
  const QVariantMap rect = it->toMap();
  const auto n = [&rect](const char* key) { return rect.value(QLatin1String(key)).toDouble(); };
  // The parts are edges, not sizes: l 100, t 50, r 900, b 650 gives a rectangle 800 wide and 600
  // high. A missing edge reads as 0.
  return QRectF(QPointF(n("l"), n("t")), QPointF(n("r"), n("b")));
}

QString screenListJson(const QList<ScreenInfo>& screens) {
  return calls::GetScreenList::encodeAnswer(screens).toString();
}

}  // namespace orvanta
