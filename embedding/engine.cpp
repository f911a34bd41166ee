#include "engine.h"

#include <QWidget>
#include <atomic>

namespace orvanta {

namespace {
std::atomic<qint64> g_nextEngineId{0};
constexpr char kEngineProperty[] = "orvanta.engine";
}  // namespace

Engine::Engine(QObject* parent) : QObject(parent), engineId_(g_nextEngineId.fetch_add(1)) {}

Engine::~Engine() {
  if (window_) window_->setProperty(kEngineProperty, QVariant());
  // What the engine holds (the window's context and all it owns) goes first, while the ports and
  // channels are whole. Dropping the ports below resumes the tasks that still wait for the core;
  // they must find their owners gone and end there, not carry on into an engine whose channels
  // are already destroyed (a task that went on to send would write into freed memory).
  while (!children().isEmpty()) delete children().constFirst();
}

QWidget* Engine::window() const {
  return window_;
}

void Engine::setWindow(QWidget* window) {
  if (window_) window_->setProperty(kEngineProperty, QVariant());
  window_ = window;
  if (window_) window_->setProperty(kEngineProperty, QVariant::fromValue<QObject*>(this));
}

Engine* Engine::of(const QWidget* widget) {
  if (widget == nullptr) return nullptr;
  const QWidget* top = widget->window();
  // A widget inside a window: the top-level window carries its engine.
  while (top != nullptr) {
    const QVariant v = top->property(kEngineProperty);
    if (v.isValid()) return qobject_cast<Engine*>(v.value<QObject*>());
    top = top->parentWidget() ? top->parentWidget()->window() : nullptr;
  }
  return nullptr;
}

QSize Engine::windowSize() const {
  return window_ ? window_->size() : QSize(0, 0);
}

qreal Engine::windowDevicePixelRatio() const {
  return window_ ? window_->devicePixelRatioF() : 1.0;
}

QScreen* Engine::windowScreen() const {
  return window_ ? window_->screen() : nullptr;
}

bool Engine::claimOnce(const QString& kind) {
  if (claimed_.contains(kind)) return false;
  claimed_.insert(kind);
  return true;
}

}  // namespace orvanta
