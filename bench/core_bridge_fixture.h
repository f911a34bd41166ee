// The bridge over the real stand-in core library, as the benchmarks use it: one engine, the
// library loaded by its full path, and the API on top.
#pragma once

#include "bridge/core_library.h"
#include "bridge/pendrell_impl.h"
#include "built_files.h"
#include "engine.h"

namespace orvanta::bench {

struct CoreBridge {
  CoreBridge() : library(orvanta::testing::builtFile(ORVANTA_CORE_LIBRARY)), api(engine, library) {}
  CoreLibrary library;
  Engine engine;
  PendrellImpl api;
};

// One per process, made on first use (after the application object).
inline CoreBridge& coreBridge() {
  static CoreBridge bridge;
  return bridge;
}

}  // namespace orvanta::bench
