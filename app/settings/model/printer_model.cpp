/*
 * Reads the local printers and the stored choice for incoming print jobs. PrinterOptions::load
 * normalises the stored action, fetches the names through getPrinterNames, and compares the stored
 * printer with them; a repair is applied to the result at once and written back in the background.
 */
#include "settings/model/printer_model.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "bridge/pendrell.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/translation.h"
#include "context/window_context.h"

namespace orvanta {

QStringList printerNamesFrom(const QString& text, const QString& appName, QString* error) {
  // An empty text means no printers and sets no error.
  if (text.isEmpty()) return {};
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
  if (!doc.isArray()) {
    if (error)
      *error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                            : QStringLiteral("not a list");
    return {};
  }
  const QString own = appName + QStringLiteral(" Printer");
  QStringList names;
  for (const QJsonValue& v : doc.array()) {
    // Every element as its text: a number is listed as its digits.
    const QString name = v.isString() ? v.toString() : v.toVariant().toString();
    // An exact, case-sensitive match: for the application name "App" only "App Printer" is left
    // out.
    if (name != own) names << name;
  }
  return names;
}

QStringList getPrinterNames(WindowContext& context) {
  QString error;
  const QString text = core(context).mainGetPrinterNames();
  const QStringList names = printerNamesFrom(text, appName(context), &error);
  if (!error.isEmpty()) debugPrint(QStringLiteral("failed to parse printer names, err: ") + error);
  return names;
}

PrinterOptions PrinterOptions::load(WindowContext& context) {
  PrinterOptions options;
  options.action = readOption(context, kPrinterIncommingJobAction);
  // Any other stored text falls back to the default printer.
  if (options.action != QLatin1String("dismiss") && options.action != QLatin1String("selected"))
    options.action.clear();
  options.printerNames = getPrinterNames(context);
  options.printerName = readOption(context, kPrinterSelectedName);
  if (!options.printerNames.contains(options.printerName) &&
      options.action == QLatin1String("selected")) {
    options.action.clear();
    // Gives an empty name when no printer is listed. The writes are not awaited, so the caller has
    // the repaired values before they are stored.
    options.printerName = options.printerNames.value(0);
    spawn(writeOption(context, kPrinterIncommingJobAction, QString()),
          QStringLiteral("printer repair"));
    spawn(writeOption(context, kPrinterSelectedName, options.printerName),
          QStringLiteral("printer repair"));
  }
  return options;
}

}  // namespace orvanta
