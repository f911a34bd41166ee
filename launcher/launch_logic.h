// The launcher's decisions, free of Qt and of any window system, so that the same rules hold on
// Windows and Linux: the window role and title from the first argument, the single-instance
// bypass, the UI's arguments, the initial geometry within the work area, the strict conversion of
// arguments to UTF-8 and the hand-over message that a second launch sends to the running one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta::launcher {

// The edition's name: the main role's window title and what the single-instance search matches.
inline constexpr char kWindowName[] = "Orvanta";
inline constexpr char kConnectionManagerSuffix[] = " - Connection Manager";
inline constexpr char kInstallSuffix[] = " - Install";

// Arguments that start a full process even while a main window runs.
inline constexpr std::string_view kSingleInstanceBypassArgs[] = {"--install", "--cm"};

using Arguments = std::vector<std::string>;

enum class Role { Main, ConnectionManager, Install };

// The role by the first argument's prefix ("--cm", then "--install"); Main without arguments.
Role roleOf(const Arguments& launcherArgs);
// The window name, followed by the role's suffix.
std::string windowTitle(Role role);
// The connection manager has no taskbar button.
bool showsOnTaskbar(Role role);
// True when an argument equals "--install" or "--cm" exactly.
bool hasBypassArgument(const Arguments& launcherArgs);

// Strict UTF-16 to UTF-8: an unpaired surrogate (or a null text) gives the empty text; everything
// else, trailing blanks included, is kept.
std::string utf16ToUtf8(const char16_t* text, size_t length);
// The same rule for arguments that arrive as bytes: invalid UTF-8 gives the empty text.
std::string strictUtf8(std::string_view bytes);

// What the core answered to pendrell_core_main_args: consumed (a null list) or its arguments.
struct CoreAnswer {
  bool consumed = false;
  Arguments arguments;
};

// Whether another main window of this program runs, as far as the launcher asked.
enum class Instance { NotAsked, NotRunning, Running };
enum class InstanceAction { None, BringToFront, HandOver };

struct Decision {
  // The exit code when the launcher stops here; nullopt when it goes on to the window.
  std::optional<int> exitCode;
  InstanceAction action = InstanceAction::None;
  Role role = Role::Main;
  std::string title;
  bool showOnTaskbar = true;
  // The UI's entry arguments: the launcher's arguments followed by the core's.
  Arguments uiArguments;
};

// Whether the single-instance search runs for these arguments (no bypass argument).
bool needsInstanceCheck(const Arguments& launcherArgs);
// Whether this process's window is the one the single-instance search finds (the main role).
bool claimsInstance(const Arguments& launcherArgs);

// The launcher's decision table: core answer, running instance, arguments.
Decision decide(const Arguments& launcherArgs, const CoreAnswer& core, Instance instance);

// Screen rectangles: left/top inclusive, right/bottom exclusive, signed (monitors left of or
// above the primary one have negative coordinates).
struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool operator==(const Rect&) const = default;
};
struct Geometry {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const Geometry&) const = default;
};

// The work area used when the system gives no monitor information.
inline constexpr Rect kFallbackWorkArea{0, 0, 1280, 984};
inline constexpr int32_t kInitialOffset = 10;
inline constexpr int32_t kInitialWidth = 800;
inline constexpr int32_t kInitialHeight = 600;

// Keeps the window's origin inside the work area and its size within what is left to the right
// and below; computed in signed 64-bit arithmetic, so negative coordinates of a monitor left of
// the primary one stay correct and nothing wraps. A size never goes below 0.
Geometry clampToWorkArea(Geometry geometry, Rect workArea);

// The work areas the system reports: of the monitor nearest to a point or to a rectangle (or
// the primary monitor); nullopt when there is no monitor information.
class WorkAreas {
 public:
  virtual ~WorkAreas() = default;
  virtual std::optional<Rect> nearestToPoint(int32_t x, int32_t y) const = 0;
  virtual std::optional<Rect> nearestToRect(Rect rect) const = 0;
};

// The main window's first geometry: the work area at (0, 0) gives the origin + (10, 10), the
// size is 800 x 600, then clamped to the work area of the monitor it lands on.
Geometry initialGeometry(const WorkAreas& areas);

// The hand-over message of a second launch: bring the running window to the front, or give it
// the second launch's arguments. Bounded so that a client cannot make the receiver hold much.
inline constexpr size_t kHandOverMaxBytes = 1 << 20;
inline constexpr size_t kHandOverMaxArguments = 4096;
struct HandOver {
  InstanceAction action = InstanceAction::BringToFront;
  Arguments arguments;
  bool operator==(const HandOver&) const = default;
};
std::string encodeHandOver(const HandOver& message);
// nullopt when the bytes are not one complete, well-formed message.
std::optional<HandOver> decodeHandOver(std::string_view bytes);
// How many bytes of a message have arrived: more needed (0), complete (its size), or broken.
enum class HandOverScan { NeedMore, Complete, Broken };
HandOverScan scanHandOver(std::string_view bytes, size_t* messageSize);

}  // namespace orvanta::launcher
