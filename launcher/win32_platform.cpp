/*
 * Provides the launcher's Windows services through Win32 calls, converting between UTF-8 outside
 * and UTF-16 at the system boundary. probeInstance() stores the window it finds in instance_, and
 * bringInstanceToFront() and handOverToInstance() act on that handle, so they return false until a
 * probe has succeeded. The COM calls form a pair joined by comInitialized_. The work-area and
 * cursor classes keep no state and report failure as an empty optional or false.
 */
#ifdef _WIN32

#include "win32_platform.h"

#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <iostream>
#include <vector>

namespace orvanta::launcher {

namespace {

std::string narrow(const wchar_t* text, size_t length) {
  // The cast works because wchar_t is 16 bits wide on Windows. The length counts UTF-16 units, so
  // the text needs no terminator.
  return utf16ToUtf8(reinterpret_cast<const char16_t*>(text), length);
}

// Accepts backslashes only, so loadLibrary() converts slashes first. "C:\x.dll" passes; "C:x.dll"
// and "\x.dll" fail, since they depend on the current folder or drive.
bool isFullPath(const std::wstring& path) {
  // "C:\..." or a UNC path "\\server\...": never a name that a search could satisfy.
  return (path.size() > 2 && path[1] == L':' && path[2] == L'\\') ||
         (path.size() > 2 && path[0] == L'\\' && path[1] == L'\\');
}

std::optional<Rect> workAreaOf(HMONITOR monitor) {
  if (monitor == nullptr) return std::nullopt;
  MONITORINFO info{};
  // GetMonitorInfoW fails unless the structure's size is filled in first.
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) return std::nullopt;
  return Rect{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
}

}  // namespace

// Invalid UTF-8 gives an empty string, as does empty input, so callers cannot tell the two apart;
// loadLibrary() then rejects the empty path.
std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  // The first call only measures. With an explicit byte count the result has no terminator: the
  // two bytes of "é" give n = 1.
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                    static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                      out.data(), n);
  return out;
}

// Both calls affect the whole process, not just this object: they shape later library loads that
// pass no search flags of their own.
Win32Platform::Win32Platform() {
  // Dependent libraries come from the program's folder and System32 only; the working folder
  // is never searched.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  SetDllDirectoryW(L"");
}

std::string Win32Platform::programDirectory() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    // A truncated path returns n equal to the buffer size, so only a smaller n means that the
    // whole path fitted.
    if (n < buffer.size()) {
      std::wstring path(buffer.data(), n);
      const size_t slash = path.find_last_of(L"\\/");
      if (slash == std::wstring::npos) return {};
      return narrow(path.data(), slash);
    }
    // Doubling from 260 reaches 33280 on the eighth try, more than the longest path Windows
    // allows; if that is still too small, the search ends with an empty result.
    if (buffer.size() > 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

void* Win32Platform::loadLibrary(const std::string& fullPath) {
  std::wstring path = widen(fullPath);
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  if (!isFullPath(path)) return nullptr;
  // The first flag lets the library's dependencies be found in its own folder, and it requires a
  // full path with backslashes.
  return reinterpret_cast<void*>(LoadLibraryExW(
      path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
}

void* Win32Platform::findSymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

Arguments Win32Platform::readCommandLineArguments() {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  Arguments out;
  if (argv == nullptr) return out;
  // Starts at 1 to leave out the program name. The strings share one block with the array, so they
  // are copied before the single LocalFree().
  for (int i = 1; i < count; ++i)
    out.push_back(argv[i] ? narrow(argv[i], wcslen(argv[i])) : std::string());
  LocalFree(argv);
  return out;
}

void Win32Platform::writeLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The claim flag is unused because nothing is claimed here: the host window, once created, is
// itself the sign of a running instance.
Instance Win32Platform::probeInstance(bool /*claimIfFree*/) {
  // The host window itself (class and exact main title) is what later launches find.
  instance_ = FindWindowW(kWindowClassNameW, widen(kWindowName).c_str());
  return instance_ != nullptr ? Instance::Running : Instance::NotRunning;
}

bool Win32Platform::bringInstanceToFront() {
  if (instance_ == nullptr) return false;
  // A minimised window must be restored first; making it the foreground window would not open it.
  ShowWindow(instance_, SW_RESTORE);
  return SetForegroundWindow(instance_) != 0;
}

bool Win32Platform::handOverToInstance(const Arguments& arguments) {
  if (instance_ == nullptr) return false;
  DWORD process = 0;
  GetWindowThreadProcessId(instance_, &process);
  // Granted before sending, because the receiver may come to the front while it is still handling
  // the message.
  AllowSetForegroundWindow(process);  // so that the running window may come to the front
  const std::string bytes = encodeHandOver(HandOver{InstanceAction::HandOver, arguments});
  COPYDATASTRUCT data{};
  data.dwData = kHandOverCopyDataId;
  data.cbData = static_cast<DWORD>(bytes.size());
  data.lpData = const_cast<char*>(bytes.data());
  DWORD_PTR result = 0;
  // The call waits for the answer, so bytes outlives the receiver's use of it. Success needs both
  // parts: a nonzero return means that the window answered within 5 seconds, and a nonzero result
  // means that it accepted the message.
  return SendMessageTimeoutW(instance_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                             SMTO_ABORTIFHUNG | SMTO_BLOCK, 5000, &result) != 0 &&
         result != 0;
}

void attachDebugConsole() {
  if (!AllocConsole()) return;
  FILE* unused = nullptr;
  freopen_s(&unused, "CONOUT$", "w", stdout);
  freopen_s(&unused, "CONOUT$", "w", stderr);
  std::ios::sync_with_stdio();
}

void Win32Platform::attachConsole() {
  // A console is allocated only when the parent has none to share and a debugger is present;
  // otherwise a start without a parent console stays without one.
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) attachDebugConsole();
}

void Win32Platform::initComApartment() {
  // SUCCEEDED also covers S_FALSE, returned when COM is already initialised on this thread; that
  // call needs its CoUninitialize() too. A failed call must not be balanced, hence the flag.
  comInitialized_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

void Win32Platform::uninitComApartment() {
  if (comInitialized_) CoUninitialize();
  comInitialized_ = false;
}

std::optional<Rect> Win32WorkAreas::nearestToPoint(int32_t x, int32_t y) const {
  // A point becomes a rectangle of zero size, so both searches share one path and its fallback to
  // the primary monitor.
  return nearestToRect(Rect{x, y, x, y});
}

std::optional<Rect> Win32WorkAreas::nearestToRect(Rect rect) const {
  const RECT r{rect.left, rect.top, rect.right, rect.bottom};
  HMONITOR monitor = MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST);
  if (monitor == nullptr) monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  return workAreaOf(monitor);
}

std::optional<std::pair<int32_t, int32_t>> Win32CursorControl::position() {
  POINT p{};
  if (!GetCursorPos(&p)) return std::nullopt;
  return std::pair<int32_t, int32_t>{p.x, p.y};
}

bool Win32CursorControl::setPosition(int32_t x, int32_t y) {
  return SetCursorPos(x, y) != 0;
}

}  // namespace orvanta::launcher

#endif  // _WIN32
