// A window over the stand-in core, for the targets that drive a window's event handling: the
// core loaded from ORVANTA_CORE_LIBRARY (each such target defines it) with a configuration
// folder of its own under /tmp, and the bridge started for the window's kind. A target makes it
// once; it is never destroyed.
#pragma once

#include <stdlib.h>

#include <QWidget>
#include <string>

#include "context/platform_ffi.h"
#include "context/window_context.h"
#include "engine.h"
#include "fuzz_support.h"

namespace orvanta::fuzz {

inline WindowContext& makeCoreWindow(DesktopType type, const QString& appType,
                                     const char* folderName) {
  ensureApplication();
  std::string folder = std::string("/tmp/orvanta-fuzz-") + folderName + "-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) __builtin_trap();
  ::setenv("PENDRELL_CONFIG_DIR", folder.c_str(), 1);
  auto* engine = new Engine;
  engine->setWindow(new QWidget);
  WindowContext* ctx = WindowContext::create(*engine);
  ctx->setCurrentDesktopType(type);
  PlatformFFI& ffi = ctx->platformFFI();
  ffi.setCoreLibraryPath(QStringLiteral(ORVANTA_CORE_LIBRARY));
  runToEnd(ffi.init(appType));
  return *ctx;
}

}  // namespace orvanta::fuzz
