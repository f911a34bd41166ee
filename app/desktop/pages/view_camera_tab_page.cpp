/*
 * Reuses ConnectionTabPage for camera windows, changing only the window kind, the new-session
 * method name and the log prefix.
 */
#include "view_camera_tab_page.h"

#include "utils/multi_window_manager.h"

namespace orvanta {

ViewCameraTabPage::ViewCameraTabPage(WindowContext& context, QVariantMap params, QWidget* parent)
    : ConnectionTabPage(context, std::move(params), WindowType::ViewCamera,
                        QString::fromLatin1(kWindowEventNewViewCamera),
                        QStringLiteral("[View Camera Page]"), parent) {}

}  // namespace orvanta
