/*
 * Builds a sub-window's root view entirely in the constructor: it prepares the input source for
 * kinds that show a screen, has the registered factory make the tab page and wraps that page in
 * the resize area.
 */
#include "shell/frame/sub_window_screen.h"

#include <QVBoxLayout>
#include <stdexcept>

#include "context/platform_ffi.h"
#include "context/state_global.h"
#include "context/window_context.h"
#include "context/window_kinds.h"
#include "shell/frame/page_factories.h"
#include "shell/frame/sub_window_drag_to_resize_area.h"
#include "shell/frame/sub_window_tab_page.h"

namespace orvanta {

SubWindowScreen::SubWindowScreen(WindowContext& context, const WindowKind& kind, QVariantMap params,
                                 QWidget* parent)
    : QWidget(parent) {
  if (kind.showsScreen) {
    // The core prepares the keyboard input source before the screen reads it.
    core(context).mainInitInputSource();
    context.stateGlobal().getInputSource(/*force=*/true);
  }
  const SubWindowPageFactory factory = subWindowPageFactory(kind.windowType);
  if (factory == nullptr) {
    // When a RefreshWrapper's builder runs this constructor, the throw is caught there and the
    // error view takes the page's place.
    throw std::runtime_error("no tab page registered for " +
                             windowTypeText(kind.windowType).toStdString());
  }
  SubWindowTabPage* page = factory(context, std::move(params));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(subWindowResizeArea(context, page));
  // Started last, when the page already sits in the widget tree under this view.
  page->start();
}

}  // namespace orvanta
