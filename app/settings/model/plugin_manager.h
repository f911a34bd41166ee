// The plugins that the core knows, as its "plugin_manager" events report them: the list, and the
// progress of installing or removing one. One manager per window (WindowContext::pluginManager);
// the Plugin tab of the settings page shows one card per entry. Also the decoding of a plugin's
// "plugin_event" (a message box it asks for).
#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "session/event_json.h"

namespace orvanta {

struct SourceInfo {
  QString name;
  QString url;
  QString description;
};

struct PublishInfo {
  QDateTime lastReleased;
  QDateTime published;
};

struct Meta {
  QString id;  // the plugin's identity in every core operation
  QString name;
  QString version;
  QString description;
  QString author;
  QString home;
  QString license;
  QString source;
  PublishInfo publishInfo;
};

// One plugin; tells its listeners after every install or uninstall message that names it.
class PluginInfo : public QObject {
  Q_OBJECT
 public:
  SourceInfo sourceInfo;
  Meta meta;
  QString installedVersion;  // empty: not installed
  QString invalidReason;     // empty: usable

  bool installed() const { return !installedVersion.isEmpty(); }
  bool needUpdate() const { return installed() && installedVersion != meta.version; }

  // An install that ended ("finished", or an empty message) installs the listed version; any
  // other message is progress or an error and changes nothing.
  void setInstall(const QString& msg);
  // An uninstall that ended ("finished", or an empty message) removes the installed version.
  void setUninstall(const QString& msg);

  // One element of the core's plugin list; nothing when it lacks "source" or "meta" (absent or
  // null). Raises EventValueError for a missing required key or a value of the wrong kind.
  static std::shared_ptr<PluginInfo> decode(const EventMap& element);

 signals:
  void changed();
};

using PluginInfoRef = std::shared_ptr<PluginInfo>;

class PluginManager : public QObject {
  Q_OBJECT
 public:
  // Installed plugins first, each group in the core's order.
  const QList<PluginInfoRef>& plugins() const { return plugins_; }
  // The first plugin with that id, or null.
  PluginInfoRef getPlugin(const QString& id) const;

  // Applies one "plugin_manager" event: a list, an install message or an uninstall message.
  // A value of the wrong kind raises EventValueError and changes nothing.
  void handleEvent(const EventMap& event);

 signals:
  void changed();

 private:
  void handlePluginList(const QString& text);
  void sortPlugins();

  QList<PluginInfoRef> plugins_;
};

// Decodes a "plugin_event": for the kind "MsgBox" its "c" object goes to msgBox; other kinds are
// ignored; content that is not a JSON object is logged. A "c" that is not an object raises
// EventValueError.
void handlePluginEvent(const EventMap& event, const std::function<void(const EventMap&)>& msgBox);

}  // namespace orvanta
