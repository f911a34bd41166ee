// The diagnostic log: the one file the UI writes itself, "diagnostico.log" in the folder
// "Orvanta" under the user's local application-data folder. Uncaught errors are appended to it,
// one record each: "[" local time "] " origin "\n" error "\n" stack "\n\n".
#pragma once

#include <QString>
#include <functional>

namespace orvanta {

// Origins of a record: errors that the toolkit's event delivery caught, and uncaught failures of
// tasks that nobody awaited.
inline constexpr char kOriginFramework[] = "Framework";
inline constexpr char kOriginRuntime[] = "Runtime";
inline constexpr char kDiagnosticLogFileName[] = "diagnostico.log";

class DiagnosticLog {
 public:
  // Microseconds since the epoch; tests drive it.
  using Clock = std::function<qint64()>;

  // "LOCALAPPDATA" followed by "Orvanta" on Windows; the XDG data folder followed by "Orvanta"
  // elsewhere; the system temporary folder followed by "Orvanta" when neither is set.
  static QString defaultFolder();

  explicit DiagnosticLog(QString folder = defaultFolder(), Clock clock = {});

  const QString& folder() const { return folder_; }
  QString filePath() const;

  // Appends one record (secrets redacted), creating the folder with its parents first. The file
  // is the user's alone (0600) in a folder that is the user's alone (0700): a folder found open
  // to others is closed, and when it cannot be (another owner) nothing is written. Never
  // fails: a failure to log is swallowed, so that logging an error never raises another.
  void registrarErro(const QString& origin, const QString& error, const QString& stack) const;

  // The record's time: local time, ISO-8601 without a zone, milliseconds always, microseconds
  // only when they are not zero ("2024-03-05T14:07:09.123" or "2024-03-05T14:07:09.123456").
  static QString timestamp(qint64 microsSinceEpoch);
  static QString record(qint64 microsSinceEpoch, const QString& origin, const QString& error,
                        const QString& stack);

 private:
  QString folder_;
  Clock clock_;
};

}  // namespace orvanta
