/*
 * Wraps one top-level Win32 window that hosts a child content window. create() passes the object's
 * pointer through CreateWindowExW, windowProc() stores it with the HWND, and later messages reach
 * handleMessage() on that object. The handler keeps the child sized and focused, decodes
 * hand-overs from later launches and leads WM_DESTROY back into destroy(). The window class is
 * shared by the whole process and tracked by two unlocked globals, so window objects belong on one
 * thread.
 */
#ifdef _WIN32

#include "win32_window.h"

#include <shobjidl.h>

#include <cstdlib>
#include <string_view>

#include "win32_platform.h"
#include "windows/resource.h"

namespace orvanta::launcher {

namespace {

// Process-wide by nature: one window class for every window object of the process.
int g_liveWindows = 0;
bool g_classRegistered = false;

using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
using EnableNonClientDpiScalingFn = BOOL(WINAPI*)(HWND);

UINT dpiAt(POINT point) {
  HMONITOR monitor = MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST);
  // Looked up at run time, since older Windows versions lack this library; the handle is kept for
  // the life of the process. If the library, function or query is unavailable, 96 is returned,
  // which means a scale of 1.
  static HMODULE shcore = LoadLibraryExW(L"Shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (shcore != nullptr && monitor != nullptr) {
    auto getDpi = reinterpret_cast<GetDpiForMonitorFn>(
        reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
    UINT x = 96, y = 96;
    if (getDpi != nullptr && SUCCEEDED(getDpi(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y)))
      return x;
  }
  return 96;
}

// Needs COM initialised on this thread; otherwise no taskbar object is made and create() returns
// false. HrInit() must come before other calls on the object.
bool hideTaskbarButton(HWND window) {
  ITaskbarList* taskbar = nullptr;
  if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList,
                              reinterpret_cast<void**>(&taskbar))))
    return false;
  taskbar->HrInit();
  taskbar->DeleteTab(window);
  taskbar->Release();
  return true;
}

}  // namespace

Win32Window::Win32Window() {
  // Counts objects, not HWNDs, so closing and recreating a window on the same object leaves it
  // unchanged.
  ++g_liveWindows;
}

Win32Window::~Win32Window() {
  // Lowered first because destroy() compares the count with zero: for the last object it must
  // already have gone from 1 to 0.
  --g_liveWindows;
  destroy();
}

bool Win32Window::create(const std::wstring& title, Geometry geometry, bool showOnTaskbar) {
  destroy();
  if (!g_classRegistered) {
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &Win32Window::windowProc;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512) /* IDC_ARROW */);
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
    windowClass.lpszClassName = kWindowClassNameW;
    RegisterClassW(&windowClass);  // the outcome does not matter: creation tells
    g_classRegistered = true;
  }
  // Geometry is given in units of 1/96 inch. At 144 DPI the scale is 1.5, so a width of 1280
  // becomes 1920 pixels; fractions are cut off, not rounded.
  const double scale = dpiAt(POINT{geometry.x, geometry.y}) / 96.0;
  const auto scaled = [scale](int32_t v) { return static_cast<int>(v * scale); };
  // Passing this is what connects the window to the object: windowProc() sets window_ from it
  // before the call returns. WS_VISIBLE is absent, so the window starts hidden.
  HWND window =
      CreateWindowExW(0, kWindowClassNameW, title.c_str(), WS_OVERLAPPEDWINDOW, scaled(geometry.x),
                      scaled(geometry.y), scaled(geometry.width), scaled(geometry.height), nullptr,
                      nullptr, GetModuleHandleW(nullptr), this);
  if (window == nullptr) return false;
  if (!showOnTaskbar && !hideTaskbarButton(window)) return false;
  return onCreate();
}

// DestroyWindow() sends WM_DESTROY before it returns, and that handler calls destroy() again.
// onDestroy() can therefore run twice for one window, and also runs before the first create(), so
// it must tolerate repeated calls.
void Win32Window::destroy() {
  onDestroy();
  if (window_ != nullptr) {
    DestroyWindow(window_);
    window_ = nullptr;
  }
  if (g_liveWindows == 0 && g_classRegistered) {
    UnregisterClassW(kWindowClassNameW, nullptr);
    g_classRegistered = false;
  }
}

// Call only after create(). The parent is set before the move because a child's position is
// relative to its parent's client area.
void Win32Window::setChildContent(HWND content) {
  child_ = content;
  SetParent(content, window_);
  const RECT frame = getClientArea();
  MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
             TRUE);
  SetFocus(child_);
}

// GetClientRect() puts left and top at 0; without a window it fails and the zeroed rectangle is
// returned.
RECT Win32Window::getClientArea() const {
  RECT frame{};
  GetClientRect(window_, &frame);
  return frame;
}

LRESULT CALLBACK Win32Window::windowProc(HWND hwnd, UINT message, WPARAM wparam,
                                         LPARAM lparam) noexcept {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    // Messages that arrive before WM_NCCREATE find no stored pointer and go to DefWindowProcW
    // below.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    if (HMODULE user32 = GetModuleHandleW(L"User32.dll")) {
      if (auto enable = reinterpret_cast<EnableNonClientDpiScalingFn>(
              reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling"))))
        enable(hwnd);
    }
    // Set here so that messages sent during creation, such as WM_SIZE, already find the handle.
    static_cast<Win32Window*>(create->lpCreateParams)->window_ = hwnd;
    // The core asks, once, for the new window to come to the front.
    wchar_t flag[4] = {};
    // The return value is the text's length, so exactly "1" matches and "10", with length 2, does
    // not. Emptying the variable makes the next window read length 0.
    if (GetEnvironmentVariableW(L"SET_FOREGROUND_WINDOW", flag, 4) == 1 && flag[0] == L'1') {
      SetEnvironmentVariableW(L"SET_FOREGROUND_WINDOW", L"");
      SetForegroundWindow(hwnd);
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  if (auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
    return self->handleMessage(hwnd, message, wparam, lparam);
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT Win32Window::handleMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  switch (message) {
    case WM_DESTROY:
      // Windows is already destroying the HWND, so the handle is cleared first to keep destroy()
      // from calling DestroyWindow() on it again. The quit below also follows a destroy() made
      // from code, not just a user's close.
      window_ = nullptr;
      destroy();
      if (quitOnClose_) PostQuitMessage(0);
      return 0;
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      // Windows suggests a rectangle suited to the new DPI; taking it over leads to WM_SIZE, which
      // resizes the child.
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE: {
      // WM_SIZE can arrive during creation, before setChildContent() has supplied a child.
      if (child_ != nullptr) {
        const RECT frame = getClientArea();
        MoveWindow(child_, frame.left, frame.top, frame.right - frame.left,
                   frame.bottom - frame.top, TRUE);
      }
      return 0;
    }
    case WM_ACTIVATE:
      if (child_ != nullptr) SetFocus(child_);
      return 0;
    case WM_COPYDATA: {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      // Copy-data messages with another identifier go to the default handling.
      if (data == nullptr || data->dwData != kHandOverCopyDataId) break;
      const auto message =
          decodeHandOver(std::string_view(static_cast<const char*>(data->lpData), data->cbData));
      // FALSE becomes the zero result that makes the sender's handOverToInstance() return false.
      // The data is decoded here because the sender's buffer is valid only while this message is
      // handled. A message that decodes is answered with TRUE even when no receiver is set.
      if (!message) return FALSE;
      if (handOverReceiver_) handOverReceiver_(*message);
      return TRUE;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace orvanta::launcher

#endif  // _WIN32
