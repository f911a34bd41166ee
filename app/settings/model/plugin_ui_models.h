// The controls that plugins place at named places of the UI ("plugin_reload" events) and the
// option values behind them ("plugin_option" events), one set per window
// (WindowContext::pluginUiModels), and the message a control sends to its plugin.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "session/event_json.h"

namespace orvanta {

// The "Options" section of a plugin's card on the settings page.
inline constexpr char kLocationHostMainSettingsPlugin[] = "host|main|settings|plugin";
// The end of a remote session's display menu.
inline constexpr char kLocationClientRemoteToolbarDisplay[] = "client|remote|toolbar|display";

// One control descriptor: a button or a checkbox; key names the control and its option.
struct UiType {
  enum class Kind { button, checkbox };
  Kind kind = Kind::button;
  QString key;
  QString text;
  bool operator==(const UiType&) const = default;
};

// The descriptors of one plugin at one location, in order.
class PluginModel : public QObject {
  Q_OBJECT
 public:
  const QList<UiType>& uiList() const { return uiList_; }
  bool isEmpty() const { return uiList_.isEmpty(); }
  // Each incoming descriptor replaces, in place, every present one with its key, or is appended
  // when none has it; the listeners are told once.
  void add(const QList<UiType>& uiList);

 signals:
  void changed();

 private:
  QList<UiType> uiList_;
};

// The plugins with controls at one location, in the order they first placed some there.
class LocationModel : public QObject {
  Q_OBJECT
 public:
  using Entry = std::pair<QString, std::shared_ptr<PluginModel>>;
  const QList<Entry>& plugins() const { return plugins_; }
  bool isEmpty() const { return plugins_.isEmpty(); }
  std::shared_ptr<PluginModel> find(const QString& pluginId) const;
  // Stores a new plugin model (the caller tells the listeners).
  void insert(const QString& pluginId, std::shared_ptr<PluginModel> model);
  bool remove(const QString& pluginId);

 signals:
  void changed();

 private:
  QList<Entry> plugins_;
};

// The value of one control's option; none until a "plugin_option" event or a read from the core
// sets it.
class OptionModel : public QObject {
  Q_OBJECT
 public:
  // location|plugin id|peer id|key (an empty peer id outside a session).
  static QString key(const QString& location, const QString& pluginId, const QString& peer,
                     const QString& key);
  const std::optional<QString>& value() const { return value_; }
  void setValue(std::optional<QString> value);

 signals:
  void changed();

 private:
  std::optional<QString> value_;
};

// What a control sends to its plugin; its text is the JSON object with these keys in this order.
struct MsgFromUi {
  QString id;
  QString name;  // empty when the plugin is not in the plugin list
  QString location;
  QString key;
  QString value;  // empty for a button, "1" or "0" for a checkbox
  QString action;
  std::string toJson() const;
  QByteArray toUtf8() const { return QByteArray::fromStdString(toJson()); }
};

namespace ConfigItem {
// Only "1" is true.
bool isTrue(const std::optional<QString>& value);
}  // namespace ConfigItem

class PluginUiModels {
 public:
  // "plugin_reload": the plugin's descriptors at a location. A faulty "ui" is logged and adds
  // nothing.
  void handleReloading(const EventMap& event);
  // "plugin_option": sets the value of an option model that exists; others are dropped. A
  // missing key or a value that is not a text raises EventValueError.
  void handleOption(const EventMap& event);
  void addLocationUi(const QString& location, const QString& pluginId, const QList<UiType>& ui);
  // Removes the plugin's descriptors from every location.
  void clearPlugin(const QString& pluginId);

  std::shared_ptr<LocationModel> getLocationModel() const;
  std::shared_ptr<PluginModel> getPluginModel(const QString& pluginId) const;
  // Made without a value when missing.
  std::shared_ptr<OptionModel> getOptionModel(const QString& location, const QString& pluginId,
                                              const QString& peer, const QString& key);

  // The descriptors of a "ui" text; raises on a fault. Unknown kinds give nothing.
  static QList<UiType> decodeUi(const QString& text);

 private:
  std::map<QString, std::shared_ptr<LocationModel>> locationModels_;
  std::map<QString, std::shared_ptr<OptionModel>> optionModels_;
};

}  // namespace orvanta
