// The launcher's start-up up to the host window: load the core beside the program, let it take
// the invocation, keep one instance, and work out the role, title, geometry and UI arguments.
// The host window itself is the caller's (startUi), so that this part stays free of Qt.
#pragma once

#include <functional>
#include <string>

#include "launch_logic.h"
#include "launcher_platform.h"

namespace orvanta::launcher {

inline constexpr char kCoreMainArgsSymbol[] = "pendrell_core_main_args";
inline constexpr char kFreeArgsSymbol[] = "free_c_args";
inline constexpr char kAppNameSymbol[] = "get_pendrell_app_name";
inline constexpr int kAppNameBufferLength = 512;

struct LaunchPlan {
  Decision decision;
  std::string programDirectory;
  // The project's folder: "data" beside the program.
  std::string dataDirectory;
};

// Creates the host window (its geometry from initialGeometry with the window system's work
// areas) and runs the message loop: 0 when the loop ends, 1 when the window
// cannot be created.
using StartUi = std::function<int(const LaunchPlan& plan)>;

// The line a later launch writes when the running instance did not take its arguments: the
// reason when they are beyond what a hand-over carries.
std::string handOverRefusedText(const Arguments& arguments);

// Runs the launcher's steps in order and answers the process's exit code. A later launch that
// hands its arguments to the running instance says so on its standard output when they were
// not taken.
int runLauncher(LauncherPlatform& platform, const StartUi& startUi);

}  // namespace orvanta::launcher
