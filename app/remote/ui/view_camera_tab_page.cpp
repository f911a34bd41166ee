/*
 * Gives the shared connection tab page its camera variant: only the window type, the new-session
 * method and the page's tag text differ.
 */
#include "remote/ui/view_camera_tab_page.h"

#include "context/window_calls.h"

namespace orvanta {

ViewCameraTabPage::ViewCameraTabPage(WindowContext& context, QVariantMap params, QWidget* parent)
    : ConnectionTabPage(context, std::move(params), WindowType::ViewCamera,
                        newSessionMethod(WindowType::ViewCamera),
                        QStringLiteral("[View Camera Page]"), parent) {}

SubWindowTabPage* makeViewCameraTabPage(WindowContext& context, QVariantMap params) {
  // Made without a parent, so the caller must take ownership.
  return new ViewCameraTabPage(context, std::move(params));
}

}  // namespace orvanta
