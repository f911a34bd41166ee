// The launcher's platform on Linux. The single-instance channel is a local socket in a folder
// that only this user can enter ($XDG_RUNTIME_DIR/Orvanta, else /tmp/Orvanta-<uid>, created 0700
// and checked for owner and mode). A lock file serialises the search and the claim, so two
// launches at once find one another, and a socket left by a killed process (connection refused)
// is replaced. No call here touches a window system.
#pragma once

#include "launcher_platform.h"

namespace orvanta::launcher {

inline constexpr char kInstanceSocketName[] = "instance.sock";
inline constexpr char kInstanceLockName[] = "instance.lock";
inline constexpr int kHandOverTimeoutMs = 5000;

class LinuxPlatform : public LauncherPlatform {
 public:
  LinuxPlatform(int argc, char** argv);
  ~LinuxPlatform() override;
  LinuxPlatform(const LinuxPlatform&) = delete;
  LinuxPlatform& operator=(const LinuxPlatform&) = delete;

  std::string programDirectory() override;
  std::string coreLibraryFileName() const override { return "libpendrell.so"; }
  void* loadLibrary(const std::string& fullPath) override;
  void* findSymbol(void* library, const char* name) override;
  Arguments readCommandLineArguments() override;
  void writeLine(std::string_view line) override;
  Instance probeInstance(bool claimIfFree) override;
  bool bringInstanceToFront() override;
  bool handOverToInstance(const Arguments& arguments) override;
  void attachConsole() override {}
  void initComApartment() override {}
  void uninitComApartment() override {}

  // The listening socket of a claimed instance, handed to the caller (who serves it), or -1.
  int takeListeningSocket();

  // The private folder of the instance socket; empty when it cannot be made safe.
  static std::string instanceDirectory();

 private:
  bool send(const HandOver& message);

  Arguments arguments_;
  int connection_ = -1;
  int listening_ = -1;
};

// Whether the process at the other end of a connected local socket runs as this user.
bool peerIsSameUser(int socket);

}  // namespace orvanta::launcher
