// One UI engine: the home of one window's memory. Every window of the process has its own engine
// on the one GUI thread; engines share nothing but the process-wide core library.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include "embedding_export.h"
#include "receive_port.h"

namespace orvanta {

class EMBEDDING_EXPORT Engine : public QObject {
  Q_OBJECT
 public:
  explicit Engine(QObject* parent = nullptr);
  ~Engine() override;

  // Process-unique number of this engine.
  qint64 engineId() const { return engineId_; }

  // The receive ports of this engine's event loop.
  PortDispatcher& ports() { return ports_; }

  // Marks that the one object of this kind per engine has been built; false if it already was.
  bool claimOnce(const QString& kind);

 private:
  qint64 engineId_;
  PortDispatcher ports_;
  QSet<QString> claimed_;
};

}  // namespace orvanta
