// The settings page's Plugin tab: one card per plugin that the window's plugin manager lists
// (installed first). Each time the tab is built it asks the core to reload the list; the list is
// drawn anew whenever the manager changes, and a card whenever its own plugin does.
#pragma once

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace orvanta {

class WindowContext;

class PluginTab : public QWidget {
  Q_OBJECT
 public:
  explicit PluginTab(WindowContext& context, QWidget* parent = nullptr);

 private:
  void rebuildList();

  QPointer<WindowContext> context_;
  QVBoxLayout* list_ = nullptr;
};

}  // namespace orvanta
