// The handler of the core's "native_ui" events: plugins ask the UI to let the user pick peers
// ("select_peers") or to add an entry to the UI ("register_ui_entry"), and the window's table of
// such entries (PluginUiManager). One of each per window.
//
// The events carry numbers that the core calls the addresses of native callbacks. The UI never
// turns a number from an event into code to call: an entry is kept by its title only (tapping it
// does nothing), and a peer selection, for which there is no chooser, is dropped with a log line.
#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "session/event_json.h"

namespace orvanta {

class PluginUiManager {
 public:
  PluginUiManager() = default;
  ~PluginUiManager();
  PluginUiManager(const PluginUiManager&) = delete;
  PluginUiManager& operator=(const PluginUiManager&) = delete;

  // Keeps entry under title, replacing (and deleting) an earlier one of that title.
  void registerEntry(const QString& title, QWidget* entry);
  const QHash<QString, QPointer<QWidget>>& entries() const { return entries_; }

 private:
  QHash<QString, QPointer<QWidget>> entries_;
};

class NativeHandler {
 public:
  virtual ~NativeHandler() = default;
  // Whether the event was handled.
  virtual bool onEvent(const EventMap& event) = 0;
};

class NativeUiHandler : public NativeHandler {
 public:
  explicit NativeUiHandler(PluginUiManager& entries) : entries_(entries) {}
  // False unless the event is a "native_ui" of a known action. A "cb" or "on_tap_cb" that is
  // missing or not an integer, a "user_data" that is not an integer or a "title" that is not a
  // text raises EventValueError.
  bool onEvent(const EventMap& event) override;
  void onSelectPeers();
  void onRegisterUiEntry(const QString& title);

 private:
  PluginUiManager& entries_;
};

}  // namespace orvanta
