#include "app.h"

#include <QVBoxLayout>

#include "common/global_key.h"
#include "common/my_theme.h"
#include "common/window_border.h"
#include "common/window_context.h"
#include "common/window_frame.h"
#include "desktop/pages/desktop_tab_page.h"
#include "key_listener.h"
#include "main.h"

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
  if (context.currentDesktopType() == DesktopType::main)
    content = keyListenerBuilder(context, content);
  content = workaroundWindowBorder(context, content);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(content);
}

}  // namespace orvanta
