#include "app.h"

#include <QVBoxLayout>

#include "context/window_context.h"
#include "context/window_frame.h"
#include "context/window_roles.h"
#include "home/ui/desktop_tab_page.h"
#include "home/ui/key_listener.h"
#include "main.h"
#include "shell/frame/global_key.h"
#include "shell/frame/window_border.h"
#include "shell/theme/my_theme.h"

namespace orvanta {

App::App(WindowContext& context, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("App"));
  // The theme mode as stored now: a rebuild picks up a changed choice.
  MyTheme& theme = context.theme();
  theme.setThemeMode(theme.currentThemeMode());
  // The app's title; the native window's own title is set once the window is ready.
  setWindowTitle(context.appName());

  home_ = new DesktopTabPage(context);
  // The toast and dialog overlay: the home view.
  context.globalKey().setCurrentWidget(home_);
  QWidget* content = keepScaleBuilder(home_);
  if (const WindowRole* role = roleOf(context); role != nullptr && role->listensForKeys)
    content = keyListenerBuilder(context, content);
  content = workaroundWindowBorder(context, content);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(content);
}

}  // namespace orvanta
