#include "base/diagnostic_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>

#include "base/redact.h"

namespace orvanta {

namespace {

constexpr char kFolderName[] = "Orvanta";

qint64 nowMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

QString under(const QString& base) {
  return QDir(base).filePath(QString::fromLatin1(kFolderName));
}

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                             QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                             QFileDevice::WriteOther | QFileDevice::ExeOther;

// The folder, made with its parents, open to its owner alone (records can carry what a user
// typed): one found open to others is closed. False when that cannot be done (another owner):
// nothing is written there then.
bool makePrivateFolder(const QString& folder) {
  const QFileInfo info(folder);
  if (!info.exists()) {
    if (!QDir().mkpath(info.absolutePath())) return false;
    QDir().mkdir(folder, kOwnerOnly | QFileDevice::ExeOwner);
  }
  if (!QFileInfo(folder).isDir()) return false;
  if (!(QFileInfo(folder).permissions() & kOthers)) return true;
  return QFile::setPermissions(folder, kOwnerOnly | QFileDevice::ExeOwner);
}

}  // namespace

QString DiagnosticLog::defaultFolder() {
#ifdef Q_OS_WIN
  const QString base = qEnvironmentVariable("LOCALAPPDATA");
#else
  QString base = qEnvironmentVariable("XDG_DATA_HOME");
  if (base.isEmpty()) {
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty()) base = QDir(home).filePath(QStringLiteral(".local/share"));
  }
#endif
  if (base.isEmpty()) return under(QDir::tempPath());
  return under(base);
}

DiagnosticLog::DiagnosticLog(QString folder, Clock clock)
    : folder_(std::move(folder)), clock_(std::move(clock)) {}

QString DiagnosticLog::filePath() const {
  return QDir(folder_).filePath(QString::fromLatin1(kDiagnosticLogFileName));
}

QString DiagnosticLog::timestamp(qint64 microsSinceEpoch) {
  // Floor division, so that times before the epoch keep a positive remainder.
  qint64 ms = microsSinceEpoch / 1000;
  qint64 us = microsSinceEpoch % 1000;
  if (us < 0) {
    us += 1000;
    ms -= 1;
  }
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
  QString text = local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
  if (us != 0) text += QStringLiteral("%1").arg(us, 3, 10, QLatin1Char('0'));
  return text;
}

QString DiagnosticLog::record(qint64 microsSinceEpoch, const QString& origin, const QString& error,
                              const QString& stack) {
  return QLatin1Char('[') + timestamp(microsSinceEpoch) + QStringLiteral("] ") + origin +
         QLatin1Char('\n') + error + QLatin1Char('\n') + stack + QStringLiteral("\n\n");
}

void DiagnosticLog::registrarErro(const QString& origin, const QString& error,
                                  const QString& stack) const {
  try {
    const qint64 micros = clock_ ? clock_() : nowMicros();
    const QString text = record(micros, origin, redactSecrets(error), redactSecrets(stack));
    if (!makePrivateFolder(folder_)) return;
    QFile file(filePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, kOwnerOnly)) return;
    // A log left by an earlier, looser version.
    if (file.permissions() & kOthers) file.setPermissions(kOwnerOnly);
    file.write(text.toUtf8());
    file.flush();
  } catch (...) {
    // Logging must never raise a second error.
  }
}

}  // namespace orvanta
