// The main window's home page: the edition's home screen, and the main window's background
// duties for as long as its UI lives. When it starts it refreshes the own ID and the
// service-stopped flag at once and then every second (the flag is the observable boolean tagged
// "stop-service" in the window's store while the page lives), registers the main window's
// listener of the active windows, installs the main window's answers to the calls of the other
// windows, and listens for later program links (a second launch's link or arguments).
#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "base/clock.h"
#include "base/observable.h"
#include "base/tied_task.h"
#include "context/screen_list.h"
#include "context/uri_links.h"
#include "context/window_calls.h"
#include "method_channel.h"

class QLineEdit;
class QPushButton;

namespace orvanta {

class OrvantaHomeV2;
class WindowContext;

class DesktopHomePage : public QWidget {
  Q_OBJECT
 public:
  // The period of the refresh of the own ID and the service-stopped flag.
  static constexpr std::chrono::milliseconds kRefreshPeriod{1000};

  explicit DesktopHomePage(WindowContext& context, QWidget* parent = nullptr);
  ~DesktopHomePage() override;

  OrvantaHomeV2& home() const { return *home_; }
  // The start page's ID field and connect button (null while another page is shown).
  QLineEdit* idField() const;
  QPushButton* connectButton() const;
  Observable<bool>& svcStopped() const { return *svcStopped_; }

  // The main window's answers to the calls of other windows.
  static WindowCallTable mainWindowCalls(WindowContext& context);

 private:
  // One refresh: the own ID, then the service-stopped flag. Tied to the page and to its
  // window's context, which may go first (the page is a widget, the context the engine's).
  TiedTask<void> refresh(Tied<WindowContext> ctx);

  QPointer<WindowContext> context_;
  OrvantaHomeV2* home_;
  std::shared_ptr<Observable<bool>> svcStopped_ = std::make_shared<Observable<bool>>(false);
  ClockTimer firstRefresh_;
  ClockTimer refreshTimer_;
  UniLinksSubscription uniLinks_;
};

// The main window's own screen as the window-size plugin reports it: the screen that holds the
// most of the window's frame; none when the window lies on no screen.
TiedTask<std::optional<ScreenInfo>> mainWindowScreen(Tied<WindowContext> context);

}  // namespace orvanta
