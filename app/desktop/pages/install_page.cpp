/*
 * An empty widget with an object name; the context is unused.
 */
#include "install_page.h"

namespace orvanta {

InstallPage::InstallPage(WindowContext& context, QWidget* parent) : QWidget(parent) {
  Q_UNUSED(context);
  setObjectName(QStringLiteral("InstallPage"));
}

}  // namespace orvanta
