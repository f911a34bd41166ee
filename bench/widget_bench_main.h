// The main of a benchmark that needs the widget toolkit and the stand-in core: a private
// configuration folder, the offscreen platform unless one is chosen, then every benchmark.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#define ORVANTA_WIDGET_BENCHMARK_MAIN()                                                          \
  int main(int argc, char** argv) {                                                              \
    QTemporaryDir config;                                                                        \
    qputenv("PENDRELL_CONFIG_DIR", config.path().toUtf8());                                      \
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen"); \
    QApplication app(argc, argv);                                                                \
    benchmark::Initialize(&argc, argv);                                                          \
    benchmark::RunSpecifiedBenchmarks();                                                         \
    benchmark::Shutdown();                                                                       \
    return 0;                                                                                    \
  }
