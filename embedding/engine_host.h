// The process's engines and the app module's entry. The launcher loads the app module and sets
// its entry; whoever creates an engine (the launcher for the main window, the sub-window host for
// sub-windows) runs the entry on it with the window's arguments.
#pragma once

#include <QStringList>
#include <functional>

#include "embedding_export.h"

namespace orvanta {

class Engine;

// The app module's exported entry, symbol "orvanta_app_main": runs the app in an engine.
using AppMainFn = void (*)(Engine* engine, const QStringList* arguments);
inline constexpr char kAppMainSymbol[] = "orvanta_app_main";

class EMBEDDING_EXPORT EngineHost {
 public:
  static void setAppMain(AppMainFn entry);
  static AppMainFn appMain();
  // Runs the app's entry on engine; false when no entry is set.
  static bool runApp(Engine& engine, const QStringList& arguments);

  // Called for every engine that the sub-window host creates, before the app runs in it (the
  // launcher registers the texture plugins there).
  using EngineCreated = std::function<void(Engine&)>;
  static void setSubWindowEngineCreated(EngineCreated callback);
  static void notifySubWindowEngineCreated(Engine& engine);
};

}  // namespace orvanta
