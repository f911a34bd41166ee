// The locales the program offers its toolkit controls in, and the toolkit's own translations
// (the texts of standard buttons, context menus and file dialogs) for the one the system asks for.
#pragma once

#include <QLocale>
#include <QString>
#include <array>

namespace orvanta {

// In this order; "kz" and "vn" are the codes as the program has always written them.
inline constexpr std::array<const char*, 43> kSupportedLocales = {
    "en_US", "zh_CN", "zh_TW", "zh_SG", "fr", "de", "it", "ja", "cs", "pl", "ko",
    "hu",    "pt",    "ru",    "sk",    "id", "da", "eo", "tr", "kz", "es", "nl",
    "nb",    "et",    "eu",    "bg",    "be", "vn", "uk", "fa", "ca", "el", "sv",
    "sq",    "sr",    "th",    "sl",    "ro", "lt", "lv", "ar", "he", "hr"};

// The supported locale for a system locale: the one with the same language and country, else
// the first with the same language, else the first of all ("en_US").
QString resolveSupportedLocale(const QLocale& system);

// Loads the toolkit's own translations for the system's supported locale, once per process
// (translators serve every window of the process). Without them the controls stay in English.
void installToolkitTranslations();

}  // namespace orvanta
