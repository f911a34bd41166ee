// The controls of one plugin at one location, drawn from its PluginModel: a button sends an empty
// value, a checkbox shows its option ("1" is checked) and a click on it or its row sends the
// opposite of what it shows. A control changes nothing locally: a new state comes with a
// "plugin_option" event or a rebuild. Without a session, the toolbar style draws nothing.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace orvanta {

class FFI;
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

  QPointer<WindowContext> context_;
  Options options_;
  QVBoxLayout* layout_ = nullptr;
};

}  // namespace orvanta
