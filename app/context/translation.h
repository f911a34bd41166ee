// The one entry for visible texts, version comparison and the application name.
#pragma once

#include <QString>

namespace orvanta {

class WindowContext;

// The visible text for a key, in the system's locale. A composed error message ("Failed to
// …: …") has each of its ": "-separated parts translated on its own.
QString translate(WindowContext& context, const QString& key);
// text with each of its separator-separated parts translated on its own.
QString translateEachPart(WindowContext& context, const QString& text, const QString& separator);
// Negative when a is older than b, 0 when equal, positive when newer.
qint64 versionCmp(WindowContext& context, const QString& a, const QString& b);
// The application's name as the core reports it, kept once it is not empty.
QString appName(WindowContext& context);

}  // namespace orvanta
