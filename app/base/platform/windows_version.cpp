/*
 * Finds the build number and sorts it into a Windows generation. The two steps are separate:
 * systemWindowsBuildQuery yields an object that reports a number, and getWindowsTarget maps a
 * number without asking the system. On Windows the number is read from ntdll at run time;
 * elsewhere it is fixed when the query object is made.
 */
#include "base/platform/windows_version.h"

#include <QtGlobal>
#include <stdexcept>

#if defined(Q_OS_WIN)
#include <windows.h>
#endif

namespace orvanta {

// Each bound is the lowest build of its generation, so the tests must run from high to low: 19045
// fails 22000, passes 10240 and gives w10. Whatever lies below 6002 counts as xp.
WindowsTarget getWindowsTarget(int buildNumber) {
  if (buildNumber >= 22000) return WindowsTarget::w11;
  if (buildNumber >= 10240) return WindowsTarget::w10;
  if (buildNumber >= 9600) return WindowsTarget::w8_1;
  if (buildNumber >= 9200) return WindowsTarget::w8;
  if (buildNumber >= 7601) return WindowsTarget::w7;
  if (buildNumber >= 6002) return WindowsTarget::vista;
  return WindowsTarget::xp;
}

namespace {

#if defined(Q_OS_WIN)
class RtlWindowsBuild : public WindowsBuildQuery {
 public:
  int getWindowsTargetBuildNumber() override {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) ntdll = LoadLibraryW(L"ntdll.dll");
    if (ntdll == nullptr) throw std::runtime_error("ntdll.dll cannot be opened");
    using RtlGetVersionFn = LONG(WINAPI*)(void*);
    auto rtlGetVersion = reinterpret_cast<RtlGetVersionFn>(GetProcAddress(ntdll, "RtlGetVersion"));
    if (rtlGetVersion == nullptr) throw std::runtime_error("RtlGetVersion not found");
    // OSVERSIONINFOEXW: 284 bytes; size, major, minor, then the build number.
    static_assert(sizeof(OSVERSIONINFOEXW) == 284);
    OSVERSIONINFOEXW info{};
    // RtlGetVersion reads this size to tell which structure it was given, so it must be set before
    // the call.
    info.dwOSVersionInfoSize = sizeof(info);
    rtlGetVersion(&info);
    return static_cast<int>(info.dwBuildNumber);
  }
};
#endif

int configuredBuild() {
  bool ok = false;
  // ok stays false when the variable is unset or not an integer, and the default build is used.
  const int fromEnv = qEnvironmentVariableIntValue("ORVANTA_WINDOWS_BUILD", &ok);
  return ok ? fromEnv : kDefaultConfiguredWindowsBuild;
}

}  // namespace

std::unique_ptr<WindowsBuildQuery> systemWindowsBuildQuery() {
#if defined(Q_OS_WIN)
  return std::make_unique<RtlWindowsBuild>();
#else
  return std::make_unique<ConfiguredWindowsBuild>(configuredBuild());
#endif
}

}  // namespace orvanta
