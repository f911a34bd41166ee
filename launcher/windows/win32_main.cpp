// The Windows entry of the launcher's Qt-free half: the same start-up steps as on Linux with the
// Win32 platform layer. Built by the MinGW cross-compile in CI; there the UI toolkit is not part
// of the build, so the host window stays empty (the Qt host attaches the UI engine's view to it
// as its child content).
#include <windows.h>

#include "launcher_entry.h"
#include "win32_platform.h"
#include "win32_window.h"

using namespace orvanta::launcher;

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
  Win32Platform platform;
  return runLauncher(platform, [](const LaunchPlan& plan) {
    Win32Window window;
    window.setHandOverReceiver([&window](const HandOver&) {
      ShowWindow(window.handle(), SW_RESTORE);
      SetForegroundWindow(window.handle());
    });
    if (!window.create(widen(plan.decision.title), initialGeometry(Win32WorkAreas()),
                       plan.decision.showOnTaskbar))
      return 1;
    window.setQuitOnClose(true);
    ShowWindow(window.handle(), SW_SHOWNORMAL);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    return 0;
  });
}
