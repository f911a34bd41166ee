// The controls of one plugin at one location, drawn from its PluginModel: a button sends an empty
// value, a checkbox shows its option ("1" is checked) and a click on it or its row sends the
// opposite of what it shows. A control changes nothing locally: a new state comes with a
// "plugin_option" event or a rebuild. In the toolbar's style (isMenu) the controls are menu
// entries of the remote toolbar; without a session that style draws nothing. LocationItem lists
// the plugins' controls at the end of a remote session's display menu.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace orvanta {

class FFI;
class LocationModel;
class MenuEntryBase;
class PluginModel;
struct UiType;
class WindowContext;

class PluginItem : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    QString pluginId;
    QString peerId;  // empty outside a session
    QPointer<FFI> ffi;
    QString location;
    std::shared_ptr<PluginModel> pluginModel;
    bool isMenu = false;
  };
  PluginItem(WindowContext& context, Options options, QWidget* parent = nullptr);

  // The option of a checkbox: its model's value, else the core's session (or shared) option;
  // none when that read fails.
  std::optional<QString> optionValue(const QString& key);
  // Sends the control's message to the plugin; value none for a button.
  void sendMessage(const QString& key, const std::optional<QString>& value);

 private:
  void rebuild();
  QWidget* buildControl(const UiType& ui);

  QWidget* buildMenuControl(const UiType& ui);

  QPointer<WindowContext> context_;
  Options options_;
  QVBoxLayout* layout_ = nullptr;
  // The toolbar entries whose rows are shown (each row acts through its entry).
  std::vector<std::shared_ptr<MenuEntryBase>> entries_;
};

// The plugins' controls for one remote session at "client|remote|toolbar|display", one
// PluginItem per plugin in the order the plugins placed them; it follows the location's model.
class LocationItem : public QWidget {
  Q_OBJECT
 public:
  LocationItem(WindowContext& context, QString peerId, FFI* ffi,
               std::shared_ptr<LocationModel> model, QWidget* parent = nullptr);
  // An empty view while no plugin has placed controls there, else the item in menu style.
  static QWidget* createLocationItem(WindowContext& context, const QString& peerId, FFI* ffi);

 private:
  void rebuild();

  QPointer<WindowContext> context_;
  QString peerId_;
  QPointer<FFI> ffi_;
  std::shared_ptr<LocationModel> model_;
  QVBoxLayout* layout_ = nullptr;
};

}  // namespace orvanta
