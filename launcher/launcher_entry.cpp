/*
 * Drives a launch from loading the core to the exit code, asking the LauncherPlatform for
 * everything that touches the system. runLauncher lets the core see the invocation first, then
 * searches for a running instance and lets decide choose: a later launch sends its message and
 * stops, and another one hands a LaunchPlan to startUi. The order matters, since a null answer
 * from the core ends the process before an instance is searched for or claimed.
 */
#include "launcher_entry.h"

#include <pendrell_abi.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace orvanta::launcher {

bool moveCursorBy(CursorControl& cursor, int32_t dx, int32_t dy) {
  const auto at = cursor.position();
  if (!at) return false;
  const auto keep = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  };
  // Summed in 64 bits, so 2147483647 + 1 is clamped back to 2147483647 instead of overflowing.
  cursor.setPosition(keep(int64_t{at->first} + dx), keep(int64_t{at->second} + dy));
  return true;
}

std::string handOverRefusedText(const Arguments& arguments) {
  if (arguments.size() > kHandOverMaxArguments) {
    return "Nothing was handed over to the running instance: " + std::to_string(arguments.size()) +
           " arguments, more than the " + std::to_string(kHandOverMaxArguments) + " it takes.";
  }
  // Measures the encoded message, lengths and header included: one argument of 1048562 bytes makes
  // 1048576 and fits, one byte more does not.
  if (encodeHandOver(HandOver{InstanceAction::HandOver, arguments}).size() > kHandOverMaxBytes) {
    return "Nothing was handed over to the running instance: the arguments are larger than the " +
           std::to_string(kHandOverMaxBytes >> 20) + " MiB it takes.";
  }
  return "The running instance did not take the arguments.";
}

int runLauncher(LauncherPlatform& platform, const StartUi& startUi) {
  const std::string dir = platform.programDirectory();
  const std::string coreName = platform.coreLibraryFileName();
  void* core = dir.empty() ? nullptr : platform.loadLibrary(dir + "/" + coreName);
  if (core == nullptr) {
    platform.writeLine("Failed to load " + coreName + ".");
    return 1;
  }
  auto mainArgs =
      reinterpret_cast<pendrell_core_main_args_fn>(platform.findSymbol(core, kCoreMainArgsSymbol));
  if (mainArgs == nullptr) {
    platform.writeLine("Failed to get pendrell_core_main.");
    return 1;
  }
  // Looked up before the core runs, so a list it returns can be given back.
  auto freeArgs = reinterpret_cast<free_c_args_fn>(platform.findSymbol(core, kFreeArgsSymbol));
  if (freeArgs == nullptr) {
    platform.writeLine("Failed to get free_c_args.");
    return 1;
  }

  const Arguments launcherArgs = platform.readCommandLineArguments();

  int32_t count = 0;
  char** list = mainArgs(&count);
  CoreAnswer coreAnswer;
  if (list == nullptr) return 0;
  for (int32_t i = 0; i < count; ++i)
    coreAnswer.arguments.emplace_back(list[i] != nullptr ? strictUtf8(list[i]) : std::string());
  // The arguments were copied above, so nothing refers to the core's list once it is freed.
  freeArgs(list, count);

  // The core may name itself; the window keeps the edition's name either way.
  if (auto appName =
          reinterpret_cast<get_pendrell_app_name_fn>(platform.findSymbol(core, kAppNameSymbol))) {
    std::vector<uint16_t> buffer(kAppNameBufferLength, 0);
    appName(buffer.data(), kAppNameBufferLength);
  }

  Instance instance = Instance::NotAsked;
  if (needsInstanceCheck(launcherArgs)) {
    instance = platform.probeInstance(claimsInstance(launcherArgs));
  } else if (claimsInstance(launcherArgs)) {
    // A main window started with a bypass argument is still the one later launches find.
    platform.probeInstance(true);
  }
  const Decision decision = decide(launcherArgs, coreAnswer, instance);
  if (decision.exitCode) {
    if (decision.action == InstanceAction::BringToFront) platform.bringInstanceToFront();
    if (decision.action == InstanceAction::HandOver && !platform.handOverToInstance(launcherArgs))
      platform.writeLine(handOverRefusedText(launcherArgs));
    return *decision.exitCode;
  }

  // Reached by a launch that opens its own window; one that gave way to a running instance has
  // returned above.
  platform.attachConsole();
  platform.initComApartment();
  LaunchPlan plan;
  plan.decision = decision;
  plan.programDirectory = dir;
  plan.dataDirectory = dir + "/data";
  const int code = startUi(plan);
  platform.uninitComApartment();
  return code;
}

}  // namespace orvanta::launcher
