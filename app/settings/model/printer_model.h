// The stored choice for print jobs that arrive from a peer: dismiss them, print them on the
// system's default printer, or on a chosen one. Loading repairs a chosen printer that has gone
// away while "selected" is the action: the default printer and the first listed one are stored
// instead.
#pragma once

#include <QString>
#include <QStringList>

namespace orvanta {

class WindowContext;

struct PrinterOptions {
  QString action;            // "dismiss", "" (the default printer) or "selected"
  QStringList printerNames;  // the local printers, without the program's own
  QString printerName;       // the chosen printer for "selected"

  static PrinterOptions load(WindowContext& context);
};

// The core's local printers without the program's own virtual printer (the application name
// followed by " Printer"); an undecodable list is reported and counts as none.
QStringList getPrinterNames(WindowContext& context);
// The same for a list text and the application name, without the core.
QStringList printerNamesFrom(const QString& text, const QString& appName, QString* error = nullptr);

}  // namespace orvanta
