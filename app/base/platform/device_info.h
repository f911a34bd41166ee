// What the platform tells about this user and machine: the documents folder and the computer's
// name. Each answer throws when the platform cannot give it.
#pragma once

#include <QString>
#include <memory>

namespace orvanta {

class DeviceInfo {
 public:
  virtual ~DeviceInfo() = default;
  virtual QString documentsDirectory() = 0;
  virtual QString computerName() = 0;
};

// The running system's answers.
std::unique_ptr<DeviceInfo> systemDeviceInfo();

}  // namespace orvanta
