// The Windows version of the machine: the build number and the generation it belongs to. The
// build number comes from the system on Windows; elsewhere a configured build stands in.
#pragma once

#include <memory>

namespace orvanta {

enum class WindowsTarget { xp, vista, w7, w8, w8_1, w10, w11 };

// The generation of a build number (7600 is still vista; w7 starts at 7601).
WindowsTarget getWindowsTarget(int buildNumber);

// Asks the system for its build number; throws when it cannot.
class WindowsBuildQuery {
 public:
  virtual ~WindowsBuildQuery() = default;
  virtual int getWindowsTargetBuildNumber() = 0;
};

// A fixed build number: the stand-in where there is no Windows to ask.
class ConfiguredWindowsBuild : public WindowsBuildQuery {
 public:
  explicit ConfiguredWindowsBuild(int buildNumber) : buildNumber_(buildNumber) {}
  int getWindowsTargetBuildNumber() override { return buildNumber_; }

 private:
  int buildNumber_;
};

// The build that a non-Windows system reports: Windows 10 22H2, unless the environment variable
// ORVANTA_WINDOWS_BUILD names another (to try the compatible mode of older systems).
inline constexpr int kDefaultConfiguredWindowsBuild = 19045;

// The query of this system: RtlGetVersion of ntdll.dll on Windows, the configured build elsewhere.
std::unique_ptr<WindowsBuildQuery> systemWindowsBuildQuery();

}  // namespace orvanta
