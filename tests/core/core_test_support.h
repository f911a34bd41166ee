// Tests of the stand-in core through the generated API and the real shared library: the library,
// one engine and its API, and the test-control symbols.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QString>
#include <memory>
#include <string>

#include "bridge/core_library.h"
#include "bridge/pendrell_impl.h"
#include "built_files.h"
#include "core_control.h"
#include "engine.h"
#include "pendrell_test_control.h"
#include "stand_in_core.h"

namespace orvanta::testing {

struct CoreFixture {
  // On the library that core opened, in its config folder.
  explicit CoreFixture(const StandInCore& core)
      : library(core.library().path()), api(engine, library) {}

  // A test-control symbol of the library, typed like its declaration.
  template <class Fn>
  Fn* control(const char* symbol) const {
    return reinterpret_cast<Fn*>(library.lookup(symbol));
  }
  // Calls a test-control symbol that returns a text, and releases the text.
  template <class... A>
  QString controlText(const char* symbol, A... args) const {
    auto* fn = reinterpret_cast<char* (*)(A...)>(library.lookup(symbol));
    char* text = fn(args...);
    QString out = QString::fromUtf8(text);
    control<decltype(pendrell_test_free)>("pendrell_test_free")(text);
    return out;
  }
  // Calls a test-control symbol without arguments that returns a JSON list, and reads the list.
  QJsonArray controlJson(const char* symbol) const {
    return QJsonDocument::fromJson(controlText(symbol).toUtf8()).array();
  }

  CoreLibrary library;
  Engine engine;
  PendrellImpl api;
};

}  // namespace orvanta::testing
