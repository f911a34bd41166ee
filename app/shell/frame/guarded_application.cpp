#include "guarded_application.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <exception>

#ifdef ORVANTA_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

#include "context/error_hooks.h"
#include "shell/theme/app_style.h"

namespace orvanta {

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

GuardedApplication::~GuardedApplication() {
  // The thread uses the toolkit's font database, which goes with the application object.
  if (fontWarmUp_.joinable()) fontWarmUp_.join();
}

void GuardedApplication::startFontWarmUp(std::thread before) {
  if (fontWarmUp_.joinable()) {
    if (before.joinable()) before.join();
    return;
  }
  fontWarmUp_ = std::thread([before = std::move(before)]() mutable {
    if (before.joinable()) before.join();
    QFontDatabase::families();
    // A text laid out here also finds the fallback fonts of the default family for Latin text,
    // which the database keeps for every thread; the font engines themselves are per thread.
    QFontMetrics(QFont()).horizontalAdvance(QStringLiteral("Início"));
  });
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    reportFrameworkError(std::current_exception());
    return false;
  }
}

}  // namespace orvanta

QApplication* orvanta_create_application(int* argc, char** argv, std::thread* fontConfiguration) {
  std::thread reading;
  if (fontConfiguration != nullptr && fontConfiguration->joinable())
    reading = std::move(*fontConfiguration);
#ifdef ORVANTA_HAVE_FONTCONFIG
  // Reading the font configuration, the longest part of reading the fonts, needs no application
  // object: it starts before the object is made.
  else
    reading = std::thread([] { FcInit(); });
#endif
  orvanta::GuardedApplication* app = nullptr;
  try {
    app = new orvanta::GuardedApplication(*argc, argv);
  } catch (...) {
    if (reading.joinable()) reading.join();
    throw;
  }
  orvanta::AppStyle::install();
  app->startFontWarmUp(std::move(reading));
  return app;
}
