/*
 * Turns the stored option text into a percent and then a factor. Both coroutines go through the
 * same parser and clamp, so an unset or malformed option still gives a usable scale.
 */
#include "remote/model/custom_scale.h"

#include <algorithm>

#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"

namespace orvanta {

int clampCustomScalePercent(qint64 percent) {
  return static_cast<int>(
      std::clamp<qint64>(percent, kMinCustomScalePercent, kMaxCustomScalePercent));
}

int parseCustomScalePercent(const std::optional<QString>& text) {
  qint64 percent = 100;
  if (text) {
    bool ok = false;
    const QString trimmed = text->trimmed();
    const qint64 parsed = trimmed.toLongLong(&ok, 10);
    // A number too large for 64 bits fails to parse and gives 100, not 1000, while "3" parses and
    // is raised to 5.
    if (ok && !trimmed.isEmpty()) percent = parsed;
  }
  return clampCustomScalePercent(percent);
}

// 250 gives 2.5 and 0 gives 0.05, so the factor is never zero.
double percentToScale(qint64 percent) {
  return clampCustomScalePercent(percent) / 100.0;
}

TiedTask<int> getSessionCustomScalePercent(Tied<WindowContext> context, QUuid sessionId) {
  const std::optional<QString> text =
      co_await loadSessionOption(core(*context), sessionId, kSessionCustomScalePercent);
  co_return parseCustomScalePercent(text);
}

TiedTask<double> getSessionCustomScale(Tied<WindowContext> context, QUuid sessionId) {
  const int percent = co_await getSessionCustomScalePercent(context, sessionId);
  co_return percentToScale(percent);
}

}  // namespace orvanta
