// The custom view scale of a session: a percent kept as the session's UI option
// "custom_scale_percent", between 5 and 1000.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <QUuid>
#include <optional>

#include "base/tied_task.h"

namespace orvanta {

class WindowContext;

inline constexpr int kMinCustomScalePercent = 5;
inline constexpr int kMaxCustomScalePercent = 1000;

int clampCustomScalePercent(qint64 percent);
// The text as a decimal integer (100 when absent or not an integer), clamped.
int parseCustomScalePercent(const std::optional<QString>& text);
double percentToScale(qint64 percent);
TiedTask<int> getSessionCustomScalePercent(Tied<WindowContext> context, QUuid sessionId);
TiedTask<double> getSessionCustomScale(Tied<WindowContext> context, QUuid sessionId);

}  // namespace orvanta
