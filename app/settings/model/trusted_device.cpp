/*
 * Decodes the core's list of trusted devices, works out how long each stays trusted, and keeps the
 * table's selection. Records pass through deviceFrom, which raises on the first fault; parseList
 * catches that and sorts what it has. For a deletion, the caller takes removal() first, has the
 * core carry it out, and then hands the same value to applyDeletion.
 */
#include "settings/model/trusted_device.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "base/debug_print.h"
#include "bridge/pendrell.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"

namespace orvanta {

namespace {

using DeviceJson = nlohmann::json;

TrustedDevice deviceFrom(const DeviceJson& o) {
  if (!o.is_object()) throw std::runtime_error("a trusted device is not an object");
  // Returns a reference into the record, which outlives its uses here.
  const auto member = [&o](const char* key) -> const DeviceJson& {
    const auto it = o.find(key);
    if (it == o.end()) throw std::runtime_error(std::string("a trusted device lacks ") + key);
    return *it;
  };
  TrustedDevice d;
  const DeviceJson& hwid = member("hwid");
  if (!hwid.is_array()) throw std::runtime_error("hwid is not a list");
  for (const DeviceJson& b : hwid) {
    // The range is checked on the wide type before narrowing, so 256 is refused instead of
    // becoming 0.
    if (!b.is_number_integer() || b.get<int64_t>() < 0 || b.get<int64_t>() > 255)
      throw std::runtime_error("hwid holds a value that is no byte");
    d.hwid.append(char(b.get<int>()));
  }
  const DeviceJson& time = member("time");
  if (!time.is_number_integer()) throw std::runtime_error("time is not an integer");
  d.time = time.get<int64_t>();
  const auto text = [&member](const char* key) {
    const DeviceJson& v = member(key);
    if (!v.is_string()) throw std::runtime_error(std::string(key) + " is not a text");
    return QString::fromStdString(v.get<std::string>());
  };
  d.id = text("id");
  d.name = text("name");
  d.platform = text("platform");
  return d;
}

}  // namespace

TrustedDevice TrustedDevice::fromJson(const QByteArray& objectJson) {
  return deviceFrom(DeviceJson::parse(objectJson.toStdString()));
}

QList<TrustedDevice> TrustedDevice::parseList(const QString& text) {
  QList<TrustedDevice> devices;
  if (text.isEmpty()) return devices;
  try {
    const DeviceJson list = DeviceJson::parse(text.toStdString());
    if (list.is_array()) {
      // Appended one at a time: if the third of five records is faulty, the first two stay.
      for (const DeviceJson& element : list) devices << deviceFrom(element);
    }
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("failed to get trusted devices: ") + QString::fromUtf8(e.what()));
  }
  // Stable, so devices trusted at the same moment keep the core's order.
  std::stable_sort(devices.begin(), devices.end(),
                   [](const TrustedDevice& a, const TrustedDevice& b) { return a.time > b.time; });
  return devices;
}

TiedTask<QList<TrustedDevice>> TrustedDevice::get(Tied<WindowContext> context) {
  QString text;
  try {
    text = co_await core(*context).mainGetTrustedDevices();
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("failed to get trusted devices: ") + QString::fromUtf8(e.what()));
  }
  co_return parseList(text);
}

QString TrustedDevice::daysRemaining(qint64 nowMs) const {
  const qint64 remaining = time + kTrustMs - nowMs;
  if (remaining < 0) return QStringLiteral("0");
  // A day is 8.64e7 ms. With 36 hours left, 1.5 + 0.5 gives "2"; with 11 hours left the result is
  // already "0" although the trust still runs.
  return QString::number(qint64(std::floor(double(remaining) / 8.64e7 + 0.5)));
}

QString trustedDeviceHwidsJson(const QList<QByteArray>& hwids) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const QByteArray& hwid : hwids) {
    nlohmann::ordered_json bytes = nlohmann::ordered_json::array();
    // A plain char may be signed; without the cast the byte 255 would be written as -1. One hwid
    // of the bytes 1 and 255 gives [[1,255]].
    for (const char b : hwid) bytes.push_back(int(static_cast<unsigned char>(b)));
    list.push_back(std::move(bytes));
  }
  return QString::fromStdString(list.dump());
}

void TrustedDeviceSelection::setRowTicked(const QByteArray& hwid, bool ticked) {
  // Removing first keeps the hwid unique and moves one ticked again to the end.
  selected_.removeAll(hwid);
  if (ticked) selected_ << hwid;
}

void TrustedDeviceSelection::setAllTicked(bool ticked) {
  selected_.clear();
  if (!ticked) return;
  for (const TrustedDevice& d : devices_) selected_ << d.hwid;
}

bool TrustedDeviceSelection::allTicked() const {
  // Only the lengths are compared, so the rows must tick hwids that are in the list.
  return !selected_.isEmpty() && selected_.size() == devices_.size();
}

TrustedDeviceSelection::Removal TrustedDeviceSelection::removal() const {
  if (selected_.isEmpty()) return Removal::none;
  return selected_.size() == devices_.size() ? Removal::clearAll : Removal::removeList;
}

// Takes the decision as an argument because it has to match what the core was asked to do. The
// selection is cleared last, since the filter above reads it.
void TrustedDeviceSelection::applyDeletion(Removal removal) {
  if (removal == Removal::clearAll) {
    devices_.clear();
  } else if (removal == Removal::removeList) {
    devices_.removeIf([this](const TrustedDevice& d) { return selected_.contains(d.hwid); });
  }
  if (removal != Removal::none) selected_.clear();
}

}  // namespace orvanta
