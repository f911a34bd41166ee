/*
 * Picks a supported code for the system locale and loads Qt's own translations for it, trying at
 * most once per process.
 */
#include "context/locales.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <mutex>

#include "base/debug_print.h"

namespace orvanta {

QString resolveSupportedLocale(const QLocale& system) {
  const QString name = system.name();  // "pt_BR"
  const QString language = name.section(QLatin1Char('_'), 0, 0);
  for (const char* code : kSupportedLocales) {
    if (name == QLatin1String(code)) return name;
  }
  // Only the part before the underscore counts here: "pt_BR" becomes "pt", and "zh_HK" becomes
  // "zh_CN", the first Chinese entry.
  for (const char* code : kSupportedLocales) {
    if (QString::fromLatin1(code).section(QLatin1Char('_'), 0, 0) == language)
      return QString::fromLatin1(code);
  }
  return QString::fromLatin1(kSupportedLocales.front());
}

void installToolkitTranslations() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto* app = QCoreApplication::instance();
    // The application object must exist before the first call: returning here still uses up the
    // once flag, so a later call does nothing.
    if (app == nullptr) return;
    const QString locale = resolveSupportedLocale(QLocale::system());
    if (locale.startsWith(QLatin1String("en"))) return;
    auto* translator = new QTranslator(app);
    if (translator->load(QLocale(locale), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      QCoreApplication::installTranslator(translator);
    } else {
      debugPrint(QStringLiteral("no toolkit translations for ") + locale);
      delete translator;
    }
  });
}

}  // namespace orvanta
