#include "engine.h"

#include <atomic>

namespace orvanta {

namespace {
std::atomic<qint64> g_nextEngineId{0};
}

Engine::Engine(QObject* parent) : QObject(parent), engineId_(g_nextEngineId.fetch_add(1)) {}

Engine::~Engine() = default;

bool Engine::claimOnce(const QString& kind) {
  if (claimed_.contains(kind)) return false;
  claimed_.insert(kind);
  return true;
}

}  // namespace orvanta
