// What every sub-model of a session object has: a weak reference back to its session object
// and a copy of the session id.
#pragma once

#include <QObject>
#include <QPointer>
#include <QUuid>

#include "context/window_context.h"

namespace orvanta {

class FFI;
class WindowContext;

class FfiSubModel : public QObject {
  Q_OBJECT
 public:
  explicit FfiSubModel(FFI& parent);

  // Null once the session object is gone.
  FFI* parentFFI() const;
  const QUuid& sessionId() const { return sessionId_; }
  // The window the session object belongs to; null once it is gone.
  WindowContext* windowContextOf() const { return context_; }

 private:
  QPointer<FFI> parent_;
  QPointer<WindowContext> context_;
  QUuid sessionId_;
};

}  // namespace orvanta
