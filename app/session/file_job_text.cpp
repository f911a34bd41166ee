/*
 * Turns a file job's state into a translated word and a byte count into a short text with its
 * unit.
 */
#include "session/file_job_text.h"

#include "context/translation.h"

namespace orvanta {

QString JobStateDisplay::display(WindowContext& context, JobState state) {
  switch (state) {
    case JobState::none:
      return translate(context, QStringLiteral("Waiting"));
    case JobState::inProgress:
      return translate(context, QStringLiteral("Transfer file"));
    case JobState::done:
      return translate(context, QStringLiteral("Finished"));
    case JobState::error:
      return translate(context, QStringLiteral("Error"));
    // A paused job has no word of its own: callers get an empty text.
    case JobState::paused:
      return {};
  }
  return {};
}

// The unit is chosen before rounding: 1536 gives "1.50 KB". GB is the largest unit, so 2048 GB
// stays "2048.00 GB".
QString readableFileSize(double size) {
  constexpr double kb = 1024.0, mb = kb * 1024, gb = mb * 1024;
  if (size < kb) return QString::number(size, 'f', 2) + QStringLiteral(" B");
  if (size < mb) return QString::number(size / kb, 'f', 2) + QStringLiteral(" KB");
  if (size < gb) return QString::number(size / mb, 'f', 2) + QStringLiteral(" MB");
  return QString::number(size / gb, 'f', 2) + QStringLiteral(" GB");
}

}  // namespace orvanta
