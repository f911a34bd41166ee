// A top-level window with per-monitor DPI scaling, one process-wide window class
// (UI_RUNNER_WIN32_WINDOW, icon 101), an optional hidden taskbar button and one child content
// window. The Windows host window derives from it; the single-instance search finds it by class
// and title, and a later launch's WM_COPYDATA hand-over arrives here. Qt-free.
#pragma once

#ifdef _WIN32

#include <windows.h>

#include <functional>
#include <string>

#include "launch_logic.h"

namespace orvanta::launcher {

class Win32Window {
 public:
  Win32Window();
  virtual ~Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates the window hidden at origin and size (logical pixels, scaled by the DPI of the
  // monitor at the origin); without a taskbar button when showOnTaskbar is false.
  bool create(const std::wstring& title, Geometry geometry, bool showOnTaskbar);
  void destroy();
  void setQuitOnClose(bool quit) { quitOnClose_ = quit; }
  void setChildContent(HWND content);
  RECT getClientArea() const;
  HWND handle() const { return window_; }

  // Receives the messages that later launches hand over.
  void setHandOverReceiver(std::function<void(const HandOver&)> receiver) {
    handOverReceiver_ = std::move(receiver);
  }

 protected:
  virtual LRESULT handleMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
  virtual bool onCreate() { return true; }
  virtual void onDestroy() {}

 private:
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wparam,
                                     LPARAM lparam) noexcept;

  HWND window_ = nullptr;
  HWND child_ = nullptr;
  bool quitOnClose_ = false;
  std::function<void(const HandOver&)> handOverReceiver_;
};

}  // namespace orvanta::launcher

#endif  // _WIN32
