/*
 * Keeps the process-wide app entry and sub-window callback, and calls them on engines passed in.
 * The entry must be set before an app can run.
 */
#include "engine_host.h"

#include <atomic>

#include "engine.h"

namespace orvanta {

namespace {
// Process-wide by nature: one app module and one launcher per process.
std::atomic<AppMainFn> g_appMain{nullptr};
// Built on first use, so it is ready even during static initialisation.
EngineHost::EngineCreated& subWindowCallback() {
  static EngineHost::EngineCreated callback;
  return callback;
}
}  // namespace

void EngineHost::setAppMain(AppMainFn entry) {
  g_appMain = entry;
}
AppMainFn EngineHost::appMain() {
  return g_appMain;
}

bool EngineHost::runApp(Engine& engine, const QStringList& arguments) {
  // Read once, so the pointer checked is the one called.
  AppMainFn entry = g_appMain;
  if (entry == nullptr) return false;
  entry(&engine, &arguments);
  return true;
}

void EngineHost::setSubWindowEngineCreated(EngineCreated callback) {
  subWindowCallback() = std::move(callback);
}

void EngineHost::notifySubWindowEngineCreated(Engine& engine) {
  if (subWindowCallback()) subWindowCallback()(engine);
}

}  // namespace orvanta
