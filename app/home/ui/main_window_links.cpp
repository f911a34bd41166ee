#include "home/ui/main_window_links.h"

#include <QPointer>
#include <optional>
#include <utility>

#include "base/tied_task.h"
#include "shell/context/multi_window_helpers.h"
#include "shell/context/multi_window_manager.h"
#include "shell/context/uri_links.h"
#include "shell/context/window_context.h"

namespace orvanta {

namespace {

class MainWindowLinks : public UriLinkTarget {
 public:
  explicit MainWindowLinks(WindowContext& context) : context_(&context) {}

  QCoro::Task<void> openSession(UriLinkAction action) override {
    return open(context_, std::move(action));
  }
  QCoro::Task<void> windowOnTop() override { return bringToFront(context_); }

 private:
  static TiedTask<void> open(Tied<WindowContext> ctx, UriLinkAction action) {
    PendrellMultiWindowManager& manager = ctx->pendrellWinManager();
    switch (action.type) {
      case UriLinkType::remoteDesktop:
        co_await manager.newRemoteDesktop(action.peerId, action.forceRelay, action.password,
                                          std::nullopt, action.switchUuid);
        break;
      case UriLinkType::fileTransfer:
        co_await manager.newFileTransfer(action.peerId, action.forceRelay, action.password);
        break;
      case UriLinkType::viewCamera:
        co_await manager.newViewCamera(action.peerId, action.forceRelay, action.password);
        break;
      case UriLinkType::portForward:
        co_await manager.newPortForward(action.peerId, false, action.forceRelay, action.password);
        break;
      case UriLinkType::rdp:
        co_await manager.newPortForward(action.peerId, true, action.forceRelay, action.password);
        break;
      case UriLinkType::terminal:
        // The administrator flag goes with this terminal window's arguments, never into the
        // process's environment.
        co_await manager.newTerminal(action.peerId, action.forceRelay, action.password,
                                     std::nullopt, std::nullopt, action.terminalAdmin);
        break;
    }
  }

  static TiedTask<void> bringToFront(Tied<WindowContext> ctx) {
    co_await orvanta::windowOnTop(*ctx, std::nullopt);
  }

  QPointer<WindowContext> context_;
};

}  // namespace

std::shared_ptr<UriLinkTarget> makeMainWindowLinks(WindowContext& context) {
  return std::make_shared<MainWindowLinks>(context);
}

}  // namespace orvanta
