// One UI engine: the home of one window's memory. Every window of the process has its own engine
// on the one GUI thread; engines share nothing but the process-wide core library. The engine
// owns its receive ports and its channels, and knows the top-level window it draws into.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>

#include "embedding_export.h"
#include "method_channel.h"
#include "receive_port.h"

class QScreen;
class QWidget;

namespace orvanta {

class EMBEDDING_EXPORT Engine : public QObject {
  Q_OBJECT
 public:
  explicit Engine(QObject* parent = nullptr);
  ~Engine() override;

  // Process-unique number of this engine.
  qint64 engineId() const { return engineId_; }

  PortDispatcher& ports() { return ports_; }
  BinaryMessenger& messenger() { return messenger_; }

  // The top-level window this engine draws into, set by whoever creates the engine (the launcher
  // for the main window, the sub-window host for the others).
  QWidget* window() const;
  void setWindow(QWidget* window);
  // The engine whose window holds widget, or null.
  static Engine* of(const QWidget* widget);
  // The window's size (logical pixels), device pixel ratio and screen, for code that needs its
  // geometry but not the widget: an empty size, 1 and null without a window.
  QSize windowSize() const;
  qreal windowDevicePixelRatio() const;
  QScreen* windowScreen() const;

  // Marks that the one object of this kind per engine has been built; false if it already was.
  bool claimOnce(const QString& kind);

 private:
  qint64 engineId_;
  PortDispatcher ports_;
  BinaryMessenger messenger_;
  QPointer<QWidget> window_;
  QSet<QString> claimed_;
};

}  // namespace orvanta
