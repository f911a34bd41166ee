// What the launcher asks of the operating system before any window exists, behind one interface:
// a Windows implementation (win32_platform.cpp) and the Linux one used here (linux_platform.cpp).
// Free of Qt, so that the decision steps run without a window system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "launch_logic.h"

namespace orvanta::launcher {

class LauncherPlatform {
 public:
  virtual ~LauncherPlatform() = default;
  // The folder that holds the program, without a trailing separator (UTF-8).
  virtual std::string programDirectory() = 0;
  // The core library's file name on this system.
  virtual std::string coreLibraryFileName() const = 0;
  // Loads a library by its full path only (never through a search that the working folder or a
  // planted copy could satisfy); null on failure. The library stays loaded.
  virtual void* loadLibrary(const std::string& fullPath) = 0;
  virtual void* findSymbol(void* library, const char* name) = 0;
  // The process's arguments without the program, each as strict UTF-8.
  virtual Arguments readCommandLineArguments() = 0;
  // One line to standard output, flushed.
  virtual void writeLine(std::string_view line) = 0;

  // The single-instance search: whether a main window of this program runs. With claimIfFree,
  // a process that finds none becomes the one that later launches find.
  virtual Instance probeInstance(bool claimIfFree) = 0;
  // Shows the running instance's window restored and in front.
  virtual bool bringInstanceToFront() = 0;
  // Gives the running instance this launch's arguments (its deep-link plugin receives them).
  virtual bool handOverToInstance(const Arguments& arguments) = 0;

  // Attaches to the parent's console (or a new one under a debugger); nothing where a process
  // keeps its standard streams anyway.
  virtual void attachConsole() = 0;
  virtual void initComApartment() = 0;
  virtual void uninitComApartment() = 0;
};

// The mouse cursor in physical screen pixels.
class CursorControl {
 public:
  virtual ~CursorControl() = default;
  virtual std::optional<std::pair<int32_t, int32_t>> position() = 0;
  virtual bool setPosition(int32_t x, int32_t y) = 0;
};

// Moves the cursor by (dx, dy) from where it is; false, without a move, when its position cannot
// be read. The target is kept within the 32-bit range.
bool moveCursorBy(CursorControl& cursor, int32_t dx, int32_t dy);

}  // namespace orvanta::launcher
