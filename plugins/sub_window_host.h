// The sub-window host: makes the sub-windows of the process (each a top-level window with its
// own engine running the app), routes the calls between windows by id (the main window is 0),
// reports each sub-window's events to it, turns a prevented close into the "close" event, and
// performs the window operations that the UI asks for. Registered on the main window's engine;
// it serves the channels of every engine it creates, and hands a sub-window's calls of the
// secure store to the main window's store. Channels and messages: plugin_channels.h.
//
// Frames and screens are logical pixels. A window never gets a frame that lies off every screen
// (it is centred on the primary screen instead) nor one larger than the work area of the screen
// it is on.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <chrono>
#include <map>
#include <memory>

#include "method_channel.h"
#include "plugin_calls.h"
#include "plugin_registrar.h"
#include "plugins_export.h"

namespace orvanta::plugins {

class PLUGINS_EXPORT SubWindowHost : public QObject {
  Q_OBJECT
 public:
  static void registerWith(const PluginRegistrar& registrar);
  // The host registered on the main window's engine, or null.
  static SubWindowHost* of(Engine& mainEngine);
  ~SubWindowHost() override;

  // The ids of the sub-windows that exist, in creation order.
  QList<qint64> subWindowIds() const;
  // The engine and window of an id (0: the main window), or null.
  Engine* engineOf(qint64 windowId) const;
  QWidget* windowOf(qint64 windowId) const;

  // Calls to a window that is still starting (its UI has not yet installed its handler of
  // calls) wait for the handler up to this long after the window was made; then they are
  // delivered as they are.
  void setStartUpWait(std::chrono::milliseconds wait) { startUpWait_ = wait; }
  // Whether calls to the window wait for its UI's handler.
  bool isStarting(qint64 windowId);

  // Where a frame lands: the frame itself, its size cut to the work area of the screen that
  // shares the most with it, or, when no screen shares at least 10 x 10 pixels with it, the
  // same size centred on the primary screen.
  static QRect placeOnScreens(const QRect& frame);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct SubWindow;
  explicit SubWindowHost(Engine& mainEngine);

  void installOn(Engine& engine, qint64 windowId);
  // A sub-window's call of the secure store, served by the main window's store.
  static QCoro::Task<QVariant> toMainSecureStore(QPointer<SubWindowHost> self, MethodCall call);
  QVariant handleWindowCall(const MethodCall& call);
  ChannelCallTable<> makeCalls();
  // The window of an id; the error "window_not_found" when there is none.
  QWidget& windowFor(qint64 windowId) const;
  qint64 createWindow(const QString& argumentText);
  // Takes the window out of the table at once; its widget and engine go on a later turn.
  void dropWindow(qint64 windowId);
  SubWindow* find(qint64 windowId) const;
  SubWindow* findByWidget(const QObject* widget) const;
  void notify(SubWindow& window, const char* eventName);

  QPointer<Engine> mainEngine_;
  std::map<qint64, std::unique_ptr<SubWindow>> windows_;
  qint64 nextId_ = 1;
  std::chrono::milliseconds startUpWait_{10000};
  ChannelCallTable<> calls_;
};

}  // namespace orvanta::plugins
