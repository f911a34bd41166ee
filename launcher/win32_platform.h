// The launcher's platform on Windows (Qt-free): library loading by full path with a safe search
// path, the command line as strict UTF-8, the single-instance search by window class and title,
// the hand-over by WM_COPYDATA, console attach, the COM apartment, work areas and the cursor.
#pragma once

#ifdef _WIN32

#include <windows.h>

#include <string>

#include "launcher_platform.h"

namespace orvanta::launcher {

// The class of the host window: with its title (kWindowName), what the single-instance search
// finds.
inline constexpr wchar_t kWindowClassNameW[] = L"UI_RUNNER_WIN32_WINDOW";

// WM_COPYDATA's dwData of a hand-over message ("ORVH").
inline constexpr ULONG_PTR kHandOverCopyDataId = 0x4F525648;

std::wstring widen(const std::string& utf8);

class Win32Platform : public LauncherPlatform {
 public:
  Win32Platform();
  std::string programDirectory() override;
  std::string coreLibraryFileName() const override { return "libpendrell.dll"; }
  void* loadLibrary(const std::string& fullPath) override;
  void* findSymbol(void* library, const char* name) override;
  Arguments readCommandLineArguments() override;
  void writeLine(std::string_view line) override;
  Instance probeInstance(bool claimIfFree) override;
  bool bringInstanceToFront() override;
  bool handOverToInstance(const Arguments& arguments) override;
  void attachConsole() override;
  void initComApartment() override;
  void uninitComApartment() override;

 private:
  HWND instance_ = nullptr;
  bool comInitialized_ = false;
};

// A new console with the standard streams on it (for a debugger without a parent console).
void attachDebugConsole();

class Win32WorkAreas : public WorkAreas {
 public:
  std::optional<Rect> nearestToPoint(int32_t x, int32_t y) const override;
  std::optional<Rect> nearestToRect(Rect rect) const override;
};

class Win32CursorControl : public CursorControl {
 public:
  std::optional<std::pair<int32_t, int32_t>> position() override;
  bool setPosition(int32_t x, int32_t y) override;
};

}  // namespace orvanta::launcher

#endif  // _WIN32
