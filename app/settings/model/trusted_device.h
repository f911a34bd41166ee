// The devices that may connect without the two-factor code for a while, as the core lists them,
// and the selection rules of their table.
#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

#include "base/tied_task.h"

namespace orvanta {

class WindowContext;

struct TrustedDevice {
  // How long a device stays trusted.
  static constexpr int kTrustedDeviceTrustDays = 90;
  static constexpr qint64 kTrustMs = qint64(kTrustedDeviceTrustDays) * 24 * 3600 * 1000;

  QByteArray hwid;
  qint64 time = 0;  // when it was trusted, ms since the epoch
  QString id;
  QString name;
  QString platform;

  // One record of the core's list ({"hwid": [bytes], "time", "id", "name", "platform"}); fails
  // (std::runtime_error) on a missing member or one of the wrong type.
  static TrustedDevice fromJson(const QByteArray& objectJson);
  // The list in text (empty: none); the devices decoded before a fault stay, and the fault is
  // printed. Newest first.
  static QList<TrustedDevice> parseList(const QString& text);
  // Asks the core for the list.
  static TiedTask<QList<TrustedDevice>> get(Tied<WindowContext> context);

  // The whole days of trust left at nowMs, rounded to the nearest day (halves up); "0" once the
  // trust has run out.
  QString daysRemaining(qint64 nowMs) const;

  bool operator==(const TrustedDevice&) const = default;
};

// The hwids as the core's removal takes them: a JSON array of arrays of byte values.
QString trustedDeviceHwidsJson(const QList<QByteArray>& hwids);

// The table's devices and selection: rows tick and untick, the select-all box ticks all or none,
// and Delete chooses between removing all and removing a list.
class TrustedDeviceSelection {
 public:
  explicit TrustedDeviceSelection(QList<TrustedDevice> devices = {})
      : devices_(std::move(devices)) {}

  const QList<TrustedDevice>& devices() const { return devices_; }
  const QList<QByteArray>& selected() const { return selected_; }
  bool isSelected(const QByteArray& hwid) const { return selected_.contains(hwid); }

  // Ticking puts the hwid at the end of the selection (never twice); unticking takes it out.
  void setRowTicked(const QByteArray& hwid, bool ticked);
  // Ticked: the selection becomes every listed device's hwid; unticked: empty.
  void setAllTicked(bool ticked);
  // The select-all box: ticked when the selection is not empty and as long as the list.
  bool allTicked() const;
  bool canDelete() const { return !selected_.isEmpty(); }

  // What Delete does to the core, decided before the lists change.
  enum class Removal { none, clearAll, removeList };
  Removal removal() const;
  // Applies a finished deletion to the lists: all devices or the selected ones go, and the
  // selection empties.
  void applyDeletion(Removal removal);

 private:
  QList<TrustedDevice> devices_;
  QList<QByteArray> selected_;
};

}  // namespace orvanta
