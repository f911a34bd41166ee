/*
 * Turns a program link into a session request for the window's sub-window manager, and passes
 * other start arguments to the handler given at construction. The work runs in static coroutines
 * that take the context and the link's data by value, so once started they use nothing of this
 * object. The context is held by a guarded pointer, because links may arrive after the window has
 * gone.
 */
#include "home/ui/main_window_links.h"

#include <QPointer>
#include <optional>
#include <utility>

#include "base/spawn.h"
#include "base/tied_task.h"
#include "context/multi_window_helpers.h"
#include "context/multi_window_manager.h"
#include "context/uri_links.h"
#include "context/window_context.h"

namespace orvanta {

namespace {

class MainWindowLinks : public UriLinkTarget {
 public:
  MainWindowLinks(WindowContext& context, OtherArguments otherArguments)
      : context_(&context), otherArguments_(std::move(otherArguments)) {}

  QCoro::Task<void> openSession(UriLinkAction action) override {
    return open(context_, std::move(action));
  }
  QCoro::Task<void> windowOnTop() override { return bringToFront(context_); }
  bool openOther(const QStringList& arguments) override {
    // False tells the caller that nothing was opened; the window then stays where it is.
    if (!context_ || !otherArguments_ || !otherArguments_(*context_, arguments)) return false;
    // What opened shows over this window, which may be hidden behind a session's or not shown.
    spawn(bringToFront(context_), QStringLiteral("windowOnTop"));
    return true;
  }

 private:
  static TiedTask<void> open(Tied<WindowContext> ctx, UriLinkAction action) {
    SessionRequest request;
    request.peerId = action.peerId;
    request.forceRelay = action.forceRelay;
    request.password = action.password;
    request.switchUuid = action.switchUuid;
    // The same link type also chooses the window kind below, through windowTypeOf.
    request.isRDP = action.type == UriLinkType::rdp;
    // The administrator flag goes with this window's arguments, never into the process's
    // environment.
    request.isTerminalAdmin = action.terminalAdmin;
    co_await ctx->pendrellWinManager().openSession(windowTypeOf(action.type), std::move(request));
  }

  static TiedTask<void> bringToFront(Tied<WindowContext> ctx) {
    // The qualified name is needed: inside the class, windowOnTop alone would find the member
    // function.
    co_await orvanta::windowOnTop(*ctx, std::nullopt);
  }

  QPointer<WindowContext> context_;
  OtherArguments otherArguments_;
};

}  // namespace

std::shared_ptr<UriLinkTarget> makeMainWindowLinks(WindowContext& context,
                                                   OtherArguments otherArguments) {
  return std::make_shared<MainWindowLinks>(context, std::move(otherArguments));
}

}  // namespace orvanta
