// The host channel "org.pendrell.pendrell/host" between the main window's UI and the launcher:
// "bumpMouse" moves the mouse cursor by an offset; every other method is not implemented.
#pragma once

#include <QVariant>
#include <memory>
#include <utility>

#include "launcher_platform.h"
#include "method_channel.h"

namespace orvanta::launcher {

inline constexpr char kHostChannel[] = "org.pendrell.pendrell/host";

// dx and dy of "bumpMouse": from the map {"dx", "dy"} or the list [dx, dy, ...]; a value counts
// only when it is an integer within the 32-bit range, otherwise 0; any other shape is (0, 0).
std::pair<int32_t, int32_t> bumpOffsets(const QVariant& arguments);

// Answers one call of the host channel (throws MissingPluginError for unknown methods).
QVariant handleHostMethodCall(const MethodCall& call, CursorControl& cursor);

// Installs the host channel's handler on an engine's messenger.
void installHostChannel(BinaryMessenger& messenger, std::shared_ptr<CursorControl> cursor);

// The cursor through Qt; its position cannot be read without a screen.
class QtCursorControl : public CursorControl {
 public:
  std::optional<std::pair<int32_t, int32_t>> position() override;
  bool setPosition(int32_t x, int32_t y) override;
};

}  // namespace orvanta::launcher
