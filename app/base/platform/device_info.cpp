/*
 * Asks Qt on each call and turns its empty string for an unknown value into a std::runtime_error,
 * so a caller that gets a string back never has an empty one.
 */
#include "base/platform/device_info.h"

#include <QStandardPaths>
#include <QSysInfo>
#include <stdexcept>

namespace orvanta {

namespace {

class SystemDeviceInfo : public DeviceInfo {
 public:
  QString documentsDirectory() override {
    // Qt only names the path; the folder itself may not exist yet.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (dir.isEmpty()) throw std::runtime_error("the system names no documents folder");
    return dir;
  }
  QString computerName() override {
    const QString name = QSysInfo::machineHostName();
    if (name.isEmpty()) throw std::runtime_error("the system names no computer name");
    return name;
  }
};

}  // namespace

std::unique_ptr<DeviceInfo> systemDeviceInfo() {
  return std::make_unique<SystemDeviceInfo>();
}

}  // namespace orvanta
